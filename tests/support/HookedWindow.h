/*
 * Wraps another IWindow and forwards every call to it, except that Pump runs the frame hook first.
 * Create registers this window's Pump as the platform event pump once the inner window exists, so
 * the game loop's pumping passes through the hook. The registered pump captures this pointer, so
 * the object must outlive its use.
 */
#pragma once

#include "Platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// An SDL (or any) window that runs a hook at the start of every frame, in its
// pump: the game's own loop drives it, and the hook sees each frame begin.
class HookedWindow : public Platform::IWindow {
public:
    using FrameHook = std::function<void()>;

    HookedWindow(std::unique_ptr<Platform::IWindow> inner, FrameHook hook)
        : m_inner(std::move(inner)), m_hook(std::move(hook))
    {
    }
    // Destroy is forwarded to the inner window; the unique_ptr then deletes that window.
    ~HookedWindow() override { Destroy(); }

    HRESULT Create(const Platform::WindowDesc& desc) override
    {
        const HRESULT hr = m_inner->Create(desc);
        // Registered only on success, so a failed Create leaves the earlier pump in place.
        if (SUCCEEDED(hr))
            Platform::SetEventPump([this](int waitMilliseconds) { Pump(waitMilliseconds); });
        return hr;
    }
    void Destroy() override { m_inner->Destroy(); }
    bool IsCreated() const override { return m_inner->IsCreated(); }
    void Show() override { m_inner->Show(); }
    void SetCursorVisible(bool visible) override { m_inner->SetCursorVisible(visible); }
    void SetIcon(int width, int height, const std::uint32_t* texels) override
    {
        m_inner->SetIcon(width, height, texels);
    }
    void GetClientSize(int& width, int& height) const override { m_inner->GetClientSize(width, height); }
    void GetDesktopSize(int& width, int& height) override { m_inner->GetDesktopSize(width, height); }
    std::vector<Platform::ScreenMode> GetDisplayModes(int bitsPerPixel) override
    {
        return m_inner->GetDisplayModes(bitsPerPixel);
    }
    void Pump(int waitMilliseconds) override
    {
        // The hook runs before the inner window pumps, so it sees each frame begin.
        m_hook();
        m_inner->Pump(waitMilliseconds);
    }
    void SwapBuffers() override { m_inner->SwapBuffers(); }
    void* GetNativeWindow() const override { return m_inner->GetNativeWindow(); }
    void* GetGLContext() const override { return m_inner->GetGLContext(); }

private:
    std::unique_ptr<Platform::IWindow> m_inner;
    FrameHook m_hook;
};
