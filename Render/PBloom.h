#pragma once

#include "Platform/Effect.h"
#include "Platform/Graphics.h"

#include <vector>

// The renderer's full-screen glow: the finished frame shrunk into a small
// target, run through two effects, added back over the frame and covered by
// a blended noise texture. Held by the renderer; not a device object.
class CPBloom {
public:
    static constexpr int kTargetWidth = 256;
    static constexpr int kTargetHeight = 192;

    // Loads the effects and the noise, saves the back buffer and makes the
    // small targets. E_FAIL only for a null device; a part that failed to
    // load is skipped by the pass.
    HRESULT Init(Platform::IGraphicsDevice* device);
    // Releases the targets and saved surfaces, then as Release.
    HRESULT OnLostDevice();
    // Releases the noise texture and the effects and forgets the device.
    HRESULT Release();
    // The pass; inside the scene while the back buffer is the render target.
    HRESULT Render();

    float GetScreenRight() const { return m_screenRight; }
    float GetScreenBottom() const { return m_screenBottom; }
    Platform::ITexture* GetTarget(int index) const { return m_targets[index].Get(); }
    Platform::ISurface* GetTargetSurface(int index) const { return m_targetSurfaces[index].Get(); }
    Platform::IEffect* GetEffect(int index) const { return m_effects[index].Get(); }
    const std::vector<Platform::EffectHandle>& GetTextureHandles(int index) const { return m_handles[index]; }
    Platform::ITexture* GetNoise() const { return m_noise.Get(); }

private:
    HRESULT LoadEffect(const char* path, int index);
    HRESULT LoadTexture(const char* path);
    void CreateTargets();
    void BeginStates();
    void EndStates();
    void DrawQuad(float right, float bottom);
    bool TexelIsAllTheStageReads() const;

    Platform::IGraphicsDevice* m_device = nullptr; // the renderer's; not counted
    // Two small targets: each pass reads one and writes the other.
    Platform::GraphicsPtr<Platform::ITexture> m_targets[2];
    Platform::GraphicsPtr<Platform::ISurface> m_targetSurfaces[2];
    Platform::GraphicsPtr<Platform::ISurface> m_backBuffer;
    Platform::GraphicsPtr<Platform::ISurface> m_depthStencil;
    Platform::GraphicsPtr<Platform::ITexture> m_noise;
    Platform::GraphicsPtr<Platform::IEffect> m_effects[2];
    std::vector<Platform::EffectHandle> m_handles[2];
    float m_screenRight = 0;
    float m_screenBottom = 0;
};
