#pragma once

#include "Core/PHashTable.h"
#include "Core/PLuaScript.h"
#include "Game/PGameObject.h"
#include "Platform/Graphics.h"
#include "Render/PRenderObject.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class CPLineReader;
class CPLuaScript;
class InterfaceEventSink;

// One screen of two-dimensional interface drawn over the scene: windows and
// buttons as quads of its render object, texts and the pointer's cursor as
// child objects, from a layout "Data\Interface\<name>1024.int".
class CPInterface : public CPGameObject {
public:
    static constexpr std::int32_t kBaseLayer = 200;
    static constexpr std::int32_t kCursorLayer = 210;

    CPInterface();
    ~CPInterface() override;

    // Lens flares too answer as interfaces.
    std::string GetClassName() const final { return "CPInterface - " + std::string(GetName()); }

    void Activate(std::int32_t priority) override;
    void Deactivate() override;
    virtual void Load(const std::string& name, std::int32_t layer);
    virtual void Draw();
    virtual void SilentActivate(std::int32_t priority);

    void RebuildBuffers();
    // Lays `text` out on the named text element at its place in its font.
    void SetTextByName(const std::string& name, const std::string& text);
    // Whether SetTextByName also keeps the text in the element's record (the
    // launcher build's texts can be moved and laid out again). Off by default.
    static void KeepLaidOutTexts(bool keep);
    // The same in another font; the element keeps its own font for later texts.
    void SetTextInFont(const std::string& name, const std::string& font, const std::string& text);
    std::string GetEditBoxText(const std::string& name) const;
    // What scripts do to elements by name; a name the interface lacks
    // changes nothing. None of them rebuilds the quads.
    void SetElementVisible(const std::string& name, bool visible);
    // False, with x and y untouched, when there is no such element.
    bool GetElementPosition(const std::string& name, float& x, float& y) const;
    void SetElementPosition(const std::string& name, float x, float y);
    // Hides the current cursor and shows the one of that name at the pointer;
    // a name no layout made leaves no cursor, but is still the cursor name.
    void SetCursor(const std::string& name);
    // The element under the pointer is forgotten without being told.
    void ClearHoveredElement() { m_hovered.Reset(); }

    // --- Events ---
    void OnMouseMove(float x, float y);
    void MovePointerTo(float x, float y);
    void OnMouseDown(int button, float x, float y);
    void OnMouseUp(int button, float x, float y);
    void OnEnterDown();
    void OnEnterUp();
    void FocusNextButton();
    void FocusPreviousButton();
    void SendMenuUp();
    void SendMenuDown();
    void SendMenuLeft();
    void SendMenuRight();

    // The script named on the layout's first line; empty when no script
    // bears that name.
    const CPRefPtr<CPLuaScript>& GetInterfaceScript() const { return m_scriptReference; }

    // What the script bindings and the tests read and change.
    CPWindow* FindElement(const std::string& name) const;
    CPEditBox* FindEditBox(const std::string& name) const;
    FontText* FindText(const std::string& name);
    const std::vector<CPRefPtr<CPWindow>>& GetDrawList() const { return m_drawList; }
    const std::vector<CPRefPtr<CPWindow>>& GetButtonList() const { return m_buttonList; }
    std::size_t GetElementCount() const { return m_elements.Size(); }
    CPWindow* GetHoveredElement() const { return m_hovered.Get(); }
    CPGameObject* GetCursorObject() const { return m_cursor.Get(); }
    CPGameObject* FindCursor(const std::string& name) const;
    CPRenderObject* GetInterfaceRenderObject() const { return m_renderObject.Get(); }
    const Platform::Light& GetInterfaceLight() const { return m_light; }
    bool IsLightOn() const { return m_lightOn; }
    bool IsInterfaceActive() const { return m_interfaceActive; }
    float GetPointerX() const { return m_pointerX; }
    float GetPointerY() const { return m_pointerY; }
    std::string m_cursorName;

protected:
    // Flags the world matrix and makes the object a plain render object.
    void PrepareLoad();
    // Enters an element in the element map and at the end of the draw list.
    void AddElement(const CPRefPtr<CPWindow>& element);

private:
    enum class HoverMode { Pointer, Focus };
    void UpdateHover(float px, float py, HoverMode mode);
    void Focus(int step);
    void SendMenuCommand(const char* command);
    CPRefPtr<CPGameObject> MakeTextObject();
    void AddText(const std::string& name, const FontText& text);
    void BuildCursor(const CPWindow& window, const std::string& texture);

    float m_pointerX = 0;
    float m_pointerY = 0;
    CPRefPtr<CPRenderObject> m_renderObject;
    HashTable<CPRefPtr<CPWindow>> m_elements{100};
    std::vector<CPRefPtr<CPWindow>> m_drawList;
    std::vector<CPRefPtr<CPWindow>> m_buttonList;
    HashTable<CPRefPtr<CPEditBox>> m_editBoxes{100};
    CPRefPtr<CPWindow> m_hovered;
    // The element a resting pointer hovered when the interface was shown,
    // until the pointer moves or the keys move the focus.
    CPRefPtr<CPWindow> m_restingHover;
    HashTable<FontText> m_texts{100};
    Platform::Light m_light;
    bool m_lightOn = false;
    CPRefPtr<CPGameObject> m_cursor;
    HashTable<CPRefPtr<CPGameObject>> m_cursors{100};
    bool m_interfaceActive = false;
    // Held for the interface's life, so the game object's plain script
    // pointer cannot outlive the script.
    CPRefPtr<CPLuaScript> m_scriptReference;
};

// Every live interface, in order of construction; not owning.
std::vector<CPInterface*>& InterfaceList();

// Moves a position authored for 1024 x 768 to the screen by its anchor word.
void ApplyAnchor(float& x, float& y, const std::string& anchor);

// The broadcasts: each visits every live interface, newest first.
void BroadcastMouseMove(float x, float y);
void BroadcastMouseDown(int button, float x, float y);
void BroadcastMouseUp(int button, float x, float y);
void BroadcastEnterDown();
void BroadcastEnterUp();
void BroadcastMenuUp();
void BroadcastMenuDown();
void BroadcastMenuLeft();
void BroadcastMenuRight();
void BroadcastFocusNext();
void BroadcastFocusPrevious();

// The broadcasts as the input task reaches them; lives for the whole run.
InterfaceEventSink* InterfaceEvents();

// Where the texts of layouts find their display strings by key: the game
// data store's string table unless a lookup is installed; a missing key gives
// the empty string.
using InterfaceStringLookup = std::string (*)(const std::string& key);
void SetInterfaceStringLookup(InterfaceStringLookup lookup);
std::string LookUpInterfaceString(const std::string& key);
