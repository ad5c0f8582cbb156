// The fixed-function states drawn by programs built for each of them against
// the one general program: the game program's start menu and a level1 frame,
// each drawn twice in one run of the suite with the same seeds and frame
// clock, once per kind of program, must match within one level per channel
// on all but 1% of the pixels.
#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PSettingsManager.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "Platform/Window.h"
#include "Render/PRender.h"
#include "UserInterface/PInterface.h"
#include "support/FakeClock.h"
#include "support/GLTest.h"
#include "support/HookedWindow.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace Platform;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::uint32_t kFrameMilliseconds = 17;
constexpr unsigned kSeed = 26;

bool Shown(const char* layout)
{
    for (CPInterface* face : InterfaceList())
        if (std::string(face->GetName()) == layout && face->IsInterfaceActive())
            return true;
    return false;
}

// Runs the game program from a copy of the assembled game folder on the GL
// backend until `frames` frames after `layout` first showed, and reads that
// frame. With `level` set the game starts level1 at once. False when the
// frame never came.
bool DrawGameFrame(bool specialised, bool level, const char* layout, int frames, SurfacePixels& frame)
{
    namespace fs = std::filesystem;
    ScopedGameFolder game;
    ScopedDefaultSettings settings;
    ScopedArchives archives;
    ScopedInputState input;
    ScopedGlobal<bool> active{g_applicationActive, true};
    ScopedGlobal<bool> endOfRun{g_endOfRun, false};
    ScopedGlobal<decltype(g_frameCounter)> frameCounter{g_frameCounter, 0};
    const fs::path assembled = KORVANTA_GAME_FOLDER;
    fs::copy(assembled / "Data", fs::path(game.Path()) / "Data", fs::copy_options::recursive);
    fs::copy_file(assembled / "Actions.cfg", fs::path(game.Path()) / "Actions.cfg");
    game.Write("config.cfg", "screenWidth = " + std::to_string(kWidth) +
                                 "\r\nscreenHeight = " + std::to_string(kHeight) + "\r\nstartmenu = 0\r\n");
    if (level)
        setenv("KORVANTA_START", "1", 1);
    FakeClock clock;
    Srand(kSeed);
    std::srand(kSeed);
    SetGLFixedProgramsSpecialised(specialised);
    ScopedGraphicsFactory graphics(CreateGLGraphicsSystem);
    int seen = -1;
    bool read = false;
    {
        CPApplication application([&] {
            return std::make_unique<HookedWindow>(CreateSdlWindow(), [&] {
                clock.AdvanceMilliseconds(kFrameMilliseconds);
                if (read)
                    return;
                if (seen < 0 && Shown(layout))
                    seen = 0;
                else if (seen >= 0)
                    ++seen;
                CPRender* render = CPRender::GetInstance();
                if (seen == frames && render && render->GetDevice()) {
                    GLTest::ReadBackBuffer(*render, frame);
                    read = true;
                    PostMessage({WM_CLOSE, 0, 0});
                }
            });
        });
        application.Run();
    }
    SetGLFixedProgramsSpecialised(true);
    unsetenv("KORVANTA_START");
    CollectGarbage();
    return read;
}

// Draws the frame with each kind of program and compares them.
void ExpectTheSameFrame(bool level, const char* layout, int frames, const char* name)
{
    if (!GLTest::WindowPtr(GLTest::CreateWindow(kWidth, kHeight, "fixed programs")))
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
    SurfacePixels general, again, specialised;
    ASSERT_TRUE(DrawGameFrame(false, level, layout, frames, general))
        << "the " << name << " frame was not drawn with the general program";
    // The game draws every other run in a process alike, not each one (a few
    // pixels at the bike's underside in level1 alternate): the specialised
    // frame is drawn a run later, where it matches the first, and the run
    // between is kept to bound how much the game itself changes.
    ASSERT_TRUE(DrawGameFrame(false, level, layout, frames, again))
        << "the " << name << " frame was not drawn again with the general program";
    ASSERT_TRUE(DrawGameFrame(true, level, layout, frames, specialised))
        << "the " << name << " frame was not drawn with the specialised programs";
    ASSERT_EQ(general.width, specialised.width);
    ASSERT_EQ(general.height, specialised.height);
    ASSERT_EQ(general.argb.size(), specialised.argb.size());
    ASSERT_EQ(general.argb.size(), again.argb.size());

    // A blank frame would match anything.
    std::size_t distinct = 0;
    for (std::size_t i = 1; i < general.argb.size() && distinct < 16; ++i)
        distinct += (general.argb[i] & 0xFFFFFFu) != (general.argb[i - 1] & 0xFFFFFFu);
    EXPECT_GE(distinct, 16u) << "the " << name << " frame is nearly blank";

    std::size_t differing = 0, farOff = 0, unsteady = 0;
    for (std::size_t i = 0; i < general.argb.size(); ++i) {
        unsteady += (general.argb[i] & 0xFFFFFFu) != (again.argb[i] & 0xFFFFFFu);
        int largest = 0;
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((general.argb[i] >> shift) & 0xFF);
            const int b = static_cast<int>((specialised.argb[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(a - b));
        }
        differing += largest > 0;
        farOff += largest > 1;
    }
    EXPECT_LE(unsteady * 1000, general.argb.size()) << name << ": " << unsteady << " pixels change from run to run";
    EXPECT_EQ(farOff, 0u) << name << ": pixels more than one level apart";
    EXPECT_LE(differing * 100, general.argb.size()) << name << ": " << differing << " pixels differ";
    if (::testing::Test::HasFailure()) {
        const std::string base = (std::filesystem::temp_directory_path() / "korvanta-fixed-").string() + name;
        GLTest::WriteImage(base + "-general.tga", general);
        GLTest::WriteImage(base + "-specialised.tga", specialised);
        ADD_FAILURE() << "frames written to " << base << "-*.tga";
    }
}

TEST(FixedProgramsGL, TheStartMenuIsTheSameWithTheGeneralAndTheSpecialisedPrograms)
{
    ExpectTheSameFrame(false, "start", 5, "menu");
}

TEST(FixedProgramsGL, ALevel1FrameIsTheSameWithTheGeneralAndTheSpecialisedPrograms)
{
    ExpectTheSameFrame(true, "hud", 30, "level1");
}

} // namespace
