/*
 * Holds the sky's one shared state and sends sky colours to the renderer and to the level's main
 * light. TakeSkyMatricesFromRenderer copies the device and sky matrices into g_skyShared, for the
 * sky code that reads them. The colour setters take 0..255 components and turn them into bytes for
 * packed colours. They do nothing when there is no renderer or level.
 */
#include "DynamicSky/SkyShared.h"

#include "Game/PLevel.h"
#include "Platform/Numbers.h"
#include "Render/PRender.h"

#include <algorithm>

using namespace Platform;

SkyShared g_skyShared;

namespace {

constexpr float kInverse255 = 0.00392157f;
constexpr float kInverse256 = 0.00390625f;

std::uint32_t Byte(float v)
{
    // Masking keeps only the low byte, so the result always fits one channel of ColorArgb.
    return static_cast<std::uint32_t>(ClampedInt(v)) & 0xFF;
}

} // namespace

void TakeSkyMatricesFromRenderer()
{
    CPRender* render = CPRender::GetInstance();
    if (!render)
        return;
    g_skyShared.device = render->GetDevice();
    g_skyShared.view = render->GetSkyView();
    g_skyShared.inverseView = render->GetInverseSkyView();
}

void SetSkyAmbient(float r, float g, float b)
{
    CPRender* render = CPRender::GetInstance();
    if (!render)
        return;
    // Ambient alpha is 255 only on the launcher build, and 0 otherwise.
    const std::uint32_t alpha = g_skyShared.launcherBuild ? 255 : 0;
    // The renderer gets the packed colour and the same components scaled into 0..1, so 255 becomes
    // 1.0.
    render->SetAmbient(ColorArgb(alpha, Byte(r), Byte(g), Byte(b)), r * kInverse255, g * kInverse255, b * kInverse255);
}

void SetSkyFogColour(float r, float g, float b)
{
    if (CPRender* render = CPRender::GetInstance())
        render->SetFogColor(ColorArgb(255, Byte(r), Byte(g), Byte(b)));
}

int QuantiseSkyLight(float c)
{
    if (c >= 1.0f)
        return 255;
    // Written as !(c > 0), so NaN also gives 0. Values in between round to nearest: 0.5 gives
    // 127.5 + 0.5, which is 128.
    if (!(c > 0.0f))
        return 0;
    return static_cast<int>(c * 255.0f + 0.5f);
}

void SetSkySun(const Vec3& direction, const ColorValue& colour)
{
    IPLevel* level = IPLevel::GetCurrent();
    Light* main = level ? level->GetMainLight() : nullptr;
    if (!main)
        return;
    Light& light = *main;
    light.direction = Vec3Normalize(direction);
    // The byte is divided by 256, not 255, so a full 255 becomes about 0.996. Diffuse and specular
    // share the value.
    const ColorValue quantised(QuantiseSkyLight(colour.r) * kInverse256, QuantiseSkyLight(colour.g) * kInverse256,
                               QuantiseSkyLight(colour.b) * kInverse256, 1.0f);
    light.diffuse = quantised;
    light.specular = quantised;
    // The light is written before the level adds the sun and before the renderer applies the
    // frame's lights.
    level->AddSunLight();
    if (CPRender* render = CPRender::GetInstance())
        render->ApplyLights();
}

void ClearSkyDepth()
{
    if (g_skyShared.device)
        g_skyShared.device->Clear(ClearFlags::ZBuffer, 0, 1.0f, 0);
}

Vec3 SkyGrey(const Vec3& colour, int channel)
{
    const float c = channel == 0 ? colour.x : channel == 1 ? colour.y : colour.z;
    // Above 20, red and green sit 20 below the chosen channel and blue sits on it: 100 gives (80,
    // 80, 100).
    if (c > 20.0f)
        return Vec3(c - 20.0f, c - 20.0f, c);
    return Vec3(0, 0, c);
}

float ClampSkyChannel(float value)
{
    // std::clamp lets NaN through, and NaN would stay in the sky for good.
    if (!(value == value))
        return 0.0f;
    return std::clamp(value, 0.0f, 255.0f);
}

Vec3 ClampSkyColour(const Vec3& colour)
{
    return Vec3(ClampSkyChannel(colour.x), ClampSkyChannel(colour.y), ClampSkyChannel(colour.z));
}
