/*
 * Tests the effect bindings with a bare renderer and a level whose player vehicle has a car. The
 * tuning keys Pup, Pdown, Pleft and Pright move a selection over the car's tuning fields and step
 * the selected value. SetLight and GetLight should round-trip fifteen numbers. Blur, light
 * coefficient, weather and debug lines are checked against the renderer. SetLensFlare should
 * replace the level's previous flare. Run clears s_ticks and runs one script for a single update.
 */
#include "ScriptFixture.h"

#include "Core/PSettingsManager.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Render/PRender.h"
#include "UserInterface/PLensFlareInterface.h"

#include <string>
#include <vector>

namespace {

// A bare renderer and a level whose player rides a car.
class EffectFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_render = new CPRender();
        m_level = new CPLevel();
        m_player = new CPVehicleObject();
        m_car = new CPCar(m_player.Get());
        m_player->m_car = m_car;
        m_level->m_playerVehicle = m_player;
    }
    void TearDown() override
    {
        delete CPLevel::GetInstance();
        // Clears the vehicle's reference to the car first, so m_car.Reset below drops the test's
        // last reference.
        m_player->m_car.Reset();
        m_car.Reset();
        m_player.Reset();
        m_render.Reset();
        ScriptFixture::TearDown();
    }
    std::vector<std::string> Run(const std::string& source)
    {
        s_ticks.clear();
        AddScript("effects", source)->Update();
        return s_ticks;
    }

    CPRefPtr<CPRender> m_render;
    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_player;
    CPRefPtr<CPCar> m_car;
};

TEST_F(EffectFunctions, TuningKeysSelectAndStepTheCarsValues)
{
    const struct {
        int selected;
        const char* keys;
        int selectedAfter;
        float CPCar::*field;
        float before;
        float after;
    } cases[] = {
        {0, "Pup()", 0, &CPCar::m_mountOffsetX, 0.5f, 0.5f},
        {18, "Pdown()", 18, &CPCar::m_driveTorqueFactor, 0.1f, 0.1f},
        {7, "Pdown() Pright()", 8, &CPCar::m_damping, 150, 160},
        {14, "Pup() Pleft()", 13, &CPCar::m_slide, 0.5f, 0.45f},
        {3, "Pleft() Pleft()", 3, &CPCar::m_wheelRadius, 0.01f, -0.01f},
        {16, "Pright() Pright() Pright()", 16, &CPCar::m_brakeFactor, 100, 100.3f},
        {17, "Pleft()", 17, &CPCar::m_contactTorqueFactor, 0, -0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        m_render->SetTuningParameter(c.selected);
        m_car.Get()->*c.field = c.before;
        Run(c.keys);
        EXPECT_EQ(m_render->GetTuningParameter(), c.selectedAfter);
        EXPECT_NEAR(m_car.Get()->*c.field, c.after, 1e-4f);
    }

    // Each key hands back the selection and its value, for the player to see.
    m_render->SetTuningParameter(7);
    m_car->m_damping = 150;
    m_car->m_frontSpring = 30;
    m_car->m_rearSpring = 40;
    // Each key returns the new selection and its value. Here index 6 holds the front spring (30),
    // 7 the rear spring (40) and 8 the damping (150 → 160 → 150).
    EXPECT_EQ(Run("local i, v = Pup() Tick(i .. '=' .. v) i, v = Pdown() Tick(i .. '=' .. v)\n"
                  "i, v = Pdown() Tick(i .. '=' .. v) i, v = Pright() Tick(i .. '=' .. v)\n"
                  "i, v = Pleft() Tick(i .. '=' .. v)"),
              (std::vector<std::string>{"6=30", "7=40", "8=150", "8=160", "8=150"}));

    // Without a car the keys change nothing and name only the selection.
    m_render->SetTuningParameter(8);
    m_car->m_damping = 160;
    m_player->m_car.Reset();
    // Without a car, Pright returns just one value, the selection 8, and the damping stays at 160.
    EXPECT_EQ(Run("Tick(select('#', Pright()) .. ':' .. Pright())"), std::vector<std::string>{"1:8"});
    EXPECT_FLOAT_EQ(m_car->m_damping, 160);
}

TEST_F(EffectFunctions, TheLightReadsBackWhatWasSet)
{
    // GetLight returns the fifteen values in the order they were set. The 6th is the sun's
    // specular green, and the last three (0, -1, 0.5) are its direction.
    EXPECT_EQ(Run("SetLight(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.5, 2, 0, -1, 0.5)\n"
                  "local values = {GetLight()} Tick(#values)\n"
                  "for i, v in ipairs(values) do Tick(string.format('%.2f', v)) end\n"),
              (std::vector<std::string>{"15", "0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80", "0.90",
                                        "1.00", "1.50", "2.00", "0.00", "-1.00", "0.50"}));
    EXPECT_FLOAT_EQ(m_level->m_sunLight.specular.g, 0.6f);
    EXPECT_EQ(m_level->m_sunLight.direction, Vec3(0, -1, 0.5f));
    delete m_level;
    // After the level is deleted, GetLight returns no values.
    EXPECT_EQ(Run("SetLight(1) Tick(select('#', GetLight()))"), std::vector<std::string>{"0"});
}

TEST_F(EffectFunctions, ScreenEffectsWeatherAndDebugLines)
{
    ScopedGlobal<std::int32_t> weather(g_weather, 0);
    // SetRadialBlur accepts the string '0.25' as a number.
    Run("SetMotionBlur(0.3) SetRadialBlur('0.25') SetLightCoeff(1.5)");
    EXPECT_TRUE(m_render->IsMotionBlurOn());
    EXPECT_FLOAT_EQ(m_render->GetMotionBlurStrength(), 0.3f);
    EXPECT_FLOAT_EQ(m_render->GetRadialBlurStrength(), 0.25f);
    EXPECT_FLOAT_EQ(m_render->GetLightCoeff(), 1.5f);
    // A strength of 0 turns motion blur off as well as zeroing its strength.
    Run("SetMotionBlur(0)");
    EXPECT_FALSE(m_render->IsMotionBlurOn());
    EXPECT_FLOAT_EQ(m_render->GetMotionBlurStrength(), 0);

    EXPECT_EQ(Run("Tick(tostring(IsWeather()))"), std::vector<std::string>{"false"});
    g_weather = 2;
    // A weather value of 0 reads as no weather, while 2 reads as weather.
    EXPECT_EQ(Run("Tick(tostring(IsWeather()))"), std::vector<std::string>{"true"});

    Run("DrawLine(1, 2, 3, 4, 5, 6)");
    // One DrawLine adds two debug vertices, one for each end.
    EXPECT_EQ(m_render->GetDebugVertexCount(), 2u);
}

TEST_F(EffectFunctions, ANewLensFlareReplacesTheOldOne)
{
    Run("SetLensFlare(1, 2, 3)");
    auto* first = dynamic_cast<CPLensFlareInterface*>(m_level->m_lensFlare.Get());
    ASSERT_NE(first, nullptr);
    // The flare's position is the arguments times ten, so (1, 2, 3) gives (10, 20, 30) and (-1, 0,
    // '0.5') gives (-10, 0, 5).
    EXPECT_EQ(m_level->m_lensFlarePosition, Vec3(10, 20, 30));
    const std::int32_t serial = first->GetSerial();
    Run("SetLensFlare(-1, 0, '0.5')");
    CollectGarbage();
    // The replaced flare is freed once garbage is collected.
    EXPECT_EQ(FindObjectBySerial(serial), nullptr);
    EXPECT_NE(m_level->m_lensFlare.Get(), nullptr);
    EXPECT_EQ(m_level->m_lensFlarePosition, Vec3(-10, 0, 5));

    delete m_level;
    CollectGarbage();
    Run("SetLensFlare(1, 2, 3)");
    // With no level, SetLensFlare does not create one.
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
}

} // namespace
