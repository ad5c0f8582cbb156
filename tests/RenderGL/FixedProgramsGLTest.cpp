// The fixed-function states drawn by programs built for each of them against
// the one general program: the game program's start menu and a level1 frame,
// each drawn in one run of the suite with the same seeds and frame clock,
// once per kind of program (each draw in a process of its own), must match
// within one level per channel on all but 1% of the pixels.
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

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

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

enum class ChildDraw { Drawn, NoWindow, NotDrawn };

// What the child draws, handed over in its environment.
constexpr const char* kDrawFile = "KORVANTA_FIXED_DRAW_FILE";
constexpr const char* kDrawPrograms = "KORVANTA_FIXED_DRAW_PROGRAMS";
constexpr const char* kDrawStart = "KORVANTA_FIXED_DRAW_START";
constexpr const char* kDrawLayout = "KORVANTA_FIXED_DRAW_LAYOUT";
constexpr const char* kDrawFrames = "KORVANTA_FIXED_DRAW_FRAMES";

// The child's side: draws the frame asked for and writes it to the file.
// Exits 0 when drawn, 2 without a window, 1 otherwise.
class ChildDrawTest : public ::testing::Test {
public:
    void TestBody() override
    {
        const auto variable = [](const char* name) {
            const char* value = std::getenv(name);
            return std::string(value ? value : "");
        };
        const std::string programs = variable(kDrawPrograms), start = variable(kDrawStart);
        const std::string layout = variable(kDrawLayout);
        const int frames = std::atoi(variable(kDrawFrames).c_str());
        if ((programs != "general" && programs != "specialised") || (start != "level" && start != "menu") ||
            layout.empty() || frames <= 0)
            std::exit(1);
        if (!GLTest::WindowPtr(GLTest::CreateWindow(kWidth, kHeight, "fixed programs")))
            std::exit(2);
        SurfacePixels pixels;
        if (!DrawGameFrame(programs == "specialised", start == "level", layout.c_str(), frames, pixels))
            std::exit(1);
        std::FILE* file = std::fopen(std::getenv(kDrawFile), "wb");
        const int size[2] = {pixels.width, pixels.height};
        const bool written =
            file && std::fwrite(size, sizeof size, 1, file) == 1 &&
            std::fwrite(pixels.argb.data(), sizeof(std::uint32_t), pixels.argb.size(), file) == pixels.argb.size();
        if (file)
            std::fclose(file);
        std::exit(written && !HasFailure() ? 0 : 1);
    }
};

// Registered only in a child started by DrawInChild, so neither CTest's list
// nor a plain run of the suite shows it (a disabled or skipped test would
// show in both).
[[maybe_unused]] const bool kChildDrawRegistered = [] {
    if (!std::getenv(kDrawFile))
        return false;
    ::testing::RegisterTest("FixedProgramsGLChild", "Draw", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ChildDrawTest; });
    return true;
}();

// Draws the frame in a fresh run of this program: every draw then starts
// from the same process state, and a child merely forked from a process
// that has run GL can wait forever for the driver's threads, which do not
// come along.
ChildDraw DrawInChild(bool specialised, bool level, const char* layout, int frames, SurfacePixels& frame)
{
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("korvanta-fixed-" + std::to_string(getpid()) + ".raw");
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self/exe", error).string();
    if (error)
        return ChildDraw::NotDrawn;
    // All is made ready before the fork: the child only calls execve, as
    // another thread may hold the allocator's lock at the fork.
    std::vector<std::string> arguments = {self, "--gtest_filter=FixedProgramsGLChild.Draw", "--gtest_brief=1"};
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        // The child's own flags hold; a shard variable could leave its test out.
        const std::string entry = *variable;
        if (entry.rfind("GTEST_", 0) != 0 && entry.rfind("KORVANTA_FIXED_DRAW_", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back(std::string(kDrawFile) + "=" + out.string());
    environment.push_back(std::string(kDrawPrograms) + (specialised ? "=specialised" : "=general"));
    environment.push_back(std::string(kDrawStart) + (level ? "=level" : "=menu"));
    environment.push_back(std::string(kDrawLayout) + "=" + layout);
    environment.push_back(std::string(kDrawFrames) + "=" + std::to_string(frames));
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& text : strings)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return ChildDraw::NotDrawn;
    if (child == 0) {
        execve(self.c_str(), argv.data(), envp.data());
        _exit(1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ChildDraw::NotDrawn;
    if (WEXITSTATUS(status) == 2)
        return ChildDraw::NoWindow;
    if (WEXITSTATUS(status) != 0)
        return ChildDraw::NotDrawn;
    std::FILE* file = std::fopen(out.c_str(), "rb");
    int size[2] = {0, 0};
    bool read = file && std::fread(size, sizeof size, 1, file) == 1 && size[0] > 0 && size[1] > 0 && size[0] <= 4096 &&
                size[1] <= 4096;
    if (read) {
        frame.width = size[0];
        frame.height = size[1];
        frame.argb.resize(static_cast<std::size_t>(size[0]) * size[1]);
        read = std::fread(frame.argb.data(), sizeof(std::uint32_t), frame.argb.size(), file) == frame.argb.size();
    }
    if (file)
        std::fclose(file);
    fs::remove(out);
    return read ? ChildDraw::Drawn : ChildDraw::NotDrawn;
}

// Draws the frame with each kind of program and compares them.
void ExpectTheSameFrame(bool level, const char* layout, int frames, const char* name)
{
    SurfacePixels general, again, specialised;
    const ChildDraw first = DrawInChild(false, level, layout, frames, general);
    if (first == ChildDraw::NoWindow)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
    ASSERT_EQ(first, ChildDraw::Drawn) << "the " << name << " frame was not drawn with the general program";
    // A second general frame bounds how much the game itself changes from
    // run to run.
    ASSERT_EQ(DrawInChild(false, level, layout, frames, again), ChildDraw::Drawn)
        << "the " << name << " frame was not drawn again with the general program";
    ASSERT_EQ(DrawInChild(true, level, layout, frames, specialised), ChildDraw::Drawn)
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
