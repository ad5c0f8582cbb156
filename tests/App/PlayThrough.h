#pragma once

// The game played as a player plays it: the program's start-up and frame
// loop run in-process on the headless window, graphics and audio, with the
// real physics and a copy of the assembled game folder. The game runs on a
// thread of its own that stops at every frame; between frames the test
// presses keys and moves the pointer through the polled input state, and
// reads only what a player could: the commands the scripts hear, the texts
// the interfaces show, and the files written to the game folder. Frame times
// and random seeds are fixed, so every run plays the same.

#include "ApplicationFixture.h"

#include "Core/PLuaScript.h"
#include "Platform/Input.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "UserInterface/PWindow.h"

#include "support/FakeClock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// An environment variable set for the life of the guard.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old.empty())
            unsetenv(m_name);
        else
            setenv(m_name, m_old.c_str(), 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::string m_old;
};

// A command as a script heard it, with the frame in which it was queued.
struct HeardCommand {
    int frame = 0;
    std::string script;
    std::string command;
    std::vector<std::string> params;

    std::string Params() const
    {
        std::string text;
        for (const std::string& param : params)
            text += (text.empty() ? "" : ",") + param;
        return text;
    }
};

// Hands the one engine thread and the test thread the turn, frame by frame:
// the game runs a frame while the test waits, and the test looks and acts
// while the game waits at its next window pump.
class FrameTurns {
public:
    // Engine side, at every pump. False once the test gave up on the game.
    bool WaitForTurn()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_parked = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_framesRun < m_framesGranted || m_abandoned; });
        m_parked = false;
        ++m_framesRun;
        return !m_abandoned;
    }

    void Finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    // Test side: lets the game run `frames` frames and waits until it stops
    // before the next one. False when the game ended first.
    bool Run(int frames)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_framesGranted = m_framesRun + frames;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return (m_parked && m_framesRun == m_framesGranted) || m_finished; });
        return !m_finished;
    }

    // Lets the game run freely to its end (it closes itself when abandoned).
    void Abandon()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_changed.notify_all();
    }

    bool IsFinished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

    // Ready for another run of the game, once the last one has finished.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_framesRun = 0;
        m_framesGranted = 0;
        m_parked = false;
        m_finished = false;
        m_abandoned = false;
    }

    int FramesRun()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_framesRun;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_framesRun = 0;
    int m_framesGranted = 0;
    bool m_parked = false;
    bool m_finished = false;
    bool m_abandoned = false;
};

// The main window the game draws into: every pump is the start of a frame,
// where the game waits for the test's turn to end and the clock moves on by
// one frame.
class PlayerWindow : public RecordingWindow {
public:
    using FrameStart = std::function<bool()>;

    PlayerWindow(WindowRecord& record, FrameStart frameStart)
        : RecordingWindow(record), m_frameStart(std::move(frameStart))
    {
    }

    void Pump(int waitMilliseconds) override
    {
        if (!m_frameStart() && !m_closing) {
            // The test gave up: the game closes as a player closes its window.
            m_closing = true;
            Inject(Platform::WindowEvent::Make(Platform::WindowEvent::Close));
        }
        RecordingWindow::Pump(waitMilliseconds);
    }

private:
    FrameStart m_frameStart;
    bool m_closing = false;
};

class PlayThroughFixture : public ApplicationFixture {
protected:
    // 50 frames a second: every frame is three whole physics steps.
    static constexpr std::uint32_t kFrameMilliseconds = 17;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        ASSERT_TRUE(fs::is_regular_file(assembled / "Data" / "game1.dat"))
            << "the game folder is assembled by the build";
        fs::copy(assembled / "Data", fs::path(m_game.Path()) / "Data", fs::copy_options::recursive);
        fs::copy_file(assembled / "Actions.cfg", fs::path(m_game.Path()) / "Actions.cfg");
        Platform::ForgetCachedFolders();
    }

    void TearDown() override
    {
        if (m_engine.joinable()) {
            m_turns.Abandon();
            m_engine.join();
        }
        CPLuaScript::SetCommandTrace(nullptr);
        ApplicationFixture::TearDown();
    }

    // Starts the game program with `config` as the player's "config.cfg"
    // (none when empty) and a start dialog that is answered by `dialog`.
    // Returns when the game stops before its first frame.
    void StartGame(const std::string& config, std::vector<Platform::HeadlessDialogs::Action> dialog = {})
    {
        if (!config.empty())
            WriteFile("config.cfg", config);
        for (Platform::HeadlessDialogs::Action& action : dialog)
            m_dialogs.Then(std::move(action));
        Platform::Srand(m_seed);
        std::srand(m_seed);
        CPLuaScript::SetCommandTrace([this](const CPLuaScript& script, const ScriptCommand& command) {
            m_heard.push_back({m_frame, script.GetName(), command.name, command.params});
        });
        m_engine = std::thread([this] {
            CPApplication application([this] {
                auto window = std::make_unique<PlayerWindow>(m_window, [this] { return StartFrame(); });
                m_playerWindow = window.get();
                return window;
            });
            m_result = application.Run();
            m_playerWindow = nullptr;
            m_turns.Finished();
        });
        m_turns.Run(0);
    }

    // Starts the game again in the same folder, as a player starts it the
    // next day, once the last run has ended (`PlayToTheEnd`).
    void RestartGame(std::vector<Platform::HeadlessDialogs::Action> dialog = {})
    {
        m_turns.Reset();
        m_closeWindow = false;
        m_playerWindowClosed = false;
        m_pointerX = 0;
        m_pointerY = 0;
        g_endOfRun = false;
        Platform::ForgetCachedFolders();
        StartGame("", std::move(dialog));
    }

    // Runs `frames` frames; false when the game ended before.
    bool Play(int frames) { return m_turns.Run(frames); }

    // Runs frames until `seen` holds, at most `limit`; false when it never did.
    bool PlayUntil(const std::function<bool()>& seen, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (seen())
                return true;
            if (!Play(1))
                return seen();
        }
        return seen();
    }

    // Waits for the end of the game, at most `limit` frames; false when it
    // was still running. The run's result is then `m_result`.
    bool PlayToTheEnd(int limit)
    {
        for (int i = 0; i < limit && Play(1); ++i) {
        }
        if (!m_turns.IsFinished())
            return false;
        m_engine.join();
        CPLuaScript::SetCommandTrace(nullptr);
        return true;
    }

    // --- What the player does -------------------------------------------

    void Hold(std::uint8_t key) { Platform::InputDevices::Get().SetKey(key, true); }
    void Release(std::uint8_t key) { Platform::InputDevices::Get().SetKey(key, false); }
    // A key pressed for one frame and let go in the next.
    void Tap(std::uint8_t key)
    {
        Hold(key);
        Play(1);
        Release(key);
        Play(1);
    }

    // Moves the pointer onto the screen point and lets a frame see it.
    void PointAt(float x, float y)
    {
        const int dx = static_cast<int>(x) - m_pointerX;
        const int dy = static_cast<int>(y) - m_pointerY;
        Platform::InputDevices::Get().AddMouseMotion(dx, dy);
        m_pointerX += dx;
        m_pointerY += dy;
        Play(1);
    }

    // Points at the middle of the element of the shown interface and clicks
    // it with the left button. False when no shown interface has it.
    bool Click(const std::string& layout, const std::string& element)
    {
        float x = 0;
        float y = 0;
        if (!ElementCentre(layout, element, x, y))
            return false;
        PointAt(x, y);
        Platform::InputDevices::Get().SetMouseButton(0, true);
        Play(1);
        Platform::InputDevices::Get().SetMouseButton(0, false);
        Play(1);
        return true;
    }

    void CloseWindow() { m_closeWindow = true; }

    // Types the text on the keyboard, a character a frame.
    void Type(const std::string& text)
    {
        for (char c : text) {
            if (m_playerWindow)
                m_playerWindow->InjectText(std::string(1, c).c_str());
            Play(1);
        }
    }

    // --- What the player sees -------------------------------------------

    // The interface of that layout while it is active (on screen), or null.
    static CPInterface* Shown(const std::string& layout)
    {
        for (CPInterface* face : InterfaceList())
            if (face->GetName() == layout && face->IsInterfaceActive())
                return face;
        return nullptr;
    }

    // The text on screen in the named text element of a shown interface,
    // read back from the glyphs laid out for it; lines are joined by "\n".
    static std::string Text(const std::string& layout, const std::string& name)
    {
        CPInterface* face = Shown(layout);
        CPFontManager* fonts = CPFontManager::GetInstance();
        FontText* text = face ? face->FindText(name) : nullptr;
        const SPFont* font = text && fonts ? fonts->FindFont(text->font) : nullptr;
        if (!font || !text->object)
            return {};
        auto* glyphs = dynamic_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get());
        if (!glyphs)
            return {};
        std::string read;
        float lineY = 0;
        const std::vector<Platform::SceneVertex>& vertices = glyphs->GetVertices();
        for (std::size_t i = 0; i + 3 < vertices.size(); i += 4) {
            const std::string glyph = GlyphCharacter(*font, vertices[i], vertices[i + 2]);
            if (glyph.empty())
                return read + "?";
            if (i > 0 && vertices[i].position.y > lineY)
                read += "\n";
            lineY = vertices[i].position.y;
            read += glyph;
        }
        return read;
    }

    // The middle of an element of a shown interface, in screen pixels.
    static bool ElementCentre(const std::string& layout, const std::string& element, float& x, float& y)
    {
        CPInterface* face = Shown(layout);
        CPWindow* window = face ? face->FindElement(element) : nullptr;
        if (auto* button = dynamic_cast<CPButton*>(window))
            window = button->GetImage(0);
        if (!window || !window->IsVisible())
            return false;
        const Platform::SceneVertex* corners = window->GetVertices();
        x = window->m_x + (corners[0].position.x + corners[2].position.x) * 0.5f;
        y = window->m_y + (corners[0].position.y + corners[2].position.y) * 0.5f;
        return true;
    }

    // The commands heard so far, in the order they were queued, that a
    // script of that name heard (any script when empty) under that name.
    std::vector<HeardCommand> Heard(const std::string& script, const std::string& command) const
    {
        std::vector<HeardCommand> found;
        for (const HeardCommand& heard : m_heard)
            if ((script.empty() || heard.script == script) && heard.command == command)
                found.push_back(heard);
        return found;
    }

    std::string ReadGameFile(const std::string& relative) const
    {
        std::ifstream file(std::filesystem::path(m_game.Path()) / relative, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // Sound buffers playing the engine's hum (the bike's own and the named
    // "engine"), told by the samples they hold.
    int EngineHumsPlaying() const
    {
        const std::string hum = ReadGameFile("Data/Sounds/main.wav");
        return static_cast<int>(std::count_if(m_audio.buffers.begin(), m_audio.buffers.end(), [&](const auto& buffer) {
            const std::string samples(buffer->data.begin(), buffer->data.end());
            return buffer->alive && buffer->playing && !samples.empty() && hum.find(samples) != std::string::npos;
        }));
    }

    int PresentCount() const
    {
        if (m_devices.empty())
            return 0;
        return static_cast<const Platform::HeadlessDevice*>(m_devices.front().Get())->PresentCount();
    }

    int m_frame = 0;
    // Frames take no less wall time than a player's, for what runs in real
    // time beside the game (a sound device's mix); set before the start.
    bool m_playerPace = false;
    // The random seed of the next start.
    unsigned m_seed = 26;
    HRESULT m_result = E_FAIL;
    std::vector<HeardCommand> m_heard;

private:
    // Engine side, at every pump: the turn goes to the test, then the clock
    // moves on by one frame. The headless device forgets the frame's calls,
    // which nobody reads, so a long ride does not pile them up.
    bool StartFrame()
    {
        const bool playing = m_turns.WaitForTurn() && !m_closeWindow;
        if (m_playerPace) {
            std::this_thread::sleep_until(m_frameStarted + std::chrono::milliseconds(kFrameMilliseconds));
            m_frameStarted = std::chrono::steady_clock::now();
        }
        if (m_closeWindow) {
            m_closeWindow = false;
            m_playerWindowClosed = true;
        }
        ++m_frame;
        m_clock.AdvanceMilliseconds(kFrameMilliseconds);
        for (auto& device : m_devices)
            static_cast<Platform::HeadlessDevice*>(device.Get())->ClearCalls();
        return playing && !m_playerWindowClosed;
    }

    // The character whose glyph rectangle the quad shows; printable ASCII
    // first, as glyphs the font lacks share one rectangle.
    static std::string GlyphCharacter(const SPFont& font, const Platform::SceneVertex& topLeft,
                                      const Platform::SceneVertex& bottomRight)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int code = pass == 0 ? 32 : 1; code < (pass == 0 ? 127 : 256); ++code) {
                const float* r = font.rectangles[code];
                if (r[SPFont::LEFT] == topLeft.uv0.x && r[SPFont::TOP] == topLeft.uv0.y &&
                    r[SPFont::RIGHT] == bottomRight.uv0.x && r[SPFont::BOTTOM] == bottomRight.uv0.y)
                    return std::string(1, static_cast<char>(code));
            }
        return {};
    }

    FakeClock m_clock;
    FrameTurns m_turns;
    std::chrono::steady_clock::time_point m_frameStarted;
    // Lives on the game's thread while the game runs; touched only between frames.
    PlayerWindow* m_playerWindow = nullptr;
    std::thread m_engine;
    int m_pointerX = 0;
    int m_pointerY = 0;
    bool m_closeWindow = false;
    bool m_playerWindowClosed = false;
};
