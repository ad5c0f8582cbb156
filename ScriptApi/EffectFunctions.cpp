/*
 * Binds renderer effects, the level's main light, lens flare, arrows, debug lines and a car-tuning
 * tool to script functions. Effects go straight to the renderer singleton when it exists, while
 * light and flare go through the current level. The tuning tool keeps its selected index in the
 * renderer. Pup and Pdown step that index, and Pleft and Pright change the matching field of the
 * player's car through a table of member pointers. Each of the four then reports the selection and
 * value through PushTuning.
 */
#include "ScriptApi/EffectFunctions.h"

#include "Core/PSettingsManager.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"
#include "UserInterface/PLensFlareInterface.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace ScriptApi {

namespace {

// Arrow objects load on this layer plus the script's second argument.
constexpr std::int32_t kArrowLayerBase = 205;
constexpr std::int32_t kLensFlareLayer = 198;
// SetLensFlare scales the script's direction by this before handing it to the level.
constexpr float kLensFlareDistance = 10.0f;
constexpr std::uint32_t kDebugLineColour = 0xFFFF0000;
// GetLight returns and SetLight reads this many numbers: three colours of four channels each, then
// three direction components.
constexpr int kLightValues = 15;

// The car values the tuning keys step through, in their order.
struct TuningParameter {
    // A pointer to a float member of CPCar, applied with ->* so that one index picks both the
    // value and its step.
    float CPCar::*field;
    float step;
};
// The renderer stores the tuning parameter as an index into this table, so reordering it changes
// which value each index shows and moves.
const TuningParameter kTuningParameters[] = {
    {&CPCar::m_mountOffsetX, 0.01f},
    {&CPCar::m_mountHeight, 0.01f},
    {&CPCar::m_sensorLength, 0.01f},
    {&CPCar::m_wheelRadius, 0.01f},
    {&CPCar::m_frontBound, 0.01f},
    {&CPCar::m_rearBound, 0.01f},
    {&CPCar::m_frontSpring, 1.0f},
    {&CPCar::m_rearSpring, 1.0f},
    {&CPCar::m_damping, 10.0f},
    {&CPCar::m_maxForwardSpeed, 1.0f},
    {&CPCar::m_maxReverseSpeed, 1.0f},
    {&CPCar::m_frontFriction, 1.0f},
    {&CPCar::m_rearFriction, 1.0f},
    {&CPCar::m_slide, 0.05f},
    {&CPCar::m_forwardThrottleFactor, 1.0f},
    {&CPCar::m_backwardThrottleFactor, 1.0f},
    {&CPCar::m_brakeFactor, 0.1f},
    {&CPCar::m_contactTorqueFactor, 0.05f},
    {&CPCar::m_driveTorqueFactor, 0.05f},
};
// The highest valid index, 18 for the nineteen entries; the selection is clamped to 0 through
// this.
constexpr int kLastTuningParameter = static_cast<int>(std::size(kTuningParameters)) - 1;

void SelectTuningParameter(int step)
{
    // Clamped rather than wrapped: Pup at 0 stays at 0, and Pdown at 18 stays at 18.
    if (CPRender* render = CPRender::GetInstance())
        render->SetTuningParameter(std::clamp(render->GetTuningParameter() + step, 0, kLastTuningParameter));
}

CPCar* PlayerCar()
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    // dynamic_cast gives null when the vehicle's car model is not a CPCar, and the tuning
    // functions then act as if there were no car.
    return vehicle ? dynamic_cast<CPCar*>(vehicle->m_car.Get()) : nullptr;
}

// The selected value of the player's car, moved by its step either way.
// Left as it is: a developer's tool, nothing clamps or saves it.
void TuneSelected(float sign)
{
    const CPRender* render = CPRender::GetInstance();
    CPCar* car = PlayerCar();
    // Without a renderer the index is -1, which fails the range test below, so nothing moves.
    const int index = render ? render->GetTuningParameter() : -1;
    if (!car || index < 0 || index > kLastTuningParameter)
        return;
    const TuningParameter& parameter = kTuningParameters[index];
    // Example: with index 8 (damping) and sign -1, the damping drops by 10.
    car->*parameter.field += sign * parameter.step;
}

// The selection and, with a player's car, its value: what the tuning keys
// show the player.
int PushTuning(lua_State* state)
{
    const CPRender* render = CPRender::GetInstance();
    const int index = render ? render->GetTuningParameter() : -1;
    // Without a renderer, or with an index out of range, the script gets no results at all.
    if (index < 0 || index > kLastTuningParameter)
        return 0;
    lua_pushnumber(state, index);
    const CPCar* car = PlayerCar();
    if (!car)
        return 1;
    lua_pushnumber(state, car->*kTuningParameters[index].field);
    return 2;
}

} // namespace

int SetMotionBlur(lua_State* state)
{
    // A zero strength turns motion blur off; any other value turns it on at that strength.
    const float strength = ReadFloat(state, 1);
    if (CPRender* render = CPRender::GetInstance())
        render->SetMotionBlur(strength != 0, strength);
    return 0;
}

int SetRadialBlur(lua_State* state)
{
    if (CPRender* render = CPRender::GetInstance())
        render->SetRadialBlur(ReadFloat(state, 1));
    return 0;
}

int SetLightCoeff(lua_State* state)
{
    if (CPRender* render = CPRender::GetInstance())
        render->SetLightCoeff(ReadFloat(state, 1));
    return 0;
}

int GetLight(lua_State* state)
{
    IPLevel* level = CurrentLevel();
    const Platform::Light* main = level ? level->GetMainLight() : nullptr;
    if (!main)
        return 0;
    const Platform::Light& light = *main;
    // Makes stack room for all fifteen numbers before pushing them.
    ReserveResults(state, kLightValues);
    // The order is diffuse, specular, ambient, each as r, g, b, a; SetLight reads its arguments 1
    // to 12 in the same order.
    for (const ColorValue* colour : {&light.diffuse, &light.specular, &light.ambient})
        for (const float value : {colour->r, colour->g, colour->b, colour->a})
            lua_pushnumber(state, value);
    lua_pushnumber(state, light.direction.x);
    lua_pushnumber(state, light.direction.y);
    lua_pushnumber(state, light.direction.z);
    return kLightValues;
}

int SetLight(lua_State* state)
{
    IPLevel* level = CurrentLevel();
    Platform::Light* main = level ? level->GetMainLight() : nullptr;
    if (!main)
        return 0;
    Platform::Light& light = *main;
    int index = 1;
    for (ColorValue* colour : {&light.diffuse, &light.specular, &light.ambient})
        for (float* value : {&colour->r, &colour->g, &colour->b, &colour->a})
            *value = ReadFloat(state, index++);
    // Arguments 13 to 15 are the direction, after the twelve colour values read above.
    light.direction = Vec3(ReadFloat(state, 13), ReadFloat(state, 14), ReadFloat(state, 15));
    return 0;
}

int IsWeather(lua_State* state)
{
    // g_weather is compared with 0 so that the script gets a boolean rather than the raw value.
    lua_pushboolean(state, g_weather != 0);
    return 1;
}

int SetLensFlare(lua_State* state)
{
    IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    // The flare is handed to the level through a base-class reference pointer before it loads its
    // image on the flare layer.
    CPRefPtr<CPLensFlareInterface> flare(new CPLensFlareInterface());
    level->SetLensFlare(CPRefPtr<IPMMObject>(flare.Get()),
                        Vec3(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3)) * kLensFlareDistance);
    flare->Load("lensflare2", kLensFlareLayer);
    return 0;
}

int CreateArrow(lua_State* state)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    // The sum is done in 64 bits and clamped to the int32 range, so a huge second argument cannot
    // overflow the layer.
    const auto layer = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{kArrowLayerBase} + ReadInt(state, 2), INT32_MIN, INT32_MAX));
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    // Without a loader the arrow reference stays empty, but one result is still returned.
    CPRefPtr<CPGameObject> arrow = loader ? loader->LoadObject(std::string(name), layer) : CPRefPtr<CPGameObject>();
    PushOwnedObject(state, arrow.Get());
    return 1;
}

int DrawLine(lua_State* state)
{
    const Vec3 from(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3));
    const Vec3 to(ReadFloat(state, 4), ReadFloat(state, 5), ReadFloat(state, 6));
    if (CPRender* render = CPRender::GetInstance())
        render->AddDebugLine(kDebugLineColour, from, to);
    return 0;
}

int Pup(lua_State* state)
{
    // Up moves to the previous entry of the table, and down moves to the next.
    SelectTuningParameter(-1);
    return PushTuning(state);
}

int Pdown(lua_State* state)
{
    SelectTuningParameter(1);
    return PushTuning(state);
}

int Pleft(lua_State* state)
{
    TuneSelected(-1);
    return PushTuning(state);
}

int Pright(lua_State* state)
{
    TuneSelected(1);
    return PushTuning(state);
}

} // namespace ScriptApi
