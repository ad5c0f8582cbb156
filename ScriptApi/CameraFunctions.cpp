#include "ScriptApi/CameraFunctions.h"

#include "Game/PLevel.h"
#include "Render/PRender.h"
#include "ScriptApi/ScriptArguments.h"

#include <cstdint>

namespace ScriptApi {

namespace {

// The chase views 0 and 1 and the in-car view 2.
constexpr std::int32_t kCameraModes = 3;

// The level takes the mode's keys and turns the camera behind the bike; the
// radial blur is centred by the mode's own blur key.
void ApplyCameraMode(CPLevel& level, std::int32_t mode)
{
    level.SetCameraMode(mode);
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
    const std::int32_t mode = current >= 0 && current < kCameraModes - 1 ? current + 1 : 0;
    ApplyCameraMode(*level, mode);
    lua_pushnumber(state, mode);
    return 1;
}

int SetCameraPlayer(lua_State* state)
{
    if (CPLevel* level = CPLevel::GetInstance())
        ApplyCameraMode(*level, ReadBool(state, 1) ? 1 : 0);
    return 0;
}

int GetCameraPlayer(lua_State* state)
{
    const CPLevel* level = CPLevel::GetInstance();
    if (!level)
        return 0;
    lua_pushnumber(state, level->m_cameraViewMode);
    return 1;
}

} // namespace ScriptApi
