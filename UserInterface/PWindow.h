#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"
#include "UserInterface/PFontManager.h"

#include <cstdint>
#include <string>

class CPInterface;
class CPLineReader;

// One textured quad of an interface, cut from the interface's texture. It
// tells the scripts when the pointer passes over it and when it is clicked.
class CPWindow : public IPMMObject {
public:
    // The owner made the window and holds it for the window's whole life.
    explicit CPWindow(CPInterface* owner);
    ~CPWindow() override;

    int GetSize() const override { return static_cast<int>(sizeof(CPWindow)); }
    std::string GetClassName() const override { return "CPWindow"; }

    virtual void SetEnabled(bool enabled);
    virtual bool HitTest(float px, float py);
    void Init(const std::string& name, float textureWidth, float textureHeight, float x, float y, float w, float h,
              float u, float v, float du, float dv);
    // Reads one window line: "name x,y,w,h,u,v,du,dv[,visible[,mode]]".
    virtual bool Parse(CPLineReader& reader, float textureWidth, float textureHeight);
    virtual const Platform::SceneVertex* GetVertices() const { return m_vertices; }
    virtual const std::uint16_t* GetIndices() const { return m_indices; }
    virtual void SetVisible(bool visible);
    // Moves the quad's corners to (0, 0), (w, 0), (w, h), (0, h) from the
    // element's position; the texture rectangle stretches over them.
    virtual void SetQuadSize(float w, float h);
    // The results say whether the element's look changed.
    virtual bool OnMouseOver(float px, float py);
    virtual bool OnMouseOut(float px, float py);
    virtual bool OnMouseDown(int button, float px, float py);
    virtual bool OnMouseUp(int button, float px, float py);

    const std::string& GetName() const { return m_name; }
    bool IsVisible() const { return m_visible; }
    bool IsEnabled() const { return m_enabled; }
    CPInterface* GetOwner() const { return m_owner; }
    // Sets the colour field and the diffuse colour of the four vertices.
    void SetColor(std::uint32_t color);
    std::uint32_t GetColor() const { return m_color; }

    float m_x = 0;
    float m_y = 0;

protected:
    void BuildQuad(float w, float h, float u, float v, float du, float dv);
    // Whether the point lies on the quad (corners 0, 1 and 2 give its
    // extent) placed at this element's position.
    bool QuadContains(const Platform::SceneVertex* quad, float px, float py) const;
    // Sends a command to the owner's script.
    void SendToOwner(const std::string& command, const std::string& params) const;

    CPInterface* m_owner;
    Platform::SceneVertex m_vertices[4];
    std::uint16_t m_indices[6] = {0, 1, 2, 0, 2, 3};
    std::string m_name;
    bool m_visible = true;
    bool m_enabled = true;
    std::uint32_t m_color = 0xFFFFFFFFu;
};

// A window with a normal, an over and a pressed image, clicked by a left
// release over it.
class CPButton : public CPWindow {
public:
    enum State { STATE_NORMAL = 0, STATE_OVER = 1, STATE_PRESSED = 2 };

    explicit CPButton(CPInterface* owner);
    ~CPButton() override;

    int GetSize() const override { return static_cast<int>(sizeof(CPButton)); }
    std::string GetClassName() const override { return "CPButton"; }

    void SetEnabled(bool enabled) override;
    bool HitTest(float px, float py) override;
    // Reads three window lines: the normal, over and pressed images.
    bool Parse(CPLineReader& reader, float textureWidth, float textureHeight) override;
    const Platform::SceneVertex* GetVertices() const override;
    const std::uint16_t* GetIndices() const override;
    void SetVisible(bool visible) override;
    // Its three images too: they are what is drawn.
    void SetQuadSize(float w, float h) override;
    bool OnMouseOver(float px, float py) override;
    bool OnMouseOut(float px, float py) override;
    bool OnMouseDown(int button, float px, float py) override;
    bool OnMouseUp(int button, float px, float py) override;

    int GetState() const { return m_state; }
    CPWindow* GetImage(int state) const { return m_images[state].Get(); }

private:
    CPRefPtr<CPWindow> m_images[3];
    int m_state = STATE_NORMAL;
};

// A one-line text entry drawn in a bitmap font with "_" as its caret.
class CPEditBox : public IPMMObject {
public:
    CPEditBox(const FontText& element, int maximumLength);
    ~CPEditBox() override;

    int GetSize() const override { return static_cast<int>(sizeof(CPEditBox)); }
    std::string GetClassName() const override { return "CPEditBox"; }

    void InitWithText(const FontText& element, int maximumLength, const std::string& text);
    void SetText(const std::string& text);
    void ProcessKey(int code);
    std::string GetText() const { return m_text; }
    int GetMaximumLength() const { return m_maximumLength; }

private:
    void Layout() const;

    FontText m_element;
    std::string m_text;
    int m_maximumLength = 0;
};
