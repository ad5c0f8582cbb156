/*
 * Renders the start menu and the results screen through the GL backend and checks the read-back
 * pixels. Each test copies the interface data into a temporary working folder and mounts the
 * archives. It then does all engine work inside RunGLRenderer's callback and restores the globals
 * before the checks. Only plain values come out of the callback: the labels' boxes and the pixels.
 * Probes check colours at computed points. On failure the picture is written as TGA to the folder
 * that was current at the start, and the PNG is written only when requested. A missing window or
 * device marks the test unavailable rather than failed.
 */
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/GraphicsGL.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// The ARGB colours the probes expect, in the byte order NearlyWhite reads.
constexpr std::uint32_t kButtonBlue = 0xFF2050C0u;
constexpr std::uint32_t kBackground = 0xFF202830u;
constexpr std::uint32_t kCursorYellow = 0xFFFFD000u;

// Supplies the text the start menu's labels ask for. Any other key gives an empty string.
std::string SampleString(const std::string& key)
{
    static const std::map<std::string, std::string> strings = {
        {"menu_title", "KORVANTA"}, {"menu_start", "START"}, {"menu_options", "OPTIONS"}, {"menu_exit", "EXIT"}};
    auto found = strings.find(key);
    return found == strings.end() ? std::string() : found->second;
}

// The assembled game folder's interface data, copied into a working folder.
void CopySampleData(const TempFolder& folder)
{
    namespace fs = std::filesystem;
    // This game folder is fixed when the test is built, not read from the environment.
    const fs::path game = KORVANTA_GAME_FOLDER;
    for (const char* file : {"Data/game1.dat", "Data/Textures/interface.tga", "Data/Textures/menu.tga",
                             "Data/Textures/error.tga", "Data/Fonts/menu.fnt"}) {
        fs::create_directories((fs::path(folder.Path()) / file).parent_path());
        fs::copy_file(game / file, fs::path(folder.Path()) / file,
                      fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    }
    fs::copy(game / "Data/Effects", fs::path(folder.Path()) / "Data/Effects",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

bool NearlyWhite(std::uint32_t argb)
{
    // Red, green and blue must each be above 0xC0; alpha is ignored.
    return ((argb >> 16) & 0xFF) > 0xC0 && ((argb >> 8) & 0xFF) > 0xC0 && (argb & 0xFF) > 0xC0;
}

// With KORVANTA_SAVE_IMAGES set, the picture is kept as "<name>.png" in the
// folder, for a person to look at.
void SavePngOnRequest(const SurfacePixels& pixels, const std::filesystem::path& folder, const std::string& name)
{
    if (!std::getenv("KORVANTA_SAVE_IMAGES"))
        return;
    GLTest::WritePng((folder / (name + ".png")).string(), pixels);
}

class StartMenuGL : public ::testing::TestWithParam<std::pair<int, int>> {};

// The start menu drawn by the GL backend: every button's rectangle shows the
// sheet's button colour where its anchor puts it, and the labels' glyphs are
// drawn inside the boxes their fonts lay out.
TEST_P(StartMenuGL, ButtonsAndLabelsLandWhereTheLayoutPutsThem)
{
    const auto [width, height] = GetParam();
    GLTest::WindowPtr window(GLTest::CreateWindow(width, height, "start menu"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
    // The name comes from the width alone, as does the instantiation name below.
    const std::string name = "StartMenuGL_" + std::to_string(width);
    // Taken before the working folder moves to the copy, so failure images land outside the
    // temporary folder.
    const std::string imagePath = (std::filesystem::current_path() / (name + ".tga")).string();

    TempFolder folder;
    CopySampleData(folder);
    ScopedWorkingFolder working(folder.Path());
    ASSERT_EQ(MountArchives(), S_OK);
    RestoreDefaultSettings();
    g_screenWidth = width;
    g_screenHeight = height;
    // Labels get their text from SampleString until the lookup is cleared after rendering.
    SetInterfaceStringLookup(SampleString);

    struct Label {
        std::string name;
        float x, y, right;
    };
    std::vector<Label> labels;
    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        CPFontManager fonts;
        fonts.LoadFonts();
        CPRefPtr<CPInterface> menu = new CPInterface;
        menu->Load("start", 0);
        // Each label's box: from its position to the end of its last quad.
        for (const char* label : {"start_label", "options_label", "exit_label"}) {
            const FontText* text = menu->FindText(label);
            ASSERT_NE(text, nullptr);
            const auto& quads =
                static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices();
            ASSERT_FALSE(quads.empty()) << label;
            // The right edge starts at the label's x and grows to the largest vertex x among its
            // quads.
            float right = text->x;
            for (const SceneVertex& vertex : quads)
                right = std::max(right, vertex.position.x);
            labels.push_back({label, text->x, text->y, right});
        }
        // Draw, present and read back in this order, so the pixels hold this frame.
        menu->Draw();
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        menu.Reset();
    });
    // Cleared before the skip or the checks below, so nothing carries into later tests.
    SetInterfaceStringLookup(nullptr);
    UnmountArchives();
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    ASSERT_EQ(pixels.width, width);
    ASSERT_EQ(pixels.height, height);
    SavePngOnRequest(pixels, std::filesystem::path(imagePath).parent_path(), name);

    // Buttons authored at (412, y) 200 x 48 for 1024 x 768, anchored "center":
    // their top-left corner is (412 - 0.5 - 512 + W/2, y - 0.5 - 384 + H/2).
    std::vector<GLTest::Probe> probes = {{"background", width - 5, height - 5, kBackground},
                                         {"cursor at the pointer's start", 4, 4, kCursorYellow}};
    // At 800 x 600 the left edge is 412 − 0.5 − 512 + 400 = 299.5, so 299. The top for y 300 is
    // 300 − 0.5 − 384 + 300 = 215.5, so 215.
    const float left = 412 - 0.5f - 512 + width / 2.0f;
    for (const float authoredY : {300.0f, 370.0f, 440.0f}) {
        const float top = authoredY - 0.5f - 384 + height / 2.0f;
        // Four points 4 px inside the corners of the 200 x 48 box, and one 3 px below the middle
        // of its top edge.
        for (const auto& [dx, dy] : {std::pair{4, 4}, {195, 4}, {4, 43}, {195, 43}, {100, 3}})
            probes.push_back({"button", static_cast<int>(left) + dx, static_cast<int>(top) + dy, kButtonBlue});
        // Points 3 px left of the box at its middle row and 4 px below its bottom edge must show
        // background.
        probes.push_back({"left of a button", static_cast<int>(left) - 3, static_cast<int>(top) + 24, kBackground});
        probes.push_back({"below a button", static_cast<int>(left) + 100, static_cast<int>(top) + 52, kBackground});
    }
    bool good = GLTest::ExpectProbes(pixels, probes.data(), probes.size(), 4);

    // Glyphs: white texels inside each label's box (20 rows of the font's
    // cells), none in the strips just outside it.
    for (const Label& label : labels) {
        SCOPED_TRACE(label.name);
        int inside = 0;
        int outside = 0;
        // Scans the box plus a 6 px margin: 6 columns either side and rows from 6 above to 26
        // below the label's y.
        for (int y = static_cast<int>(label.y) - 6; y < static_cast<int>(label.y) + 26; ++y)
            for (int x = static_cast<int>(label.x) - 6; x < static_cast<int>(label.right) + 6; ++x) {
                // Only the 20 rows from y count as inside, so white in the margin or in rows 20 to
                // 25 counts as outside.
                const bool inBox = x >= label.x && x < label.right && y >= label.y && y < label.y + 20;
                if (NearlyWhite(pixels.At(x, y)))
                    ++(inBox ? inside : outside);
            }
        EXPECT_GT(inside, 40) << "the label's glyphs are drawn";
        EXPECT_EQ(outside, 0) << "nothing is drawn outside the label's cells";
        // The glyph results join the probes' result, so one failing picture is written at most
        // once.
        good = good && inside > 40 && outside == 0;
    }
    if (!good)
        GLTest::WriteImage(imagePath, pixels);
}

// Instantiations are named by width, so they come out as "1024" and "800".
INSTANTIATE_TEST_SUITE_P(ScreenSizes, StartMenuGL, ::testing::Values(std::pair{1024, 768}, std::pair{800, 600}),
                         [](const auto& info) { return std::to_string(info.param.first); });

// The results drawn by the GL backend with each medal shown in turn, as the
// results' script shows the one a ride earns: gold, silver and bronze each
// in its own colour where the layout puts the medal.
TEST(ResultsGL, EachMedalShowsInItsOwnColour)
{
    constexpr int kWidth = 1024;
    constexpr int kHeight = 768;
    GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "results"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
    // Taken before the working folder moves to the copy.
    const std::filesystem::path pictureFolder = std::filesystem::current_path();

    TempFolder folder;
    CopySampleData(folder);
    ScopedWorkingFolder working(folder.Path());
    ASSERT_EQ(MountArchives(), S_OK);
    RestoreDefaultSettings();
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;

    const struct {
        const char* window;
        std::uint32_t argb; // the interface sheet's patch
    } medals[] = {{"medal_gold", 0xFFFFC020u}, {"medal_silver", 0xFFC0C0C8u}, {"medal_bronze", 0xFFC07830u}};
    std::vector<SurfacePixels> pictures(std::size(medals));
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        CPFontManager fonts;
        fonts.LoadFonts();
        CPRefPtr<CPInterface> results = new CPInterface;
        results->Load("results", 0);
        for (std::size_t shown = 0; shown < std::size(medals); ++shown) {
            for (std::size_t i = 0; i < std::size(medals); ++i) {
                CPWindow* medal = results->FindElement(medals[i].window);
                ASSERT_NE(medal, nullptr) << medals[i].window;
                // Each pass shows exactly one medal and hides the other two.
                medal->SetVisible(i == shown);
            }
            // Buffers are rebuilt after the visibility changes and before drawing.
            results->RebuildBuffers();
            results->Draw();
            render.Update();
            GLTest::ReadBackBuffer(render, pictures[shown]);
        }
        results.Reset();
    });
    UnmountArchives();
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    // The medal window, authored at (300, 380) 32 x 32 and anchored "center",
    // lies where it was authored on a 1024 x 768 screen.
    for (std::size_t shown = 0; shown < std::size(medals); ++shown) {
        SCOPED_TRACE(medals[shown].window);
        const std::string name = std::string("Results_") + medals[shown].window;
        SavePngOnRequest(pictures[shown], pictureFolder, name);
        // The window spans 299.5 to 331.5 on each axis (300 − 0.5 − 512 + 512). (316, 396) is near
        // its centre and (303, 383) is 3 px in from its top-left corner.
        const GLTest::Probe probes[] = {{"the medal", 316, 396, medals[shown].argb},
                                        {"its corner", 303, 383, medals[shown].argb}};
        if (!GLTest::ExpectProbes(pictures[shown], probes, std::size(probes), 4))
            GLTest::WriteImage((pictureFolder / (name + ".tga")).string(), pictures[shown]);
    }
}

} // namespace
