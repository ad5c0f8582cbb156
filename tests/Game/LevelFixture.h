/*
 * Builds the shared setup for level tests. LevelBytes turns level source text into .lvl bytes, and
 * LevelTest writes every mesh, effect, texture and description file the test levels refer to
 * before it starts the renderer and physics. LoadLevel then writes a level under Data/Levels and
 * loads a new CPLevel from it, so each test supplies only its object lines. The destructor undoes
 * the setup in reverse: the level, then the level physics, then the physics task, then garbage
 * collection.
 */
#pragma once

#include "Core/PSettingsManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "LevelWriter.h"
#include "MeshWriter.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Platform/PhysicsRecorder.h"
#include "Render/PObjectLoader.h"
#include "Render/RenderFixture.h"
#include "support/FakeClock.h"
#include "support/ScopedObjectPhysics.h"

#include <gtest/gtest.h>

#include <string>

// The ".lvl" bytes of a level source.
inline std::string LevelBytes(const std::string& text)
{
    LevelFile file;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a parse error is reported and the bytes written from file as it stands are still
    // returned.
    EXPECT_TRUE(ParseLevelSource(text, file, error)) << error;
    return WriteLevelFile(file);
}

// A data folder with the meshes a level names, a started headless renderer,
// the physics task over the recording backend installed for levels, and a
// fixed clock. The level made last is deleted afterwards.
class LevelTest : public RenderTest {
protected:
    LevelTest()
    {
        Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
        Write("Data/Effects/error.fx", MakeEffect("texture tex0;"));
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        WriteMesh("box.mesh", "mesh plain\nversion 1\npart box\n cuboid 0 0 0 0.5 0.5 0.5\n"
                              " hitbox 0 0 0 0.5 0.5 0.5\nend\n");
        WriteMesh("barrel.p3d", "mesh p3d\nversion 2\npart barrel\n mass 1 1 1 10\n cuboid 0 0 0 0.5 0.5 0.5\n"
                                " geometry box 1 1 1 0 0 0 0 0 0 1 10\nend\n");
        WriteMesh("tunnel.p3d", "mesh p3d\nversion 2\npart tunnel\n mass 1 1 1 0\n cuboid 0 0 0 2 2 2\n"
                                " geometry box 4 4 4 0 0 0 0 0 0 1 0\nend\n");
        WriteMesh("road.p3d", "mesh p3d\nversion 2\npart road\n mass 1 1 1 0\n"
                              " vertex -50 -10 0 0 0 1 0 0\n vertex 50 -10 0 0 0 1 1 0\n"
                              " vertex 50 10 0 0 0 1 1 1\n vertex -50 10 0 0 0 1 0 1\n"
                              " triangle 0 1 2\n triangle 0 2 3\nend\n");
        WriteMesh("car.p3d", "mesh p3d\nversion 2\npart body\n mass 1 0.5 0.4 100\n cuboid 0 0 0.5 1 0.3 0.2\n"
                             " geometry box 2 0.6 0.4 0 0 0 0 0 0 1 100\n part w0\n  at 0 -0.8 0\n"
                             "  cuboid 0 0 0 0.2 0.2 0.2\n end\n part w2\n  at 0 0.8 0\n"
                             "  cuboid 0 0 0 0.2 0.2 0.2\n end\nend\n");
        // Each of these names gets its own .rdf over the one box mesh and simple.fx, so a level
        // may place any of them without further files.
        for (const char* name : {"bonus_star", "bonus_fast", "bonu", "cone", "rock", "stolb_start_left",
                                 "stolb_start_right", "land", "test", "enemy"})
            Write(std::string("Data/Meshes/") + name + ".rdf", "mesh = box.mesh\n[box]\neffectfile = simple.fx\n");
        Write("Data/Meshes/barrel.rdf", "mesh = barrel.p3d\n");
        Write("Data/Meshes/tunnel.rdf", "mesh = tunnel.p3d\n");
        Write("Data/Meshes/road_phys0.rdf", "mesh = road.p3d\n");
        // Only car.rdf names a description; car.xml's camera keys (distance 5, height 1.5, angle
        // 30) are the ones the camera tests expect for the player name "car" set at the end of the
        // constructor.
        Write("Data/Meshes/car.rdf", "mesh = car.p3d\ndescription = car.xml\n");
        Write("Data/Meshes/car_enemy.rdf", "mesh = car.p3d\n");
        Write("Data/Descriptions/car.xml",
              "<car><camera distance=\"5\" height=\"1.5\" angle=\"30\" angle_div=\"x\" fov=\"65\"/>"
              "<camera3 distance=\"0.5\"/></car>");
        UseAdapter();
        EXPECT_TRUE(StartRenderer());
        m_physics = new CPPhysics;
        InstallLevelPhysics();
        m_data.SetPlayerName("car");
    }

    ~LevelTest() override
    {
        delete CPLevel::GetInstance();
        SetLevelPhysics(nullptr);
        m_physics.Reset();
        CollectGarbage();
    }

    void WriteMesh(const std::string& name, const std::string& text)
    {
        MeshSource source;
        std::string error;
        // An ASSERT failure here returns from WriteMesh only; the constructor or test that called
        // it keeps running without the mesh file.
        ASSERT_TRUE(ParseMeshSource(text, source, error)) << name << ": " << error;
        Write("Data/Meshes/" + name, WriteMeshSource(source));
    }

    // The file is written first because Load reads it by name; the new level is returned even when
    // Load fails, so callers read result or the level's state.
    CPLevel* LoadLevel(const std::string& text, bool* result = nullptr, const std::string& name = "test")
    {
        Write("Data/Levels/" + name + ".lvl", LevelBytes(text));
        auto* level = new CPLevel;
        const bool loaded = level->Load(name);
        if (result)
            *result = loaded;
        return level;
    }

    // Members are destroyed in reverse of this order after the destructor body has run, so the
    // level and physics are already gone when the recorder and object-physics scopes end.
    FakeClock m_clock;
    LogCapture m_log;
    Platform::ScopedRecordingPhysics m_recorder;
    ScopedObjectPhysics m_objectPhysics;
    CPObjectLoader m_loader;
    CPRefPtr<CPPhysics> m_physics;
    CPGameData m_data;
};
