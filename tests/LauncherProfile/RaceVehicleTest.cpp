#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PSpline.h"
#include "Render/PRenderBlock.h"
#include "Sound/NSound.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// A settled player car with its sounds and strings, its commands recorded.
struct VehicleRig {
    explicit VehicleRig(std::int32_t flags, RaceTerrain terrain = RaceTerrain::Flat) : race(terrain)
    {
        if (!race.Ready() || !race.StartAudio())
            return;
        race.LoadStrings();
        // The race runs: its touch reactions with it.
        race.Level().running = true;
        car = race.AddCar(Vec3(0, 0, 1), true);
        if (!car)
            return;
        car->SetCarIndex(flags);
        car->m_playerFlag = (flags & kSidePlayer) != 0;
        race.Run(60);
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            commands.push_back(script + ":" + command + ":" + params);
        });
        ready = true;
    }

    CPRaceCar& Model() { return *car->GetRaceCar(); }

    // A sample bonus whose box centre lies on the car's, entered in the list.
    CPRefPtr<CPGameObject> Touching(const std::string& description)
    {
        CPRefPtr<CPGameObject> bonus = race.AddBonus(description, Vec3());
        if (!bonus)
            return bonus;
        const Vec3 offset = bonus->GetRenderBox().centre - bonus->GetPosition();
        bonus->SetPosition(car->GetRenderBox().centre - offset);
        bonus->UpdateTransforms();
        return bonus;
    }

    int Count(const std::string& command) const
    {
        int n = 0;
        for (const std::string& c : commands)
            n += c == command;
        return n;
    }

    static std::size_t Listed() { return CPGameData::GetInstance()->m_levelBonuses.size(); }

    static bool Playing(const char* sound)
    {
        CPRefPtr<CNSound> s = CNAudio::GetInstance()->GetSound(sound);
        return s && s->IsPlaying();
    }

    static std::size_t Particles(const char* name)
    {
        const CPParticleRenderObject* batch = CPParticlesManager::GetInstance()->FindTemplate(name);
        return batch ? batch->GetParticleCount() : 0;
    }

    RaceHarness race;
    CPRefPtr<CPRaceVehicleObject> car;
    std::vector<std::string> commands;
    bool ready = false;
};

// A closed ring of nodes around the origin: node i at angle i x 2 pi / n,
// driven along the previous links (counter-clockwise seen from above is
// the order of the next links).
struct Ring {
    explicit Ring(int count, float radius, float height = 0)
    {
        nodes.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            CPLine& node = nodes[static_cast<std::size_t>(i)];
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(count);
            const float b = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(count);
            node.m_pointA = Vec3(radius * std::cos(a), radius * std::sin(a), height);
            node.m_pointB = Vec3(radius * std::cos(b), radius * std::sin(b), height);
            node.m_centre = (node.m_pointA + node.m_pointB) * 0.5f;
            node.m_heading = std::atan2(node.m_pointB.y - node.m_pointA.y, node.m_pointB.x - node.m_pointA.x) + kPi;
            node.m_next = &nodes[static_cast<std::size_t>((i + 1) % count)];
            node.m_previous = &nodes[static_cast<std::size_t>((i + count - 1) % count)];
        }
    }

    std::vector<CPLine> nodes;
};

struct ReactionCase {
    const char* description;
    std::int32_t flags;
    std::vector<std::string> commands;
    bool consumed;
    const char* sound;
};

// Each kind of bonus object, by the team of the car touching it: what is
// said to the scripts, whether the bonus goes, the sound it makes.
TEST(RaceVehicle, EachBonusReactsByKindAndTeam)
{
    const std::string message = "game_interface:show_message:";
    const std::string list = "main:update_bonus_list:";
    const std::string redraw = "game_interface:redraw_abilities:";
    const std::vector<ReactionCase> cases = {
        {"pickup_repair.rdf", 8, {message + "remont!", list + "repair"}, true, "chik"},
        {"pickup_boost.rdf", 8, {message + "uskorenie!", list + "axel"}, true, "bonus_fast"},
        {"pickup_slow.rdf", 8, {message + "zamedlenie!", list + "brake"}, true, "bonus_slow"},
        {"pickup_minus.rdf", 8, {redraw, message + "sposobnost-1!", list + "minus"}, true, "bonus_minus"},
        {"pickup_plus.rdf", 8, {redraw, message + "sposobnost+1!", list + "plus"}, true, "bonus_plus"},
        {"portal.rdf", 8, {message + "uron_x2!", list + "gloom"}, true, "enter_sumrak"},
        // An opponent says nothing but takes the bonus.
        {"pickup_repair.rdf", 1, {list + "repair"}, true, "chik"},
        // Both teams' cars take no bonuses, and the portal falls through.
        {"pickup_repair.rdf", 4 | 8, {}, false, nullptr},
        {"pickup_plus.rdf", 4, {}, false, nullptr},
        {"portal.rdf", 4 | 8, {}, false, nullptr},
        // Obstacles are never consumed.
        {"sphere.rdf", 2 | 8, {}, false, nullptr},
        {"sphere.rdf", 4, {}, false, nullptr},
        {"spinner.rdf", 1 | 8, {}, false, nullptr},
        {"stoplight.rdf", 2, {}, false, nullptr},
        {"halo.rdf", 4, {}, false, nullptr},
    };
    for (const ReactionCase& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " flags " + std::to_string(c.flags));
        RunIsolated([&] {
            VehicleRig rig(c.flags);
            ASSERT_TRUE(rig.ready);
            CPRaceVehicleObject& car = *rig.car;
            car.m_damage = 30;
            car.m_abilityCount = 2;
            CPGameData::GetInstance()->m_maxAbilityCount = 3;
            ASSERT_TRUE(rig.Touching(c.description));
            car.TouchReactions();
            EXPECT_EQ(rig.commands, c.commands);
            EXPECT_EQ(VehicleRig::Listed(), c.consumed ? 0u : 1u);
            if (c.sound) {
                EXPECT_TRUE(VehicleRig::Playing(c.sound));
            }
            const std::string name = c.description;
            const bool takes = !(c.flags & 4);
            if (name == "pickup_repair.rdf") {
                EXPECT_EQ(car.m_damage, takes ? 10.0f : 30.0f);
            }
            if (name == "pickup_boost.rdf") {
                EXPECT_TRUE(car.m_boosted && car.m_timedEffect);
                EXPECT_EQ(car.m_effectClock, 2.0f);
            }
            if (name == "pickup_slow.rdf") {
                EXPECT_TRUE(car.m_slowed);
                EXPECT_TRUE(rig.Model().IsBraking());
            }
            if (name == "pickup_minus.rdf") {
                EXPECT_EQ(car.m_abilityCount, 1);
            }
            if (name == "pickup_plus.rdf") {
                EXPECT_EQ(car.m_abilityCount, takes ? 3 : 2);
            }
            if (name == "portal.rdf") {
                EXPECT_EQ(car.m_inGloom, takes);
                EXPECT_EQ(car.m_gloomScreenActive, takes);
                EXPECT_EQ(rig.race.Render().IsScreenEffectOn(), takes);
                EXPECT_EQ(rig.race.Level().gloom, !takes);
            }
            if (name == "sphere.rdf" || name == "spinner.rdf" || name == "halo.rdf") {
                EXPECT_EQ(car.m_stunClock, 4.0f);
            }
            if (name == "stoplight.rdf") {
                EXPECT_TRUE(car.m_locked && rig.Model().IsLocked() && car.m_timedEffect);
                EXPECT_EQ(car.m_effectClock, 0.0f);
            }
            // Taken, it is gone for the next frame.
            rig.commands.clear();
            car.TouchReactions();
            if (c.consumed) {
                EXPECT_TRUE(rig.commands.empty());
            }
        });
    }
}

// The touch boxes at the edge of their reach, on x, y and z, for a car whose
// box lies off its position: a bumper ("sphera") reaches 3.5 each way across
// (its height its own) at a third, a stop light ("light") at half, a push
// wall ("halo") at full reach with a third of its width, and a "uaz"
// measures with its box-list box. Just inside it touches, just outside not.
TEST(RaceVehicle, TouchBoxesByKindAtTheEdgeOfTheirReach)
{
    struct Case {
        const char* what;
        const char* description;
        const char* model;
        float divisor;
        float across;    // the object's half width on x and y when not its own
        float narrowing; // on x and y
        bool boxList;    // the car measures with its box-list box
    };
    const Case cases[] = {
        {"bumper", "sphere.rdf", "zil_130_", 3.3f, 3.5f, 1, false},
        {"stop light", "stoplight.rdf", "zil_130_", 2.0f, 0, 1, false},
        {"push wall", "halo.rdf", "zil_130_", 1.0f, 0, 0.33333334f, false},
        {"uaz at a stop light", "stoplight.rdf", "uaz", 2.0f, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunIsolated([&c] {
            // Both teams' car reacts to all three kinds.
            VehicleRig rig(4);
            ASSERT_TRUE(rig.ready);
            CPRaceVehicleObject& car = *rig.car;
            car.SetModelName(c.model);
            const CPAABB& main = car.GetRenderBox();
            ASSERT_GT(Vec3Length(main.centre - car.GetPosition()), 0.05f) << "the car's box is off its position";
            const CPAABB& own = c.boxList ? car.GetOverallBox() : main;
            if (c.boxList) {
                ASSERT_GT(Vec3Length(own.halfExtents - main.halfExtents) + Vec3Length(own.centre - main.centre), 0.05f)
                    << "the box-list box is another box";
            }
            CPRefPtr<CPGameObject> bonus = rig.race.AddBonus(c.description, Vec3(0, 0, 0));
            ASSERT_TRUE(bonus);
            const CPAABB box = bonus->GetRenderBox();
            Vec3 half = box.halfExtents;
            if (c.across > 0)
                half.x = half.y = c.across;
            half.x *= c.narrowing;
            half.y *= c.narrowing;
            const Vec3 reach = (own.halfExtents + half) / c.divisor;
            const Vec3 offset = box.centre - bonus->GetPosition();
            for (int axis = 0; axis < 3; ++axis)
                for (const float share : {0.97f, 1.03f}) {
                    SCOPED_TRACE(testing::Message() << "axis " << axis << ", share of the reach " << share);
                    Vec3 apart;
                    (axis == 0   ? apart.x
                     : axis == 1 ? apart.y
                                 : apart.z) = share * (axis == 0   ? reach.x
                                                       : axis == 1 ? reach.y
                                                                   : reach.z);
                    bonus->SetPosition(own.centre + apart - offset);
                    bonus->UpdateTransforms();
                    g_runningTime += 0.5;
                    car.TouchReactions();
                    const bool touched =
                        car.m_lastBounceTime == g_runningTime || car.m_lastHaloTime == g_runningTime || car.m_locked;
                    EXPECT_EQ(touched, share < 1);
                    car.SetLocked(false);
                }
        });
    }
}

// The spinner ("empty") is tested with its blades' box and the divisor 0.8,
// so it reaches where the divisor 3.3 would not; it turns a first-team car.
TEST(RaceVehicle, ASpinnerReachesWithItsBladesAndSpinsTheFirstTeam)
{
    RunIsolated([] {
        VehicleRig rig(1);
        ASSERT_TRUE(rig.ready);
        CPRefPtr<CPGameObject> spinner = rig.Touching("spinner.rdf");
        ASSERT_TRUE(spinner);
        const CPAABB& blades = spinner->FindChild("v_bii")->GetRenderBox();
        const CPAABB& own = rig.car->GetRenderBox();
        // Beyond the ordinary reach along x, within the spinner's.
        const float reach = (own.halfExtents.x + blades.halfExtents.x);
        spinner->SetPosition(spinner->GetPosition() + Vec3(reach / 1.5f, 0, 0));
        spinner->UpdateTransforms();
        rig.car->TouchReactions();
        EXPECT_EQ(rig.car->m_stunClock, 4.0f);
        Platform::PhysicsBody* body = rig.Model().GetBody();
        ASSERT_TRUE(body);
        EXPECT_GT(std::fabs(body->GetAngularVelocity().z), 1.0f);
        EXPECT_EQ(VehicleRig::Listed(), 1u);
    });
}

// Ten bumper hits within a second push; the eleventh does nothing; after a
// pause of a second the series starts again. Two push-wall contacts 0.1 s
// apart push once.
TEST(RaceVehicle, BumpersAndWallsKeepTheirPace)
{
    RunIsolated([] {
        VehicleRig rig(2 | 4);
        ASSERT_TRUE(rig.ready);
        ASSERT_TRUE(rig.Touching("sphere.rdf"));
        CPRaceVehicleObject& car = *rig.car;
        for (int hit = 1; hit <= 11; ++hit) {
            g_runningTime += 0.05;
            car.TouchReactions();
            EXPECT_EQ(car.m_sphereBounceCount, std::min(hit, 10)) << "hit " << hit;
        }
        const double last = car.m_lastBounceTime;
        EXPECT_LT(last, g_runningTime);
        g_runningTime += 1.0;
        car.TouchReactions();
        EXPECT_EQ(car.m_sphereBounceCount, 1);

        CPGameData::GetInstance()->m_levelBonuses.clear();
        ASSERT_TRUE(rig.Touching("halo.rdf"));
        g_runningTime += 1.0;
        car.TouchReactions();
        g_runningTime += 0.1;
        car.TouchReactions();
        EXPECT_EQ(VehicleRig::Particles("wall"), 1u);
        g_runningTime += 0.15;
        car.TouchReactions();
        EXPECT_EQ(VehicleRig::Particles("wall"), 2u);
    });
}

// A missing sound leaves out its effect but not the message, the list or
// the consumption; repairs and abilities stay in their bounds.
TEST(RaceVehicle, MissingSoundsAndBoundsOfTheBonuses)
{
    RunIsolated([] {
        VehicleRig rig(8);
        ASSERT_TRUE(rig.ready);
        CPRaceVehicleObject& car = *rig.car;
        CNAudio::GetInstance()->GetNamedSounds().Erase("bonus_fast");
        ASSERT_TRUE(rig.Touching("pickup_boost.rdf"));
        car.TouchReactions();
        EXPECT_EQ(rig.Count("game_interface:show_message:uskorenie!"), 1);
        EXPECT_EQ(rig.Count("main:update_bonus_list:axel"), 1);
        EXPECT_EQ(VehicleRig::Listed(), 0u);
        EXPECT_FALSE(car.m_boosted || car.m_timedEffect);

        car.m_damage = 15;
        ASSERT_TRUE(rig.Touching("pickup_repair.rdf"));
        car.TouchReactions();
        EXPECT_EQ(car.m_damage, 0.0f);

        CPGameData::GetInstance()->m_maxAbilityCount = 1;
        car.m_abilityCount = 0;
        for (const char* bonus : {"pickup_minus.rdf", "pickup_plus.rdf", "pickup_plus.rdf"}) {
            ASSERT_TRUE(rig.Touching(bonus));
            car.TouchReactions();
        }
        EXPECT_EQ(car.m_abilityCount, 1);
        EXPECT_EQ(rig.Count("game_interface:redraw_abilities:"), 1) << "only the change redraws";
    });
}

// The wreck says "proigrish!" and "game_over" once, and "defeat" once, 3 s
// later, although the wreck branch keeps running.
TEST(RaceVehicle, AWreckIsAnnouncedOnceAndDefeatFollowsOnce)
{
    RunIsolated([] {
        VehicleRig rig(8);
        ASSERT_TRUE(rig.ready);
        CPRaceVehicleObject& car = *rig.car;
        car.m_damage = 100;
        car.SetLocked(true);
        int defeatFrame = -1;
        for (int frame = 1; frame <= 60 * 25; ++frame) {
            car.Update(kStep);
            if (defeatFrame < 0 && rig.Count("main:defeat:") == 1)
                defeatFrame = frame;
        }
        EXPECT_EQ(rig.Count("game_interface:show_message:proigrish!"), 1);
        EXPECT_EQ(rig.Count("jeep:game_over:"), 1);
        EXPECT_EQ(rig.Count("main:defeat:"), 1);
        EXPECT_NEAR(defeatFrame, 180, 1);
        EXPECT_TRUE(car.m_wrecked);
        EXPECT_FALSE(car.m_dead) << "the wreck is not the vehicle's dead flag";
        EXPECT_TRUE(rig.Model().IsBraking());
        EXPECT_EQ(rig.Count("game_interface:update_arrows:0"), 0) << "a wreck updates nothing further";
    });
}

// The gloom's aura: none with `psystems` 0, 60 x p / 25 a frame otherwise,
// at most 6000 (a setting near 2^31 would give more than an int holds).
TEST(RaceVehicle, TheGloomAuraFollowsTheParticleSetting)
{
    for (const auto& c : {std::pair<int, std::size_t>{0, 0},
                          {25, 60},
                          {50, 120},
                          {2500, 6000},
                          {std::numeric_limits<int>::max(), 6000}}) {
        RunIsolated([&] {
            VehicleRig rig(8);
            ASSERT_TRUE(rig.ready);
            g_psystems = c.first;
            rig.car->m_inGloom = true;
            rig.car->Update(kStep);
            EXPECT_EQ(VehicleRig::Particles("iskra3blue"), c.second) << "psystems " << c.first;
            EXPECT_TRUE(rig.car->IsVisible());
        });
    }
}

// A drift of exactly 0.5 s gives no bonus, one of 1.27 s reports 1.2; the
// turn hint counts beyond 30 degrees only, to the side the path turns.
TEST(RaceVehicle, DriftBonusAndTurnHints)
{
    RunIsolated([] {
        VehicleRig rig(8);
        ASSERT_TRUE(rig.ready);
        CPRaceVehicleObject& car = *rig.car;
        rig.Model().m_slideFactor = 0;
        car.m_driftClock = 0.5f;
        car.Update(kStep);
        EXPECT_EQ(rig.commands, std::vector<std::string>{"game_interface:update_arrows:0"});
        car.m_driftClock = 1.27f;
        car.Update(kStep);
        EXPECT_EQ(rig.Count("game_interface:bonus_points2:time,Drift,1.200000"), 1);

        Ring ring(12, 50);
        rig.race.Level().playerNode = &ring.nodes[0];
        rig.race.Level().playerHeading = 0;
        struct Case {
            float degrees;
            bool reversed;
            const char* arrow;
        };
        for (const Case& c :
             {Case{30, false, "0"}, Case{31, false, "1"}, Case{-31, false, "-1"}, Case{-45, true, "-1"}}) {
            for (CPLine& node : ring.nodes)
                node.m_heading = 0;
            ring.nodes[c.reversed ? 4 : 8].m_heading = c.degrees * kPi / 180.0f;
            rig.race.Level().reversed = c.reversed;
            rig.commands.clear();
            car.Update(kStep);
            EXPECT_EQ(rig.Count(std::string("game_interface:update_arrows:") + c.arrow), 1) << c.degrees;
        }
    });
}

// An upside-down car goes back on the track at once, 2 units above the
// nearest node, turned along it; a second reset waits 1 s. Upright off the
// terrain it goes back too. With every candidate near another car it lands
// above the node's second point.
TEST(RaceVehicle, RespawnPutsTheCarBackOnTheTrack)
{
    RunIsolated([] {
        VehicleRig rig(8);
        ASSERT_TRUE(rig.ready);
        CPRaceVehicleObject& car = *rig.car;
        CPRefPtr<CPSpline> track = rig.race.MakeCircleTrack(20, 12);
        ASSERT_TRUE(track);
        rig.race.Level().centrePath = track.Get();
        // The node the car would be put on from where it stands.
        const auto nearest = [&](const Vec3& point) {
            CPLine* node = track->GetFirstNode();
            float radius = 20;
            track->FindNearestNode(point, radius, 0, node);
            return node;
        };

        const auto flip = [&] {
            car.SetRotation(QuaternionRotationAxis(Vec3(1, 0, 0), kPi));
            car.UpdateTransforms();
        };
        car.Respawn(false);
        EXPECT_EQ(car.m_respawnCooldown, 0.0f) << "upright on the terrain: stays";

        flip();
        const CPLine* near = nearest(car.GetPosition());
        ASSERT_TRUE(near);
        car.Respawn(false);
        EXPECT_EQ(car.m_respawnCooldown, 1.0f);
        EXPECT_TRUE(car.m_flashFadeOut);
        EXPECT_NEAR(car.GetPosition().x, near->m_pointA.x, 1e-3f);
        EXPECT_NEAR(car.GetPosition().y, near->m_pointA.y, 1e-3f);
        EXPECT_NEAR(car.GetPosition().z, near->m_pointA.z + 2, 1e-3f);
        // Nose (-y) along the heading of the node nearest to where it landed.
        const CPLine* landed = nearest(car.GetPosition());
        const Vec3 nose = Vec3Rotate(Vec3(0, -1, 0), car.GetRotation());
        EXPECT_NEAR(nose.x, std::cos(landed->m_heading), 1e-3f);
        EXPECT_NEAR(nose.y, std::sin(landed->m_heading), 1e-3f);

        flip();
        const Vec3 before = car.GetPosition();
        const auto up = [&] { return Vec3Rotate(Vec3(0, 0, 1), car.GetRotation()).z; };
        for (int frame = 0; frame < 50; ++frame)
            car.Update(kStep);
        EXPECT_EQ(car.GetPosition().x, before.x) << "the cooldown holds";
        EXPECT_LT(up(), -0.99f);
        for (int frame = 0; frame < 20; ++frame)
            car.Update(kStep);
        // Back on its wheels. The car stands where two nodes meet, as far from
        // the one's centre as from the other's: either may take it.
        EXPECT_GT(up(), 0.99f);

        // Upright but off the terrain.
        car.m_respawnCooldown = 0;
        car.SetRotation(QuaternionIdentity());
        car.SetPosition(Vec3(200, 200, 5));
        car.UpdateTransforms();
        PhysicDataOf(&car)->m_candidateCount = 0;
        car.Respawn(false);
        EXPECT_EQ(car.m_respawnCooldown, 1.0f);

        // Another car over every candidate.
        CPRefPtr<CPRaceVehicleObject> other = rig.race.AddCar(car.GetPosition() + Vec3(0.5f, 0, 0), false);
        ASSERT_TRUE(other);
        other->UpdateTransforms();
        car.m_respawnCooldown = 0;
        const CPLine* found = nearest(car.GetPosition());
        car.Respawn(true);
        EXPECT_NEAR(car.GetPosition().x, found->m_pointB.x, 1e-3f);
        EXPECT_NEAR(car.GetPosition().y, found->m_pointB.y, 1e-3f);
        EXPECT_NEAR(car.GetPosition().z, found->m_pointB.z + 2, 1e-3f);
    });
}

// After a reset the player's screen fades out in 0.1 s and back in by 0.4 s.
TEST(RaceVehicle, TheResetFlashFadesOutAndIn)
{
    RunIsolated([] {
        VehicleRig rig(8);
        ASSERT_TRUE(rig.ready);
        CPRaceVehicleObject& car = *rig.car;
        CPRenderBlock block;
        car.m_flashFadeOut = true;
        g_frameDelta = 0.0625f;
        std::vector<float> fades;
        for (int frame = 0; frame < 12; ++frame) {
            car.CollectForDrawing(nullptr, block);
            fades.push_back(rig.race.Render().GetFade() / CPRender::kFadeMaximum);
        }
        g_frameDelta = 0;
        const std::vector<float> expected = {0.375f,   0.0f,    0.15625f, 0.3125f, 0.46875f, 0.625f,
                                             0.78125f, 0.9375f, 1.0f,     1.0f,    1.0f,     1.0f};
        ASSERT_EQ(fades.size(), expected.size());
        for (std::size_t i = 0; i < fades.size(); ++i)
            EXPECT_NEAR(fades[i], expected[i], 1e-4f) << "frame " << i;
    });
}

} // namespace
