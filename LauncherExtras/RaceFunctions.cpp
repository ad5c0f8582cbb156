/*
 * Lua bindings for the launcher's race. Each function reads its arguments from the Lua stack,
 * looks up the current race level, the game or race data singleton, or an interface object, and
 * returns how many values it pushed. When the level or data a getter needs is absent, most push
 * nothing, so the script sees nil; ChangeGameCamera pushes -1 instead and GetTextPosition pushes
 * -1, -1. Both camera functions go through one helper that turns the level's camera and sets the
 * player car's engine volume. GoURLlink hands an address to the platform's shell only after
 * checking its scheme and characters.
 */
#include "LauncherExtras/RaceFunctions.h"

#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "Platform/System.h"
#include "ScriptApi/InterfaceFunctions.h"
#include "ScriptApi/LevelFunctions.h"
#include "ScriptApi/ScriptArguments.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace LauncherExtras {

using namespace ScriptApi;

namespace {

// Modes run from 0 to kCameraModes - 1. ApplyCameraMode indexes kCameraModeVolume with the mode,
// so every caller must keep the mode in that range.
constexpr std::int32_t kCameraModes = 3;
// The engine's sounds by camera mode: quieter behind the car than inside it.
constexpr float kCameraModeVolume[kCameraModes] = {0.3f, 0.35f, 0.4f};
// 0 and 180 degrees make the projection singular.
constexpr float kNarrowestView = 1.0f;
constexpr float kWidestView = 179.0f;

// Pushes three numbers, minutes, seconds and hundredths in that order, as SplitSeconds splits
// them, and returns 3 so that Lua receives all of them.
int PushTime(lua_State* state, float seconds)
{
    const SplitTime split = SplitSeconds(seconds);
    lua_pushnumber(state, split.minutes);
    lua_pushnumber(state, split.seconds);
    lua_pushnumber(state, split.hundredths);
    return 3;
}

int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value);
    return 1;
}

// Null when the level has no player car or the car is not a race vehicle; every caller checks for
// this before using it.
CPRaceVehicleObject* RacePlayerCar(const CurrentRaceLevel& level)
{
    return dynamic_cast<CPRaceVehicleObject*>(level.GetPlayerCar());
}

// The camera mode's step shared by ChangeGameCamera and SetCameraPlayer: the
// race level turns its camera, the player's car sets its sounds' volume.
void ApplyCameraMode(CurrentRaceLevel& level, std::int32_t mode)
{
    // The car's volume is the global sound volume scaled by the mode's factor: with g_soundVolume
    // at 1.0, mode 2 gives 0.4.
    level.ApplyCameraMode(mode);
    if (CPRaceVehicleObject* car = RacePlayerCar(level))
        car->SetSoundVolume(g_soundVolume * kCameraModeVolume[mode]);
}

// Only web addresses: anything else the desktop's opener would run or open
// from the disk.
bool IsWebAddress(std::string_view address)
{
    auto startsWith = [address](std::string_view scheme) {
        return address.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    // An address that passes the scheme test is still refused if it holds a space or a control
    // character anywhere.
    if (!startsWith("http://") && !startsWith("https://"))
        return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) || c == ' '; });
}

} // namespace

int GetPlayerSlide(lua_State* state)
{
    // Always 1.0, whatever the level or the car.
    lua_pushnumber(state, 1.0);
    return 1;
}

int IsNitro(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    const CPRaceVehicleObject* player = level ? RacePlayerCar(*level) : nullptr;
    const auto* car = player ? dynamic_cast<const CPRaceCar*>(player->GetCar()) : nullptr;
    if (!car)
        return 0;
    // Nitro counts as on only while both the reserve and the drive are above zero; a full reserve
    // with zero drive reads false.
    return PushBool(state, car->m_nitroReserve > 0.0f && car->m_nitroDrive > 0.0f);
}

int SetReversed(lua_State* state)
{
    if (CurrentRaceLevel* level = GetCurrentRaceLevel())
        level->SetReversed(ReadBool(state, 1));
    return 0;
}

int IsLevelStarted(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    return PushBool(state, data->m_levelStarted);
}

int SetPlaceToFinish(lua_State* state)
{
    if (CurrentRaceLevel* level = GetCurrentRaceLevel())
        level->SetPlaceToFinish(ReadInt(state, 1));
    return 0;
}

int GetTimeBest(lua_State* state)
{
    const CPRaceGameData* data = CPRaceGameData::GetInstance();
    if (!data)
        return 0;
    // The best lap time of the current round, pushed as three numbers.
    return PushTime(state, data->GetBestLapTime(data->GetCurrentRound()));
}

int GetCheckpointTime(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (!level)
        return 0;
    return PushTime(state, level->GetCheckpointTime());
}

int GetPoints(lua_State* state)
{
    const CPRaceGameData* data = CPRaceGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->GetPoints());
    return 1;
}

int SetPoints(lua_State* state)
{
    if (CPRaceGameData* data = CPRaceGameData::GetInstance())
        data->SetPoints(ReadInt(state, 1));
    return 0;
}

int GetTextPosition(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    // The name must be a plain string. Any failure, whether no interface, no name or no text by
    // that name, gives -1, -1.
    const FontText* text = face && ReadPlainString(state, 2, name) ? face->FindText(std::string(name)) : nullptr;
    lua_pushnumber(state, text ? text->x : -1.0f);
    lua_pushnumber(state, text ? text->y : -1.0f);
    return 2;
}

int SetTextPosition(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    FontText* text = face && ReadPlainString(state, 2, name) ? face->FindText(std::string(name)) : nullptr;
    if (!text)
        return 0;
    // The new position is stored in the text record before the text is rebuilt at it.
    text->x = ReadFloat(state, 3);
    text->y = ReadFloat(state, 4);
    // A copy: laying out must not depend on the text map staying as it is.
    const FontText record = *text;
    if (CPFontManager* fonts = CPFontManager::GetInstance())
        fonts->BuildText(record.object, record.x, record.y, record.font, record.text);
    return 0;
}

int IsSingleMode(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (!level)
        return 0;
    return PushBool(state, level->IsSingleRace());
}

int IsTimeMode(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (!level)
        return 0;
    return PushBool(state, level->IsTimeAttack());
}

int GetBestTimeAttack(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    CPRaceGameData* data = CPRaceGameData::GetInstance();
    if (!level || !data)
        return 0;
    // A level without a record has no best time yet.
    const CPLevelRecord* record = data->GetRaceRecord(level->GetLevelNumber());
    return PushTime(state, record ? record->time : 0.0f);
}

int GetTimeAttack(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    // The first round's time, or 0 seconds when no round time is held yet.
    return PushTime(state, data->m_roundTimes.empty() ? 0.0f : data->m_roundTimes.front());
}

int GoURLlink(lua_State* state)
{
    const std::string address(ReadStrictString(state, 1));
    // A refused address is logged and nothing is opened; the function returns no values either
    // way.
    if (!IsWebAddress(address)) {
        CPLog::GetInstance()->Write(0, "GoURLlink: \"%s\" is not a web address (http or https); it is not opened\n",
                                    address.c_str());
        return 0;
    }
    Platform::ShellOpen(address);
    return 0;
}

int SetCarParams(lua_State* state)
{
    // Arguments 2 and 3 go to the vehicle's drive input. A first argument that is not a race
    // vehicle does nothing.
    if (CPRaceVehicleObject* vehicle = ReadObject<CPRaceVehicleObject>(state, 1))
        vehicle->SetDriveInput(ReadFloat(state, 2), ReadFloat(state, 3));
    return 0;
}

int PlayerNitro(lua_State* state)
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    // Nitro applies only while the race runs; at any other time the call is ignored.
    if (!level || !level->IsRaceRunning())
        return 0;
    if (CPRaceVehicleObject* car = RacePlayerCar(*level))
        car->Nitro(ReadFloat(state, 1));
    return 0;
}

int SetFOV(lua_State* state)
{
    CurrentRaceLevel* level = GetCurrentRaceLevel();
    const float degrees = ReadFloat(state, 1);
    // NaN is checked first because std::clamp returns NaN unchanged. Other values are clamped, so
    // 200 becomes 179 and 0 becomes 1.
    if (!level || std::isnan(degrees))
        return 0;
    level->SetFieldOfView(std::clamp(degrees, kNarrowestView, kWidestView));
    return 0;
}

int ChangeGameCamera(lua_State* state)
{
    CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (!level) {
        lua_pushnumber(state, -1);
        return 1;
    }
    const std::int32_t current = level->GetCameraMode();
    // Steps to the next mode and wraps: 0 goes to 1, 1 to 2, and 2 back to 0. A current mode
    // outside 0 to 2, such as -1, restarts at 0.
    const std::int32_t mode = current >= 0 && current < kCameraModes - 1 ? current + 1 : 0;
    ApplyCameraMode(*level, mode);
    // The new mode is returned to the script.
    lua_pushnumber(state, mode);
    return 1;
}

int SetCameraPlayer(lua_State* state)
{
    if (CurrentRaceLevel* level = GetCurrentRaceLevel())
        ApplyCameraMode(*level, ReadBool(state, 1) ? 1 : 0);
    return 0;
}

int EditBoxProcessKey(lua_State* state)
{
    // The launcher's edit boxes refuse the codes 168 and 184.
    const int low = ReadInt(state, 3) & 0xFF;
    if (low == 168 || low == 184)
        return 0;
    return ScriptApi::EditBoxProcessKey(state);
}

} // namespace LauncherExtras
