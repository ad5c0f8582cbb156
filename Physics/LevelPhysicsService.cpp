/*
 * Gives levels their physics through one static object. On each call it looks up the current
 * CPPhysics instance or reads the object's physic data, and it does nothing, or returns zero or
 * null, when that is absent. InstallLevelPhysics points the level's physics at this object.
 * StartPhysics gives the task its game hooks and priority before adding it to the kernel, and
 * StopPhysics stops the task again. The hooks read the CPLevel instance each time they run, so
 * they follow whichever level is current.
 */
#include "Physics/LevelPhysicsService.h"

#include "Core/PKernel.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/VehicleModel.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "Render/PRenderObject.h"

namespace {

// The physics installs the only physical description scene objects get.
CPPhysicData* PhysicDataOf(const CPGameObject& object)
{
    return static_cast<CPPhysicData*>(object.GetPhysicData());
}

// What the world's contacts ask of the running level: whether a capsize
// still ends the run, its player, its messages, its shots and its camera.
PhysicsGameHooks LevelGameHooks()
{
    PhysicsGameHooks hooks;
    // A capsize may end the run only while a level exists and is neither stopped nor finished, and
    // while its player vehicle, if it has one, is not yet defeated.
    hooks.canEndRun = [] {
        const CPLevel* level = CPLevel::GetInstance();
        return level && !level->m_stopped && !level->m_finished &&
               !(level->m_playerVehicle && level->m_playerVehicle->m_defeated);
    };
    hooks.playerVehicle = []() -> CPGameObject* {
        const CPLevel* level = CPLevel::GetInstance();
        return level ? level->m_playerVehicle.Get() : nullptr;
    };
    hooks.sendCommandByName = [](const char* script, const char* command, const char* parameters) {
        SendGameCommand(script, command, parameters);
    };
    // The hook's last argument is dropped, and the shot is spawned only when the level hooks
    // provide a spawner.
    hooks.spawnShot = [](const char* prototype, const Vec3& position, const Vec3& direction, float) {
        if (GetLevelHooks().spawnShot)
            GetLevelHooks().spawnShot(prototype, position, direction);
    };
    hooks.setCameraJolt = [](float jolt) {
        // With no level or no camera, the jolt is not applied.
        if (const CPLevel* level = CPLevel::GetInstance())
            if (level->m_camera)
                level->m_camera->SetJolt(jolt);
    };
    return hooks;
}

// Every call goes to the physics task of the moment: levels outlive no task,
// but a test may make a new one for each level.
class PhysicsTaskLevelPhysics final : public LevelPhysics {
public:
    float GetMass(const CPGameObject& object) const override
    {
        const CPPhysicData* data = PhysicDataOf(object);
        // An object without physic data weighs 0.
        return data ? data->m_mass : 0.0f;
    }

    void BuildTerrainGrid(CPRenderObject& road, const Matrix4& world, const std::string& name) override
    {
        CPPhysics* physics = CPPhysics::GetInstance();
        if (!physics)
            return;
        physics->BuildTerrainGrid(TerrainMeshOf(road, world, name));
    }

    void CreateSimulator() override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->CreateSimulator();
    }

    void AddGroundMesh(const CPRefPtr<IPMMObject>& renderObject) override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->AddGroundMesh(renderObject);
    }

    void ActivateObject(CPGameObject& object) override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->ActivateObject(&object);
    }

    void DeactivateObject(CPGameObject& object) override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->DeactivateObject(&object);
    }

    void SetRigidParticle(CPGameObject& object, bool particle) override
    {
        if (CPPhysicData* data = PhysicDataOf(object))
            data->m_rigidParticle = particle;
    }

    void AddObject(CPGameObject& object, bool active, std::int32_t material) override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance()) {
            physics->AddObject(&object, active, material);
            // Mass properties are applied only after the task has added the object, and only when
            // a task exists.
            if (CPPhysicData* data = PhysicDataOf(object))
                data->ApplyMassProperties();
        }
    }

    void AttachCar(CPVehicleObject& vehicle, bool player) override
    {
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->AttachCar(&vehicle, player);
    }

    void CreateBody(CPGameObject& object, std::int32_t material) override
    {
        if (CPPhysicData* data = PhysicDataOf(object))
            data->CreateBody(material);
    }

    Platform::PhysicsBody* GetBody(const CPGameObject& object) const override
    {
        const CPPhysicData* data = PhysicDataOf(object);
        if (!data)
            return nullptr;
        // An animated body, when there is one, is returned instead of the rigid body.
        return data->m_animatedBody ? data->m_animatedBody : data->m_rigidBody;
    }

    void DestroyBody(CPGameObject& object) override
    {
        if (CPPhysicData* data = PhysicDataOf(object))
            data->DestroyBody();
    }

    void StartPhysics() override
    {
        CPPhysics* physics = CPPhysics::GetInstance();
        if (!physics)
            return;
        // Hooks and priority are set before the task joins the kernel, so its first run already
        // has them. Without a kernel the task is configured but never scheduled.
        physics->SetGameHooks(LevelGameHooks());
        physics->SetPriority(CPPhysics::kPriority);
        if (CPKernel* kernel = CPKernel::GetInstance())
            kernel->AddTask(CPRefPtr<IPTask>(physics));
    }

    // The height comes from the global g_playerTerrainHeight, not from the task.
    float GetPlayerGroundHeight() const override { return g_playerTerrainHeight; }

    void StopPhysics() override
    {
        // The task's stop ends the world and forgets the level's ground.
        if (CPPhysics* physics = CPPhysics::GetInstance())
            physics->Stop();
    }
};

// One instance serves every level. InstallLevelPhysics passes its address, so installing twice
// sets the same pointer.
PhysicsTaskLevelPhysics g_taskPhysics;

} // namespace

void InstallLevelPhysics()
{
    SetLevelPhysics(&g_taskPhysics);
}
