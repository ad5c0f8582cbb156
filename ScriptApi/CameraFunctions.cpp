/*
 * Implements the Lua handlers that drive the level camera, the view-mode cycle, the camera show
 * and the interface layer's default camera. Setters go through the CPLevel singleton and its
 * camera member, getters through CurrentLevel's IPLevel view, and each handler returns how many
 * values it pushed. With no level or camera, setters do nothing and getters push nothing, so the
 * script receives nil; ChangeGameCamera pushes -1 instead. ApplyCameraMode keeps the level's mode
 * and the render blur grid in step for both mode setters.
 */
#include "ScriptApi/CameraFunctions.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ScriptApi {

namespace {

// The chase views 0 and 1 and the in-car view 2.
constexpr std::int32_t kCameraModes = 3;
constexpr std::int32_t kDefaultCameraLayer = 19;
constexpr float kDefaultFieldOfView = 1.2217305f; // 70 degrees
constexpr float kRadiansPerDegree = 0.017453292f;
// 0 and 180 degrees make the projection singular.
constexpr float kNarrowestView = 1.0f;
constexpr float kWidestView = 179.0f;
// The camera show looks down shallowly one time in four, else straight down.
constexpr float kShallowShowAngle = -0.2617994f;
constexpr float kSteepShowAngle = -1.5707964f;

// The game level's own camera; the launcher build's race camera has its own
// forms of the bindings that steer it.
CPCamera* LevelCamera()
{
    CPLevel* level = CPLevel::GetInstance();
    return level ? level->m_camera.Get() : nullptr;
}

// The level takes the mode's keys and turns the camera behind the bike; the
// radial blur is centred by the mode's own blur key.
void ApplyCameraMode(CPLevel& level, std::int32_t mode)
{
    level.SetCameraMode(mode);
    // Mode 0 takes m_cameraBlur, mode 1 m_camera2Blur and any other value m_camera3Blur. The mode
    // is still set on the level when no renderer exists to take the blur.
    const float blur = mode == 0 ? level.m_cameraBlur : (mode == 1 ? level.m_camera2Blur : level.m_camera3Blur);
    if (CPRender* render = CPRender::GetInstance())
        render->UpdateBlurGrid(blur);
}

} // namespace

int ChangeGameCamera(lua_State* state)
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level) {
        lua_pushnumber(state, -1);
        return 1;
    }
    const std::int32_t current = level->m_cameraViewMode;
    // Cycles 0 to 1 to 2 and back to 0. A current mode outside 0 to 1, such as 2, -1 or 5,
    // restarts at 0, and the new mode is also the pushed result.
    const std::int32_t mode = current >= 0 && current < kCameraModes - 1 ? current + 1 : 0;
    ApplyCameraMode(*level, mode);
    lua_pushnumber(state, mode);
    return 1;
}

int SetCameraPlayer(lua_State* state)
{
    // Only the two chase views can be reached here: true picks mode 1, anything else mode 0.
    if (CPLevel* level = CPLevel::GetInstance())
        ApplyCameraMode(*level, ReadBool(state, 1) ? 1 : 0);
    return 0;
}

int GetCameraPlayer(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    lua_pushnumber(state, level->GetCameraMode());
    return 1;
}

int SetDefaultCamera(lua_State*)
{
    CPRender* render = CPRender::GetInstance();
    if (!render)
        return 0;
    // A fresh camera at the origin looking along +x with +z up and a depth range of 1 to 1000.
    // Both dirty flags are set before Update runs, so the camera is brought up to date before the
    // layer receives it.
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera());
    camera->eye = Vec3(0, 0, 0);
    camera->target = Vec3(1, 0, 0);
    camera->up = Vec3(0, 0, 1);
    camera->fieldOfView = kDefaultFieldOfView;
    camera->nearDistance = 1.0f;
    camera->farDistance = 1000.0f;
    camera->projectionDirty = true;
    camera->viewDirty = true;
    camera->Update();
    // The layer holds the camera, and lets the one it held before go.
    render->SetLayerCamera(kDefaultCameraLayer, CPRefPtr<CPBaseCamera>(camera.Get()));
    return 0;
}

int SetCameraPos(lua_State* state)
{
    if (CPCamera* camera = LevelCamera())
        camera->SetTarget(Vec3(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3)));
    return 0;
}

int SetCameraZAngle(lua_State* state)
{
    if (CPCamera* camera = LevelCamera())
        camera->SetYaw(ReadFloat(state, 1));
    return 0;
}

int GetCameraZAngle(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level || !level->GetViewCamera())
        return 0;
    lua_pushnumber(state, level->GetCameraYaw());
    return 1;
}

int GetCameraPositions(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    const CPPerspectiveCamera* view = level ? level->GetViewCamera() : nullptr;
    if (!view)
        return 0;
    const Vec3& eye = view->eye;
    const Vec3 aim = level->GetCameraAimPoint();
    for (const float value : {eye.x, eye.y, eye.z, aim.x, aim.y, aim.z})
        lua_pushnumber(state, value);
    return 6;
}

int SetFOV(lua_State* state)
{
    CPCamera* camera = LevelCamera();
    const float degrees = ReadFloat(state, 1);
    // NaN is rejected because std::clamp returns a NaN unchanged, which would put a NaN angle into
    // the camera.
    if (!camera || std::isnan(degrees))
        return 0;
    camera->SetFieldOfView(std::clamp(degrees, kNarrowestView, kWidestView) * kRadiansPerDegree);
    return 0;
}

int GetFov1(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    lua_pushnumber(state, level->GetSetFieldOfView(0));
    return 1;
}

int GetFov2(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    lua_pushnumber(state, level->GetSetFieldOfView(1));
    return 1;
}

int SetCamera(lua_State* state)
{
    CPLevel* level = CPLevel::GetInstance();
    const bool show = ReadBool(state, 1);
    // Returns early when the show state already matches the request, for example a nonzero
    // m_cameraAngleMode with show true, so repeated calls neither reset the clock nor draw random
    // numbers.
    if (!level || (level->m_cameraAngleMode != 0) == show)
        return 0;
    level->m_cameraAngleMode = show ? 1 : 0;
    level->m_cameraModeClock = 0;
    level->m_orbitDirection = Platform::Rand() % 2 == 0 ? -1.0f : 1.0f;
    CPCamera* camera = level->m_camera.Get();
    // Leaving the show turns the camera back to the player's heading. The pitch below is set on
    // both entering and leaving.
    if (camera && !show)
        camera->SetYaw(level->m_playerHeading);
    const float pitch = Platform::Rand() % 4 == 0 ? kShallowShowAngle : kSteepShowAngle;
    if (camera)
        camera->SetPitch(pitch);
    return 0;
}

} // namespace ScriptApi
