#pragma once

#include "Platform/Graphics.h"

#include <cstdint>
#include <vector>

// What the graphics backends share: the checks every device makes on its
// callers' requests, and the state a device keeps for the renderer. Only
// the backends include it.
namespace Platform {

// Levels of a full mip chain down to 1x1.
int FullChainLevels(int width, int height);
// The formats a colour surface or texture may have.
bool IsColorFormat(PixelFormat format);

// A texture's SetLOD: only a managed texture takes a new most detailed
// level, kept within its levels. Returns the previous one.
int ChangeLOD(int& lod, int level, ResourcePool pool, int levelCount);

// Whether a device takes these resource requests (the texture sizes within
// `caps`); `fullChain` is the level count `levels` 0 stands for.
bool VertexBufferRequestValid(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool);
bool IndexBufferRequestValid(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool);
bool TextureRequestValid(const DeviceCaps& caps, int width, int height, int levels, std::uint32_t usage,
                         PixelFormat format, ResourcePool pool, int& fullChain);
bool CubeTextureRequestValid(const DeviceCaps& caps, int edge, int levels, std::uint32_t usage, PixelFormat format,
                             int& fullChain);

// The memory of a vertex or index buffer as the renderer sees it, with the
// lock rules it must keep; draws check their vertices and indices in it.
class BufferBytes {
public:
    BufferBytes(int length, std::uint32_t usage) : m_bytes(static_cast<std::size_t>(length)), m_usage(usage) {}
    bool IsLocked() const { return m_locked; }
    int Length() const { return static_cast<int>(m_bytes.size()); }
    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::uint32_t UsageFlags() const { return m_usage; }

protected:
    // Whether `size` bytes from `offset` (0: to the end) may be locked now.
    bool LockAllowed(int offset, int size, std::uint32_t flags) const;
    // Ends the lock; false when there was none.
    bool EndLock();

    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_usage;
    bool m_locked = false;
};

// The rectangles a copy between two surfaces uses (null: the whole
// surface); false when one is empty or reaches outside its surface.
bool CopyRects(const SurfaceDesc& from, const SurfaceDesc& to, const Rect* sourceRect, const Rect* destinationRect,
               Rect& source, Rect& destination);

// The device state every backend keeps the same way: transforms, states,
// material, lights, bindings, the swap chain and the scene. A backend adds
// its call log or its dirty flags around the calls it overrides.
class GraphicsDeviceBase : public IGraphicsDevice {
public:
    HRESULT GetDeviceCaps(DeviceCaps& caps) const override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT SetTransform(TransformState state, const Matrix4& matrix) override;
    HRESULT GetTransform(TransformState state, Matrix4& matrix) const override;
    HRESULT SetRenderState(RenderState state, std::uint32_t value) override;
    std::uint32_t GetRenderState(RenderState state) const override;
    HRESULT SetTextureStageState(int stage, StageState state, std::uint32_t value) override;
    std::uint32_t GetTextureStageState(int stage, StageState state) const override;
    HRESULT SetSamplerState(int sampler, SamplerState state, std::uint32_t value) override;
    std::uint32_t GetSamplerState(int sampler, SamplerState state) const override;
    HRESULT SetMaterial(const Material& material) override;
    HRESULT GetMaterial(Material& material) const override;
    HRESULT SetLight(int index, const Light& light) override;
    HRESULT GetLight(int index, Light& light) const override;
    HRESULT LightEnable(int index, bool enable) override;
    bool IsLightEnabled(int index) const override;
    HRESULT SetTexture(int stage, IBaseTexture* texture) override;
    IBaseTexture* GetTexture(int stage) const override;
    std::uint32_t GetVertexFormat() const override { return m_vertexFormat; }
    IShaderProgram* GetShaderProgram() const override { return m_program.Get(); }
    HRESULT SetScissorRect(const Rect* rect) override;
    bool GetScissorRect(Rect& rect) const override;

protected:
    enum class Cooperation { Ok, Lost, NotReset };

    GraphicsDeviceBase(const DeviceCaps& caps, const PresentParameters& parameters)
        : m_caps(caps), m_parameters(parameters)
    {
    }

    static bool StageInRange(int stage) { return stage >= 0 && stage < kTextureStageCount; }
    // A new device's transforms, states, material and lights; without a
    // depth buffer there is nothing to test against.
    void ResetDeviceState();
    // Lets go of every bound resource and target.
    void ReleaseBindings();
    // After the bindings are gone: a Reset must wait while default-pool
    // resources live or the swap chain's surfaces are held outside.
    HRESULT CheckResettable(int liveDefaultPool);
    // Whether a draw from the bound stream may go ahead (null: no buffer of
    // this backend bound). Every index must name a vertex of the declared
    // range inside the vertex buffer.
    bool IndexedDrawValid(const BufferBytes* vertices, const BufferBytes* indices, int indexCount, int baseVertex,
                          int minIndex, int numVertices, int startIndex) const;
    bool DrawValid(const BufferBytes* vertices, int startVertex, int count) const;

    DeviceCaps m_caps;
    PresentParameters m_parameters;
    Cooperation m_cooperation = Cooperation::Ok;
    bool m_inScene = false;

    Matrix4 m_transforms[static_cast<int>(TransformState::Count)];
    std::uint32_t m_renderStates[static_cast<int>(RenderState::Count)] = {};
    std::uint32_t m_stageStates[kTextureStageCount][static_cast<int>(StageState::Count)] = {};
    std::uint32_t m_samplerStates[kTextureStageCount][static_cast<int>(SamplerState::Count)] = {};
    Material m_material;
    Light m_lights[kLightSlotCount];
    bool m_lightEnabled[kLightSlotCount] = {};
    std::uint32_t m_vertexFormat = 0;
    bool m_scissored = false;
    Rect m_scissor;

    GraphicsPtr<IBaseTexture> m_textures[kTextureStageCount];
    GraphicsPtr<IVertexBuffer> m_stream;
    int m_streamOffset = 0;
    int m_streamStride = 0;
    GraphicsPtr<IIndexBuffer> m_indices;
    GraphicsPtr<IShaderProgram> m_program;
    GraphicsPtr<ISurface> m_backBuffer;
    GraphicsPtr<ISurface> m_depthSurface;
    GraphicsPtr<ISurface> m_renderTarget;
    GraphicsPtr<ISurface> m_depthTarget;
};

} // namespace Platform
