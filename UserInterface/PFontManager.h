#pragma once

#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"

#include <cstdint>
#include <string>

class CPGameObject;
class CPMaterial;
class CPRenderObject;

// One text element of an interface: the object that shows it, its font and
// where it starts.
struct FontText {
    FontText();
    void Init();

    CPRefPtr<CPGameObject> object;
    std::string font;
    float x = 0;
    float y = 0;
    // The text last laid out by name, where the build keeps it
    // (CPInterface::KeepLaidOutTexts), so it can be laid out again elsewhere.
    std::string text;
};

// A bitmap font: its material and, for every byte, the glyph's texture
// rectangle and quad width.
class SPFont : public IPMMObject {
public:
    SPFont();
    ~SPFont() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "SPFont"; }

    enum { LEFT, TOP, RIGHT, BOTTOM };

    CPRefPtr<CPMaterial> material;
    float rectangles[256][4] = {};
    float widths[256] = {};
    float lineHeight = 0;
    float extra = 0;
    float margin = 0;
};

// The fonts of "Data\Fonts\fonts.dat", and the layout of texts with them.
class CPFontManager {
public:
    // Longer texts are cut here: the text's quads are indexed by 16 bits.
    static constexpr std::size_t kMaxTextLength = 16383;

    CPFontManager();
    virtual ~CPFontManager();

    CPFontManager(const CPFontManager&) = delete;
    CPFontManager& operator=(const CPFontManager&) = delete;

    static CPFontManager* GetInstance();

    void LoadFonts();

    // Replaces what the object's render object shows by the text laid out
    // from (x, y); "^" starts a new line. Empty when the object's render kind
    // is not 0.
    CPRefPtr<CPRenderObject> BuildText(const CPRefPtr<CPGameObject>& object, float x, float y, const std::string& font,
                                       const std::string& text);

    // The font of that name, or null.
    SPFont* FindFont(const std::string& name) const;

private:
    HashTable<CPRefPtr<SPFont>> m_fonts{100};
};
