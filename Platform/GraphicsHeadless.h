#pragma once

#include "Platform/GraphicsShared.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The headless graphics backend: no window and no GPU. It records every
// device call as a line of text, keeps buffer, texture and colour-surface
// memory for real, checks draws against the bound buffers, and can be told
// to lose the device or to fail a reset, a creation or a lock.
namespace Platform {

class HeadlessDevice;

// Shared between a device and its resources, so a resource released after
// its device is gone finds the link cleared instead of a dangling device.
struct HeadlessDeviceLink {
    HeadlessDevice* device = nullptr;
    int nextId = 1;
    // Live resources per kind and pool, for loss tests.
    std::map<std::pair<ResourceType, ResourcePool>, int> live;
};

// Common part of every headless resource: its name in the call log ("vb3").
class HeadlessResource {
public:
    const std::string& Name() const { return m_name; }

protected:
    // Uncounted resources (surfaces) stay out of the live counts; the swap
    // chain's surfaces keep their plain names ("backbuffer", "depth").
    HeadlessResource(std::shared_ptr<HeadlessDeviceLink> link, const char* prefix, ResourceType type, ResourcePool pool,
                     bool counted = true, bool numbered = true);
    HeadlessResource(const HeadlessResource&) = delete;
    HeadlessResource& operator=(const HeadlessResource&) = delete;
    ~HeadlessResource();
    HeadlessDevice* Device() const { return m_link->device; }

private:
    std::shared_ptr<HeadlessDeviceLink> m_link;
    std::string m_name;
    ResourceType m_type;
    ResourcePool m_pool;
    bool m_counted;
};

// Name of a resource in the call log; "null" for none.
std::string HeadlessName(const IGraphicsObject* resource);

// One draw as the device saw it, with the state it drew under.
struct HeadlessDraw {
    std::string call; // "DrawIndexedPrimitive", "DrawPrimitive" or "DrawPrimitiveUP"
    PrimitiveType type = PrimitiveType::TriangleList;
    int primitiveCount = 0;
    std::uint32_t vertexFormat = 0;
    int stride = 0;
    int baseVertex = 0, minIndex = 0, numVertices = 0, startIndex = 0;
    std::string vertexBuffer, indexBuffer, renderTarget, program;
    std::string textures[2];
    std::vector<std::uint8_t> userVertices; // DrawPrimitiveUP only
    std::uint32_t renderStates[static_cast<int>(RenderState::Count)] = {};
    Matrix4 world, view, projection;
    bool scissored = false;
    Rect scissor;
    std::uint32_t RenderStateAt(RenderState state) const { return renderStates[static_cast<int>(state)]; }
};

class HeadlessGraphicsSystem : public IGraphicsSystem {
public:
    struct Settings {
        DeviceCaps caps;
        // Back-buffer formats a full-screen device accepts.
        std::vector<PixelFormat> fullScreenFormats{PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8, PixelFormat::A1R5G5B5,
                                                   PixelFormat::R5G6B5};
        std::vector<DisplayMode> modes{{640, 480, 60, PixelFormat::X8R8G8B8},
                                       {800, 600, 60, PixelFormat::X8R8G8B8},
                                       {1024, 768, 60, PixelFormat::X8R8G8B8},
                                       {640, 480, 60, PixelFormat::A1R5G5B5}};
        bool multiSample = false;
        // Result of every CreateDevice (S_OK: a new headless device).
        HRESULT createDeviceResult = S_OK;
    };

    HeadlessGraphicsSystem() = default;
    explicit HeadlessGraphicsSystem(Settings settings) : m_settings(std::move(settings)) {}

    Settings& GetSettings() { return m_settings; }
    const std::vector<std::string>& Calls() const { return m_calls; }

    HRESULT GetDeviceCaps(DeviceCaps& caps) override;
    HRESULT CheckDeviceType(PixelFormat displayFormat, PixelFormat backBufferFormat, bool windowed) override;
    HRESULT CheckDeviceMultiSampleType(PixelFormat format, bool windowed, int multiSampleType) override;
    int GetAdapterModeCount(PixelFormat format) override;
    HRESULT EnumAdapterModes(PixelFormat format, int index, DisplayMode& mode) override;
    HRESULT CreateDevice(void* focusWindow, std::uint32_t behaviorFlags, PresentParameters& parameters,
                         GraphicsPtr<IGraphicsDevice>& device) override;

private:
    Settings m_settings;
    std::vector<std::string> m_calls;
};

class HeadlessSurface;
class HeadlessShaderProgram;

class HeadlessDevice : public GraphicsDeviceBase {
public:
    HeadlessDevice(const DeviceCaps& caps, std::uint32_t behaviorFlags, const PresentParameters& parameters);
    ~HeadlessDevice() override;

    // --- What tests read ---
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The calls whose line starts with `prefix` ("Draw", "SetRenderState Lighting").
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    const std::vector<HeadlessDraw>& Draws() const { return m_draws; }
    void ClearCalls();
    const PresentParameters& GetPresentParameters() const { return m_parameters; }
    std::uint32_t GetBehaviorFlags() const { return m_behaviorFlags; }
    int PresentCount() const { return m_presents; }
    bool InScene() const { return m_inScene; }
    int LiveResources(ResourceType type, ResourcePool pool) const;
    int LiveDefaultPoolResources() const;
    // A texel of a colour surface as 0xAARRGGBB; 0 outside or without memory.
    static std::uint32_t ReadPixel(ISurface* surface, int x, int y);

    // --- Failures on request ---
    // The device is lost: cooperative-level tests give GFXERR_DEVICELOST
    // until AllowReset, then GFXERR_DEVICENOTRESET until a Reset succeeds.
    void LoseDevice();
    void AllowReset();
    // The next `count` Resets fail with `result`.
    void FailNextResets(int count, HRESULT result = E_FAIL);
    // The next `count` resource creations fail with `result`.
    void FailNextCreations(int count, HRESULT result = GFXERR_OUTOFVIDEOMEMORY);
    void FailNextLocks(int count);
    // Shader programs fail to compile with `errors` while set.
    void FailShaderPrograms(bool fail, const std::string& errors = "compile error");

    // --- IGraphicsDevice ---
    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(PresentParameters& parameters) override;
    HRESULT EvictManagedResources() override;
    HRESULT Clear(std::uint32_t flags, std::uint32_t color, float z, std::uint32_t stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present() override;
    HRESULT SetTransform(TransformState state, const Matrix4& matrix) override;
    HRESULT SetRenderState(RenderState state, std::uint32_t value) override;
    HRESULT SetTextureStageState(int stage, StageState state, std::uint32_t value) override;
    HRESULT SetSamplerState(int sampler, SamplerState state, std::uint32_t value) override;
    HRESULT SetMaterial(const Material& material) override;
    HRESULT SetLight(int index, const Light& light) override;
    HRESULT LightEnable(int index, bool enable) override;
    HRESULT SetTexture(int stage, IBaseTexture* texture) override;
    HRESULT SetVertexFormat(std::uint32_t format) override;
    HRESULT SetStreamSource(int stream, IVertexBuffer* buffer, int offset, int stride) override;
    HRESULT SetIndices(IIndexBuffer* buffer) override;
    HRESULT SetShaderProgram(IShaderProgram* program) override;
    HRESULT DrawIndexedPrimitive(PrimitiveType type, int baseVertex, int minIndex, int numVertices, int startIndex,
                                 int primitiveCount) override;
    HRESULT DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) override;
    HRESULT DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, int stride) override;
    HRESULT CreateVertexBuffer(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool,
                               GraphicsPtr<IVertexBuffer>& buffer) override;
    HRESULT CreateIndexBuffer(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              GraphicsPtr<IIndexBuffer>& buffer) override;
    HRESULT CreateTexture(int width, int height, int levels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                          GraphicsPtr<ITexture>& texture) override;
    HRESULT CreateCubeTexture(int edge, int levels, std::uint32_t usage, PixelFormat format, ResourcePool pool,
                              GraphicsPtr<ICubeTexture>& texture) override;
    HRESULT CreateShaderProgram(const std::string& vertexCode, const std::string& fragmentCode,
                                GraphicsPtr<IShaderProgram>& program, std::string& errors) override;
    HRESULT GetRenderTarget(int index, GraphicsPtr<ISurface>& surface) override;
    HRESULT SetRenderTarget(int index, ISurface* surface) override;
    HRESULT GetDepthStencilSurface(GraphicsPtr<ISurface>& surface) override;
    HRESULT SetDepthStencilSurface(ISurface* surface) override;
    HRESULT StretchRect(ISurface* source, const Rect* sourceRect, ISurface* destination, const Rect* destinationRect,
                        std::uint32_t filter) override;

    // Resources report their locks so draws can refuse locked buffers.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool TakeLockFailure();

private:
    void CreateSwapChain();
    // GFXERR_INVALIDCALL for a request the device refuses, else the failure
    // asked for, if any.
    HRESULT CreationResult(bool requestValid);
    void RecordDraw(HeadlessDraw& draw);

    std::shared_ptr<HeadlessDeviceLink> m_link;
    std::uint32_t m_behaviorFlags;
    int m_failResets = 0;
    HRESULT m_resetFailure = E_FAIL;
    int m_failCreations = 0;
    HRESULT m_creationFailure = GFXERR_OUTOFVIDEOMEMORY;
    int m_failLocks = 0;
    bool m_failShaders = false;
    std::string m_shaderErrors;

    std::vector<std::string> m_calls;
    std::vector<HeadlessDraw> m_draws;
    int m_presents = 0;
};

// A program whose uniforms are kept by name, so tests can read what an
// effect handed it.
class HeadlessShaderProgram : public IShaderProgram, public HeadlessResource {
public:
    HeadlessShaderProgram(std::shared_ptr<HeadlessDeviceLink> link, std::string vertexCode, std::string fragmentCode);

    void SetUniformMatrix(const std::string& name, const Matrix4& value) override { m_matrices[name] = value; }
    void SetUniformVector(const std::string& name, const Vec4& value) override { m_vectors[name] = value; }
    void SetUniformFloat(const std::string& name, float value) override { m_floats[name] = value; }
    void SetUniformSampler(const std::string& name, int stage) override { m_samplers[name] = stage; }

    const std::string& VertexCode() const { return m_vertexCode; }
    const std::string& FragmentCode() const { return m_fragmentCode; }
    std::map<std::string, Matrix4> m_matrices;
    std::map<std::string, Vec4> m_vectors;
    std::map<std::string, float> m_floats;
    std::map<std::string, int> m_samplers;

private:
    std::string m_vertexCode;
    std::string m_fragmentCode;
};

} // namespace Platform
