#pragma once

#include "Core/PGlobalTimer.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/PhysicsRecorder.h"
#include "support/FakeCar.h"
#include "support/ScopedParticles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A box object of half size `half` at `position`.
inline CPRefPtr<CPGameObject> BoxObject(const std::string& name, const Vec3& position, float half = 1.0f)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(name));
    object->SetBoxes(CPBBox(Vec3(), Vec3(half, half, half)));
    object->SetPosition(position);
    object->UpdateTransforms();
    return object;
}

// A bare level with the race started, the game data store, a weapons system
// whose every shot name is a sparks prototype, and a vehicle of half size 1
// at the origin on a recording car and body of mass 100.
class VehicleArmsTest : public ::testing::Test {
protected:
    VehicleArmsTest() : body(Platform::PhysicsBodyType::Rigid, false)
    {
        level->m_raceStarted = true;
        std::string table;
        for (const char* shot : {"sparks4_remont", "sparks4", "sparks4red", "sparks4_gloom", "trasser11", "trasser12",
                                 "trasser13", "srocket1", "rocket1", "plazma", "gauss1"})
            table += std::string(shot) + " sparks spark;1;0.5;10;30;1;1.0;none\n";
        weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                           static_cast<std::int32_t>(table.size()));
        body.mass = 100;
        vehicle = new CPVehicleObject;
        vehicle->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
        vehicle->UpdateTransforms();
        vehicle->m_car = car;
        car->body = &body;
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            commands.push_back(script + ":" + command + (params.empty() ? "" : ":" + params));
        });
        g_runningTime = 10;
        g_frameDelta = 1.0f / 60;
    }
    ~VehicleArmsTest() override
    {
        SetGameCommandSink({});
        g_frameDelta = 0;
        g_runningTime = 0;
        data.m_levelBonuses.clear();
        weapons->ClearShots();
        weapons.Reset();
        vehicle.Reset();
        car.Reset();
        level.reset();
        CollectGarbage();
    }

    // The names of the live shots, in launch order.
    std::vector<std::string> Shots() const
    {
        std::vector<std::string> names;
        for (const CPRefPtr<CPShot>& shot : weapons->GetLiveShots())
            names.push_back(shot->GetPrototypeName());
        return names;
    }

    CPGameData data;
    std::unique_ptr<CPLevel> level{new CPLevel};
    CPRefPtr<CPWeaponsSystem> weapons{new CPWeaponsSystem};
    ScopedParticles particles{"spark", "wall", "gilze", "firethrower"};
    CPRefPtr<CPVehicleObject> vehicle;
    CPRefPtr<FakeCar> car{new FakeCar};
    Platform::RecordingBody body;
    std::vector<std::string> commands;
};
