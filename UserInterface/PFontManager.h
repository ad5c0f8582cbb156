#pragma once

// The bitmap fonts of the interface. Until the fonts are read here,
// LoadFonts only checks that the font list is there.
class CPFontManager {
public:
    CPFontManager();
    virtual ~CPFontManager();

    CPFontManager(const CPFontManager&) = delete;
    CPFontManager& operator=(const CPFontManager&) = delete;

    static CPFontManager* GetInstance();

    void LoadFonts();
};
