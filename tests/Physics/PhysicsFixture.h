/*
 * Base fixture for the physics tests. It owns a CPPhysics task over the recording backend, makes
 * game objects that carry a physic data with one unit box, and casts their data and bodies to the
 * recording types so tests can inspect them. World() creates the simulator only when none exists
 * and returns the recorder's latest one. The fixture's object list keeps every made object alive.
 * The destructor zeroes the frame delta, releases the objects and then the task, and collects
 * garbage.
 */
#pragma once

#include "Core/PGlobalTimer.h"
#include "Game/PVehicleObject.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "Platform/PhysicsRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A physics task over the recording backend, with scene objects made on
// request and every engine object collected afterwards.
class PhysicsFixture : public ::testing::Test {
protected:
    PhysicsFixture() : physics(new CPPhysics) {}
    ~PhysicsFixture() override
    {
        g_frameDelta = 0;
        objects.clear();
        physics.Reset();
        CollectGarbage();
    }

    Platform::RecordingPhysicsSimulator& World()
    {
        if (!physics->GetSimulator())
            physics->CreateSimulator();
        return *recorder.Last();
    }

    // A scene object with a physics data of the given mass and one unit box.
    template <typename Object = CPGameObject>
    Object* MakeObject(const std::string& name, float mass, const Vec3& position = Vec3())
    {
        auto* object = new Object(name);
        objects.push_back(CPRefPtr<CPGameObject>(object));
        CPRefPtr<CPPhysicData> data(new CPPhysicData(object));
        data->SetMassBox(1, 1, 1, mass);
        data->AddBoxGeometry(Vec3(), Quaternion(), 1, 1, 1, mass);
        object->SetPhysicData(data);
        object->SetPosition(position);
        return object;
    }

    static CPPhysicData* Data(CPGameObject* object) { return static_cast<CPPhysicData*>(object->GetPhysicData()); }
    static Platform::RecordingBody* Rigid(CPGameObject* object)
    {
        return static_cast<Platform::RecordingBody*>(Data(object)->m_rigidBody);
    }
    static Platform::RecordingBody* Animated(CPGameObject* object)
    {
        return static_cast<Platform::RecordingBody*>(Data(object)->m_animatedBody);
    }

    void RunFrame(float delta)
    {
        g_frameDelta = delta;
        physics->Update();
    }

    // Declared before physics, so the recording backend exists when the task is constructed in the
    // initialiser list and is destroyed only after it.
    Platform::ScopedRecordingPhysics recorder;
    CPRefPtr<CPPhysics> physics;
    std::vector<CPRefPtr<CPGameObject>> objects;
};
