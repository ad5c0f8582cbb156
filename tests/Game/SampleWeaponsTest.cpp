/*
 * Plays the sample game's pickups, obstacles, gun, mines and debris on its first level and runs
 * its level scripts through SampleCourse, reading back physics bodies, the bonus list, live shots,
 * particles, recorded game commands and sound buffers. SetUp builds the headless audio backend,
 * CNAudio, the shot services, the store's set-up, a command sink, the BeforeLevel hook and the
 * level, then settles the bike for 90 frames; TearDown undoes them, calling AfterLevel once the
 * level is deleted. Frame advances the global clocks and updates bike, shots and physics in that
 * order. SampleCourse's hooks load scripts before the level and release them after.
 */
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Game/VehicleModel.h"
#include "Physics/PCar.h"
#include "Platform/AudioHeadless.h"
#include "Platform/Image.h"
#include "Platform/Physics.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "ScriptApi/BindingTables.h"
#include "Sound/NAudio.h"
#include "support/SampleLevelFixture.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The sample motorbike on the first level from the assembled game folder, on
// the headless renderer, the real physics world and headless sound, with the
// sample's weapons table, items and starting set-up.
class SampleWeapons : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        // TearDown checks store and level for null, so it can still run after this early return.
        if (!Ready())
            return;
        // The headless backend goes in before CNAudio is created and is reset after it, so the
        // sounds made in between show up in audio.buffers, which
        // AStoppedLevelSilencesTheBikesEngine reads.
        backend = std::make_unique<ScopedAudioBackend>(&audio);
        sounds = std::make_unique<CNAudio>();
        ASSERT_EQ(sounds->Init(&window), S_OK);
        StartShotServices();
        // The store's data and the player's starting set-up exist before the level loads; tests
        // read the set-up's gun and super weapon count from m_committedSetup.
        store->Load();
        store->InitPlayer();
        // Each command becomes one string: script main, command update_bonus_list and params axel
        // give "main:update_bonus_list:axel", and empty params leave no trailing colon. Sent
        // matches these strings exactly.
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            commands.push_back(script + ":" + command + (params.empty() ? "" : ":" + params));
        });
        // Runs after the services and before the level exists, the point where SampleCourse loads
        // its scripts.
        BeforeLevel();
        level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        ASSERT_TRUE(level->m_playerVehicle);
        bike = level->m_playerVehicle.Get();
        ASSERT_NE(bike->GetCar(), nullptr) << log.Text();
        body = bike->GetCar()->GetBody();
        ASSERT_NE(body, nullptr);
        // The race counts as started; the pickups script sets out its bonuses only once the race
        // runs.
        level->m_raceStarted = true;
        g_runningTime = 10;
        // The bike drops onto the road and settles, as at a level's start.
        for (int n = 0; n < 90; ++n)
            Frame();
    }

    void TearDown() override
    {
        // The sink captures this, so it is cleared before anything else in teardown.
        SetGameCommandSink({});
        g_runningTime = 0;
        // The listed bonuses hold references to level objects and are dropped before the level is
        // stopped and deleted.
        if (store)
            store->m_levelBonuses.clear();
        if (level) {
            level->Stop();
            delete level;
        }
        AfterLevel();
        StopShotServices();
        sounds.reset();
        backend.reset();
        SampleLevelFixture::TearDown();
    }

    virtual void BeforeLevel() {}
    virtual void AfterLevel() {}

    // One frame of play: the bike's update (touches, fire), the shots, the
    // physics step.
    void Frame()
    {
        // Each call is exactly 1/60 s of running time, so 60 frames are one second and 180 frames
        // three, the figures the fuse and lifetime checks rest on.
        g_frameDelta = 1.0f / 60;
        g_runningTime += 1.0 / 60;
        ++g_frameCounter;
        bike->Update();
        weapons->Update();
        physics->Update();
    }

    // A sample object placed where the level would place it and listed as a
    // level bonus, as its script does.
    CPRefPtr<CPGameObject> PlaceBonus(const std::string& file, const Vec3& at)
    {
        CPRefPtr<CPGameObject> object = loader->LoadObject(file, 20);
        // On a failed load the null reference is returned without being listed.
        if (!object)
            return object;
        NoShadows(*object);
        object->SetPosition(at);
        object->UpdateTransforms();
        store->m_levelBonuses.push_back({object, 0});
        return object;
    }

    // Recurses through every child, so no nested part of a model casts a shadow either.
    static void NoShadows(CPGameObject& object)
    {
        object.SetCastsShadow(false);
        for (const auto& child : object.GetChildren())
            NoShadows(*child);
    }

    // The bike's speed along its heading (its model faces -y).
    float ForwardSpeed() const
    {
        // Negative when the bike rolls backwards; the value is the part of the velocity along the
        // heading.
        const Vec3 forward = Vec3Rotate(Vec3(0, -1, 0), bike->GetRotation());
        return Vec3Dot(body->GetVelocity(), forward);
    }

    // Three "gib1" pieces thrown up from the road, followed for `frames`
    // frames: each one's greatest height and spin.
    struct Debris {
        std::vector<CPRefPtr<CPShot>> pieces;
        std::vector<float> highest, spin;
    };
    Debris ThrowDebris(int frames)
    {
        Debris debris;
        for (int i = 0; i < 3; ++i) {
            // Pieces at x 20, 21.5 and 23 on y -1, launched at (2, -1, 12), (2, 0, 12) and (2, 1,
            // 12).
            weapons->Spawn("gib1", Vec3(20.0f + 1.5f * static_cast<float>(i), -1, 1),
                           Vec3(2, static_cast<float>(i) - 1, 12), -1.0f, {}, 0);
            debris.pieces.push_back(weapons->GetLiveShots().back());
            EXPECT_EQ(debris.pieces.back()->GetPrototypeName(), "gib1");
        }
        debris.highest.assign(debris.pieces.size(), 0.0f);
        debris.spin.assign(debris.pieces.size(), 0.0f);
        for (int n = 0; n < frames; ++n) {
            Frame();
            for (std::size_t i = 0; i < debris.pieces.size(); ++i) {
                debris.highest[i] = std::max(debris.highest[i], debris.pieces[i]->GetPosition().z);
                // A piece's body is gone once the piece ends, so its spin is sampled only while
                // the body exists.
                if (const Platform::PhysicsBody* body = GetLevelPhysics()->GetBody(*debris.pieces[i]))
                    debris.spin[i] = std::max(debris.spin[i], Vec3Length(body->GetAngularVelocity()));
            }
        }
        return debris;
    }

    bool Sent(const std::string& command) const
    {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    // Holds the buffers the sound system creates; tests inspect their playing, looping and alive
    // flags.
    Platform::HeadlessAudio audio;
    std::unique_ptr<ScopedAudioBackend> backend;
    int window = 0;
    std::unique_ptr<CNAudio> sounds;
    std::vector<std::string> commands;
    // Owned by the fixture, stopped and deleted in TearDown; bike and body point into it and are
    // valid only until then.
    CPLevel* level = nullptr;
    CPVehicleObject* bike = nullptr;
    Platform::PhysicsBody* body = nullptr;
};

// The level's own pickups at their places on the road: the bike, riding
// along its middle, passes through each one's touch box.
TEST_F(SampleWeapons, ThePlacedPickupsLieInTheRidingBikesTouchBox)
{
    const CPAABB& own = bike->GetRenderBox();
    struct Case {
        const char* file;
        float divisor;
    };
    for (const Case& c : {Case{"pickup_repair.rdf", 3.3f}, Case{"pickup_boost.rdf", 3.3f},
                          Case{"pickup_slow.rdf", 3.3f}, Case{"pickup_plus.rdf", 3.3f}}) {
        // The render box's centre x puts each pickup where the bike stands, on the road's middle
        // at y 0 and 0.8 up.
        CPRefPtr<CPGameObject> pickup = PlaceBonus(c.file, Vec3(own.centre.x, 0, 0.8f));
        ASSERT_TRUE(pickup) << c.file;
        const CPAABB& box = pickup->GetRenderBox();
        // The vertical centres must lie within a 3.3rd of the summed half heights: summed half
        // heights of 1.0 allow the centres at most about 0.30 apart.
        EXPECT_LE(std::fabs(box.centre.z - own.centre.z), (own.halfExtents.z + box.halfExtents.z) / c.divisor)
            << c.file;
        // The summed half widths across the road, divided the same way, must still leave 0.3:
        // summed half widths of 1.0 give 0.303, just enough.
        EXPECT_GE((own.halfExtents.y + box.halfExtents.y) / c.divisor, 0.3f) << c.file << ": room to steer";
        // Emptied so the next case's pickup is the only one listed.
        store->m_levelBonuses.clear();
    }
}

TEST_F(SampleWeapons, TheBoostPickupSpeedsTheBikeUpAndLeavesTheList)
{
    bike->SetCarIndex(kSidePlayer | kSideFirstTeam);
    const Vec3 at = bike->GetPosition();
    // Thirty more frames settle the bike, so resting measures it standing still.
    for (int n = 0; n < 30; ++n)
        Frame();
    const float resting = ForwardSpeed();
    const float startX = bike->GetPosition().x;

    // 0.3 ahead in x, inside the touch box, so the very next frame takes it.
    CPRefPtr<CPGameObject> pickup = PlaceBonus("pickup_boost.rdf", Vec3(at.x + 0.3f, at.y, 0.8f));
    ASSERT_TRUE(pickup);
    ASSERT_TRUE(pickup->FindChild("glow3"));
    Frame();
    EXPECT_TRUE(store->m_levelBonuses.empty()) << "taken at the first touch";
    EXPECT_TRUE(Sent("game_interface:show_message:uskorenie!"));
    EXPECT_TRUE(Sent("main:update_bonus_list:axel"));
    EXPECT_GT(particles->FindTemplate("spark")->GetParticleCount(), 0u) << "its sparks fly";

    // The push lasts 2.5 s; a second later the bike is well under way.
    float fastest = 0;
    // 60 frames are one second into the 2.5 s push.
    for (int n = 0; n < 60; ++n) {
        Frame();
        fastest = std::max(fastest, ForwardSpeed());
    }
    EXPECT_LT(std::fabs(resting), 0.2f);
    EXPECT_GT(fastest, 2.0f) << "pushed along its heading";
    EXPECT_GT(bike->GetPosition().x, startX + 1.0f);
    EXPECT_NEAR(bike->GetPosition().y, at.y, 0.5f) << "straight ahead";
}

TEST_F(SampleWeapons, TheSpinnerTurnsAFirstTeamRiderAboutTheVertical)
{
    bike->SetCarIndex(kSidePlayer | kSideFirstTeam);
    const Vec3 at = bike->GetPosition();
    const Vec3 heading = Vec3Rotate(Vec3(0, -1, 0), bike->GetRotation());
    CPRefPtr<CPGameObject> spinner = PlaceBonus("spinner.rdf", Vec3(at.x, at.y, 0));
    ASSERT_TRUE(spinner);
    ASSERT_EQ(spinner->GetName(), std::string("empty"));
    Frame();
    // A single frame of contact is enough to set it turning about z.
    EXPECT_GT(body->GetAngularVelocity().z, 1.0f) << "set spinning about z";
    EXPECT_EQ(store->m_levelBonuses.size(), 1u) << "an obstacle stays";
    // Removed by the test, so the 20 frames that follow show only the turn left by the first
    // touch.
    store->m_levelBonuses.clear();
    for (int n = 0; n < 20; ++n)
        Frame();
    const Vec3 turned = Vec3Rotate(Vec3(0, -1, 0), bike->GetRotation());
    // Both headings are flattened onto the ground; a cosine under 0.9 means a turn of more than
    // about 26 degrees.
    const float cosine =
        Vec3Dot(Vec3Normalize(Vec3(turned.x, turned.y, 0)), Vec3Normalize(Vec3(heading.x, heading.y, 0)));
    EXPECT_LT(cosine, 0.9f) << "its heading turned";
    // An up axis with z over 0.8 means the bike leans less than about 37 degrees.
    EXPECT_GT(Vec3Rotate(Vec3(0, 0, 1), bike->GetRotation()).z, 0.8f) << "about the vertical, still upright";
}

TEST_F(SampleWeapons, TheSphereThrowsUpASecondTeamRiderOnly)
{
    const Vec3 at = bike->GetPosition();
    CPRefPtr<CPGameObject> sphere = PlaceBonus("sphere.rdf", Vec3(at.x + 1, at.y, 0));
    ASSERT_TRUE(sphere);
    ASSERT_TRUE(sphere->FindChild("sphera"));

    // Same sphere in the same place: only the team bits differ between the two frames.
    bike->SetCarIndex(kSidePlayer | kSideFirstTeam);
    Frame();
    EXPECT_LT(body->GetVelocity().z, 0.5f) << "the first team rides through";

    bike->SetCarIndex(kSidePlayer | kSideSecondTeam);
    g_runningTime += 2;
    Frame();
    EXPECT_GT(body->GetVelocity().z, 1.0f) << "thrown up";
    // Bounced in every frame of contact, ten times at most in a second.
    float highest = 0;
    for (int n = 0; n < 60; ++n) {
        Frame();
        highest = std::max(highest, bike->GetPosition().z);
    }
    EXPECT_GT(highest, at.z + 1.0f);
}

TEST_F(SampleWeapons, FireHeldASecondSpendsEightShotsAndTheTracersStrikeTheCrate)
{
    // The crate at (26, 9) joins the world as the activation window would
    // bring it in.
    CPRefPtr<CPGameObject> crate;
    // Matched within 0.1 on x and y and moved from the dormant list to m_activeDynamic, so the
    // crate is in one list only.
    for (auto it = level->m_dormantDynamic.begin(); it != level->m_dormantDynamic.end(); ++it)
        if (std::fabs((*it)->GetPosition().x - 26) < 0.1f && std::fabs((*it)->GetPosition().y - 9) < 0.1f) {
            crate = *it;
            level->m_dormantDynamic.erase(it);
            break;
        }
    ASSERT_TRUE(crate);
    LevelPhysics* levelPhysics = GetLevelPhysics();
    levelPhysics->CreateBody(*crate, 4);
    levelPhysics->ActivateObject(*crate);
    level->m_activeDynamic.push_back(crate);
    Platform::PhysicsBody* crateBody = levelPhysics->GetBody(*crate);
    ASSERT_NE(crateBody, nullptr);
    const Vec3 crateAt = crateBody->GetPosition();

    // The starting set-up's gun, chosen and held as the rider's script does.
    ASSERT_EQ(store->m_committedSetup.weapons[0], "mgun");
    // The set-up's first slot holds the gun, which is why index 0 is selected and m_ammunition[0]
    // is read.
    bike->m_selectedWeapon = 0;
    bike->SelectWeapon();
    ASSERT_TRUE(bike->m_weaponObject) << "the bike carries the gun";
    bike->m_triggerHeld = true;
    const float full = bike->m_ammunition[0];
    const Vec3 aim = crateAt;
    for (int n = 0; n < 60; ++n) {
        // The aim is set before every frame, ahead of the bike's update that fires.
        level->SetPlayerWeaponPos(aim, crate);
        Frame();
    }
    bike->m_triggerHeld = false;
    EXPECT_NEAR(full - bike->m_ammunition[0], 8 * 0.01f, 1e-4f) << "eight shots at a rate of 8, a hundredth each";
    EXPECT_GT(particles->FindTemplate("gilze")->GetParticleCount(), 0u) << "casings drop";

    // Thirty more frames with the trigger released let the tracers already fired reach the crate.
    for (int n = 0; n < 30; ++n) {
        level->SetPlayerWeaponPos(aim, crate);
        Frame();
    }
    const Vec3 moved = crateBody->GetPosition() - crateAt;
    EXPECT_GT(moved.x, 0.2f) << "pushed away from the bike";
    EXPECT_GT(particles->FindTemplate("spark")->GetParticleCount(), 0u) << "impacts at the crate";
}

TEST_F(SampleWeapons, ADroppedTimerMineRestsOnTheRoadThenGoesOffAndIsParked)
{
    LevelPhysics* levelPhysics = GetLevelPhysics();
    // Dropped with a zero launch vector from 1 above the road at (20, -2).
    weapons->Spawn("mine1", Vec3(20, -2, 1), Vec3(0, 0, 0), -1.0f, {}, 0);
    CPRefPtr<CPShot> mine = weapons->GetLiveShots().back();
    ASSERT_EQ(mine->GetPrototypeName(), "mine1");
    Platform::PhysicsBody* mineBody = levelPhysics->GetBody(*mine);
    ASSERT_NE(mineBody, nullptr);
    // Compares references, so the mine counts as live only while that same shot is in the list.
    const auto live = [&] {
        const auto& shots = weapons->GetLiveShots();
        return std::find(shots.begin(), shots.end(), mine) != shots.end();
    };
    // Its fuse is 4 s: at 3 s it lies still on the road.
    for (int n = 0; n < 180; ++n)
        Frame();
    ASSERT_TRUE(live());
    EXPECT_LT(Vec3Length(mineBody->GetVelocity()), 0.05f) << "at rest";
    EXPECT_GT(mine->GetPosition().z, -0.05f) << "on the road, not through it";
    EXPECT_LT(mine->GetPosition().z, 0.2f);
    EXPECT_NEAR(mine->GetPosition().x, 20, 0.2f);

    // Counting resumes at frame 180 and stops at the first frame the mine is gone; 4 s plus or
    // minus 0.05 s means 237 to 243 frames, with 300 as a cap.
    int frames = 180;
    for (; frames < 300 && live(); ++frames)
        Frame();
    EXPECT_NEAR(frames / 60.0f, 4.0f, 0.05f) << "it goes off at its fuse";
    EXPECT_EQ(levelPhysics->GetBody(*mine), nullptr) << "its body is freed";
    // Once gone off, the shot has lost its body but is still held in the mine1 pool.
    const CPWeaponsSystem::ShotList* pool = weapons->FindPool("mine1");
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(std::find(pool->begin(), pool->end(), mine), pool->end()) << "parked in its pool for the next throw";
}

TEST_F(SampleWeapons, DebrisPiecesFlyAndSpin)
{
    // 60 frames are one second of flight.
    const Debris debris = ThrowDebris(60);
    for (std::size_t i = 0; i < debris.pieces.size(); ++i) {
        EXPECT_GT(debris.highest[i], 1.5f) << "piece " << i << " flew";
        EXPECT_GT(debris.spin[i], 1.0f) << "piece " << i << " spun";
    }
}

TEST_F(SampleWeapons, DebrisPiecesSettleOnTheRoad)
{
    // Their lifetime is 4 s: at 3 s they lie on the road.
    const Debris debris = ThrowDebris(180);
    for (std::size_t i = 0; i < debris.pieces.size(); ++i) {
        const CPShot& piece = *debris.pieces[i];
        const Platform::PhysicsBody* body = GetLevelPhysics()->GetBody(piece);
        // 180 frames are 3 s, inside the 4 s lifetime, so each body must still exist.
        ASSERT_NE(body, nullptr) << "piece " << i;
        EXPECT_LT(Vec3Length(body->GetVelocity()), 0.1f) << "piece " << i << " settled";
        EXPECT_GT(piece.GetPosition().z, -0.05f) << "piece " << i << " on the road, not through it";
        EXPECT_LT(piece.GetPosition().z, 0.3f) << "piece " << i;
        // Within 4 across y of the road's middle, having been thrown from y -1.
        EXPECT_LT(std::fabs(piece.GetPosition().y), 4.0f) << "piece " << i << " on the road";
    }
}

TEST_F(SampleWeapons, TheSampleHoldsThePickupSoundsAndTheBoltsTextureImpactAndSound)
{
    for (const char* name : {"chik", "bonus_fast", "bonus_slow", "bonus_plus", "super"})
        EXPECT_TRUE(sounds->GetSound(name)) << name;
    EXPECT_TRUE(sounds->LoadSound("morvane.wav", true, false)) << "the bolt's crackle";
    EXPECT_NE(weapons->FindPool("sparks"), nullptr) << "the bolt's impact";

    CPFileReader file("Data\\Textures\\razlom.dds", false);
    ASSERT_EQ(file.Load(), S_OK);
    Platform::DecodedImage decoded;
    std::string error;
    // Decoded in memory; error carries the reason when the result is not S_OK.
    ASSERT_EQ(Platform::DecodeImage(file.GetData(), static_cast<std::size_t>(file.GetSize()), decoded, error), S_OK)
        << error;
    EXPECT_EQ(decoded.info.fileFormat, Platform::ImageFileFormat::Dds);
    ASSERT_EQ(decoded.faces.size(), 1u);
    const Platform::Image& bolt = decoded.faces[0];
    ASSERT_EQ(bolt.width, 128);
    ASSERT_EQ(bolt.height, 32);
    // Every column has its white-hot core and is clear at the edges.
    for (int x = 0; x < bolt.width; x += 16) {
        std::uint32_t brightest = 0;
        for (int y = 0; y < bolt.height; ++y)
            brightest = std::max(brightest, bolt.At(x, y) >> 24);
        EXPECT_GT(brightest, 200u) << "column " << x;
        // Row 0, the top edge, must have a top byte of 0.
        EXPECT_EQ(bolt.At(x, 0) >> 24, 0u) << "column " << x;
    }
}

// The level's scripts loaded from the sample's list, with a kernel to run
// them, before the level is placed; each runs when the test updates it.
class SampleCourse : public SampleWeapons {
protected:
    void BeforeLevel() override
    {
        // Binding tables go in before the kernel and script manager are made and come out only
        // after both are destroyed.
        SetScriptBindingTables({g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions});
        kernel = std::make_unique<CPKernel>();
        scripts = std::make_unique<CPScriptManager>();
        // The level loaded after this starts each listed script with its object, which Run then
        // requires.
        ASSERT_TRUE(scripts->LoadScriptList()) << log.Text();
    }

    void AfterLevel() override
    {
        // Tasks are killed before the manager and kernel go, and garbage is collected before the
        // tables are cleared.
        if (kernel)
            kernel->KillAllTasks();
        scripts.reset();
        kernel.reset();
        CollectGarbage();
        SetScriptBindingTables({});
    }

    void Run(const char* name)
    {
        // The script must exist and already be running: Run steps it once and never starts it.
        CPRefPtr<CPLuaScript> script = scripts->GetScript(name);
        ASSERT_TRUE(script) << name;
        ASSERT_TRUE(script->IsRunning()) << name << " started with its object";
        script->Update();
    }

    // How many live shots come from the prototype.
    std::size_t Live(const std::string& name) const
    {
        // Counts live shots whose prototype name matches exactly; 0 when none do.
        const auto& shots = weapons->GetLiveShots();
        return static_cast<std::size_t>(std::count_if(
            shots.begin(), shots.end(), [&name](const auto& shot) { return shot->GetPrototypeName() == name; }));
    }

    std::unique_ptr<CPKernel> kernel;
    std::unique_ptr<CPScriptManager> scripts;
};

TEST_F(SampleCourse, ThePickupsScriptListsThePickupsSetsOutTheBonusesAndHidesWhatIsTaken)
{
    Run("pickups");
    std::vector<std::string> names;
    for (const LevelBonus& bonus : store->m_levelBonuses)
        names.push_back(bonus.object->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"bonus_remont", "pickup_boost", "pickup_plus", "empty", "sphere_post",
                                               "pickup_slow"}));
    EXPECT_EQ(Live("bonus_time"), 1u) << "set out once the race runs";
    EXPECT_EQ(Live("bonus_money"), 1u);

    // A rider takes the boost: it leaves the list, and the script hides it.
    auto boost = std::next(store->m_levelBonuses.begin());
    const CPRefPtr<CPGameObject> taken = boost->object;
    // Erased from the list as a rider's touch would take it; the script is then run again to
    // react.
    store->m_levelBonuses.erase(boost);
    Run("pickups");
    EXPECT_FALSE(taken->IsVisible());
    ASSERT_TRUE(taken->FindChild("glow3"));
    EXPECT_FALSE(taken->FindChild("glow3")->IsVisible()) << "its glow goes with it";
    for (const LevelBonus& bonus : store->m_levelBonuses)
        EXPECT_TRUE(bonus.object->IsVisible()) << bonus.object->GetName();
    EXPECT_EQ(Live("bonus_time"), 1u) << "the bonuses are set out once";
    EXPECT_FALSE(log.Contains("Script Error")) << log.Text();
}

TEST_F(SampleCourse, TheGunPostShowsEveryShotInTurn)
{
    Run("post");
    EXPECT_TRUE(weapons->GetLiveShots().empty()) << "a second before the first shot";
    // One entry per step; the empty one is the step where the script fires its own bolt and no
    // live shot appears.
    const char* expected[] = {
        "post_trasser", "post_gauss", "post_rocket", "post_srocket", "post_plazma_shot", "post_exp", "post_emp",
        "oil1",         "",           "mine1"};
    for (const char* name : expected) {
        // Cleared each step so Live sees only that step's shot.
        weapons->ClearShots();
        // 1.01 s moves time just past one more second, so each run reaches the next shot in turn.
        g_runningTime += 1.01;
        Run("post");
        if (*name)
            EXPECT_EQ(Live(name), 1u) << name;
        else
            EXPECT_TRUE(weapons->GetLiveShots().empty()) << "the bolt is the script's own";
    }
    // The mine's fuse runs before the round starts again.
    weapons->ClearShots();
    g_runningTime += 1.01;
    Run("post");
    EXPECT_TRUE(weapons->GetLiveShots().empty());
    // 4 s more lets the mine's fuse run out, after which the round starts again with post_trasser.
    g_runningTime += 4.0;
    Run("post");
    EXPECT_EQ(Live("post_trasser"), 1u);
    EXPECT_FALSE(log.Contains("Script Error")) << log.Text();
}

// Thirty seconds of the gun post's show: its blasts (the explosion by the
// crate, the rockets' impacts, the mine's) throw their debris a few metres,
// nothing out of the world.
TEST_F(SampleCourse, ThePostsBlastsThrowTheirDebrisNearby)
{
    const auto isBlast = [](const std::string& name) {
        return name == "post_exp" || name == "rocket_exp2" || name == "rocket_exp4";
    };
    std::vector<Vec3> blasts;
    std::vector<const CPShot*> seen;
    // Records each blast once while it stays live, at its position when first seen.
    const auto noteBlasts = [&] {
        for (const auto& shot : weapons->GetLiveShots())
            if (isBlast(shot->GetPrototypeName()) && std::find(seen.begin(), seen.end(), shot.Get()) == seen.end()) {
                seen.push_back(shot.Get());
                blasts.push_back(shot->GetPosition());
            }
    };
    float farthest = 0;
    std::size_t pieces = 0;
    // 1800 iterations of one script run and one Frame each: 30 s of running time.
    for (int n = 0; n < 30 * 60; ++n) {
        Run("post");
        // Checked after the script run and again after the frame, so blasts launched by either are
        // caught.
        noteBlasts();
        Frame();
        noteBlasts();
        // A blast leaves the live list when its sprites are done: another
        // launch of the same pooled shot is another blast.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [&](const CPShot* shot) {
                                      const auto& live = weapons->GetLiveShots();
                                      return std::none_of(live.begin(), live.end(),
                                                          [shot](const auto& other) { return other.Get() == shot; });
                                  }),
                   seen.end());
        for (const auto& shot : weapons->GetLiveShots()) {
            const std::string& name = shot->GetPrototypeName();
            if (name != "gib1" && name != "gib2")
                continue;
            ++pieces;
            float nearest = std::numeric_limits<float>::max();
            // Distance to the nearest blast recorded so far; with none recorded it stays at the
            // float maximum and the check below fails.
            for (const Vec3& blast : blasts)
                nearest = std::min(nearest, Vec3Length(shot->GetPosition() - blast));
            farthest = std::max(farthest, nearest);
        }
    }
    EXPECT_GE(blasts.size(), 4u) << "two rounds of the show, each with its explosion and rockets";
    EXPECT_GT(pieces, 0u) << "the blasts threw debris";
    EXPECT_LT(farthest, 50.0f) << "units from its blast";
    EXPECT_FALSE(log.Contains("is refused")) << log.Text();
    EXPECT_FALSE(log.Contains("Script Error")) << log.Text();
}

TEST_F(SampleCourse, TheRiderJoinsTheFirstTeamAimsAtTheNearestCrateAndFiresWhileTheKeyIsHeld)
{
    // crates runs before jeep, which aims at the nearest crate.
    Run("crates");
    Run("jeep");
    EXPECT_EQ(store->GetCurrentCar(), kSidePlayer | kSideFirstTeam) << "from the next level on";
    ASSERT_TRUE(bike->m_weaponObject) << "the gun chosen";
    EXPECT_EQ(bike->m_weaponName, "mgun");
    // The crates at x 26 stand ahead within reach, 9 and 10 to the left.
    EXPECT_LT(std::fabs(bike->m_aimPoint.x - 26), 0.1f);
    EXPECT_GT(bike->m_aimPoint.y, 8.5f);

    const float full = bike->m_ammunition[0];
    // Keys reach the script as key_action commands with "name,state" params, handled at its next
    // Run.
    scripts->SendCommandByName("jeep", "key_action", "fire,1");
    Run("jeep");
    EXPECT_TRUE(bike->m_triggerHeld);
    EXPECT_LT(bike->m_ammunition[0], full) << "fired";
    EXPECT_EQ(Live("trasser11"), 1u);
    scripts->SendCommandByName("jeep", "key_action", "fire,0");
    Run("jeep");
    EXPECT_FALSE(bike->m_triggerHeld);

    // Read from the committed set-up before the super key, so one use must lower it by exactly 1.
    const int bombs = store->m_committedSetup.superWeaponCount;
    ASSERT_GT(bombs, 0) << "the starting set-up carries super weapons";
    scripts->SendCommandByName("jeep", "key_action", "super,1");
    Run("jeep");
    EXPECT_EQ(store->m_committedSetup.superWeaponCount, bombs - 1);
    EXPECT_EQ(Live("super"), 1u);
    EXPECT_FALSE(log.Contains("Script Error")) << log.Text();
}

TEST_F(SampleCourse, AStoppedLevelLetsItsScriptedObjectsGoAndEmptiesTheBonusList)
{
    Run("pickups");
    // Six bonuses, as the pickups test lists them.
    ASSERT_EQ(store->m_levelBonuses.size(), 6u);
    CPRefPtr<CPGameObject> pickup = store->m_levelBonuses.front().object;
    level->Stop();
    EXPECT_FALSE(pickup->IsActive()) << "its placed objects are deactivated with the level";
    // Run after the stop, the script finds its objects gone and the list is emptied.
    Run("pickups");
    EXPECT_TRUE(store->m_levelBonuses.empty()) << "the script hears them go";
}

// A level stopped while the bike's engine hums: the engine, a looping sound
// from the loader, falls silent with the level's other sounds, though the
// bike lives on until the level is deleted.
TEST_F(SampleCourse, AStoppedLevelSilencesTheBikesEngine)
{
    // Makes a script from source text, registers it with no extra arguments, starts it and runs
    // one update at once.
    const auto runChunk = [this](const std::string& name, const std::string& source) {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, source.data(), source.size());
        scripts->RegisterScript(script, {});
        script->Start();
        script->Update();
    };
    runChunk("start", "StartLevel() SetLevelStarted(true)");
    for (int n = 0; n < 5; ++n)
        Frame();
    const Platform::HeadlessSoundBuffer* engine = nullptr;
    // A buffer both playing and looping is taken as the engine; if several match, the last one
    // found wins.
    for (const auto& buffer : audio.buffers)
        if (buffer->playing && buffer->looping)
            engine = buffer.get();
    ASSERT_NE(engine, nullptr) << "the engine hums";
    runChunk("stop", "StopLevel()");
    // The buffer still exists, since the bike has not been deleted, but it has stopped playing.
    EXPECT_TRUE(engine->alive);
    EXPECT_FALSE(engine->playing);
    EXPECT_FALSE(log.Contains("Script Error")) << log.Text();
}
