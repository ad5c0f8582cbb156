/*
 * Tests CPEnemyCombat, the state that lets a character take damage, die, play its animations and
 * attack the player. The fixture builds a level with a boxed player, plain-shell prototypes for
 * every shot the combat launches, "gamemenu" and "levelscript" scripts whose queued commands Drain
 * reads back, and a character holding a combat state. Tests call Damage or OnDamage for blows, and
 * UpdateCharacter or OnCharacterAnimationEnd for reports and animation ends. Place sets the
 * character's frame, which turns muzzle, reach and push offsets. Several tests reseed
 * Platform::Srand so the random choices are fixed.
 */
#include "Core/PScriptManager.h"
#include "Game/PEnemyCombat.h"
#include "Game/PVehicleObject.h"
#include "Game/ShotFixture.h"
#include "Platform/AudioHeadless.h"
#include "Platform/PhysicsRecorder.h"
#include "Sound/NAudio.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every command the script holds, oldest first, as "name:param:param".
std::vector<std::string> Drain(CPLuaScript& script)
{
    // Commands are consumed as they are read, so each call returns only what arrived since the
    // last.
    std::vector<std::string> commands;
    while (script.SetNextCommand()) {
        const ScriptCommand* command = script.GetCurrentCommand();
        std::string text = command->name;
        for (const std::string& param : command->params)
            text += ":" + param;
        commands.push_back(text);
    }
    return commands;
}

// A mono 8-bit WAVE file of four samples.
std::string TinyWave()
{
    // Both lambdas write their value least significant byte first, as the RIFF format stores
    // integers.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    return "RIFF" + u32(40) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(22050) + u32(22050) + u16(1) + u16(8) +
           "data" + u32(4) + std::string(4, char(0x80));
}

// A loaded level whose player stands at (20, 10, 0) with a hit box of half
// size 2, every prototype the combat launches (as plain shots, which draw
// no random numbers), the scripts it talks to, and a character "rider7" at
// (1, 2.5, -3) carrying a combat state.
class EnemyCombatTest : public ShotTest {
protected:
    EnemyCombatTest()
    {
        std::string table;
        // Every prototype is a plain shell so launching draws no random numbers, which keeps the
        // seeded sequences in the tests exact.
        for (const char* name : {"blood1", "oil1", "gib1", "gib2", "rocket_exp2", "trasser21", "trasser22", "trasser23",
                                 "srocket2", "plazma_shot2"})
            table += std::string(name) + " simple shell.rdf;player;1;2;x;none\n";
        // The table is loaded before the level is built.
        Table(table);
        level = PlainLevel();
        player = level->m_playerVehicle.Get();
        player->GetBoxList().emplace_back(Vec3(), Vec3(2, 2, 2));
        // Marking the transform dirty and updating it makes the new hit box, half size 2 around
        // the player's origin, take effect.
        player->m_transformDirty = true;
        player->UpdateTransforms();
        gamemenu = Script("gamemenu", {});
        // Only the level script is in the "level" category, and it alone receives the enemy_death
        // announcements.
        levelScript = Script("levelscript", {"level"});
        character = new CPGameObject("rider7");
        // This position is the one the death announcements report, as 1.00:2.50:-3.00.
        character->SetPosition(Vec3(1, 2.5f, -3));
        combat = std::make_unique<CPEnemyCombat>(character);
        combat->m_name = "rider7";
        combat->m_health = 10;
        combat->m_killReward = 25;
        combat->m_splatter = "blood1";
        // Action 5 is chosen after a firing animation ends and 7 on death; keys not in the table
        // read 0.
        combat->m_actionTable = {{CPEnemyCombat::kActionAfterFiring, 5}, {CPEnemyCombat::kActionDeath, 7}};
        m_data.m_money = 100;
        m_data.m_score = 3;
    }

    ~EnemyCombatTest() override
    {
        // The combat is destroyed before the character it was built from, and the script manager
        // before the script references.
        combat.reset();
        character.Reset();
        scripts.reset();
        gamemenu.Reset();
        levelScript.Reset();
        // Reseeding restores the random sequence for later tests after several tests here draw
        // from it.
        Platform::Srand(1);
    }

    CPRefPtr<CPLuaScript> Script(const std::string& name, const std::vector<std::string>& categories)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, "", 0);
        script->Start();
        // Scripts are registered on the manager that member initialization creates before the
        // constructor body runs, so the constructor can call this.
        scripts->RegisterScript(script, categories);
        return script;
    }

    // The live shots' prototype names in launch order.
    std::vector<std::string> Launched() const
    {
        std::vector<std::string> names;
        for (const CPRefPtr<CPShot>& shot : m_weapons->GetLiveShots())
            names.push_back(shot->GetPrototypeName());
        return names;
    }

    // The character stands at `at` facing along `facing` (its frame's Y
    // axis; the model faces +y).
    void Place(const Vec3& at, const Vec3& facing)
    {
        // The frame's origin is where the character stands and its Y axis is the facing; muzzle,
        // reach and push offsets turn with it.
        combat->m_frame.SetOrigin(at.x, at.y, at.z);
        combat->m_frame.SetYAxis(facing.x, facing.y, facing.z);
    }

    std::unique_ptr<CPScriptManager> scripts = std::make_unique<CPScriptManager>();
    CPLevel* level = nullptr;
    CPVehicleObject* player = nullptr;
    CPRefPtr<CPLuaScript> gamemenu;
    CPRefPtr<CPLuaScript> levelScript;
    CPRefPtr<CPGameObject> character;
    std::unique_ptr<CPEnemyCombat> combat;
};

TEST_F(EnemyCombatTest, BlowsLowerTheHealthByTheirFlagsAndSplatterWhereTheyStrike)
{
    struct Case {
        const char* splatter;
        bool noSplatter;
        bool mechanicalOnly;
        float health;
        std::vector<std::string> launched;
    } cases[] = {
        {"blood1", false, false, 6, {"blood1"}}, {"blood1", true, false, 6, {}},
        {"blood1", false, true, 10, {}}, // flesh takes no mechanical damage
        {"oil1", false, true, 6, {"oil1"}},      {"oil1", true, true, 6, {}},
    };
    for (const Case& c : cases) {
        combat->m_health = 10;
        combat->m_hit = false;
        combat->m_splatter = c.splatter;
        // The blow is routed through the game object to its combat, which sets m_hit even when no
        // health is lost.
        character->Damage(Vec3(1, 2, 3), Vec3(0, 1, 0), 4, c.noSplatter, c.mechanicalOnly);
        EXPECT_FLOAT_EQ(combat->m_health, c.health) << c.splatter << c.noSplatter << c.mechanicalOnly;
        EXPECT_TRUE(combat->m_hit);
        EXPECT_EQ(Launched(), c.launched);
        if (!c.launched.empty()) {
            ExpectNear(Vec3(1, 2, 3), Last()->GetShotPosition());
            // Against the blow, by its amount.
            ExpectNear(Vec3(0, -4, 0), Last()->GetShotDirection());
        }
        m_weapons->ClearShots();
    }
    EXPECT_EQ(m_data.m_score, 3);
    // No blow here kills, so the score and the level script stay untouched.
    EXPECT_TRUE(Drain(*levelScript).empty());
}

TEST_F(EnemyCombatTest, TheKillingBlowPaysOnceAndEveryLaterBlowSetsTheDeathActionAgain)
{
    combat->m_action = 2;
    combat->m_actionStep = 3;
    // A blow that takes the health exactly to 0 kills: the reward of 25 raises money from 100 to
    // 125 and the score goes from 3 to 4.
    combat->OnDamage(Vec3(), Vec3(0, 0, 1), 10, true, false);
    EXPECT_FLOAT_EQ(combat->m_health, 0);
    EXPECT_FLOAT_EQ(m_data.m_money, 125);
    EXPECT_EQ(m_data.m_score, 4);
    // Money is reported to the menu with two decimals, and the death to the level script with the
    // name and position.
    EXPECT_EQ(Drain(*gamemenu), std::vector<std::string>{"change_money:125.00"});
    EXPECT_EQ(Drain(*levelScript), std::vector<std::string>{"enemy_death:rider7:1.00:2.50:-3.00"});
    // Death replaces the running action 2 with the death action from the table and restarts its
    // step at 0.
    EXPECT_EQ(combat->m_action, 7);
    EXPECT_EQ(combat->m_actionStep, 0);
    EXPECT_TRUE(character->IsVisible()) << "no gibs without the flag";

    // Nothing marks the character dead: the next blow lowers the health and
    // splatters again, pays nothing and sets the death action again.
    combat->m_action = 2;
    combat->m_actionStep = 3;
    combat->OnDamage(Vec3(), Vec3(0, 0, 1), 3, false, false);
    EXPECT_FLOAT_EQ(combat->m_health, -3);
    EXPECT_EQ(Launched(), std::vector<std::string>{"blood1"});
    EXPECT_FLOAT_EQ(m_data.m_money, 125);
    EXPECT_EQ(m_data.m_score, 4);
    EXPECT_TRUE(Drain(*gamemenu).empty());
    EXPECT_TRUE(Drain(*levelScript).empty());
    EXPECT_EQ(combat->m_action, 7);
    EXPECT_EQ(combat->m_actionStep, 0);

    // A muted character is paid for but not announced; a missing action key
    // reads 0.
    CPRefPtr<CPGameObject> other(new CPGameObject("other"));
    // This combat has no action table and no reward set, yet a killing blow still sends a money
    // change to the menu.
    CPEnemyCombat muted(other);
    muted.m_deathEventMuted = true;
    muted.m_action = 2;
    muted.OnDamage(Vec3(), Vec3(), 1, true, false);
    EXPECT_FLOAT_EQ(m_data.m_money, 125);
    EXPECT_EQ(Drain(*gamemenu), std::vector<std::string>{"change_money:125.00"});
    EXPECT_TRUE(Drain(*levelScript).empty());
    EXPECT_EQ(muted.m_action, 0);
}

TEST_F(EnemyCombatTest, AFleshCharacterFlaggedForGibsBurstsIntoFiveToNinePieces)
{
    combat->SetGibOnDeath(true);
    combat->m_gibHeight = 1.5f;
    Platform::Srand(1);
    // A killing blow with the gib flag hides the character and launches the pieces instead.
    combat->OnDamage(Vec3(), Vec3(), 10, true, false);
    EXPECT_FALSE(character->IsVisible());
    // rand() % 5 + 5 = 41 % 5 + 5 pieces; each draws three angles, then its
    // kind by parity: 19169, 26962, 23281, 2995, 32391, 292.
    EXPECT_EQ(Launched(), (std::vector<std::string>{"gib1", "gib2", "gib1", "gib1", "gib1", "gib2"}));
    for (const CPRefPtr<CPShot>& shot : m_weapons->GetLiveShots()) {
        // Each piece starts m_gibHeight above the character, at (1, 2.5, -3 + 1.5), with a unit
        // direction.
        ExpectNear(Vec3(1, 2.5f, -1.5f), shot->GetShotPosition());
        EXPECT_NEAR(Vec3Length(shot->GetShotDirection()), 1.0f, 1e-5f);
    }
    EXPECT_EQ(Drain(*levelScript), std::vector<std::string>{"enemy_death:rider7:1.00:2.50:-3.00"});

    // Oil does not burst.
    CPRefPtr<CPGameObject> machine(new CPGameObject("machine"));
    CPEnemyCombat oil(machine);
    oil.m_splatter = "oil1";
    oil.SetGibOnDeath(true);
    m_weapons->ClearShots();
    // Even with the gib flag, an oil character stays visible and launches nothing; noSplatter is
    // set here as well.
    oil.OnDamage(Vec3(), Vec3(), 1, true, false);
    EXPECT_TRUE(machine->IsVisible());
    EXPECT_TRUE(Launched().empty());
}

TEST_F(EnemyCombatTest, AFireReportLaunchesTheWeaponKindsShotsFromTheTurnedMuzzleAtThePlayer)
{
    combat->m_muzzle = Vec3(0.5f, 1, 1.2f);
    // The fire animation is running, so each UpdateCharacter here is taken as a fire report.
    combat->PlayAnimation("fire", true, true, 3);
    struct Case {
        const char* kind;
        std::vector<std::string> launched;
        float spread; // 0: exactly along the aim
    } cases[] = {
        {"hmgun", {"trasser22"}, 0.1f},
        {"plasma", {"plazma_shot2"}, 0},
        {"mgun", {"trasser21"}, 0},
        {"lgun", {"trasser21"}, 0},
        {"shotgun", std::vector<std::string>(8, "trasser23"), 0.4f},
        {"explosion", {}, 0},
        {"sword", {}, 0},
    };
    // Facing +y as the model does; turned 60 degrees to the left; exactly
    // sideways to the right; and looking straight up, which has no facing.
    const struct {
        Vec3 facing;
        Vec3 muzzle;
    } facings[] = {
        {Vec3(0, 1, 0), Vec3(3.5f, 1, 1.2f)},
        {Vec3(-0.8660254f, 0.5f, 0), Vec3(3 + 0.25f - 0.8660254f, 0.4330127f + 0.5f, 1.2f)},
        {Vec3(1, 0, 0), Vec3(4, -0.5f, 1.2f)},
        {Vec3(0, 0, 1), Vec3(3.5f, 1, 1.2f)},
    };
    for (const auto& f : facings) {
        Place(Vec3(3, 0, 0), f.facing);
        // Shots aim at a point 0.3 above the player's position (20, 10, 0), from the turned
        // muzzle.
        const Vec3 aim = Vec3Normalize(Vec3(20, 10, 0.3f) - f.muzzle);
        for (const Case& c : cases) {
            combat->m_weaponKind = c.kind;
            character->UpdateCharacter();
            EXPECT_EQ(Launched(), c.launched) << c.kind;
            for (const CPRefPtr<CPShot>& shot : m_weapons->GetLiveShots()) {
                ExpectNear(f.muzzle, shot->GetShotPosition(), 1e-5f);
                const Vec3 direction = shot->GetShotDirection();
                EXPECT_NEAR(Vec3Length(direction), 1.0f, 1e-5f);
                if (c.spread == 0)
                    ExpectNear(aim, direction);
                else
                    EXPECT_LE(std::acos(std::min(1.0f, Vec3Dot(aim, direction))), c.spread + 1e-4f) << c.kind;
            }
            // The shotgun's eight pellets are compared to show that each draws its own deviation.
            if (c.launched.size() == 8) {
                EXPECT_NE(m_weapons->GetLiveShots().front()->GetShotDirection().x,
                          m_weapons->GetLiveShots().back()->GetShotDirection().x)
                    << "each pellet has its own spread";
            }
            m_weapons->ClearShots();
        }
    }

    // Rockets: every third shot draws between a rocket (even) and plasma.
    combat->m_weaponKind = "rocket";
    // Only the third and sixth shots draw; an even draw gives a rocket, an odd one plasma.
    Platform::Srand(3); // 48, 7196: both even
    for (int shot = 0; shot < 6; ++shot)
        character->UpdateCharacter();
    EXPECT_EQ(Launched(), (std::vector<std::string>{"plazma_shot2", "plazma_shot2", "srocket2", "plazma_shot2",
                                                    "plazma_shot2", "srocket2"}));
    m_weapons->ClearShots();
    Platform::Srand(2); // 45: odd
    for (int shot = 0; shot < 3; ++shot)
        character->UpdateCharacter();
    EXPECT_EQ(Launched(), (std::vector<std::string>(3, "plazma_shot2")));
    // After three shots the rocket counter is back at 0, ready for the next third shot.
    EXPECT_EQ(combat->m_rocketCounter, 0);

    // Without a player there is nobody to fire at.
    m_weapons->ClearShots();
    level->m_playerVehicle.Reset();
    character->UpdateCharacter();
    // With the player vehicle removed the report launches nothing.
    EXPECT_TRUE(Launched().empty());
}

TEST_F(EnemyCombatTest, AnimationEndsChooseTheNextAnimation)
{
    combat->m_fireStartValue = 4;
    combat->m_meleeCount = 2;
    combat->m_melee[0].startValue = 6;
    combat->m_melee[1].startValue = 9;

    combat->PlayAnimation("fire_in", false, false, 0);
    // A non-looping start has no play limit and no report frame.
    EXPECT_EQ(combat->m_animation.playLimit, 0);
    EXPECT_EQ(combat->m_animation.reportFrame, -1);
    combat->m_animationRunning = true;
    character->OnCharacterAnimationEnd();
    // The end of "fire_in" starts "fire" with one play, the fire report at frame m_fireStartValue
    // 4, firing set to 1 and the running flag cleared.
    EXPECT_EQ(combat->m_animation.name, "fire");
    EXPECT_EQ(combat->m_animation.playLimit, 1);
    EXPECT_EQ(combat->m_animation.reportFrame, 4);
    EXPECT_EQ(combat->m_firing, 1);
    EXPECT_FALSE(combat->m_animationRunning);

    combat->m_animation.reportFrame = 99; // a repeat is a new request
    character->OnCharacterAnimationEnd();
    // While firing, each end of "fire" requests it again, which resets the report frame to 4.
    EXPECT_EQ(combat->m_animation.reportFrame, 4);
    combat->m_firing = 0;
    combat->m_animation.reportFrame = 99;
    character->OnCharacterAnimationEnd();
    EXPECT_EQ(combat->m_animation.reportFrame, 99) << "the loop ends when firing stops";

    combat->PlayAnimation("fire_out", false, false, 0);
    combat->m_firing = 1;
    combat->m_actionStep = 2;
    // The end of "fire_out" chooses the after-firing action 5, restarts its step and stops firing.
    character->OnCharacterAnimationEnd();
    EXPECT_EQ(combat->m_action, 5);
    EXPECT_EQ(combat->m_actionStep, 0);
    EXPECT_EQ(combat->m_firing, 0);

    // rand() after Srand(1): 41 and 18467 choose variant 2, 6334 variant 1.
    combat->PlayAnimation("melee1", true, false, 6);
    Platform::Srand(1);
    // Each end of a melee animation draws a variant and takes that variant's start value, 6 or 9,
    // as the report frame.
    for (const auto& [name, start] : {std::pair{"melee2", 9}, {"melee2", 9}, {"melee1", 6}}) {
        character->OnCharacterAnimationEnd();
        EXPECT_EQ(combat->m_animation.name, name);
        EXPECT_EQ(combat->m_meleeName, name);
        EXPECT_EQ(combat->m_animation.reportFrame, start);
    }
    combat->m_meleeCount = 1;
    // With one melee variant only "melee1" can be chosen.
    for (int i = 0; i < 3; ++i) {
        character->OnCharacterAnimationEnd();
        EXPECT_EQ(combat->m_animation.name, "melee1");
    }

    // The same animation is not restarted unless forced.
    combat->m_animation.reportFrame = 99;
    // Asked for the running animation with false in the third argument, PlayAnimation leaves it
    // alone.
    combat->PlayAnimation("melee1", true, false, 6);
    EXPECT_EQ(combat->m_animation.reportFrame, 99);

    combat->PlayAnimation("death2", false, false, 0);
    // The end of a death animation turns off the character's collision.
    character->OnCharacterAnimationEnd();
    EXPECT_FALSE(character->m_collision) << "ray tests pass through the body";
}

TEST_F(EnemyCombatTest, AMeleeSwingInReachSoundsPushesAndDamagesThePlayer)
{
    Platform::HeadlessAudio audio;
    ScopedAudioBackend backend(&audio);
    Write("Data/Sounds/hit.wav", TinyWave());
    Write("Data/Sounds/Sounds.dat", "whack;hit.wav;2d\n");
    int window = 0;
    auto sounds = std::make_unique<CNAudio>();
    // Init reads the sound list written above and creates a buffer for "whack", which the test
    // then watches.
    ASSERT_EQ(sounds->Init(&window), S_OK);
    ASSERT_FALSE(audio.buffers.empty());
    Platform::HeadlessSoundBuffer& whack = *audio.buffers.back();

    DamageLog damage;
    // Damage dealt to the player is recorded in this log for the checks below.
    player->SetEnemyCombat(&damage);
    auto* body = dynamic_cast<Platform::RecordingBody*>(player->GetCar() ? player->GetCar()->GetBody() : nullptr);
    ASSERT_NE(body, nullptr);
    // The melee2 animation's sound name "hit2" is mapped to the "whack" sound.
    combat->m_sounds = {{"hit2", "whack"}};
    // Variant 2 starts at frame 6, reaches 3.5 ahead, pushes along (0, 1, 0.5) with strength 200
    // and deals 12 damage.
    combat->m_melee[1] = {6, Vec3(0, 3.5f, 0), Vec3(0, 1, 0.5f), 200, 12};
    combat->PlayAnimation("melee2", true, true, 6);

    // Turned 45 degrees right of the model's +y, 3 short of the player's
    // centre: the swing's ray along the aim reaches its box, and the reach
    // and push turn with the facing.
    const float r = 3.5f * 0.70710678f;
    Place(Vec3(17, 10, 0), Vec3(0.70710678f, 0.70710678f, 0));
    character->UpdateCharacter();
    EXPECT_EQ(whack.starts, 1);
    ASSERT_EQ(body->impulses.size(), 1u);
    ExpectNear(Vec3(17 + r, 10 + r, 0), body->impulses[0].first, 1e-4f);
    // The push turns with the facing: (0.7071, 0.7071) * 200 = 141.42 on x and y, with 0.5 * 200 =
    // 100 upward.
    ExpectNear(Vec3(141.42136f, 141.42136f, 100), body->impulses[0].second, 1e-2f);
    ASSERT_EQ(damage.hits.size(), 1u);
    ExpectNear(Vec3(17 + r, 10 + r, 0), damage.hits[0].point, 1e-4f);
    // The strike point stands for the direction.
    ExpectNear(Vec3(17 + r, 10 + r, 0), damage.hits[0].direction, 1e-4f);
    // The full melee damage of 12 reaches the player.
    EXPECT_FLOAT_EQ(damage.hits[0].amount, 12);

    // The swing's ray runs at height 1.5 whatever the character stands on:
    // from ground 3 up it still strikes a player whose box ends at 2.
    Place(Vec3(17, 10, 3), Vec3(0.70710678f, 0.70710678f, 0));
    // The swing's ray height does not follow the character's ground height, so this still hits;
    // the strike point keeps the character's height of 3.
    character->UpdateCharacter();
    ASSERT_EQ(damage.hits.size(), 2u);
    ExpectNear(Vec3(17 + r, 10 + r, 3), damage.hits[1].point, 1e-4f);
    Place(Vec3(17, 10, 0), Vec3(0.70710678f, 0.70710678f, 0));

    // A sound still playing starts again from its beginning.
    whack.position = 2;
    whack.playing = true;
    character->UpdateCharacter();
    EXPECT_TRUE(whack.playing);
    EXPECT_EQ(whack.position, 0u);
    // The earlier strike at height 3 was the second start, so this is the third.
    EXPECT_EQ(whack.starts, 3);

    // Out of reach, nothing.
    Place(Vec3(10, 10, 0), Vec3(0.70710678f, 0.70710678f, 0));
    character->UpdateCharacter();
    // Out of reach adds no push, no damage and no shot.
    EXPECT_EQ(body->impulses.size(), 3u);
    EXPECT_EQ(damage.hits.size(), 3u);
    EXPECT_TRUE(Launched().empty());

    // An exploding character goes off at its swing in reach or not, and
    // announces its death without pay.
    combat->m_weaponKind = "explosion";
    character->UpdateCharacter();
    EXPECT_EQ(Launched(), std::vector<std::string>{"rocket_exp2"});
    // The explosion is launched at the reach point, (10 + r, 10 + r, 0), pointing along +x.
    ExpectNear(Vec3(10 + r, 10 + r, 0), Last()->GetShotPosition(), 1e-4f);
    ExpectNear(Vec3(1, 0, 0), Last()->GetShotDirection());
    EXPECT_EQ(combat->m_action, 7);
    EXPECT_EQ(Drain(*levelScript), std::vector<std::string>{"enemy_death:rider7:1.00:2.50:-3.00"});
    EXPECT_FLOAT_EQ(m_data.m_money, 100);
    // The explosion itself adds no damage record; only its launched shot remains.
    EXPECT_EQ(damage.hits.size(), 3u);
    character->UpdateCharacter();
    EXPECT_TRUE(Drain(*levelScript).empty()) << "announced once";

    // The log is detached before it goes out of scope, and the audio system is destroyed before
    // the backend it uses.
    player->SetEnemyCombat(nullptr);
    sounds.reset();
}

TEST_F(EnemyCombatTest, AShotgunReportSendsEightEnemyPelletsIntoThePlayer)
{
    // A weapons system whose pellets are real tracers.
    m_weapons = new CPWeaponsSystem;
    Table("trasser23 trasser enemy;200;5;0.05;error.tga;simple.fx;30;none;0;none\n");
    CPRefPtr<CPLuaScript> playerScript = Script("jeep", {});
    // Damage reaching the player is reported to this script as queued commands.
    player->SetScript(playerScript);
    combat->m_weaponKind = "shotgun";
    combat->m_muzzle = Vec3(0, 0, 0.5f);
    combat->PlayAnimation("fire", true, true, 3);
    Place(Vec3(17, 10, 0), Vec3(0, 1, 0));
    character->UpdateCharacter();
    ASSERT_EQ(Launched(), std::vector<std::string>(8, "trasser23"));
    // One update moves all eight pellets from 3 units away into the player's box.
    m_weapons->Update();
    const std::vector<std::string> heard = Drain(*playerScript);
    // Each pellet reports its own 5 damage, so eight hits arrive rather than one combined.
    EXPECT_EQ(heard, std::vector<std::string>(8, "damage:5.00"));
}

} // namespace
