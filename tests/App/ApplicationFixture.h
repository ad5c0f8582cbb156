/*
 * Runs the real application against headless backends inside a temporary game folder and keeps
 * what it did so a test can check it afterwards. KeepingGraphicsSystem holds a shared reference to
 * every device it creates, and RecordingWindow copies the main window's final state into a
 * WindowRecord when it is destroyed. ApplicationFixture wires both into RunApplication. Its scoped
 * members set up the working folder, settings, archives, input, globals and backends when the
 * fixture is built and are torn down in reverse order; TearDown then drops the kept devices and
 * collects garbage.
 */
#pragma once

#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/AudioHeadless.h"
#include "Platform/Dialog.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/Input.h"
#include "Platform/System.h"
#include "Platform/Window.h"

#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A headless graphics adapter that keeps every device it made, so a test
// can read what was drawn after the renderer has gone.
class KeepingGraphicsSystem : public Platform::HeadlessGraphicsSystem {
public:
    // Holds a reference to the caller's vector, so that vector must outlive this adapter; the
    // settings arrive by value and are copied when the adapter is made.
    KeepingGraphicsSystem(Settings settings, std::vector<Platform::GraphicsPtr<Platform::IGraphicsDevice>>& devices)
        : HeadlessGraphicsSystem(std::move(settings)), m_devices(devices)
    {
    }

    HRESULT CreateDevice(void* focusWindow, std::uint32_t behaviorFlags, Platform::PresentParameters& parameters,
                         Platform::GraphicsPtr<Platform::IGraphicsDevice>& device) override
    {
        // Only a device that was created successfully is kept, and the kept GraphicsPtr keeps it
        // alive after the renderer releases its own reference.
        HRESULT hr = HeadlessGraphicsSystem::CreateDevice(focusWindow, behaviorFlags, parameters, device);
        if (SUCCEEDED(hr))
            m_devices.push_back(device);
        return hr;
    }

private:
    std::vector<Platform::GraphicsPtr<Platform::IGraphicsDevice>>& m_devices;
};

// What the main window went through, kept after the application dropped it.
struct WindowRecord {
    // Counts every Create call, including failed ones, while created below turns true only on
    // success; the test relies on this to expect destruction after a failed creation too.
    int creations = 0;
    bool created = false;
    bool shown = false;
    bool destroyed = false;
    // These defaults are what a test reads when no window was ever destroyed.
    bool cursorVisible = true;
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<std::uint32_t> icon;
    Platform::WindowDesc desc;
};

class RecordingWindow : public Platform::HeadlessWindow {
public:
    explicit RecordingWindow(WindowRecord& record) : m_record(record) {}
    // The window object is gone once the run ends, so its final state is copied into the record,
    // which outlives it.
    ~RecordingWindow() override
    {
        m_record.shown = IsShown();
        m_record.destroyed = true;
        m_record.cursorVisible = IsCursorVisible();
        m_record.iconWidth = IconWidth();
        m_record.iconHeight = IconHeight();
        m_record.icon = IconTexels();
    }

    // The record keeps the description only when Create succeeded.
    HRESULT Create(const Platform::WindowDesc& desc) override
    {
        ++m_record.creations;
        HRESULT hr = HeadlessWindow::Create(desc);
        if (SUCCEEDED(hr)) {
            m_record.created = true;
            m_record.desc = desc;
        }
        return hr;
    }

private:
    WindowRecord& m_record;
};

// A game folder of its own as the working folder, and every backend the
// application reaches headless: window, dialogs, graphics and audio.
class ApplicationFixture : public ::testing::Test {
protected:
    // The lambda runs when the application asks for a graphics system, not now, so it copies
    // m_graphicsSettings as they stand at that moment; a test may change them before
    // RunApplication.
    ApplicationFixture()
        : m_graphics([this] {
              return Platform::GraphicsPtr<Platform::IGraphicsSystem>::Adopt(
                  new KeepingGraphicsSystem(m_graphicsSettings, m_devices));
          })
    {
    }

    // Clearing the kept devices drops the last references this fixture holds before garbage is
    // collected.
    void TearDown() override
    {
        m_devices.clear();
        CollectGarbage();
    }

    void WriteFile(const std::string& relative, const std::string& bytes) { m_game.Write(relative, bytes); }

    // Runs the application with a recording headless main window that
    // receives `events` once it exists.
    HRESULT RunApplication(const std::vector<Platform::WindowEvent>& events = {}, bool failWindow = false)
    {
        // The application calls this factory for its main window; the events are queued before the
        // window is handed over, and failWindow makes its first Create fail.
        CPApplication application([&] {
            auto window = std::make_unique<RecordingWindow>(m_window);
            for (const Platform::WindowEvent& event : events)
                window->Inject(event);
            if (failWindow)
                window->FailNextCreate();
            return window;
        });
        return application.Run();
    }

    // The progress of every loading screen drawn on the first device, read
    // from the length of its bar (10.24 pixels per percent on rows 758-768).
    std::vector<int> LoadingProgress() const
    {
        std::vector<int> progress;
        // No device was created, for example when the run stopped before the renderer, so there is
        // no progress to read.
        if (m_devices.empty())
            return progress;
        // The static_cast holds because every device here comes from KeepingGraphicsSystem, whose
        // base makes headless devices.
        const auto* device = static_cast<const Platform::HeadlessDevice*>(m_devices.front().Get());
        for (const Platform::HeadlessDraw& draw : device->Draws()) {
            // Only screen-space user-pointer draws with at least two vertices can be a bar; every
            // other draw is skipped.
            if (draw.call != "DrawPrimitiveUP" || draw.stride != sizeof(Platform::ScreenVertex) ||
                draw.userVertices.size() < 2 * sizeof(Platform::ScreenVertex))
                continue;
            Platform::ScreenVertex first;
            std::memcpy(&first, draw.userVertices.data(), sizeof first);
            // The bar's first vertex sits on row 758 and its x gives the length; for example x =
            // 512 gives lround(512 / 10.24) = 50 percent.
            if (first.y == 758.0f)
                progress.push_back(static_cast<int>(std::lround(first.x / 10.24f)));
        }
        return progress;
    }

    // Members are built in this order and destroyed in reverse, so m_folder must come after
    // m_game, and the settings and device list must come before m_graphics, whose factory uses
    // them.
    ScopedGameFolder m_game;
    TempFolder& m_folder = m_game.Folder();
    ScopedDefaultSettings m_settings;
    ScopedArchives m_archives;
    ScopedInputState m_input;
    // These put three globals in a known state for the test: application active, run not ended,
    // frame counter at zero, which the run test later reads as proof that the loop ran.
    ScopedGlobal<bool> m_active{g_applicationActive, true};
    ScopedGlobal<bool> m_endOfRun{g_endOfRun, false};
    ScopedGlobal<decltype(g_frameCounter)> m_frames{g_frameCounter, 0};
    Platform::HeadlessAudio m_audio;
    // The audio and dialog backends point at the members declared just before them, so those are
    // built first and destroyed last.
    ScopedAudioBackend m_audioBackend{&m_audio};
    Platform::HeadlessDialogs m_dialogs;
    ScopedDialogBackend m_dialogBackend{&m_dialogs};
    Platform::HeadlessGraphicsSystem::Settings m_graphicsSettings;
    std::vector<Platform::GraphicsPtr<Platform::IGraphicsDevice>> m_devices;
    ScopedGraphicsFactory m_graphics;
    WindowRecord m_window;
};
