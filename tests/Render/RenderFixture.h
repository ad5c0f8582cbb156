#pragma once

#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/GraphicsHeadless.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An uncompressed 32-bit top-down TGA of `width` x `height` texels, each
// 0xAARRGGBB, filled with `color`.
inline std::string MakeTga(int width, int height, std::uint32_t color)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // top-left origin, 8 alpha bits
    for (int i = 0; i < width * height; ++i)
        for (int shift : {0, 8, 16, 24})
            bytes += static_cast<char>((color >> shift) & 0xFF);
    return bytes;
}

// An effect in the project's format with one technique of one pass;
// `declarations` go before it.
inline std::string MakeEffect(const std::string& declarations, const std::string& passStates = "Lighting = true;")
{
    return declarations + "\ntechnique T\n{\n    pass P0\n    {\n        " + passStates + "\n    }\n}\n";
}

// A data folder as the working folder, default settings, a headless graphics
// adapter configured per test, and the renderer's singletons.
class RenderTest : public ::testing::Test {
protected:
    ~RenderTest() override
    {
        if (m_render) {
            m_render->Stop();
            m_render.Reset();
        }
        CollectGarbage();
        m_library.reset();
        CollectGarbage();
        CPRender::SetDesktopSizeQuery({});
        CPRender::SetLevelCurrent(false);
    }

    // Writes a file under the data folder ("Data/Textures/x.tga").
    void Write(const std::string& relative, const std::string& bytes) { m_folder.WriteFile(relative, bytes); }

    // Packs `files` (paths inside "Data", "/" separated) into Data/game1.dat and mounts it.
    void MountArchive(const std::vector<std::pair<std::string, std::string>>& files)
    {
        PackBuilder builder("Data");
        for (const auto& [path, content] : files)
            builder.AddFile(path, std::vector<std::uint8_t>(content.begin(), content.end()));
        const std::vector<std::uint8_t> bytes = builder.Build();
        m_folder.WriteFile("Data/game1.dat", std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(MountArchives(), S_OK);
    }

    // Serves `settings` as the adapter for the next renderer start.
    Platform::HeadlessGraphicsSystem* UseAdapter(Platform::HeadlessGraphicsSystem::Settings settings = {})
    {
        auto system = Platform::GraphicsPtr<Platform::HeadlessGraphicsSystem>::Adopt(
            new Platform::HeadlessGraphicsSystem(std::move(settings)));
        Platform::HeadlessGraphicsSystem* raw = system.Get();
        m_graphics.Set([system]() { return Platform::GraphicsPtr<Platform::IGraphicsSystem>(system.Get()); });
        return raw;
    }

    // Makes the material library and a started renderer; false when Start fails.
    bool StartRenderer()
    {
        if (!m_library)
            m_library = std::make_unique<CPMaterialLibrary>();
        m_render = new CPRender;
        return m_render->Start();
    }

    Platform::HeadlessDevice* Device() const
    {
        return m_render ? static_cast<Platform::HeadlessDevice*>(m_render->GetDevice()) : nullptr;
    }

    ScopedDefaultSettings m_settings;
    ScopedArchives m_archives;
    ScopedGraphicsFactory m_graphics;
    TempFolder m_folder;
    ScopedWorkingFolder m_working{m_folder.Path()};
    std::unique_ptr<CPMaterialLibrary> m_library;
    CPRefPtr<CPRender> m_render;
};
