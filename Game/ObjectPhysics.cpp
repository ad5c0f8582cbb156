/*
 * Keeps the installed ObjectPhysics factory in a file-level pointer; MakeObjectPhysics calls it
 * for an owner, or returns an empty pointer while none is set.
 */
#include "Game/ObjectPhysics.h"

namespace {
ObjectPhysicsFactory g_objectPhysicsFactory = nullptr;
} // namespace

void SetObjectPhysicsFactory(ObjectPhysicsFactory factory)
{
    g_objectPhysicsFactory = factory;
}

ObjectPhysicsFactory GetObjectPhysicsFactory()
{
    return g_objectPhysicsFactory;
}

CPRefPtr<ObjectPhysics> MakeObjectPhysics(CPGameObject* owner)
{
    return g_objectPhysicsFactory ? g_objectPhysicsFactory(owner) : CPRefPtr<ObjectPhysics>();
}
