/*
 * Tests how a vehicle's selected weapon picks its kind and shot from its name, pays ammunition per
 * shot, keeps its fire rate, aims, spreads pellets, strikes with flames and applies nitro pushes.
 * Each test fits weapons through Fit, which builds the weapon object, writes its item record,
 * commits it to a slot and selects it with the trigger held. Fire then runs one UpdateFire, and
 * the tests check the shots, particles, ammunition and interface commands that update left behind.
 * The weapon paths need Fit or Select before Fire, since the vehicle only fires the object
 * SelectWeapon chose.
 */
#include "VehicleArmsFixture.h"

#include "Platform/System.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// Fixture helpers; the vehicle, data tables, shot list, particles and commands come from
// VehicleArmsTest.
class VehicleWeapons : public VehicleArmsTest {
protected:
    // The weapon `name` in slot `slot` (0 unless given), as a child of the
    // vehicle with its four flares, with a record of those numbers; selected,
    // trigger held.
    void Fit(const std::string& name, std::int32_t shots, float damage, std::int32_t divisor, float rate,
             bool record = true, int slot = 0)
    {
        CPRefPtr<CPGameObject> weapon = BoxObject(name, Vec3(), 0.2f);
        // Four flare children one unit ahead along -y; the flameless test below fits a weapon
        // without them to check the pivot fallback.
        for (const char* suffix : {"", "_01", "_02", "_03"})
            weapon->AttachChild(BoxObject("flare_" + name + suffix, Vec3(0, -1, 0), 0.1f));
        // The pivot sits one unit above the vehicle, so the default aim (0, -20, 1) is level with
        // it and straight ahead.
        weapon->SetPosition(Vec3(0, 0, 1));
        vehicle->AttachChild(weapon);
        vehicle->UpdateTransforms();
        // Record values 0, 3, 5 and 6 carry shots, damage, divisor and rate; the tests show a shot
        // costing shots / divisor of the slot's ammunition, e.g. 1 / 4 = 0.25.
        if (record) {
            ItemRecord item;
            item.name = name;
            item.values[0] = ItemValue::FromInt(shots);
            item.values[3] = ItemValue::FromFloat(damage);
            item.values[5] = ItemValue::FromInt(divisor);
            item.values[6] = ItemValue::FromFloat(rate);
            data.GetItemTable(ItemKind::Weapon).Add(name, item);
        }
        data.m_committedSetup.weapons[slot] = name;
        Select(slot);
    }
    // Selects the slot with the trigger released, then holds it.
    void Select(int slot)
    {
        // The previous weapon is hidden so that only the newly selected object is shown.
        if (vehicle->m_weaponObject)
            vehicle->m_weaponObject->SetVisible(false);
        // Releasing the trigger before SelectWeapon and holding it after gives the next Fire a
        // fresh pull.
        vehicle->m_triggerHeld = false;
        vehicle->m_selectedWeapon = slot;
        vehicle->SelectWeapon();
        vehicle->m_triggerHeld = true;
    }
    // An empty target reference: the shot is aimed only by the point.
    void Fire(const Vec3& aim = Vec3(0, -20, 1)) { vehicle->UpdateFire(aim, CPRefPtr<CPGameObject>()); }
    int CountOf(const std::string& shot) const
    {
        // Counts by name, so earlier shots of the same kind still in the list are included.
        const std::vector<std::string> names = Shots();
        return static_cast<int>(std::count(names.begin(), names.end(), shot));
    }
    // Where the weapon's own forward (0, -1, 0) points.
    Vec3 WeaponHeading() const { return Vec3Rotate(Vec3(0, -1, 0), vehicle->m_weaponObject->GetRotation()); }
};

TEST_F(VehicleWeapons, TheWeaponNameGivesTheKindAndItsShot)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* shot;
    };
    const Case cases[] = {
        {"lgun", 0, "trasser11"},        {"lgun2x", 1, "trasser11"}, {"mgun", 0, "trasser11"},
        {"mgun2x", 0, "trasser11"},      {"hmgun", 2, "trasser12"},  {"ssrlauncher", 3, "srocket1"},
        {"rlauncher", 4, "rocket1"},     {"plasma", 5, "plazma"},    {"shotgun", 6, "trasser13"},
        {"autoshotgun", 6, "trasser13"}, {"gauss", 7, "gauss1"},     {"laser", 9, nullptr},
    };
    // Every case resets the shots, commands, ammunition, empty flag and reload so one weapon's
    // shot cannot leak into the next case.
    for (const Case& c : cases) {
        weapons->ClearShots();
        commands.clear();
        vehicle->m_ammunition[0] = 1;
        vehicle->m_outOfAmmunition = false;
        vehicle->m_reloadTime = 0;
        vehicle->m_triggerHeld = false;
        Fit(c.name, 1, 5, 4, 10);
        EXPECT_EQ(vehicle->m_weaponKind, c.kind) << c.name;
        Fire();
        if (c.shot) {
            EXPECT_EQ(Shots(), std::vector<std::string>{c.shot}) << c.name;
            // Divisor 4 and one shot per pull: 1 - 1/4 = 0.75.
            EXPECT_FLOAT_EQ(vehicle->m_ammunition[0], 0.75f) << c.name;
        } else {
            EXPECT_TRUE(Shots().empty());
            // Kind 9 (laser here) launches nothing and leaves the ammunition whole, yet still
            // sends the interface update.
            EXPECT_EQ(vehicle->m_ammunition[0], 1.0f) << "nothing paid";
        }
        EXPECT_EQ(commands, std::vector<std::string>{"gamemenu:update_game_interface"}) << c.name;
        // Hides this case's weapon before the next Fit attaches another child.
        vehicle->m_weaponObject->SetVisible(false);
    }
}

TEST_F(VehicleWeapons, AWeaponWithoutItsRecordOrFlaresFiresNothingOrFromItsPivot)
{
    Fit("mgun", 1, 5, 4, 10, false);
    // Without a record the weapon falls to kind 9 and fires nothing, sends no command and is not
    // marked empty.
    EXPECT_EQ(vehicle->m_weaponKind, 9);
    Fire();
    EXPECT_TRUE(Shots().empty());
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(vehicle->m_outOfAmmunition);

    // The record in place but no flares: the tracer leaves from the pivot.
    ItemRecord item;
    item.values[0] = ItemValue::FromInt(1);
    item.values[5] = ItemValue::FromInt(4);
    item.values[6] = ItemValue::FromFloat(10);
    data.GetItemTable(ItemKind::Weapon).Add("lgun", item);
    CPRefPtr<CPGameObject> bare = BoxObject("lgun", Vec3(), 0.2f);
    vehicle->AttachChild(bare);
    vehicle->UpdateTransforms();
    data.m_committedSetup.weapons[0] = "lgun";
    // SelectWeapon is called directly, with the trigger still held from Fit.
    vehicle->SelectWeapon();
    Fire();
    EXPECT_EQ(Shots(), std::vector<std::string>{"trasser11"});
}

TEST_F(VehicleWeapons, EachShotPaysItsShareAndTheLastSetsOutOfAmmunition)
{
    Fit("mgun", 1, 5, 4, 1000);
    // Two shots of 0.25 in 0.5: the first leaves 0.25, the second 0, the third is refused.
    vehicle->m_ammunition[0] = 0.5f;
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 1);
    EXPECT_FLOAT_EQ(vehicle->m_ammunition[0], 0.25f);
    EXPECT_FALSE(vehicle->m_outOfAmmunition) << "0.25 is not below 0.25";
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 2) << "ammunition equal to the cost fires";
    EXPECT_FLOAT_EQ(vehicle->m_ammunition[0], 0.0f);
    EXPECT_TRUE(vehicle->m_outOfAmmunition);
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 2);
}

TEST_F(VehicleWeapons, AnEmptyWeaponStopsOnlyItselfAndFiresAgainOnceItsSlotCanPay)
{
    // Slot 0 holds one shot of 0.25; slot 1 is full.
    Fit("gauss", 1, 5, 4, 1000, true, 1);
    Fit("mgun", 1, 5, 4, 1000);
    // Exactly one shot's worth, so the second pull finds 0 and sets the flag.
    vehicle->m_ammunition[0] = 0.25f;
    Fire();
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 1);
    EXPECT_TRUE(vehicle->m_outOfAmmunition);

    Select(1);
    // Selecting re-evaluates the flag for the new slot's ammunition.
    EXPECT_FALSE(vehicle->m_outOfAmmunition) << "the loaded slot can pay";
    Fire();
    EXPECT_EQ(CountOf("gauss1"), 1);

    // Back on the empty slot the flag comes back with the first pull.
    Select(0);
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 1);
    EXPECT_TRUE(vehicle->m_outOfAmmunition);

    // New ammunition: the next update fires again.
    vehicle->m_ammunition[0] = 0.5f;
    Fire();
    EXPECT_EQ(CountOf("trasser11"), 2);
    EXPECT_FALSE(vehicle->m_outOfAmmunition);

    // A slot marked exhausted (below 0) stays out whatever it held before.
    vehicle->m_ammunition[1] = -1;
    Select(1);
    EXPECT_TRUE(vehicle->m_outOfAmmunition);
}

TEST_F(VehicleWeapons, AWeaponOfDivisorZeroNeverFiresNorBlocksTheOthers)
{
    Fit("gauss", 1, 5, 4, 1000, true, 1);
    // Divisor zero: the cost cannot be met, so nothing is paid and the slot reads as empty on
    // every pull.
    Fit("mgun", 1, 5, 0, 1000);
    Fire();
    EXPECT_TRUE(Shots().empty());
    EXPECT_TRUE(vehicle->m_outOfAmmunition);
    EXPECT_EQ(vehicle->m_ammunition[0], 1.0f) << "nothing paid";
    Fire();
    EXPECT_TRUE(vehicle->m_outOfAmmunition) << "no ammunition pays an endless cost";

    Select(1);
    Fire();
    EXPECT_EQ(Shots(), std::vector<std::string>{"gauss1"});
}

TEST_F(VehicleWeapons, EightShotsASecondAtSixtyFramesFireEveryEighthFrame)
{
    // Divisor 1000 makes each shot cost 0.001, keeping the slot far from empty over sixty frames.
    Fit("mgun", 1, 5, 1000, 8);
    std::vector<int> fired;
    for (int frame = 1; frame <= 60; ++frame) {
        // A frame fired if the live shot list grew during its update.
        const std::size_t before = weapons->GetLiveShots().size();
        Fire();
        if (weapons->GetLiveShots().size() > before)
            fired.push_back(frame);
    }
    // At 8 per second and 60 frames per second the first pull fires at once and each later shot
    // waits for 8 frames.
    EXPECT_EQ(fired, (std::vector<int>{1, 9, 17, 25, 33, 41, 49, 57}));
    EXPECT_NEAR(vehicle->m_ammunition[0], 1.0f - 8 * 0.001f, 1e-5f) << "eight shots' cost";
}

TEST_F(VehicleWeapons, TheWeaponTurnsTowardsTheAimAndTheRocketRisesForDistance)
{
    Fit("mgun", 1, 5, 4, 10);
    vehicle->m_triggerHeld = false;
    Fire(Vec3(0, -20, 5));
    EXPECT_NEAR(WeaponHeading().x, 0, 1e-5f);
    EXPECT_NEAR(WeaponHeading().y, -1, 1e-5f);
    // To the right of a car heading -y: h.x f.y - h.y f.x < 0, a positive yaw.
    Fire(Vec3(10, -10, 1));
    // Aims 45 degrees off ahead, so the heading's x is sqrt(0.5), positive to the right, negative
    // to the left.
    EXPECT_NEAR(WeaponHeading().x, std::sqrt(0.5f), 1e-4f);
    Fire(Vec3(-10, -10, 1));
    EXPECT_NEAR(WeaponHeading().x, -std::sqrt(0.5f), 1e-4f);
    // Straight above the pivot there is no bearing: the weapon looks ahead.
    Fire(Vec3(0, 0, 10));
    EXPECT_NEAR(WeaponHeading().y, -1, 1e-5f);

    vehicle->m_weaponObject->SetVisible(false);
    Fit("rlauncher", 1, 5, 4, 10);
    vehicle->m_triggerHeld = false;
    // At 29.49 and beyond the throw is the farthest: 45 degrees.
    for (float distance : {29.5f, 100.0f}) {
        Fire(Vec3(0, -distance, 1));
        const Vec3 up = Vec3Rotate(Vec3(0, 0, 1), vehicle->m_weaponObject->GetRotation());
        EXPECT_NEAR(std::acos(up.z), kPi / 4, 1e-3f) << distance;
    }
}

TEST_F(VehicleWeapons, AShotgunSpreadsItsPelletsEachWithACasing)
{
    Fit("shotgun", 8, 5, 100, 10);
    // Seeding makes the pellet spread and casing lifetimes the same on every run.
    Platform::Srand(1);
    Fire(Vec3(0, -20, 1));
    EXPECT_EQ(CountOf("trasser13"), 8);
    EXPECT_EQ(particles.Count("gilze"), 8u);
    for (const Particle& casing : particles.Of("gilze")) {
        EXPECT_EQ(casing.acceleration, Vec3(0, 0, -24.8f));
        EXPECT_GE(casing.lifetime, 1.0f);
        EXPECT_LE(casing.lifetime, 2.0f);
    }
    // Eight pellets at divisor 100: 1 - 8/100 = 0.92.
    EXPECT_FLOAT_EQ(vehicle->m_ammunition[0], 1.0f - 0.08f);

    // A shotgun of no pellets fires nothing but still pays and reloads.
    weapons->ClearShots();
    vehicle->m_weaponObject->SetVisible(false);
    // Zero pellets: no shot, but the reload timer is still set.
    Fit("autoshotgun", 0, 5, 100, 10);
    Fire(Vec3(0, -20, 1));
    EXPECT_TRUE(Shots().empty());
    EXPECT_GT(vehicle->m_reloadTime, 0.0f);
}

TEST_F(VehicleWeapons, TheFlameStrikesWhatItReachedOncePerTickAndOutlivesItsVehicleHarmlessly)
{
    Fit("firethrower", 1, 7, 1000, 10);
    Fire();
    ASSERT_EQ(particles.Count("firethrower"), 1u);
    const Particle& flame = particles.Of("firethrower").front();
    EXPECT_NEAR(Vec3Length(flame.velocity), 14.0f, 1e-3f);
    ASSERT_NE(flame.callback, nullptr);

    // What the flame reached is struck at once (the tick starts at 0), then
    // not again within 0.2 s.
    CPRefPtr<CPGameObject> crate = BoxObject("crate", Vec3(0, -3, 0));
    vehicle->m_triggerHeld = false;
    // A tick of 0 lets the stored hit be struck on this update.
    vehicle->m_flameTick = 0;
    vehicle->m_flameHits.emplace(crate.Get(), crate);
    Fire();
    EXPECT_TRUE(vehicle->m_flameHits.empty());
    // After the strike the tick restarts at 0.2 s and one 1/60 s frame is taken off: about 0.1833.
    EXPECT_NEAR(vehicle->m_flameTick, 0.2f - 1.0f / 60, 1e-5f);

    // The particle names its vehicle by serial: once the vehicle is gone its
    // callback does nothing.
    Particle copy;
    copy.position = Vec3(0, -3, 0);
    copy.previousPosition = Vec3(0, -2, 0);
    copy.baseSize = 5;
    copy.callback = flame.callback;
    copy.user = flame.user;
    // Dropping the test's reference and collecting garbage removes the vehicle, so the copied
    // callback finds no vehicle for its serial.
    vehicle.Reset();
    CollectGarbage();
    copy.callback(copy.user.Get(), &copy.position);
    // The callback leaves the particle as it was: its age stays 0.
    EXPECT_EQ(copy.age, 0.0f);
}

TEST_F(VehicleWeapons, NitroPushesAlongTheMotionAndNitroUpLevel)
{
    car->velocity = Vec4(0, 0, 0, 0);
    // A standing car has no direction of motion, so Nitro adds no impulse.
    vehicle->Nitro(50);
    EXPECT_TRUE(car->impulses.empty()) << "a standing car";
    car->velocity = Vec4(3, 4, 0, 0);
    vehicle->Nitro(50);
    ASSERT_EQ(car->impulses.size(), 1u);
    // Velocity (3, 4) has length 5; strength 50 along (0.6, 0.8) gives (30, 40).
    EXPECT_NEAR(car->impulses[0].impulse.x, 30, 1e-4f);
    EXPECT_NEAR(car->impulses[0].impulse.y, 40, 1e-4f);

    // Nose up 30 degrees along -y: the push stays level.
    vehicle->SetRotation(QuaternionRotationAxis(Vec3(1, 0, 0), -kPi / 6));
    vehicle->UpdateTransforms();
    vehicle->m_throttle = 1;
    vehicle->NitroUp(10, 3);
    ASSERT_EQ(car->impulses.size(), 2u);
    EXPECT_EQ(car->impulses[1].impulse.z, 0.0f);
    EXPECT_NEAR(std::fabs(car->impulses[1].impulse.y), 10 * std::cos(kPi / 6), 1e-3f);
    // NitroUp also stores the strength and time of the push, clears the throttle and sets the
    // no-throttle flag.
    EXPECT_EQ(car->pushStrength, 10.0f);
    EXPECT_EQ(car->pushTime, 3.0f);
    EXPECT_EQ(vehicle->m_throttle, 0.0f);
    EXPECT_TRUE(vehicle->m_noThrottle);
}

} // namespace
