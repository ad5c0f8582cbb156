/*
 * Builds the interface's clickable pieces: plain windows, three-image buttons and a one-line text
 * entry. A window reads its position and texture rectangle from one text line and turns them into
 * a four-vertex quad, with texture coordinates scaled to 0..1 by the texture size. It reports
 * pointer events to scripts: hover changes go to every interface script, clicks only to the owning
 * interface's script. A button parses three windows and draws the one matching its normal, over or
 * pressed state, hit-testing with the normal image's quad at the button's own position. The edit
 * box keeps its text and lays out its font text again, with a trailing caret, after each change.
 */
#include "UserInterface/PWindow.h"

#include "Core/BuildProfile.h"
#include "Core/PLineReader.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"
#include "UserInterface/PInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Platform::SceneVertex;

namespace {

const char kInterfaceCategory[] = "interface";

// Broadcasts to every script of the interface category; does nothing while there is no script
// manager.
void SendToInterfaces(const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory(kInterfaceCategory, command, params);
}

// The letters and digits of the Western code page the data is written in.
bool IsCharAlphaNumeric(unsigned char c)
{
    // Bytes above 0x7F are judged one by one as code-page characters, so each accepted byte is one
    // typed character.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
    case 0x83:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F:
    case 0xAA:
    case 0xB5:
    case 0xBA:
        return true;
    default:
        return (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    }
}

} // namespace

// --- CPWindow ---

CPWindow::CPWindow(CPInterface* owner) : m_owner(owner)
{
    // Every vertex faces -z and takes the default white colour; BuildQuad later sets only
    // positions and texture coordinates, so these survive it.
    for (SceneVertex& vertex : m_vertices) {
        vertex.normal = Vec3(0, 0, -1);
        vertex.diffuse = m_color;
    }
}

CPWindow::~CPWindow() = default;

void CPWindow::SetEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool CPWindow::HitTest(float px, float py)
{
    return QuadContains(m_vertices, px, py);
}

bool CPWindow::QuadContains(const SceneVertex* quad, float px, float py) const
{
    // Edges count as inside: with m_x = 9.5 and a quad 20 wide, px from 9.5 to 29.5 hits.
    return m_x + quad[0].position.x <= px && px <= m_x + quad[1].position.x && m_y + quad[0].position.y <= py &&
           py <= m_y + quad[2].position.y;
}

void CPWindow::BuildQuad(float w, float h, float u, float v, float du, float dv)
{
    // Corners run clockwise from the top-left, matching m_indices {0,1,2,0,2,3}, which draws them
    // as two triangles; u, v, du and dv are already fractions of the texture here.
    const float corners[4][4] = {{0, 0, u, v}, {w, 0, u + du, v}, {w, h, u + du, v + dv}, {0, h, u, v + dv}};
    for (int i = 0; i < 4; ++i) {
        m_vertices[i].position = Vec3(corners[i][0], corners[i][1], 0);
        m_vertices[i].uv0 = Vec2(corners[i][2], corners[i][3]);
    }
}

void CPWindow::Init(const std::string& name, float textureWidth, float textureHeight, float x, float y, float w,
                    float h, float u, float v, float du, float dv)
{
    m_name = name;
    // The position is stored half a pixel less than given, as Parse also does, so x = 10 gives m_x
    // = 9.5; hit tests use the shifted value too.
    m_x = x - 0.5f;
    m_y = y - 0.5f;
    SetVisible(true);
    // Pixel rectangles become texture fractions: u = 64 on a 256-wide texture gives 0.25.
    BuildQuad(w, h, u / textureWidth, v / textureHeight, du / textureWidth, dv / textureHeight);
}

bool CPWindow::Parse(CPLineReader& reader, float textureWidth, float textureHeight)
{
    std::string line;
    reader.ReadLine(line);
    // The line splits on spaces into the name and a comma list; absent fields stay empty and atof
    // reads them as 0.
    CPTokenizer parts(line, " ", true);
    std::string list;
    parts.NextToken(m_name);
    parts.NextToken(list);

    CPTokenizer fields(list, ",", true);
    std::string field[10];
    bool present[10] = {};
    for (int i = 0; i < 10; ++i)
        present[i] = fields.NextToken(field[i]);
    auto number = [&](int i) { return static_cast<float>(std::atof(field[i].c_str())); };

    m_x = number(0) - 0.5f;
    m_y = number(1) - 0.5f;
    float w = number(2);
    float h = number(3);
    const float u = number(4) / textureWidth;
    const float v = number(5) / textureHeight;
    const float du = number(6) / textureWidth;
    const float dv = number(7) / textureHeight;
    // Visibility and layout mode apply only when a ninth field exists: any value but "false" shows
    // the window, and a missing tenth field reaches ApplyAnchor as an empty string.
    if (present[8]) {
        SetVisible(field[8] != "false");
        if (field[9] == "stretch") {
            // Stretch multiplies the size by the screen size over 1024 and over about 768: w = 512
            // on a 2048-wide screen becomes 1024.
            w = static_cast<float>(g_screenWidth) * w * 0.0009765625f;
            h = static_cast<float>(g_screenHeight) * h * 0.0013020834f;
        } else {
            ApplyAnchor(m_x, m_y, field[9]);
        }
    }
    // Parse returns true whatever the line held.
    BuildQuad(w, h, u, v, du, dv);
    return true;
}

void CPWindow::SetVisible(bool visible)
{
    m_visible = visible;
}

void CPWindow::SetQuadSize(float w, float h)
{
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i)
        m_vertices[i].position = Vec3(corners[i][0], corners[i][1], 0);
}

void CPWindow::SetColor(std::uint32_t color)
{
    m_color = color;
    for (SceneVertex& vertex : m_vertices)
        vertex.diffuse = color;
}

void CPWindow::SendToOwner(const std::string& command, const std::string& params) const
{
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    // Nothing is sent without a script manager, an owner, or an owner script.
    if (!scripts || !m_owner)
        return;
    const CPRefPtr<CPLuaScript>& script = m_owner->GetInterfaceScript();
    if (script)
        scripts->SendCommandByObject(script.Get(), command, params);
}

bool CPWindow::OnMouseOver(float, float)
{
    SendToInterfaces("mouse_window_over", m_name);
    return false;
}

bool CPWindow::OnMouseOut(float, float)
{
    SendToInterfaces("mouse_window_out", m_name);
    return false;
}

bool CPWindow::OnMouseDown(int, float, float)
{
    return false;
}

bool CPWindow::OnMouseUp(int, float px, float py)
{
    // A release of any mouse button over the window sends "window" with the name and pointer, e.g.
    // "ok,12.50,30.00" in a launcher build or "ok,12.500000,30.000000" otherwise; the result stays
    // false since the look never changes.
    if (HitTest(px, py)) {
        char params[128];
        if (IsLauncherBuild())
            std::snprintf(params, sizeof(params), ",%.2f,%.2f", static_cast<double>(px), static_cast<double>(py));
        else
            std::snprintf(params, sizeof(params), ",%f,%f", static_cast<double>(px), static_cast<double>(py));
        SendToOwner("window", m_name + params);
    }
    return false;
}

// --- CPButton ---

CPButton::CPButton(CPInterface* owner) : CPWindow(owner)
{
}

CPButton::~CPButton() = default;

void CPButton::SetEnabled(bool enabled)
{
    // The button goes back to its normal image and the owner rebuilds its buffers, since
    // GetVertices follows m_state; the enabled flag is stored after the rebuild.
    m_state = STATE_NORMAL;
    if (m_owner)
        m_owner->RebuildBuffers();
    m_enabled = enabled;
}

bool CPButton::HitTest(float px, float py)
{
    // The normal image's quad, where the button stands now: a script may
    // have moved the button from where its images were laid out.
    return m_images[STATE_NORMAL] && QuadContains(m_images[STATE_NORMAL]->GetVertices(), px, py);
}

bool CPButton::Parse(CPLineReader& reader, float textureWidth, float textureHeight)
{
    m_state = STATE_NORMAL;
    for (CPRefPtr<CPWindow>& image : m_images) {
        // Each image is a new window reading the next line, in state order: normal, over, pressed.
        image = new CPWindow(m_owner);
        image->Parse(reader, textureWidth, textureHeight);
    }
    CPWindow* normal = m_images[STATE_NORMAL].Get();
    // The button takes visibility, name and position from the normal image; this SetVisible is the
    // button's own, so it also resets the state.
    SetVisible(normal->IsVisible());
    m_name = normal->GetName();
    m_x = normal->m_x;
    m_y = normal->m_y;
    return true;
}

const SceneVertex* CPButton::GetVertices() const
{
    // Until Parse has made the images, the button's own quad is used.
    return m_images[m_state] ? m_images[m_state]->GetVertices() : m_vertices;
}

const std::uint16_t* CPButton::GetIndices() const
{
    return m_images[m_state] ? m_images[m_state]->GetIndices() : m_indices;
}

void CPButton::SetVisible(bool visible)
{
    m_state = STATE_NORMAL;
    m_visible = visible;
}

void CPButton::SetQuadSize(float w, float h)
{
    CPWindow::SetQuadSize(w, h);
    for (const auto& image : m_images)
        if (image)
            image->SetQuadSize(w, h);
}

bool CPButton::OnMouseOver(float, float)
{
    // Returning true reports that the look changed to the over image.
    m_state = STATE_OVER;
    SendToInterfaces("mouse_button_over", m_name);
    return true;
}

bool CPButton::OnMouseOut(float, float)
{
    m_state = STATE_NORMAL;
    SendToInterfaces("mouse_button_out", m_name);
    return true;
}

bool CPButton::OnMouseDown(int button, float, float)
{
    // Neither the point nor the enabled flag is tested: only the hovered
    // element is pressed, and hover picks enabled elements.
    if (button != 0)
        return false;
    m_state = STATE_PRESSED;
    return true;
}

bool CPButton::OnMouseUp(int button, float px, float py)
{
    if (button != 0)
        return false;
    // A left release inside sends only the name to the owner's script and keeps the over image;
    // outside, the press is dropped back to normal and nothing is sent.
    if (HitTest(px, py)) {
        m_state = STATE_OVER;
        SendToOwner("button", m_name);
    } else {
        m_state = STATE_NORMAL;
    }
    return true;
}

// --- CPEditBox ---

CPEditBox::CPEditBox(const FontText& element, int maximumLength)
    : m_element(element), m_maximumLength(std::max(maximumLength, 0))
{
    // A negative maximum is clamped to 0, which then accepts no characters; the caret is laid out
    // at once.
    Layout();
}

CPEditBox::~CPEditBox() = default;

void CPEditBox::InitWithText(const FontText& element, int maximumLength, const std::string& text)
{
    m_element = element;
    m_maximumLength = std::max(maximumLength, 0);
    // The text is kept whole here, whereas SetText cuts it to the maximum length.
    m_text = text;
    Layout();
}

void CPEditBox::SetText(const std::string& text)
{
    // With a maximum of 4, "ABCDEF" keeps "ABCD".
    m_text = text.substr(0, static_cast<std::size_t>(m_maximumLength));
    Layout();
}

void CPEditBox::ProcessKey(int code)
{
    // Only the low byte of the key code counts. Letters, digits and spaces are added only while
    // the text is shorter than the maximum, but backspace (8) works even when full and, on empty
    // text, only relays out. Any other key returns before Layout.
    const unsigned char c = static_cast<unsigned char>(code & 0xFF);
    const bool room = static_cast<int>(m_text.size()) < m_maximumLength;
    if (IsCharAlphaNumeric(c) && room) {
        std::string character(1, static_cast<char>(c));
        m_text += ToUpper(character);
    } else if (c == ' ' && room) {
        m_text += ' ';
    } else if (c == 8) {
        if (!m_text.empty())
            m_text.pop_back();
    } else {
        return;
    }
    Layout();
}

void CPEditBox::Layout() const
{
    // The caret is appended, so empty text still shows "_"; without a font manager nothing is laid
    // out.
    if (CPFontManager* fonts = CPFontManager::GetInstance())
        fonts->BuildText(m_element.object, m_element.x, m_element.y, m_element.font, m_text + "_");
}
