/*
 * Loads an interface layout into one game object and routes input to it. Load reads a script name,
 * a texture line and a light line, then window, button, textedit and text blocks. Windows and
 * buttons become quads that RebuildBuffers merges into the interface's single render object, and
 * texts and the cursor become child objects. Every instance registers in InterfaceList, which the
 * broadcast functions walk newest first. A pointer move sets the hovered element, which later
 * presses, Enter and the focus keys act on. Setters that move or hide elements leave the merged
 * quads as they are until RebuildBuffers runs.
 */
#include "UserInterface/PInterface.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"
#include "Game/PGameData.h"
#include "Input/NInput.h"
#include "Platform/Numbers.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "UserInterface/PWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using Platform::SceneVertex;

namespace {

const char kInterfaceFolder[] = "Data\\Interface";
// Appended to the layout name: "main" is read from "Data\Interface\main1024.int".
const char kLayoutSize[] = "1024";
// Null means LookUpInterfaceString falls back to the game data store.
InterfaceStringLookup g_stringLookup = nullptr;
bool g_keepLaidOutTexts = false;

// The fields of one comma-separated list; `present[i]` tells a missing field
// from an empty one.
struct FieldList {
    // Fields past the tenth are never read; a missing field is left empty with present false, so
    // Number gives 0 for it.
    static constexpr int kCount = 10;
    std::string field[kCount];
    bool present[kCount] = {};

    explicit FieldList(const std::string& text)
    {
        CPTokenizer tokens(text, ",", true);
        for (int i = 0; i < kCount; ++i)
            present[i] = tokens.NextToken(field[i]);
    }
    // Text that is not a number reads as 0.
    float Number(int i) const { return static_cast<float>(std::atof(field[i].c_str())); }
};

// "name list": the first two blank-separated tokens of an element line.
void SplitElementLine(const std::string& line, std::string& name, std::string& list)
{
    // Only the first two tokens are taken, so the field list must hold no blanks; anything after
    // it is ignored.
    CPTokenizer tokens(line, " ", true);
    tokens.NextToken(name);
    tokens.NextToken(list);
}

// "256" gives 256; an empty or non-numeric field reads as 0, is logged with the path and line, and
// becomes 1.
float TextureSize(const std::string& text, const std::string& path, int line)
{
    const float size = static_cast<float>(std::atof(text.c_str()));
    if (size != 0)
        return size;
    // A size of 0 would give infinite texture coordinates.
    if (CPLog* log = CPLog::GetInstance())
        log->Write(0, "%s line %d: a texture size of 0 is taken as 1\n", path.c_str(), line);
    return 1;
}

// The size is raised to at least 1 so a zero screen size cannot divide by zero; 512 on a width of
// 1024 gives 0.5.
float ScreenFraction(float value, std::int32_t size)
{
    return value / static_cast<float>(std::max<std::int32_t>(size, 1));
}

// Each override calls the free function of the same name; the "::" is needed because the
// unqualified name would resolve to the member and call itself.
class Broadcasts : public InterfaceEventSink {
public:
    void BroadcastMouseMove(float x, float y) override { ::BroadcastMouseMove(x, y); }
    void BroadcastMouseDown(int button, float x, float y) override { ::BroadcastMouseDown(button, x, y); }
    void BroadcastMouseUp(int button, float x, float y) override { ::BroadcastMouseUp(button, x, y); }
    void BroadcastEnterDown() override { ::BroadcastEnterDown(); }
    void BroadcastEnterUp() override { ::BroadcastEnterUp(); }
    void BroadcastMenuUp() override { ::BroadcastMenuUp(); }
    void BroadcastMenuDown() override { ::BroadcastMenuDown(); }
    void BroadcastMenuLeft() override { ::BroadcastMenuLeft(); }
    void BroadcastMenuRight() override { ::BroadcastMenuRight(); }
};

// Visits every live interface, newest first, over a copy of the list so an
// interface made or destroyed meanwhile cannot break the walk.
template <typename Visit> void ForEachInterface(Visit visit)
{
    const std::vector<CPInterface*> interfaces = InterfaceList();
    for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it) {
        // The live list is looked up afresh at each step, so an interface destroyed by an earlier
        // visit is skipped rather than reached through a dangling pointer.
        const std::vector<CPInterface*>& live = InterfaceList();
        if (std::find(live.begin(), live.end(), *it) != live.end())
            visit(**it);
    }
}

} // namespace

std::vector<CPInterface*>& InterfaceList()
{
    // A function-local static is built on first use, so interfaces constructed before any other
    // static can still register.
    static std::vector<CPInterface*> interfaces;
    return interfaces;
}

void SetInterfaceStringLookup(InterfaceStringLookup lookup)
{
    g_stringLookup = lookup;
}

std::string LookUpInterfaceString(const std::string& key)
{
    // An installed lookup replaces the store entirely; with neither, every key gives the empty
    // string.
    if (g_stringLookup)
        return g_stringLookup(key);
    const CPGameData* store = CPGameData::GetInstance();
    return store ? store->GetString(key) : std::string();
}

InterfaceEventSink* InterfaceEvents()
{
    static Broadcasts broadcasts;
    return &broadcasts;
}

// Positions are authored for 1024 x 768. On a 1280 x 1024 screen, "center" moves (100, 100) to
// (100 - 512 + 640, 100 - 384 + 512) = (228, 228). Any other word, including an empty one, leaves
// the position unchanged.
void ApplyAnchor(float& x, float& y, const std::string& anchor)
{
    const float w = static_cast<float>(g_screenWidth);
    const float h = static_cast<float>(g_screenHeight);
    if (anchor == "center") {
        x = x - 512 + w / 2;
        y = y - 384 + h / 2;
    } else if (anchor == "ld") {
        y = y - 768 + h;
    } else if (anchor == "ru") {
        x = x - 1024 + w;
    } else if (anchor == "rd") {
        x = x - 1024 + w;
        y = y - 768 + h;
    } else if (anchor == "cd") {
        x = x - 512 + w / 2;
        y = y - 768 + h;
    } else if (anchor == "cu") {
        x = x - 512 + w / 2;
    }
}

// --- Construction and loading ---

CPInterface::CPInterface() : CPGameObject("Interface")
{
    // This one render object carries the quads of every window and button.
    m_renderObject = new CPRenderObject(this);
    SetRenderObject(m_renderObject, RENDER_KIND_MESH);
    InterfaceList().push_back(this);
}

CPInterface::~CPInterface()
{
    std::vector<CPInterface*>& list = InterfaceList();
    // Removes every entry of this interface, so the list never keeps a pointer to a destroyed one.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CPInterface::PrepareLoad()
{
    m_transformDirty = true;
    SetRenderObject(m_renderObject, RENDER_KIND_MESH);
}

void CPInterface::AddElement(const CPRefPtr<CPWindow>& element)
{
    // A second element of the same name replaces the first in the map, but both stay in the draw
    // list: both are drawn, and only the later one is found by name.
    m_elements[element->GetName()] = element;
    m_drawList.push_back(element);
}

CPRefPtr<CPGameObject> CPInterface::MakeTextObject()
{
    CPRefPtr<CPGameObject> text = new CPGameObject("text");
    CPRefPtr<CPRenderObject> renderObject = new CPRenderObject(text.Get());
    text->SetRenderObject(renderObject, RENDER_KIND_MESH);
    return text;
}

void CPInterface::AddText(const std::string& name, const FontText& text)
{
    // With a duplicate name the earlier text object stays attached as a child while only the later
    // record is kept.
    AttachChild(text.object);
    m_texts[name] = text;
}

void CPInterface::BuildCursor(const CPWindow& window, const std::string& texture)
{
    CPRefPtr<CPGameObject> cursor = new CPGameObject("cursor");
    CPRefPtr<CPRenderObject> renderObject = new CPRenderObject(cursor.Get());
    // The cursor takes the window's single quad (4 vertices, 6 indices). It is a child object
    // outside RebuildBuffers, so its world vertices are set here.
    const SceneVertex* vertices = window.GetVertices();
    const std::uint16_t* indices = window.GetIndices();
    renderObject->GetVertices().assign(vertices, vertices + 4);
    renderObject->GetIndices().assign(indices, indices + 6);
    renderObject->GetWorldVertices() = renderObject->GetVertices();
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        renderObject->SetMaterial(library->GetMaterial(kCursorLayer, "interface.fx", {texture}));
    cursor->SetRenderObject(renderObject, RENDER_KIND_MESH);
    // The box spans the quad's diagonal; its left edge alone would have no width.
    const Vec3 corner0 = vertices[0].position;
    const Vec3 corner2 = vertices[2].position;
    // Centre and half-extent from corners 0 and 2: corners (0,0) and (32,32) give centre (16,16)
    // and half-size (16,16).
    cursor->SetBoxes(CPBBox((corner0 + corner2) * 0.5f, (corner2 - corner0) * 0.5f));
    // The last cursor window in the layout wins, and it is always stored under the name "cursor".
    m_cursor = cursor;
    AttachChild(cursor);
    m_cursors["cursor"] = cursor;
}

void CPInterface::Load(const std::string& name, std::int32_t layer)
{
    SetName(name);
    PrepareLoad();
    const std::string path = std::string(kInterfaceFolder) + "\\" + name + kLayoutSize + ".int";
    CPFileReader file(path, false);
    // A missing file leaves the interface named, registered and with empty buffers.
    if (FAILED(file.Load())) {
        RebuildBuffers();
        return;
    }
    CPLineReader lines(file.GetData(), file.GetSize());
    std::string line;

    std::string scriptName;
    // The fixed header: script name, then "texture,width,height", then the light line.
    lines.ReadLine(scriptName);

    lines.ReadLine(line);
    const FieldList textureLine(line);
    const std::string texture = textureLine.field[0];
    const float textureWidth = TextureSize(textureLine.field[1], path, lines.GetLinesPassed());
    const float textureHeight = TextureSize(textureLine.field[2], path, lines.GetLinesPassed());

    lines.ReadLine(line);
    const FieldList lightLine(line);
    // Light line: field 0 is unused, field 1 "on" enables the light, fields 2-4 give its
    // direction, 5-7 its colour, and field 8 "smooth" picks interface2.fx.
    m_lightOn = lightLine.field[1] == "on";
    if (m_lightOn) {
        m_light = Platform::Light();
        m_light.type = Platform::LightType::Directional;
        m_light.direction = Vec3(lightLine.Number(2), lightLine.Number(3), lightLine.Number(4));
        // One opaque colour serves as both diffuse and specular; ambient is zero.
        const ColorValue color(lightLine.Number(5), lightLine.Number(6), lightLine.Number(7), 1);
        m_light.diffuse = color;
        m_light.specular = color;
        m_light.ambient = ColorValue(0, 0, 0, 0);
        m_light.range = 10000;
    }
    const char* effect = lightLine.field[8] == "smooth" ? "interface2.fx" : "interface.fx";
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_renderObject->SetMaterial(library->GetMaterial(Platform::ClampedSum(kBaseLayer, layer), effect, {texture}));

    if (CPScriptManager* scripts = CPScriptManager::GetInstance()) {
        CPRefPtr<CPLuaScript> script = scripts->GetScript(scriptName);
        // Without a matching script m_scriptReference stays empty, and SendMenuCommand then sends
        // nothing.
        if (script) {
            m_scriptReference = script;
            SetScript(script);
        }
    }

    CPFontManager* fonts = CPFontManager::GetInstance();
    while (lines.ReadLine(line)) {
        // A keyword must be the whole line, in any case. Other lines are skipped, which works
        // because each block's own lines are consumed by Parse or by the ReadLine below.
        std::string keyword = line;
        ToLower(keyword);
        if (keyword == "window") {
            CPRefPtr<CPWindow> window = new CPWindow(this);
            window->SetVisible(true);
            window->Parse(lines, textureWidth, textureHeight);
            // A window named "cursor" never enters the element map or the draw list.
            if (window->GetName() == "cursor") {
                BuildCursor(*window, texture);
                continue;
            }
            AddElement(window);
        } else if (keyword == "button") {
            CPRefPtr<CPButton> button = new CPButton(this);
            button->SetVisible(true);
            button->Parse(lines, textureWidth, textureHeight);
            AddElement(button);
            // The button list keeps layout order, which is the order Focus steps through.
            m_buttonList.push_back(button);
        } else if (keyword == "textedit") {
            FontText text;
            text.object = MakeTextObject();
            // Textedit line: "name x,y,font,maxLength[,anchor[,initialText]]"; the half unit is
            // added to both coordinates.
            lines.ReadLine(line);
            std::string elementName;
            std::string list;
            SplitElementLine(line, elementName, list);
            const FieldList fields(list);
            text.x = fields.Number(0) + 0.5f;
            text.y = fields.Number(1) + 0.5f;
            text.font = fields.field[2];
            const int maximumLength = Platform::ClampedIntFromText(fields.field[3].c_str());
            if (fields.present[4])
                ApplyAnchor(text.x, text.y, fields.field[4]);
            CPRefPtr<CPEditBox> box = new CPEditBox(text, maximumLength);
            if (fields.present[5])
                box->InitWithText(text, maximumLength, fields.field[5]);
            m_editBoxes[elementName] = box;
            AddText(elementName, text);
            // The caret appears with the first change.
            if (fonts)
                fonts->BuildText(text.object, text.x, text.y, text.font, fields.field[5]);
        } else if (keyword == "text") {
            FontText text;
            text.object = MakeTextObject();
            lines.ReadLine(line);
            std::string elementName;
            std::string list;
            SplitElementLine(line, elementName, list);
            const FieldList fields(list);
            // Text line: "name font,x,y,key[,anchor]". Unlike textedit the font comes first, and
            // field 3 is a key for LookUpInterfaceString, not the text itself.
            text.font = fields.field[0];
            text.x = fields.Number(1) + 0.5f;
            text.y = fields.Number(2) + 0.5f;
            if (fields.present[4])
                ApplyAnchor(text.x, text.y, fields.field[4]);
            AddText(elementName, text);
            if (fonts)
                fonts->BuildText(text.object, text.x, text.y, text.font, LookUpInterfaceString(fields.field[3]));
        }
    }
    // Runs even when the layout has no elements, so the buffers never keep quads from an earlier
    // load.
    RebuildBuffers();
}

// --- Drawing ---

void CPInterface::RebuildBuffers()
{
    // Each visible element adds its 4 vertices, moved by its offset, and its 6 indices raised by
    // the vertices already added. With three visible elements the bases are 0, 4 and 8. A hidden
    // element adds nothing and does not advance the base.
    std::vector<SceneVertex>& vertices = m_renderObject->GetVertices();
    std::vector<std::uint16_t>& indices = m_renderObject->GetIndices();
    vertices.clear();
    indices.clear();
    std::uint16_t base = 0;
    for (const CPRefPtr<CPWindow>& element : m_drawList) {
        if (!element->IsVisible())
            continue;
        const SceneVertex* quad = element->GetVertices();
        for (int i = 0; i < 4; ++i) {
            SceneVertex vertex = quad[i];
            vertex.position.x += element->m_x;
            vertex.position.y += element->m_y;
            vertices.push_back(vertex);
        }
        const std::uint16_t* quadIndices = element->GetIndices();
        for (int i = 0; i < 6; ++i)
            indices.push_back(static_cast<std::uint16_t>(quadIndices[i] + base));
        base = static_cast<std::uint16_t>(base + 4);
    }
    // The world vertices get the same copy, so what is drawn matches the local quads.
    m_renderObject->GetWorldVertices() = vertices;
}

void CPInterface::KeepLaidOutTexts(bool keep)
{
    g_keepLaidOutTexts = keep;
}

void CPInterface::SetTextByName(const std::string& name, const std::string& text)
{
    FontText* record = m_texts.Find(name);
    // An unknown name changes nothing, and no text is kept for it.
    if (!record)
        return;
    if (g_keepLaidOutTexts)
        record->text = text;
    // The record's own font is used; SetTextInFont takes any font without storing it.
    SetTextInFont(name, record->font, text);
}

void CPInterface::SetTextInFont(const std::string& name, const std::string& font, const std::string& text)
{
    const FontText* found = m_texts.Find(name);
    CPFontManager* fonts = CPFontManager::GetInstance();
    if (!found || !fonts)
        return;
    // Copies: laying out must not depend on the map staying as it is.
    const CPRefPtr<CPGameObject> object = found->object;
    const float x = found->x;
    const float y = found->y;
    const std::string fontName = font;
    fonts->BuildText(object, x, y, fontName, text);
}

void CPInterface::Draw()
{
    CPRender* render = CPRender::GetInstance();
    if (!render)
        return;
    // When every light slot is already taken, the interface is drawn without its light.
    if (m_lightOn && render->GetLightCount() < CPRender::kMaxLights)
        render->AddLight(m_light);
    // Transforms are brought up to date before the tree is queued, so texts and the cursor draw
    // where they were last placed.
    UpdateTransforms();
    if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock())
        block->AddObjectTree(this);
}

std::string CPInterface::GetEditBoxText(const std::string& name) const
{
    const CPRefPtr<CPEditBox>* box = m_editBoxes.Find(name);
    // A missing or null edit box gives the empty string.
    return box && *box ? (*box)->GetText() : std::string();
}

void CPInterface::SetElementVisible(const std::string& name, bool visible)
{
    if (CPWindow* element = FindElement(name))
        element->SetVisible(visible);
}

bool CPInterface::GetElementPosition(const std::string& name, float& x, float& y) const
{
    const CPWindow* element = FindElement(name);
    if (!element)
        return false;
    // These are the offsets RebuildBuffers adds to the element's quad.
    x = element->m_x;
    y = element->m_y;
    return true;
}

void CPInterface::SetElementPosition(const std::string& name, float x, float y)
{
    if (CPWindow* element = FindElement(name)) {
        element->m_x = x;
        element->m_y = y;
    }
}

void CPInterface::SetCursor(const std::string& name)
{
    if (m_cursor)
        m_cursor->SetVisible(false);
    // Not entered when missing: an empty entry would read the same, and
    // scripts choosing names freely would grow the map for nothing.
    const CPRefPtr<CPGameObject>* entry = m_cursors.Find(name);
    // An unknown name leaves no cursor. OnMouseMove then stops before hover testing, so the
    // pointer no longer hovers anything on this interface.
    m_cursor = entry ? *entry : CPRefPtr<CPGameObject>();
    m_cursorName = name;
    if (!m_cursor)
        return;
    m_cursor->SetVisible(true);
    // The new cursor appears at the last pointer position seen, even when that arrived while the
    // interface was inactive.
    m_cursor->SetPosition(Vec3(m_pointerX, m_pointerY, 0));
    m_cursor->UpdateTransforms();
}

CPWindow* CPInterface::FindElement(const std::string& name) const
{
    const CPRefPtr<CPWindow>* found = m_elements.Find(name);
    return found ? found->Get() : nullptr;
}

CPEditBox* CPInterface::FindEditBox(const std::string& name) const
{
    const CPRefPtr<CPEditBox>* found = m_editBoxes.Find(name);
    return found ? found->Get() : nullptr;
}

FontText* CPInterface::FindText(const std::string& name)
{
    return m_texts.Find(name);
}

CPGameObject* CPInterface::FindCursor(const std::string& name) const
{
    const CPRefPtr<CPGameObject>* found = m_cursors.Find(name);
    return found ? found->Get() : nullptr;
}

// --- State ---

void CPInterface::Activate(std::int32_t priority)
{
    // The flag is set before the broadcast so this interface's own OnMouseMove takes the move. The
    // free BroadcastMouseMove also reaches the script and every other live interface.
    m_interfaceActive = true;
    if (CNInput* input = CNInput::GetInstance()) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        input->GetMousePosition(x, y);
        BroadcastMouseMove(static_cast<float>(x), static_cast<float>(y));
        // The pointer may rest where the new page put a button; it shows as
        // hovered, but the keys still start from the first button.
        m_restingHover = m_hovered;
    }
    CPGameObject::Activate(priority);
}

void CPInterface::SilentActivate(std::int32_t priority)
{
    // Unlike Activate, sends no pointer move and records no resting hover.
    m_interfaceActive = true;
    CPGameObject::Activate(priority);
}

void CPInterface::Deactivate()
{
    // The hovered element stays: a press still reaches it.
    m_interfaceActive = false;
    CPGameObject::Deactivate();
}

// --- Events ---

void CPInterface::UpdateHover(float px, float py, HoverMode mode)
{
    // The old hover is dropped once the point leaves it. Then only the topmost enabled, visible
    // element under the point (last in draw order) is considered. If its OnMouseOver reports a
    // change, the quads are rebuilt at once. In Focus mode, an element whose OnMouseOver reports
    // no change is not kept as hovered.
    bool changed = false;
    if (m_hovered && !m_hovered->HitTest(px, py)) {
        changed = m_hovered->OnMouseOut(px, py);
        m_hovered.Reset();
    }
    for (auto it = m_drawList.rbegin(); it != m_drawList.rend(); ++it) {
        CPWindow* element = it->Get();
        if (!element->IsEnabled() || !element->IsVisible() || !element->HitTest(px, py))
            continue;
        m_hovered = element;
        if (element->OnMouseOver(px, py)) {
            RebuildBuffers();
            return;
        }
        if (mode == HoverMode::Focus)
            m_hovered.Reset();
        break;
    }
    if (changed)
        RebuildBuffers();
}

void CPInterface::OnMouseMove(float x, float y)
{
    // Any real move clears the resting hover, even while inactive, so a later Focus treats the
    // hover as chosen.
    if (x != m_pointerX || y != m_pointerY)
        m_restingHover.Reset();
    m_pointerX = x;
    m_pointerY = y;
    // The pointer is recorded in every case, but an inactive interface or one without a cursor
    // never updates its hover from the mouse.
    if (!m_interfaceActive || !m_cursor)
        return;
    m_cursor->SetPosition(Vec3(x, y, 0));
    m_cursor->UpdateTransforms();
    UpdateHover(x, y, HoverMode::Pointer);
}

void CPInterface::MovePointerTo(float x, float y)
{
    // Only the hover changes; the cursor and the stored pointer stay where they were.
    UpdateHover(x, y, HoverMode::Focus);
}

void CPInterface::OnMouseDown(int button, float x, float y)
{
    // Presses and releases do not check the active flag, so a deactivated interface still passes
    // them to its hovered element.
    if (m_hovered && m_hovered->OnMouseDown(button, x, y))
        RebuildBuffers();
}

void CPInterface::OnMouseUp(int button, float x, float y)
{
    if (m_hovered && m_hovered->OnMouseUp(button, x, y))
        RebuildBuffers();
}

void CPInterface::OnEnterDown()
{
    // Enter acts only when the hovered element is a button, and then as mouse button 0 one unit
    // inside the element's offset.
    if (!m_interfaceActive || !m_hovered ||
        std::find(m_buttonList.begin(), m_buttonList.end(), m_hovered) == m_buttonList.end())
        return;
    if (m_hovered->OnMouseDown(0, m_hovered->m_x + 1, m_hovered->m_y + 1))
        RebuildBuffers();
}

void CPInterface::OnEnterUp()
{
    if (!m_interfaceActive || !m_hovered ||
        std::find(m_buttonList.begin(), m_buttonList.end(), m_hovered) == m_buttonList.end())
        return;
    if (m_hovered->OnMouseUp(0, m_hovered->m_x + 1, m_hovered->m_y + 1))
        RebuildBuffers();
}

void CPInterface::Focus(int step)
{
    if (!m_interfaceActive || m_buttonList.empty())
        return;
    // With 4 buttons and nothing chosen, step 1 starts from index 3, so (3 + 1 + 4) % 4 = 0 gives
    // the first button; step -1 starts from 0 and reaches 3, the last. Adding count keeps the sum
    // non-negative for step -1.
    const int count = static_cast<int>(m_buttonList.size());
    // A hover the page got from a pointer that has not moved since it was
    // shown is no choice of the player's.
    const bool chosen = m_hovered && m_hovered != m_restingHover;
    m_restingHover.Reset();
    const auto hovered = chosen ? std::find(m_buttonList.begin(), m_buttonList.end(), m_hovered) : m_buttonList.end();
    // Without a hovered button the search starts at the first (next) or last (previous) button.
    int index =
        hovered != m_buttonList.end() ? static_cast<int>(hovered - m_buttonList.begin()) : (step > 0 ? count - 1 : 0);
    // At most count steps. If no button is enabled and visible, the hover stays as it is; if only
    // the current one is, the walk returns to it.
    for (int k = 0; k < count; ++k) {
        index = (index + step + count) % count;
        CPWindow* button = m_buttonList[static_cast<std::size_t>(index)].Get();
        if (button->IsEnabled() && button->IsVisible()) {
            MovePointerTo(button->m_x + 1, button->m_y + 1);
            return;
        }
    }
}

void CPInterface::FocusNextButton()
{
    Focus(1);
}

void CPInterface::FocusPreviousButton()
{
    Focus(-1);
}

void CPInterface::SendMenuCommand(const char* command)
{
    // An inactive interface ignores the command; otherwise it goes to this interface's script with
    // empty parameters.
    if (!m_interfaceActive)
        return;
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (scripts && m_scriptReference)
        scripts->SendCommandByObject(m_scriptReference.Get(), command, "");
}

void CPInterface::SendMenuUp()
{
    SendMenuCommand("menu_up");
}

void CPInterface::SendMenuDown()
{
    SendMenuCommand("menu_down");
}

void CPInterface::SendMenuLeft()
{
    SendMenuCommand("menu_left");
}

void CPInterface::SendMenuRight()
{
    SendMenuCommand("menu_right");
}

// --- Broadcasts ---

void BroadcastMouseMove(float x, float y)
{
    // The script gets the position as screen fractions: 512 on a width of 1024 gives "0.50" in the
    // launcher build and "0.500000" otherwise. It is sent once per move, before any interface sees
    // it.
    if (CPScriptManager* scripts = CPScriptManager::GetInstance()) {
        char params[128];
        const double fx = ScreenFraction(x, g_screenWidth);
        const double fy = ScreenFraction(y, g_screenHeight);
        if (IsLauncherBuild())
            std::snprintf(params, sizeof(params), "%.2f,%.2f", fx, fy);
        else
            std::snprintf(params, sizeof(params), "%f,%f", fx, fy);
        scripts->SendCommandByCategory("interface", "mouse_move", params);
    }
    // Every live interface gets the move; each decides from its own active flag and cursor whether
    // to act.
    ForEachInterface([&](CPInterface& face) { face.OnMouseMove(x, y); });
}

void BroadcastMouseDown(int button, float x, float y)
{
    ForEachInterface([&](CPInterface& face) { face.OnMouseDown(button, x, y); });
}

void BroadcastMouseUp(int button, float x, float y)
{
    ForEachInterface([&](CPInterface& face) { face.OnMouseUp(button, x, y); });
}

void BroadcastEnterDown()
{
    ForEachInterface([](CPInterface& face) { face.OnEnterDown(); });
}

void BroadcastEnterUp()
{
    ForEachInterface([](CPInterface& face) { face.OnEnterUp(); });
}

void BroadcastMenuUp()
{
    // Inactive interfaces drop menu commands in SendMenuCommand, so only active ones reach their
    // scripts.
    ForEachInterface([](CPInterface& face) { face.SendMenuUp(); });
}

void BroadcastMenuDown()
{
    ForEachInterface([](CPInterface& face) { face.SendMenuDown(); });
}

void BroadcastMenuLeft()
{
    ForEachInterface([](CPInterface& face) { face.SendMenuLeft(); });
}

void BroadcastMenuRight()
{
    ForEachInterface([](CPInterface& face) { face.SendMenuRight(); });
}

void BroadcastFocusNext()
{
    // Each active interface that has buttons moves its own focus, independently of the others.
    ForEachInterface([](CPInterface& face) { face.FocusNextButton(); });
}

void BroadcastFocusPrevious()
{
    ForEachInterface([](CPInterface& face) { face.FocusPreviousButton(); });
}
