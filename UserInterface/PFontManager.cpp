#include "UserInterface/PFontManager.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"

namespace {
CPFontManager* g_fontManager = nullptr;
const char kFontList[] = "Data\\Fonts\\fonts.dat";
} // namespace

CPFontManager::CPFontManager()
{
    g_fontManager = this;
}

CPFontManager::~CPFontManager()
{
    if (g_fontManager == this)
        g_fontManager = nullptr;
}

CPFontManager* CPFontManager::GetInstance()
{
    return g_fontManager;
}

void CPFontManager::LoadFonts()
{
    CPFileReader list(kFontList, false);
    if (FAILED(list.Load()))
        CPLog::GetInstance()->Write(0, "No font list %s: text is not drawn\n", kFontList);
}
