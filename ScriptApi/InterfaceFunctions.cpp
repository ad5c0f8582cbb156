/*
 * Lua-callable functions that let scripts build interfaces, show, move, resize and retext their
 * named elements, drive edit boxes and the cursor, and pick through a screen point into the scene.
 * Almost every function reads an interface object from argument 1 and an element name from
 * argument 2 through the shared readers, then acts on the element found. A missing interface, a
 * missing name or an unknown element makes the call quietly do nothing. CreateInterface hands the
 * new interface to the script as an owned object, and the other calls then work on that object.
 */
#include "ScriptApi/InterfaceFunctions.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"
#include "UserInterface/PInterface.h"
#include "UserInterface/PWindow.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ScriptApi {

namespace {

// The interface of argument 1 and the element of argument 2's name; null
// when either is absent.
CPWindow* ReadElement(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    if (!face || !ReadPlainString(state, 2, name))
        return nullptr;
    return face->FindElement(std::string(name));
}

CPEditBox* ReadEditBox(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    std::string_view name;
    if (!face || !ReadPlainString(state, 2, name))
        return nullptr;
    return face->FindEditBox(std::string(name));
}

// Writes arguments 3 and 4 as the element's position, less `shift` on both axes. With a shift of
// 0.5, (100, 40) is stored as (99.5, 39.5).
int MoveElement(lua_State* state, float shift)
{
    if (CPWindow* element = ReadElement(state)) {
        element->m_x = ReadFloat(state, 3) - shift;
        element->m_y = ReadFloat(state, 4) - shift;
    }
    return 0;
}

// Lays out argument `textIndex` (looked up in the string table when
// `byKey`) on the named text, in argument `fontIndex`'s font, or the text's
// own font when `fontIndex` is 0.
int LayOutText(lua_State* state, int fontIndex, int textIndex, bool byKey)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    std::string_view name, font, text;
    // A `fontIndex` of 0 skips the font argument entirely, so SetText reads its text from argument
    // 3 while SetFont reads its font from 3 and its text from 4.
    if (!face || !ReadPlainString(state, 2, name) || (fontIndex && !ReadPlainString(state, fontIndex, font)) ||
        !ReadPlainString(state, textIndex, text))
        return 0;
    const std::string shown = byKey ? LookUpInterfaceString(std::string(text)) : std::string(text);
    if (fontIndex)
        face->SetTextInFont(std::string(name), std::string(font), shown);
    else
        face->SetTextByName(std::string(name), shown);
    return 0;
}

// Below this the pick runs level with the ground and meets it nowhere near.
constexpr float kLevelPick = 0.000001f;

// Always pushes five results (hit flag, object, ground x, y, z), so scripts get the same shape on
// every path, including the early exits.
int PushPick(lua_State* state, bool hit, CPGameObject* object, const Vec3& ground)
{
    lua_pushboolean(state, hit);
    PushObject(state, object);
    lua_pushnumber(state, ground.x);
    lua_pushnumber(state, ground.y);
    lua_pushnumber(state, ground.z);
    return 5;
}

} // namespace

int CreateInterface(lua_State* state)
{
    std::string_view layout;
    if (!ReadPlainString(state, 1, layout))
        return 0;
    // The reference pointer holds the interface while it loads; PushOwnedObject then gives the
    // script its handle.
    CPRefPtr<CPInterface> face(new CPInterface());
    face->Load(std::string(layout), ReadInt(state, 2));
    PushOwnedObject(state, face.Get());
    return 1;
}

int ActivateInterface(lua_State* state)
{
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        face->Activate(kInterfacePriority);
    return 0;
}

int SilentActivateInterface(lua_State* state)
{
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        face->SilentActivate(kInterfacePriority);
    return 0;
}

int UpdateInterface(lua_State* state)
{
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        face->Draw();
    return 0;
}

int UpdateInterfaceBuffers(lua_State* state)
{
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        face->RebuildBuffers();
    return 0;
}

int InitWarning(lua_State* state)
{
    if (CPRender* render = CPRender::GetInstance())
        render->ShowLoadingScreen(ReadInt(state, 1));
    return 0;
}

int SetWindowVisible(lua_State* state)
{
    if (CPWindow* element = ReadElement(state))
        element->SetVisible(ReadBool(state, 3));
    return 0;
}

int SetWindowPosition(lua_State* state)
{
    return MoveElement(state, 0.0f);
}

int SetWindowPositionShop(lua_State* state)
{
    // The half-pixel shift a layout's window line applies.
    return MoveElement(state, 0.5f);
}

int GetWindowPosition(lua_State* state)
{
    const CPWindow* element = ReadElement(state);
    // (-1, -1) is the position reported for an unknown interface or element, so it cannot be told
    // apart from an element actually placed there.
    lua_pushnumber(state, element ? element->m_x : -1.0f);
    lua_pushnumber(state, element ? element->m_y : -1.0f);
    return 2;
}

int SetWindowSize(lua_State* state)
{
    if (CPWindow* element = ReadElement(state))
        element->SetQuadSize(ReadFloat(state, 3), ReadFloat(state, 4));
    return 0;
}

int SetText(lua_State* state)
{
    return LayOutText(state, 0, 3, false);
}

int SetTextString(lua_State* state)
{
    return LayOutText(state, 0, 3, true);
}

int SetFont(lua_State* state)
{
    return LayOutText(state, 3, 4, false);
}

int SetFontString(lua_State* state)
{
    return LayOutText(state, 3, 4, true);
}

int SetEditBoxText(lua_State* state)
{
    CPEditBox* box = ReadEditBox(state);
    std::string_view text;
    if (box && ReadPlainString(state, 3, text))
        box->SetText(std::string(text));
    return 0;
}

int EditBoxProcessKey(lua_State* state)
{
    if (CPEditBox* box = ReadEditBox(state))
        box->ProcessKey(ReadInt(state, 3));
    return 0;
}

int EditBoxTextLength(lua_State* state)
{
    // Without an interface nothing is returned; with an interface but no such box, the length is
    // 0.
    if (!ReadObject<CPInterface>(state, 1))
        return 0;
    const CPEditBox* box = ReadEditBox(state);
    lua_pushnumber(state, box ? static_cast<lua_Number>(box->GetText().size()) : 0);
    return 1;
}

int GetEditBoxText(lua_State* state)
{
    // As with the length: no result without an interface, and an empty string for an unknown box.
    if (!ReadObject<CPInterface>(state, 1))
        return 0;
    const CPEditBox* box = ReadEditBox(state);
    PushString(state, box ? box->GetText() : std::string());
    return 1;
}

int SetCursor(lua_State* state)
{
    // The name is checked first: a bad one stops the script even without an interface.
    const std::string name(ReadStrictString(state, 2));
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        face->SetCursor(name);
    return 0;
}

int GetCursor(lua_State* state)
{
    const CPInterface* face = ReadObject<CPInterface>(state, 1);
    if (!face)
        return 0;
    // Reports the stored cursor name, whatever SetCursor last set on this interface.
    PushString(state, face->m_cursorName);
    return 1;
}

int DeselectCurrentButton(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    // Only a hovered element found in the interface's button list is released. It is told the
    // pointer left at (0, 0), and then the hover is cleared.
    CPWindow* hovered = face ? face->GetHoveredElement() : nullptr;
    if (!hovered)
        return 0;
    const auto& buttons = face->GetButtonList();
    // A plain window under the pointer stays hovered, and nobody is told.
    if (std::none_of(buttons.begin(), buttons.end(),
                     [hovered](const CPRefPtr<CPWindow>& button) { return button.Get() == hovered; }))
        return 0;
    hovered->OnMouseOut(0, 0);
    face->ClearHoveredElement();
    return 0;
}

int IMenuRight(lua_State*)
{
    BroadcastFocusNext();
    return 0;
}

int IMenuLeft(lua_State*)
{
    BroadcastFocusPrevious();
    return 0;
}

int CrossInterfaceRay(lua_State* state)
{
    // The screen point on the far face of the projection's unit cube.
    const Vec4 screen(2 * ReadFloat(state, 1) - 1, 1 - 2 * ReadFloat(state, 2), 1, 1);
    // Arguments 1 and 2 are fractions of the screen from the top-left corner. (0.5, 0.5) maps to
    // (0, 0, 1, 1), the centre of the far plane, and (0, 0) maps to (-1, 1).
    CPLevel* level = CPLevel::GetInstance();
    const CPRefPtr<CPCamera> camera = level ? level->GetCamera() : CPRefPtr<CPCamera>();
    const CPPerspectiveCamera* view = camera ? camera->GetViewCamera().Get() : nullptr;
    // Without a scene there is nothing to pick and no ground to reach.
    if (!view)
        return PushPick(state, false, nullptr, Vec3());
    const Vec3& eye = view->eye;
    const Vec4 far = Vec4Transform(screen, view->inverseViewProjection);
    // The far point is divided by w to leave projective space, and the eye is subtracted to get a
    // direction. The fourth component is w minus 1, so it is zero when w is 1 and then adds
    // nothing to the length.
    Vec4 ray(far.x / far.w - eye.x, far.y / far.w - eye.y, far.z / far.w - eye.z, far.w - 1);
    const float length = Vec4Length(ray);
    // A zero, NaN or infinite length cannot be normalised, so it is reported as a miss with the
    // ground at the origin.
    if (!(length > 0) || !std::isfinite(length))
        return PushPick(state, false, nullptr, Vec3());
    ray = ray * (1 / length);
    RayQuery query;
    query.start = eye;
    query.direction = Vec3(ray.x, ray.y, ray.z);
    query.distance = kPickLength;
    const bool hit = level->HitTestInterfaceRay(query);
    // A pick level with the ground never reaches it: the point is left at
    // the origin rather than handed on as infinity.
    Vec3 ground;
    if (std::fabs(query.direction.z) >= kLevelPick) {
        // Solves eye + direction·s for the point where z reaches 0, with s = -t. For an eye at z
        // 10 and a direction z of -0.5, t is -20, so the ground lies 20 direction units ahead of
        // the eye.
        const float t = eye.z / query.direction.z;
        ground = Vec3(eye.x - query.direction.x * t, eye.y - query.direction.y * t, 0);
        if (!std::isfinite(ground.x) || !std::isfinite(ground.y))
            ground = Vec3();
    }
    return PushPick(state, hit, query.hitObject, ground);
}

} // namespace ScriptApi
