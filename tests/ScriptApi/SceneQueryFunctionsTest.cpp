/*
 * Exercises the scene query bindings CheckVisible, CrossPlayerRay, CheckIntersection and
 * CrossInterfaceRay from Lua. The fixture builds a level with a camera and a player vehicle at the
 * origin. Look aims the view camera, and Box makes an object for rays to strike and the camera to
 * see. Every script is prefixed with the Say helper, so each call's results come back as one
 * ticked line of text. Each test ends by deleting the level and checking the answers without one.
 */
#include "ScriptFixture.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Render/PCamera.h"

#include "support/FakeCar.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Prints every result of a call on one line: booleans as words, numbers to
// four significant digits (rounding noise below 0.0001 to 0), objects as
// their text.
const char* const kSay = "local function Say(...)\n"
                         "  local t = {}\n"
                         "  for i = 1, select('#', ...) do\n"
                         "    local v = select(i, ...)\n"
                         "    if type(v) == 'number' then\n"
                         "      t[i] = string.format('%.4g', math.abs(v) < 0.0001 and 0 or v)\n"
                         "    elseif type(v) == 'userdata' then t[i] = PointerToString(v)\n"
                         "    else t[i] = tostring(v) end\n"
                         "  end\n"
                         "  Tick(table.concat(t, ' '))\n"
                         "end\n";

// A box of half size 0.5 that rays strike and the camera sees.
CPRefPtr<CPGameObject> Box(const std::string& name, const Vec3& position)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(name));
    // The same centred box of half size 0.5 is set as the overall box and also added to the box
    // list.
    object->SetBoxes(CPBBox(Vec3(), Vec3(0.5f, 0.5f, 0.5f)));
    object->GetBoxList().push_back(CPBBox(Vec3(), Vec3(0.5f, 0.5f, 0.5f)));
    object->SetPosition(position);
    // Transforms are refreshed after the move, before any query reads the box.
    object->UpdateTransforms();
    return object;
}

// A level with its camera and a player at the origin (no team, so nothing
// pushes it unless a case says so).
class SceneQueries : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // TearDown deletes the level through CPLevel::GetInstance rather than m_level, since
        // several tests delete m_level themselves.
        m_level = new CPLevel;
        m_level->m_camera = new CPCamera;
        m_player = new CPVehicleObject;
        m_player->UpdateTransforms();
        m_level->m_playerVehicle = m_player;
    }
    void TearDown() override
    {
        delete CPLevel::GetInstance();
        m_player.Reset();
        ScriptFixture::TearDown();
    }

    Strings Run(const std::string& body)
    {
        s_ticks.clear();
        // Say is prepended, so every body can call it.
        AddScript("query", kSay + body)->Update();
        return s_ticks;
    }

    // Points the level's view camera from `eye` at `target` on an 800 x 600 screen.
    CPPerspectiveCamera& Look(const Vec3& eye, const Vec3& target, const Vec3& up)
    {
        CPPerspectiveCamera& view = *m_level->m_camera->GetViewCamera();
        view.eye = eye;
        view.target = target;
        view.up = up;
        view.fieldOfView = 1.0f;
        view.nearDistance = 1;
        view.farDistance = 1000;
        // Both dirty flags are set so that Update recomputes the view and the projection for the
        // 800 x 600 screen.
        view.viewDirty = view.projectionDirty = true;
        view.Update(800, 600);
        return view;
    }

    std::string Named(const CPGameObject* object) const { return "StringToPointer('" + ObjectToText(object) + "')"; }

    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_player;
};

TEST_F(SceneQueries, CheckVisibleTestsTheOverallBoxAgainstTheViewCamera)
{
    // The eye is 20 back along -y, looking at the origin.
    Look(Vec3(0, -20, 0), Vec3(), Vec3(0, 0, 1));
    const CPRefPtr<CPGameObject> ahead = Box("ahead", Vec3());
    // At -40 the box is 20 behind the eye; at x = 200 it lies far outside a field of view of 1 at
    // a distance of 20.
    const CPRefPtr<CPGameObject> behind = Box("behind", Vec3(0, -40, 0));
    const CPRefPtr<CPGameObject> aside = Box("aside", Vec3(200, 0, 0));
    // A parent with no box of its own is seen through its child's.
    const CPRefPtr<CPGameObject> parent(new CPGameObject("parent"));
    parent->AttachChild(Box("child", Vec3()));
    parent->UpdateTransforms();
    const std::string call = "Say(CheckVisible(" + Named(ahead.Get()) + "), CheckVisible(" + Named(behind.Get()) +
                             "), CheckVisible(" + Named(aside.Get()) + "), CheckVisible(" + Named(parent.Get()) +
                             "), CheckVisible(nil))\n";
    // A nil argument reads as false.
    EXPECT_EQ(Run(call), Strings{"true false false true false"});

    delete m_level;
    EXPECT_EQ(Run(call), Strings{"false false false false false"}) << "no level, no camera";
}

TEST_F(SceneQueries, CrossPlayerRayGivesTheSegmentBackOnlyWhenNothingIsInTheWay)
{
    // The wall's faces lie at y 19.5 and 20.5. From y = 15, a stretch of 10 along +y reaches it,
    // and one of 4 ends at 19, short of it.
    m_level->m_targets.push_back(Box("wall", Vec3(0, 20, 0)));
    const struct {
        const char* what;
        const char* call;
        const char* said;
    } cases[] = {
        {"an empty stretch", "0, 0, 0, 0, 10, 0", "true 0 10 0"},
        {"a slanted empty stretch", "0, 0, 0, 3, -4, 0", "true 3 -4 0"},
        {"into the wall", "0, 15, 0, 0, 10, 0", "false 0 1 0"},
        {"stopping short of it", "0, 15, 0, 0, 4, 0", "true 0 4 0"},
        {"no length at all", "0, 15, 0, 0, 0, 0", "true 0 0 0"},
        {"a length that is not finite", "0, 0, 0, 1/0, 0, 0", "false 0 0 0"},
        {"missing numbers read as 0", "", "true 0 0 0"},
    };
    // The six numbers are a start and a segment. A clear stretch returns true and the segment. In
    // the blocked case the numbers are 0 1 0 for a segment along +y, and a non-finite length gives
    // 0 0 0.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("Say(CrossPlayerRay(") + c.call + "))\n"), Strings{c.said}) << c.what;

    delete m_level;
    EXPECT_EQ(Run("Say(CrossPlayerRay(0, 0, 0, 0, 10, 0)) Say(CrossPlayerRay(0, 0, 0, 0, 0, 0))\n"),
              (Strings{"false 0 1 0", "false 0 0 0"}))
        << "without a level nothing is clear";
}

TEST_F(SceneQueries, CheckIntersectionPushesMovingSecondTeamVehiclesBack)
{
    struct Rider {
        const char* name;
        std::int32_t sides;
        Vec3 position;
        Vec4 velocity;
    };
    // Around the point (0, 0) with radius 5. The player stands in the list
    // too; after it come five others, and a sixth the push never reaches.
    const Rider riders[] = {
        {"first team inside", kSideFirstTeam, Vec3(0, 1, 0), Vec4(1, 0, 0, 0)},
        {"on the rim", kSideSecondTeam, Vec3(3, 4, 0), Vec4(3, 4, 0, 0)},
        {"at rest", kSideSecondTeam, Vec3(0, 0, 0), Vec4(0.0005f, 0, 0, 0)},
        {"outside", kSideSecondTeam, Vec3(5.01f, 0, 0), Vec4(1, 0, 0, 0)},
        {"high above, still inside", kSideSecondTeam | kSideTraffic, Vec3(0, -2, 300), Vec4(0, 0, -2, 0)},
        {"sixth", kSideSecondTeam, Vec3(0, 2, 0), Vec4(1, 0, 0, 0)},
    };
    std::vector<CPRefPtr<CPVehicleObject>> vehicles;
    std::vector<CPRefPtr<FakeCar>> cars;
    // The player is on the player and second-team sides, set through SetCarIndex, and stands 1
    // from the centre, so it falls inside the push.
    m_player->SetCarIndex(kSidePlayer | kSideSecondTeam);
    m_player->SetPosition(Vec3(-1, 0, 0));
    CPRefPtr<FakeCar> playerCar(new FakeCar);
    playerCar->velocity = Vec4(0, 0, 7, 0);
    m_player->m_car = playerCar;
    m_level->m_vehicles.push_back(m_player);
    for (const Rider& r : riders) {
        vehicles.emplace_back(new CPVehicleObject(r.name));
        cars.emplace_back(new FakeCar);
        vehicles.back()->SetCarIndex(r.sides);
        vehicles.back()->SetPosition(r.position);
        vehicles.back()->m_car = cars.back();
        cars.back()->velocity = r.velocity;
        m_level->m_vehicles.push_back(vehicles.back());
    }

    // A zero, negative or missing radius pushes nothing.
    Run("CheckIntersection(0, 0, 0, 0) CheckIntersection(0, 0, 0, -5) CheckIntersection(0, 0, 0)\n");
    EXPECT_TRUE(playerCar->impulses.empty());
    for (std::size_t i = 0; i < cars.size(); ++i)
        EXPECT_TRUE(cars[i]->impulses.empty()) << riders[i].name << ": no radius, no push";

    // Each push has length 72 and points against the vehicle's velocity. For the rider on the rim,
    // (3, 4)/5 times -72 is (-43.2, -57.6, 0); the player's (0, 0, 7) gives (0, 0, -72).
    Run("CheckIntersection(0, 0, 1000, 5)\n");
    const struct {
        const FakeCar* car;
        const char* name;
        std::vector<Vec3> impulses;
    } expected[] = {
        {playerCar.Get(), "the player, once", {Vec3(0, 0, -72)}},
        {cars[0].Get(), riders[0].name, {}},
        {cars[1].Get(), riders[1].name, {Vec3(-43.2f, -57.6f, 0)}},
        {cars[2].Get(), riders[2].name, {}},
        {cars[3].Get(), riders[3].name, {}},
        {cars[4].Get(), riders[4].name, {Vec3(0, 0, 72)}},
        {cars[5].Get(), riders[5].name, {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(e.car->impulses.size(), e.impulses.size());
        for (std::size_t i = 0; i < e.impulses.size(); ++i) {
            EXPECT_NEAR(e.car->impulses[i].impulse.x, e.impulses[i].x, 1e-4f);
            EXPECT_NEAR(e.car->impulses[i].impulse.y, e.impulses[i].y, 1e-4f);
            EXPECT_NEAR(e.car->impulses[i].impulse.z, e.impulses[i].z, 1e-4f);
        }
    }
    // The push acts at the vehicle's own position.
    ASSERT_EQ(cars[4]->impulses.size(), 1u);
    EXPECT_FLOAT_EQ(cars[4]->impulses[0].point.z, 300.0f);

    delete m_level;
    Run("CheckIntersection(0, 0, 0, 5)\n");
    // Still the one push from before.
    EXPECT_EQ(cars[1]->impulses.size(), 1u) << "no level, no push";
}

TEST_F(SceneQueries, CrossInterfaceRayPicksThroughTheScreenToTheGround)
{
    // Straight down from 10 above the origin onto a box there.
    const CPPerspectiveCamera& view = Look(Vec3(0, 0, 10), Vec3(), Vec3(0, 1, 0));
    const CPRefPtr<CPGameObject> crate = Box("crate", Vec3());
    m_level->m_targets.push_back(crate);
    // The screen centre looks straight down onto the crate, so the call returns true, the crate,
    // and 0 0 0.
    EXPECT_EQ(Run("Say(CrossInterfaceRay(0.5, 0.5))\n"), Strings{"true " + ObjectToText(crate.Get()) + " 0 0 0"});

    // A quarter of the screen to the right: the ground point lies where the
    // far-face point's line meets z = 0. Screen right is world -x here.
    const Vec3 far = Vec3TransformCoord(Vec3(0.5f, 0, 1), view.inverseViewProjection);
    // Screen x 0.75 is normalized x 0.5. The far-face point is unprojected, and its line from the
    // eye at height 10 meets z = 0 at fraction 10 / (10 - far.z), so x there is far.x times that.
    const float expectedX = far.x * 10 / (10 - far.z);
    char said[64];
    std::snprintf(said, sizeof(said), "false 0 %.4g 0 0", static_cast<double>(expectedX));
    // Further left than the crate's half size of 0.5, so the ray misses the box and reaches the
    // ground.
    EXPECT_LT(expectedX, -1.0f);
    EXPECT_EQ(Run("Say(CrossInterfaceRay(0.75, 0.5))\n"), Strings{said});

    // Level with the ground the line never reaches it: a defined point, no infinity.
    Look(Vec3(0, 0, 2), Vec3(10, 0, 2), Vec3(0, 0, 1));
    EXPECT_EQ(Run("Say(CrossInterfaceRay(0.5, 0.5))\n"), Strings{"false 0 0 0 0"});

    delete m_level;
    EXPECT_EQ(Run("Say(CrossInterfaceRay(0.5, 0.5))\n"), Strings{"false 0 0 0 0"}) << "no level";
}

} // namespace
