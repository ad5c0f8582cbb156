#pragma once

#include "Game/ObjectPhysics.h"
#include "Physics/PPhysicData.h"

// The vehicle physics as the maker of scene objects' physical descriptions,
// as the application installs it, for the life of the guard.
class ScopedObjectPhysics {
public:
    ScopedObjectPhysics() : m_previous(GetObjectPhysicsFactory()) { InstallObjectPhysics(); }
    ~ScopedObjectPhysics() { SetObjectPhysicsFactory(m_previous); }
    ScopedObjectPhysics(const ScopedObjectPhysics&) = delete;
    ScopedObjectPhysics& operator=(const ScopedObjectPhysics&) = delete;

private:
    ObjectPhysicsFactory m_previous;
};
