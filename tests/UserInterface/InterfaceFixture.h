#pragma once

#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Render/PMaterial.h"
#include "Render/RenderFixture.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A working folder with the interface effects and textures, a 1024 x 768
// screen, a headless renderer, a font manager, and one running script "menu"
// of the category "interface": every command an interface sends lands in its
// queue.
class InterfaceTest : public RenderTest {
protected:
    void SetUp() override
    {
        g_screenWidth = 1024;
        g_screenHeight = 768;
        for (const char* effect : {"interface.fx", "interface2.fx", "lensflare.fx"})
            Write(std::string("Data/Effects/") + effect, MakeEffect("texture tex0;"));
        for (const char* texture : {"ui.tga", "plain.tga", "wide.tga", "flare.tga"})
            Write(std::string("Data/Textures/") + texture, MakeTga(4, 4, 0xFFFFFFFFu));
        UseAdapter();
        ASSERT_TRUE(StartRenderer());
        m_fonts = std::make_unique<CPFontManager>();
        m_scripts = std::make_unique<CPScriptManager>();
        m_menu = new CPLuaScript();
        m_menu->LoadSource("menu", "", 0);
        m_scripts->RegisterScript(m_menu, {"interface"});
        m_menu->Start();
    }

    void TearDown() override
    {
        SetInterfaceStringLookup(nullptr);
        // An active interface with a script holds itself until it is hidden.
        for (CPInterface* face : std::vector<CPInterface*>(InterfaceList()))
            face->Deactivate();
        CollectGarbage();
        ASSERT_TRUE(InterfaceList().empty());
        m_menu.Reset();
        m_scripts.reset();
        m_fonts.reset();
        CollectGarbage();
    }

    // The font "big": 16-pixel cells, every glyph 10 wide (12 with the extra width).
    void WriteFont()
    {
        Write("Data/Fonts/fonts.dat", "big\n");
        std::string glyphs = "width\t128\nheight\t128\nx\t16\ny\t16\n";
        for (const char* c : {"A", "B", "C", "D", "E", "J", "O", "_", "space"})
            glyphs += std::string(c) + "\t10\n";
        Write("Data/Fonts/big.fnt", glyphs);
        Write("Data/Textures/big.tga", MakeTga(4, 4, 0xFFFFFFFFu));
        m_fonts->LoadFonts();
    }

    // A loaded interface from "Data/Interface/<name>1024.int" holding `layout`.
    CPRefPtr<CPInterface> LoadLayout(const std::string& name, const std::string& layout, int layer = 0)
    {
        Write("Data/Interface/" + name + "1024.int", layout);
        CPRefPtr<CPInterface> face = new CPInterface;
        face->Load(name, layer);
        return face;
    }

    // The commands that reached "menu" since the last call, as "name params".
    std::vector<std::string> Commands()
    {
        std::vector<std::string> log;
        while (m_menu->SetNextCommand()) {
            const ScriptCommand& command = *m_menu->GetCurrentCommand();
            std::string text = command.name;
            for (std::size_t i = 0; i < command.params.size(); ++i)
                text += (i == 0 ? " " : ",") + command.params[i];
            log.push_back(text);
        }
        return log;
    }

    LogCapture m_log;
    std::unique_ptr<CPFontManager> m_fonts;
    std::unique_ptr<CPScriptManager> m_scripts;
    CPRefPtr<CPLuaScript> m_menu;
};
