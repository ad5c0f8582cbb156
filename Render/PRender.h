#pragma once

#include "Core/IPTask.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"
#include "Render/PIVertexBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPBaseCamera;
class CPMaterial;
class CPRenderBlock;

// The level's sky as the renderer sees it. The sky module, built after the
// renderer, installs a factory for it (CPRender::SetSkyFactory).
class IPSky {
public:
    virtual ~IPSky() = default;
    virtual bool Load(const std::string& fileName) = 0;
    // Advances and draws the sky with the frame's matrices.
    virtual void Render(float frameDelta) = 0;
};

// What a render layer draws through. Each registration adds a reference;
// a layer with references is kept.
struct SPRenderLayer {
    CPRefPtr<CPBaseCamera> camera;
    int references = 0;
};

// One record of the full-screen display modes, as listed at creation.
struct SPDisplayModeRecord {
    int height = 0;
    int width = 0;
    Platform::PixelFormat format = Platform::PixelFormat::Unknown;
};

// The renderer: owns the graphics device, keeps its default state, survives
// device loss, shows the loading screen during start-up and draws one frame
// per kernel pass as the last task.
class CPRender : public IPTask {
public:
    using DesktopSizeQuery = std::function<void(int& width, int& height)>;
    using SkyFactory = std::function<std::unique_ptr<IPSky>()>;

    static constexpr std::int32_t kPriority = 10000;
    static constexpr int kMaxLights = 30;
    static constexpr std::int32_t kScreenLayer = 195;
    static constexpr std::int32_t kShadowLayer = 16;

    CPRender();
    ~CPRender() override;

    static CPRender* GetInstance();

    int GetSize() const override { return 8208; }
    std::string GetClassName() const override { return "CPRender"; }

    bool Start() override;
    void Update() override;
    void Stop() override;
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    HRESULT CreateDevice();
    void ListDisplayModes();
    void SetDefaultStates();
    void SetLinearFiltering();
    void ShowLoadingScreen(int progress);
    void ResetDevice();
    void EvictManagedResources();
    void CreateSky(int index);
    void DeleteSky();
    Vec3 ProjectToScreen(const Vec3& point) const;
    void SetAmbient(std::uint32_t color, float r, float g, float b);
    void SetLightCoeff(float value) { m_lightCoeff = value; }

    CPRefPtr<CPRenderBlock> GetRenderBlock() const;
    CPRefPtr<CPMaterial> GetShadowMaterial() const;

    void SetLayerCamera(std::int32_t layer, const CPRefPtr<CPBaseCamera>& camera);
    const SPRenderLayer* GetLayer(std::int32_t layer) const;
    // Enters a material that has batches this frame into the frame's walk.
    void QueueMaterial(CPMaterial* material);
    const std::vector<CPMaterial*>& GetQueuedMaterials() const { return m_queuedMaterials; }

    // The managed buffers of a mesh, made on the first request for its name.
    // Null for a mesh without vertices or indices, or when they cannot be made.
    const SPMeshBuffers* GetMeshBuffers(const std::string& meshName, const Platform::SceneVertex* vertices,
                                        const std::uint16_t* indices, int vertexCount, int indexCount);
    void ReleaseMeshBuffers();

    Platform::IGraphicsDevice* GetDevice() const { return m_device.Get(); }
    Platform::IGraphicsSystem* GetGraphicsSystem() const { return m_graphics.Get(); }
    const Platform::PresentParameters& GetPresentParameters() const { return m_presentParameters; }
    std::uint32_t GetBehaviorFlags() const { return m_behaviorFlags; }
    const std::vector<SPDisplayModeRecord>& GetDisplayModes() const { return m_displayModes; }
    const Vec4& GetAmbientVector() const { return m_ambientVector; }
    std::uint32_t GetAmbientColor() const { return m_ambientColor; }
    float GetLightCoeff() const { return m_lightCoeff; }
    int GetLightCount() const { return m_lightCount; }
    // Queues a light for this frame; the 31st and later are dropped.
    bool AddLight(const Platform::Light& light);
    Platform::ITexture* GetLoadingBackground() const { return m_loadingBackground.Get(); }
    Platform::ITexture* GetLoadingBar() const { return m_loadingBar.Get(); }
    IPSky* GetSky() const { return m_sky.get(); }

    // Where the desktop size comes from (the window module); without one the
    // configured screen size stands in.
    static void SetDesktopSizeQuery(DesktopSizeQuery query);
    static void SetSkyFactory(SkyFactory factory);

private:
    // The default transforms and states, without the screen camera.
    void ApplyDeviceStates();
    void LoadLoadingTexture(const char* path, Platform::GraphicsPtr<Platform::ITexture>& texture);
    // Extension point of the frame: the layers, their materials and batches.
    void DrawFrame();

    Platform::GraphicsPtr<Platform::IGraphicsSystem> m_graphics;
    Platform::GraphicsPtr<Platform::IGraphicsDevice> m_device;
    Platform::PresentParameters m_presentParameters;
    Platform::PixelFormat m_format16 = Platform::PixelFormat::Unknown;
    Platform::PixelFormat m_format32 = Platform::PixelFormat::Unknown;
    std::uint32_t m_behaviorFlags = Platform::BehaviorFlags::SoftwareVertexProcessing;
    int m_desktopWidth = 0;
    int m_desktopHeight = 0;
    std::vector<SPDisplayModeRecord> m_displayModes;

    std::uint32_t m_ambientColor = 0;
    std::uint32_t m_fogColor = 0;
    Vec4 m_ambientVector{0, 0, 0, 1};
    float m_lightCoeff = 2.0f;

    Platform::GraphicsPtr<Platform::ITexture> m_loadingBackground;
    Platform::GraphicsPtr<Platform::ITexture> m_loadingBar;

    CPRefPtr<CPRenderBlock> m_frameBlock;
    std::map<std::int32_t, SPRenderLayer> m_layers;
    std::vector<CPMaterial*> m_queuedMaterials;
    Platform::Light m_lights[kMaxLights];
    int m_lightCount = 0;
    float m_fade = 256.0f;
    int m_fadeMaximum = 256;
    Matrix4 m_skyViewProjection;
    std::unique_ptr<IPSky> m_sky;

    CPRefPtr<CPMaterial> m_shadowMaterial;
    std::unordered_map<std::string, std::unique_ptr<SPMeshBuffers>> m_meshBuffers;
};
