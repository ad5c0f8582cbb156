// The physical description of an object: masses and weight_div, mass
// properties on the body, activity and the controller hook.
#include "PhysicsFixture.h"

#include "Core/PSettingsManager.h"
#include "support/TempFolder.h"

using namespace Platform;

namespace {

TEST_F(PhysicsFixture, MassesAreDividedByTheWeightDivOfConfigCfg)
{
    // Each case writes config.cfg with one setting, loads it, then builds data with a box mass and
    // two geometry records. With weight_div 4, 100 is stored as 25 and 8 as 2. A setting of 0 and
    // the empty file leave the masses as given. A setting of -4 flips their signs. Masses of -4
    // and -8 become -1 and -2, still negative.
    struct Case {
        const char* setting;
        float boxMass, recordMass;
        float storedBox, storedRecord;
    } cases[] = {
        {"weight_div = 4", 100, 8, 25, 2},
        {"weight_div = 1", 100, 8, 100, 8},
        {"weight_div = 0", 100, 8, 100, 8}, // would give no finite mass: masses as given
        {"", 100, 8, 100, 8},               // the default, 0
        {"weight_div = -4", 100, 8, -25, -2},
        {"weight_div = 4", -4, -8, -1, -2}, // animated stays animated
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.WriteFile("config.cfg", std::string(c.setting) + "\r\n");
        {
            ScopedWorkingFolder working(folder.Path());
            CPSettingsManager settings;
            settings.LoadFromFile("config.cfg");
        }
        CPPhysicData data(nullptr);
        data.SetMassBox(1, 2, 3, c.boxMass);
        data.AddBoxGeometry(Vec3(), Quaternion(), 1, 1, 1, c.recordMass);
        data.AddCylinderGeometry(Vec3(), Quaternion(), 1, 2, c.recordMass);
        // Defaults come back before the checks, so the stored values show that the division
        // happened when each mass was set.
        RestoreDefaultSettings();
        EXPECT_EQ(data.m_mass, c.storedBox) << c.setting;
        EXPECT_EQ(data.m_geometries[0].mass, c.storedRecord) << c.setting;
        EXPECT_EQ(data.m_geometries[1].mass, c.storedRecord) << c.setting;
        EXPECT_EQ(data.m_inertiaSize.y, 2);
        EXPECT_EQ(data.m_inertiaSize.z, 3);
        EXPECT_EQ(data.m_geometries[1].size.y, 2) << "the cylinder keeps its height second";
        EXPECT_EQ(data.m_geometries[1].diameter, 1);
    }
}

TEST_F(PhysicsFixture, PhysicsObjectsReportTheirOwnSizes)
{
    CPPhysicData data(nullptr);
    // Pins the exact sizes the two objects report. Any change to what they report must update
    // these numbers.
    EXPECT_EQ(data.GetSize(), 4212);
    EXPECT_EQ(physics->GetSize(), 128);
}

TEST_F(PhysicsFixture, MassPropertiesGiveTheBoxTensorOfHeightDepthWidth)
{
    World();
    CPGameObject* object = MakeObject("crate", 12, Vec3(1, 2, 3));
    Data(object)->SetMassBox(1, 2, 3, 12);
    // The rotation (0, 0, 3, 4) has length 5, so the body receives it divided by 5: (0, 0, 0.6,
    // 0.8).
    object->m_rotation = Quaternion(0, 0, 3, 4);
    Data(object)->CreateBody(MATERIAL_LEVEL_OBJECT);
    RecordingBody* body = Rigid(object);
    ASSERT_TRUE(body->inertiaSet);
    // Extents (2, 3, 1): 12 * (9 + 1) / 12, 12 * (4 + 1) / 12, 12 * (4 + 9) / 12.
    EXPECT_FLOAT_EQ(body->inertia.x, 10);
    EXPECT_FLOAT_EQ(body->inertia.y, 5);
    EXPECT_FLOAT_EQ(body->inertia.z, 13);
    EXPECT_EQ(body->mass, 12);
    EXPECT_FLOAT_EQ(body->rotation.z, 0.6f) << "the owner's rotation, normalised";
    EXPECT_FLOAT_EQ(body->rotation.w, 0.8f);
    EXPECT_GE(body->boundingUpdates, 2);

    // A mass of 0 is still handed to the body as its mass, but no inertia tensor is set for it.
    CPGameObject* weightless = MakeObject("marker", 0);
    Data(weightless)->CreateBody(MATERIAL_LEVEL_OBJECT);
    EXPECT_FALSE(Rigid(weightless)->inertiaSet);
    EXPECT_TRUE(Rigid(weightless)->massSet);
    EXPECT_EQ(Rigid(weightless)->mass, 0);
}

// No World() call is made here, so no body exists. Each call below returns without effect, the
// graveyard height keeps its starting -1000, and CreateBody makes nothing.
TEST_F(PhysicsFixture, OperationsWithoutABodyDoNothing)
{
    CPGameObject* object = MakeObject("crate", 1);
    CPPhysicData* data = Data(object);
    data->SetBodyPosition(Vec3(1, 2, 3));
    data->SetBodyRotation(Quaternion());
    data->ApplyMassProperties();
    data->ApplyImpulse(Vec3(), Vec3(1, 0, 0));
    data->DestroyBody();
    EXPECT_EQ(physics->GetGraveyardHeight(), -1000) << "nothing was handed for removal";
    data->CreateBody(MATERIAL_LEVEL_OBJECT); // no world yet
    EXPECT_FALSE(data->HasBody());
}

TEST_F(PhysicsFixture, AnimatedDataMovesItsAnimatedBody)
{
    World();
    CPGameObject* door = MakeObject("door", -1);
    // Mass -1 makes an animated body. The object's later SetRotation and SetPosition reach that
    // body directly.
    Data(door)->CreateBody(MATERIAL_LEVEL_OBJECT);
    ASSERT_NE(Animated(door), nullptr);
    door->SetRotation(Quaternion(0, 1, 0, 0));
    door->SetPosition(Vec3(7, 8, 9));
    EXPECT_EQ(Animated(door)->rotation.y, 1);
    EXPECT_EQ(Animated(door)->position.x, 7);

    CPGameObject* crate = MakeObject("crate", 1);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    crate->SetPosition(Vec3(4, 5, 6));
    // For the rigid crate, the position set on the object also reaches the body. The impulse is
    // recorded as a pair with the vector second.
    Data(crate)->ApplyImpulse(Vec3(4, 5, 7), Vec3(1, 0, 0));
    EXPECT_EQ(Rigid(crate)->position.y, 5);
    ASSERT_EQ(Rigid(crate)->impulses.size(), 1u);
    EXPECT_EQ(Rigid(crate)->impulses[0].second.x, 1);
}

TEST_F(PhysicsFixture, ActivationKeepsOneEntryAndDeactivationStopsTheBodyUntilTheNext)
{
    World();
    CPGameObject* crate = MakeObject("crate", 1);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    // Activating twice keeps one entry. Deactivation clears m_active and stops the body, and the
    // next activation starts it again.
    physics->ActivateObject(crate);
    physics->ActivateObject(crate);
    EXPECT_EQ(physics->GetActiveSet().size(), 1u);
    EXPECT_TRUE(Data(crate)->m_active);
    physics->DeactivateObject(crate);
    EXPECT_TRUE(physics->GetActiveSet().empty());
    EXPECT_FALSE(Data(crate)->m_active);
    EXPECT_FALSE(Rigid(crate)->active);
    physics->ActivateObject(crate);
    EXPECT_TRUE(Rigid(crate)->active) << "activated again, the body moves again";
    physics->DeactivateObject(crate);

    // Not in the set: the flag is cleared and the body stopped all the same.
    CPGameObject* other = MakeObject("other", 1);
    Data(other)->CreateBody(MATERIAL_LEVEL_OBJECT);
    Data(other)->m_active = true;
    physics->DeactivateObject(other);
    EXPECT_FALSE(Data(other)->m_active);
    EXPECT_FALSE(Rigid(other)->active);
    // activityWrites counts every write of the body's activity, so an unchanged count shows that
    // the second deactivation left the stopped body untouched.
    const int writes = Rigid(other)->activityWrites;
    physics->DeactivateObject(other);
    EXPECT_EQ(Rigid(other)->activityWrites, writes) << "an inactive body is left alone";

    CPRefPtr<CPGameObject> bare(new CPGameObject("no physics"));
    // An object without physic data never enters the active set.
    physics->ActivateObject(bare);
    EXPECT_TRUE(physics->GetActiveSet().empty());
}

TEST_F(PhysicsFixture, ControllerHookImposesMomentumThenVelocityWhileOverriding)
{
    RecordingPhysicsSimulator& world = World();
    CPGameObject* crate = MakeObject("crate", 1);
    CPPhysicData* data = Data(crate);
    // m_addController is set before CreateBody, which adds the controller together with the body,
    // with period 1 and the data itself as the callback.
    data->m_addController = true;
    data->CreateBody(MATERIAL_LEVEL_OBJECT);
    RecordingBody* body = Rigid(crate);
    ASSERT_EQ(body->controllers.size(), 1u);
    EXPECT_EQ(body->controllers[0]->period, 1);
    EXPECT_EQ(body->controllers[0]->callback, data);
    data->ApplyMassProperties();
    EXPECT_EQ(body->controllers.size(), 1u) << "one controller however often applied";

    data->m_angularMomentum = Vec3(0, 0, 2);
    data->m_velocity = Vec3(3, 0, 0);
    // Each Advance of one kPhysicsStep lets the controller act. Before m_override is set, the
    // body's velocity stays 0; after it, the body takes m_velocity (3) and m_angularMomentum (2).
    world.Advance(kPhysicsStep);
    EXPECT_EQ(body->velocity.x, 0) << "idle until the override flag is set";
    data->m_override = true;
    world.Advance(kPhysicsStep);
    EXPECT_EQ(body->velocity.x, 3);
    EXPECT_EQ(body->angularMomentum.z, 2);
}

} // namespace
