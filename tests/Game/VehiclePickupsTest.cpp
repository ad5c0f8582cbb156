/*
 * Exercises CPVehicleObject::TouchReactions, which checks the vehicle against the game data's list
 * of level bonuses and reacts to each by its own name and its children's names, either consuming
 * it as a pickup or meeting it as an obstacle that pushes, locks or holds the car. The shared
 * fixture supplies a started race, a weapons table whose every shot is sparks, and a car with a
 * recording body, so each reaction shows as a removed list entry, a recorded command, a launched
 * shot name, a car or body impulse, or a changed vehicle field. Which reactions apply depends on
 * the vehicle's side flags, and time-gated ones read g_runningTime, which the tests advance by
 * hand between calls.
 */
#include "VehicleArmsFixture.h"

namespace {

class VehiclePickups : public VehicleArmsTest {
protected:
    // A bonus object at `position` with children of those names, listed.
    CPRefPtr<CPGameObject> Bonus(const std::string& name, std::initializer_list<const char*> children,
                                 const Vec3& position = Vec3(), float half = 1.0f)
    {
        // The parent and every child get the same half size.
        CPRefPtr<CPGameObject> object = BoxObject(name, Vec3(), half);
        for (const char* child : children)
            object->AttachChild(BoxObject(child, Vec3(), half));
        // Placed after the children are in, so they move along.
        object->SetPosition(position);
        object->UpdateTransforms();
        // Listed with 0 as the entry's second field; the vehicle finds bonuses through this list.
        data.m_levelBonuses.push_back({object, 0});
        return object;
    }
};

TEST_F(VehiclePickups, TheTouchTestDividesTheReachByTheObjectsDivisor)
{
    struct Case {
        const char* name;
        const char* child;
        Vec3 offset;
        bool touches;
    };
    // Half sizes 1 and 1: 2 / 3.3 = 0.606 for the plain divisor.
    const Case cases[] = {
        {"bonus_remont", nullptr, Vec3(0.60f, 0, 0), true},
        {"bonus_remont", nullptr, Vec3(0.62f, 0, 0), false},
        {"bonus_remont", nullptr, Vec3(0, 0, 0.60f), true},
        {"bonus_remont", nullptr, Vec3(0, 0, 0.62f), false},
        {"fake", "glow4", Vec3(0, 1.99f, 0), true},
        {"fake", "glow4", Vec3(0, 2.01f, 0), false},
        {"light", nullptr, Vec3(0.99f, 0, 0), true},
        {"light", nullptr, Vec3(1.01f, 0, 0), false},
        // The halo's box shrinks to a third across, (1 + 1/3) / 1, not up.
        {"halo", nullptr, Vec3(1.32f, 0, 0), true},
        {"halo", nullptr, Vec3(1.34f, 0, 0), false},
        {"halo", nullptr, Vec3(0, 0, 1.99f), true},
        // A sphere reaches 3.5 across: 4.5 / 3.3, and 2 / 3.3 up.
        {"ball", "sphera", Vec3(0, 1.36f, 0), true},
        {"ball", "sphera", Vec3(0, 1.38f, 0), false},
        {"ball", "sphera", Vec3(0, 0, 0.62f), false},
        {"empty", "v_bii", Vec3(2.49f, 0, 0), true},
        {"empty", "v_bii", Vec3(2.51f, 0, 0), false},
    };
    // Every case resets the vehicle's reaction state and the halo and bounce clocks, so a reaction
    // left over from one case cannot count for the next.
    for (const Case& c : cases) {
        {
            data.m_levelBonuses.clear();
            vehicle->m_sideFlags = kSideTraffic;
            vehicle->m_temporaryLock = false;
            vehicle->m_respawnHold = 0;
            vehicle->m_lastHaloTime = 0;
            vehicle->m_sphereBounceCount = 0;
            vehicle->m_lastBounceTime = 0;
            commands.clear();
            body.impulses.clear();
            car->impulses.clear();
            // The offset is the bonus's position against the vehicle at the origin: for
            // bonus_remont 0.60 is within the reach 2 / 3.3 = 0.606 and 0.62 is not, on x and z
            // alike; with glow4 the reach is 2, for light 1 and with v_bii 2.5.
            const Vec3 at = c.offset;
            if (c.child)
                Bonus(c.name, {c.child}, at);
            else
                Bonus(c.name, {}, at);
            // Traffic takes no pickups but meets every obstacle; the plain
            // pickup is tried with the player.
            if (std::string(c.name) == "bonus_remont" || std::string(c.name) == "fake")
                vehicle->m_sideFlags = kSideFirstTeam;
            vehicle->TouchReactions();
            // A touch counts as consuming the bonus, which empties the list, or as an obstacle
            // reaction: a respawn hold or a temporary lock.
            const bool reacted = data.m_levelBonuses.empty() || vehicle->m_respawnHold > 0 || vehicle->m_temporaryLock;
            EXPECT_EQ(reacted, c.touches) << c.name << " at " << c.offset.x << " " << c.offset.y << " " << c.offset.z;
        }
    }
    // A spinner base without its blades is passed over.
    data.m_levelBonuses.clear();
    vehicle->m_respawnHold = 0;
    Bonus("empty", {});
    vehicle->TouchReactions();
    EXPECT_EQ(vehicle->m_respawnHold, 0.0f);
}

TEST_F(VehiclePickups, SideFlagsDecideWhoReactsToWhat)
{
    struct Case {
        const char* name;
        std::vector<const char*> children;
        // Reactions for flags 1, 2, 4 and 8: 'p' consumed, 'o' obstacle, '-' none.
        const char* expected;
    };
    const Case cases[] = {
        {"bonus_remont", {}, "pp-p"},
        {"b", {"glow3"}, "pp-p"},
        {"b", {"glow2"}, "pp-p"},
        {"b", {"glow6"}, "pp-p"},
        {"b", {"glow4"}, "pp-p"},
        {"b", {"sphera"}, "-oo-"},
        {"b", {"sphera", "portal_a"}, "-oo-"},
        {"b", {"portal_a"}, "pp-p"},
        {"b", {"v_bii"}, "o-o-"},
        {"light", {}, "-oo-"},
        {"halo", {}, "o-o-"},
        {"plain", {}, "----"},
        // A pickup line whose side fails goes on down the table: traffic on a
        // boost that is also a spinner is spun.
        {"b", {"glow3", "v_bii"}, "ppop"},
    };
    // The same order as the letters of each expected string.
    const std::int32_t flags[] = {kSideFirstTeam, kSideSecondTeam, kSideTraffic, kSidePlayer};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            data.m_levelBonuses.clear();
            // Five seconds per try keeps the 0.2 s halo gap and the per-second bounce count of
            // earlier tries from blocking this one.
            g_runningTime += 5;
            vehicle->m_sideFlags = flags[i];
            vehicle->m_respawnHold = 0;
            vehicle->m_temporaryLock = false;
            vehicle->m_locked = false;
            // Built without Bonus, at the origin on top of the vehicle.
            CPRefPtr<CPGameObject> object = BoxObject(c.name, Vec3());
            for (const char* child : c.children)
                object->AttachChild(BoxObject(child, Vec3()));
            object->UpdateTransforms();
            data.m_levelBonuses.push_back({object, 0});
            vehicle->TouchReactions();
            char got = '-';
            if (data.m_levelBonuses.empty())
                got = 'p';
            else if (vehicle->m_respawnHold > 0 || vehicle->m_temporaryLock)
                got = 'o';
            EXPECT_EQ(got, c.expected[i]) << c.name << " with " << c.children.size() << " children, flags " << flags[i];
        }
    }
}

TEST_F(VehiclePickups, APickupSpawnsItsSparksTellsThePlayerAndTheListAndLeavesTheList)
{
    vehicle->m_sideFlags = kSidePlayer | kSideFirstTeam;
    data.m_maxAbilityCount = 3;
    vehicle->m_abilityCount = 3;
    // plus and minus lie within reach, far at x 50 does not, so far alone stays listed.
    CPRefPtr<CPGameObject> plus = Bonus("plus", {"glow4"}, Vec3(0.3f, 0, 0));
    CPRefPtr<CPGameObject> far = Bonus("far", {"glow4"}, Vec3(50, 0, 0));
    CPRefPtr<CPGameObject> minus = Bonus("minus", {"glow6"}, Vec3(0, 0.3f, 0));
    vehicle->TouchReactions();

    // Ability plus at the maximum: kept at 3, still shown, listed and taken.
    EXPECT_EQ(vehicle->m_abilityCount, 2);
    // Commands follow the list order, each pickup's message before its list update, with a redraw
    // only after the plus here.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"game_interface:show_message:sposobnost+1!", "main:update_bonus_list:plus",
                                        "game_interface:redraw_abilities", "game_interface:show_message:sposobnost-1!",
                                        "main:update_bonus_list:minus"}));
    // glow4 launches sparks4 and glow6 launches sparks4red, in pickup order.
    EXPECT_EQ(Shots(), (std::vector<std::string>{"sparks4", "sparks4red"}));
    ASSERT_EQ(data.m_levelBonuses.size(), 1u);
    EXPECT_EQ(data.m_levelBonuses.front().object.Get(), far.Get());

    // A computer car is not told; the list hears of it all the same.
    commands.clear();
    vehicle->m_sideFlags = kSideSecondTeam;
    Bonus("plus", {"glow4"});
    vehicle->TouchReactions();
    // From 2 back up to 3; with no player flag there is no show_message, only the redraw and the
    // list update.
    EXPECT_EQ(vehicle->m_abilityCount, 3);
    EXPECT_EQ(commands, (std::vector<std::string>{"game_interface:redraw_abilities", "main:update_bonus_list:plus"}));
}

TEST_F(VehiclePickups, WithoutTheirSoundRepairBoostAndSlowingAreTakenWithoutEffect)
{
    vehicle->m_sideFlags = kSidePlayer | kSideFirstTeam;
    // Damage 15 and a push clock at 0 would show any repair, boost or slowing; none is expected
    // here.
    vehicle->m_damage = 15;
    Bonus("bonus_remont", {});
    Bonus("b", {"glow3"});
    Bonus("b", {"glow2"});
    vehicle->TouchReactions();
    EXPECT_TRUE(data.m_levelBonuses.empty());
    EXPECT_EQ(vehicle->m_damage, 15.0f);
    EXPECT_EQ(car->pushTime, 0.0f);
    EXPECT_FALSE(vehicle->m_slowed);
    // The slowing pickup is listed as brake, with no message.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"game_interface:show_message:remont!", "main:update_bonus_list:repair",
                                        "game_interface:show_message:uskorenie!", "main:update_bonus_list:axel",
                                        "main:update_bonus_list:brake"}));
    // Each pickup launches its sparks: repair sparks4_remont, boost sparks4, slowing sparks4red.
    EXPECT_EQ(Shots(), (std::vector<std::string>{"sparks4_remont", "sparks4", "sparks4red"}));
}

TEST_F(VehiclePickups, TheGloomPortalDarkensTheFollowedCarsScreenAndHidesAComputerCar)
{
    // As the followed vehicle it gets the gloom screen and stays visible.
    level->m_followedVehicle = vehicle.Get();
    vehicle->m_sideFlags = kSidePlayer | kSideFirstTeam;
    Bonus("b", {"portal_a"});
    vehicle->TouchReactions();
    EXPECT_TRUE(vehicle->m_inGloom);
    EXPECT_TRUE(vehicle->m_gloomScreenActive);
    EXPECT_TRUE(vehicle->IsVisible());
    EXPECT_EQ(commands,
              (std::vector<std::string>{"game_interface:show_message:uron_x2!", "main:update_bonus_list:gloom"}));

    // A second-team car no one follows is hidden by the portal and gets no screen effect.
    CPRefPtr<CPVehicleObject> other(new CPVehicleObject("AI"));
    other->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
    other->UpdateTransforms();
    other->m_sideFlags = kSideSecondTeam;
    other->SetVisible(true);
    Bonus("b", {"portal_a"});
    other->TouchReactions();
    EXPECT_TRUE(other->m_inGloom);
    EXPECT_FALSE(other->m_gloomScreenActive);
    EXPECT_FALSE(other->IsVisible());
    level->m_followedVehicle = nullptr;
}

TEST_F(VehiclePickups, ASphereBouncesTenTimesASecondAlongTheFirstDirection)
{
    // The second team meets the sphere as an obstacle.
    vehicle->m_sideFlags = kSideSecondTeam;
    car->speed = 10;
    vehicle->SetPosition(Vec3(0.5f, 0, 0));
    vehicle->UpdateTransforms();
    Bonus("ball", {"sphera"}, Vec3(0, 0, 0));
    // Eleven contacts 0.05 s apart span 0.5 s; the vehicle moves to (0, 0.5) after the first, yet
    // every push keeps the first contact's direction.
    for (int frame = 0; frame < 11; ++frame) {
        if (frame == 1) {
            vehicle->SetPosition(Vec3(0, 0.5f, 0));
            vehicle->UpdateTransforms();
        }
        vehicle->TouchReactions();
        g_runningTime += 0.05;
    }
    // k = 10 x 2.4 x 100 x 0.1 = 240, along the first offset (0.5, 0).
    ASSERT_EQ(car->impulses.size(), 10u) << "the eleventh contact within a second does nothing";
    for (const FakeCar::Impulse& push : car->impulses) {
        // 240 x 0.5 = 120 along x, and a fixed 200 up.
        EXPECT_NEAR(push.impulse.x, 120, 1e-3f);
        EXPECT_EQ(push.impulse.y, 0);
        EXPECT_EQ(push.impulse.z, 200);
    }
    // A bounce also sets the respawn hold to 4.
    EXPECT_EQ(vehicle->m_respawnHold, 4.0f);

    // A second later the count restarts and the push follows the current offset (0, 0.5): 240 x
    // 0.5 = 120 along y.
    g_runningTime += 1.0;
    vehicle->TouchReactions();
    ASSERT_EQ(car->impulses.size(), 11u) << "a second later the count starts again";
    EXPECT_EQ(car->impulses.back().impulse.x, 0);
    EXPECT_NEAR(car->impulses.back().impulse.y, 120, 1e-3f);
}

TEST_F(VehiclePickups, SpinnerLightAndHaloWorkTheCar)
{
    // Traffic reacts to spinner, light and halo alike; steering 0.5 shows what the light does to
    // the car's steering.
    vehicle->m_sideFlags = kSideTraffic;
    vehicle->m_steering = 0.5f;
    Bonus("empty", {"v_bii"});
    vehicle->TouchReactions();
    ASSERT_EQ(car->impulses.size(), 1u);
    // The spinner lifts the car by 150 and gives the body 3000 of spin about z.
    EXPECT_EQ(car->impulses[0].impulse, Vec3(0, 0, 150));
    EXPECT_EQ(body.angularMomentum, Vec3(0, 0, 3000));

    data.m_levelBonuses.clear();
    Bonus("light", {});
    vehicle->TouchReactions();
    EXPECT_TRUE(vehicle->m_locked);
    EXPECT_TRUE(car->locked);
    // Right after the light's lock the car still holds steering 0.5, and the temporary lock's
    // clock starts at 0.
    EXPECT_EQ(car->steering, 0.5f);
    EXPECT_TRUE(vehicle->m_temporaryLock);
    EXPECT_EQ(vehicle->m_temporaryLockTime, 0.0f);

    // The halo pushes 100 x the offset from its box, at most 400 long, and
    // at most every 0.2 s.
    data.m_levelBonuses.clear();
    car->impulses.clear();
    // A halo 0.9 along y from the vehicle: 100 x -0.9 = -90 along y, under the 400 cap; the touch
    // 0.1 s later falls inside the 0.2 s gap and pushes nothing.
    Bonus("halo", {}, Vec3(0, 0.9f, 0));
    vehicle->TouchReactions();
    g_runningTime += 0.1;
    vehicle->TouchReactions();
    ASSERT_EQ(car->impulses.size(), 1u);
    EXPECT_NEAR(car->impulses[0].impulse.y, -90.0f, 1e-3f);
    // One wall particle for the one halo push.
    EXPECT_EQ(particles.Count("wall"), 1u);
    // 0.1 + 0.15 = 0.25 s since the push, past the 0.2 s gap; the halo is then moved onto the
    // vehicle's centre.
    g_runningTime += 0.15;
    data.m_levelBonuses.front().object->SetPosition(Vec3(0, 0, 0));
    data.m_levelBonuses.front().object->UpdateTransforms();
    vehicle->TouchReactions();
    ASSERT_EQ(car->impulses.size(), 2u) << "centres at one point push by nothing, not by NaN";
    EXPECT_EQ(car->impulses[1].impulse, Vec3(0, 0, 0));
}

TEST_F(VehiclePickups, NothingHappensBeforeTheRaceStarts)
{
    // With the race not started the glow4 pickup stays listed and no command goes out.
    level->m_raceStarted = false;
    vehicle->m_sideFlags = kSideFirstTeam;
    Bonus("b", {"glow4"});
    vehicle->TouchReactions();
    EXPECT_EQ(data.m_levelBonuses.size(), 1u);
    EXPECT_TRUE(commands.empty());
}

} // namespace
