#pragma once

#include "Core/IPTask.h"
#include "Platform/Effect.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"
#include "Render/PBloom.h"
#include "Render/PCamera.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PMaterial.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPIVBlock;
class CPRenderObject;
struct ShadowTerrain;
class CPRenderBlock;

// The level's sky as the renderer sees it. The sky module, built after the
// renderer, installs a factory for it (CPRender::SetSkyFactory).
class LevelSky {
public:
    virtual ~LevelSky() = default;
    virtual bool Load(const std::string& fileName) = 0;
    // Advances and draws the sky with the frame's matrices.
    virtual void Render(float frameDelta) = 0;
    // Where the sky's sun stands in the world, as its last frame placed it;
    // (0, 0, 0), below the horizon, for a sky without a sun.
    virtual Vec3 GetSunPosition() const { return Vec3(); }
};

// The frame's persistent buckets: layer -> effect -> texture block, whose
// entry holds the one material drawn with them. Each registration adds a
// reference; an entry without references (or, for a texture entry, without
// batches) for more than ten frames is erased during the walk.
struct CPRenderTextureEntry {
    std::int32_t lastUsedFrame = -1;
    int references = 0;
    CPRefPtr<CPTextureBlock> block;
    CPRefPtr<CPMaterial> material;
};

struct CPRenderEffectEntry {
    std::int32_t lastUsedFrame = -1;
    int references = 0;
    CPRefPtr<CPEffect> effect;
    std::vector<CPRenderTextureEntry> textures;
};

struct CPRenderLayer {
    std::int32_t lastUsedFrame = -1;
    int references = 0;
    std::int32_t number = 0;
    CPRefPtr<CPBaseCamera> camera;
    bool hasWorld = false;
    Matrix4 world;
    std::vector<CPRenderEffectEntry> effects;
};

// One record of the full-screen display modes, as listed at creation.
struct DisplayModeRecord {
    int height = 0;
    int width = 0;
    Platform::PixelFormat format = Platform::PixelFormat::Unknown;
};

// Rewrites `target` as one quad under a box of the given half sizes placed by
// `world`: its bottom face, widened by 0.1 in x and y, facing up, with the
// texture over it once. The race car's shadow is drawn so; the caller passes
// the half sizes of its physical description's box.
void DrawDebugBox(const Vec3& halfSizes, const Matrix4& world, CPRenderObject& target);

// The renderer: owns the graphics device, keeps its default state, survives
// device loss, shows the loading screen during start-up and draws one frame
// per kernel pass as the last task.
class CPRender : public IPTask {
public:
    using DesktopSizeQuery = std::function<void(int& width, int& height)>;
    using SkyFactory = std::function<std::unique_ptr<LevelSky>()>;

    static constexpr std::int32_t kPriority = 10000;
    static constexpr int kMaxLights = 30;
    static constexpr std::int32_t kScreenLayer = 195;
    static constexpr std::int32_t kShadowLayer = 16;
    // Debug lines are drawn after this layer.
    static constexpr std::int32_t kDebugLineLayer = 20;
    static constexpr int kFadeMaximum = 256;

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
    // The fog colour (ARGB) kept for the default states and set on the device.
    void SetFogColor(std::uint32_t color);
    std::uint32_t GetFogColor() const { return m_fogColor; }
    void SetLightCoeff(float value) { m_lightCoeff = value; }

    // Screen effects whose values scripts set. Nothing draws them yet: they
    // are kept for when a look is chosen.
    void SetScreenEffect(float amount)
    {
        m_screenEffectAmount = amount;
        m_screenEffectOn = amount != 0.0f;
    }
    void SetScreenEffectAlpha(int alpha) { m_screenEffectAlpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha); }
    float GetScreenEffectAmount() const { return m_screenEffectAmount; }
    bool IsScreenEffectOn() const { return m_screenEffectOn; }
    int GetScreenEffectAlpha() const { return m_screenEffectAlpha; }
    void SetMotionBlur(bool on, float strength)
    {
        m_motionBlur = on;
        m_motionBlurStrength = strength;
    }
    bool IsMotionBlurOn() const { return m_motionBlur; }
    float GetMotionBlurStrength() const { return m_motionBlurStrength; }
    void SetRadialBlur(float strength) { m_radialBlurStrength = strength; }
    float GetRadialBlurStrength() const { return m_radialBlurStrength; }
    void SetTuningParameter(int index) { m_tuningParameter = index; }
    int GetTuningParameter() const { return m_tuningParameter; }
    // The radial blur's grid of 17 x 13 vertices over the screen, row by row.
    static constexpr int kBlurGridColumns = 17;
    static constexpr int kBlurGridRows = 13;
    // With the `blur` setting on: every grid vertex's unit vector from the
    // point (screenWidth / 2, (centre + 1) x screenHeight / 2); a vertex on
    // that point gets (0, 0).
    void UpdateBlurGrid(float centre);
    const std::vector<Vec2>& GetBlurGrid() const { return m_blurGrid; }

    CPRefPtr<CPRenderBlock> GetRenderBlock() const;
    // A second block slot for static level geometry; nothing fills it, so
    // callers skip their static step while it is null.
    CPRefPtr<CPRenderBlock> GetStaticBlock() const;
    CPRefPtr<CPMaterial> GetShadowMaterial() const;

    // Layer registrations; each adds or removes one reference.
    void SetLayerCamera(std::int32_t layer, const CPRefPtr<CPBaseCamera>& camera);
    void SetLayerWorldMatrix(std::int32_t layer, const Matrix4& world);
    void ReleaseLayer(std::int32_t layer);
    const CPRenderLayer* GetLayer(std::int32_t layer) const;
    const std::map<std::int32_t, CPRenderLayer>& GetLayers() const { return m_layers; }
    // Enters a material into the buckets; called once until it is dropped.
    void QueueMaterial(CPMaterial* material);
    // A block whose batches are uploaded this frame.
    void AddPendingBlock(CPRenderBlock* block);

    // Sets the queued lights on the device and empties the queue; the last
    // directional one feeds the next frame's shared light parameters.
    void ApplyLights();
    const Platform::Light& GetShaderLight() const { return m_shaderLight; }
    // 1 shows the picture, 0 covers it in black.
    void SetFade(float level);
    float GetFade() const { return m_fade; }
    // Lines stay queued until a frame draws them; past the queue's room the
    // newest are dropped, with one report.
    void AddDebugLine(std::uint32_t color, const Vec3& from, const Vec3& to);
    void DrawDebugLines();
    // Rebuilds a vehicle's shadow mesh from the terrain triangles under it:
    // the footprint is the box of the given half extents placed by `world`.
    static void BuildShadowDecal(CPRenderObject* mesh, const Vec3& halfExtents, const Matrix4& world,
                                 const ShadowTerrain& terrain);
    std::size_t GetDebugVertexCount() const { return m_debugLines.size(); }
    static constexpr std::size_t kMaxDebugLines = 16384;

    // Set by the level for as long as it is the current level, whether a
    // renderer exists or not: the frame then sets the sky's transforms and
    // draws the sky when there is one.
    static void SetLevelCurrent(bool current);
    static bool IsLevelCurrent();

    // The sky's matrices of the current frame, from the game camera.
    const Matrix4& GetSkyView() const { return m_skyView; }
    const Matrix4& GetInverseSkyView() const { return m_inverseSkyView; }
    const Matrix4& GetSkyProjection() const { return m_skyProjection; }

    // The managed buffers of a mesh, made on the first request for its name.
    // Null for a mesh without vertices or indices, or when they cannot be made.
    const MeshBuffers* GetMeshBuffers(const std::string& meshName, const Platform::SceneVertex* vertices,
                                      const std::uint16_t* indices, int vertexCount, int indexCount);
    void ReleaseMeshBuffers();
    // A record made as above but entered under no name, for the one part
    // whose vertices differ from those of the mesh it is named after. It
    // goes with the others, or earlier through ReleaseUnnamedMeshBuffers.
    const MeshBuffers* CreateUnnamedMeshBuffers(const Platform::SceneVertex* vertices, const std::uint16_t* indices,
                                                int vertexCount, int indexCount);
    void ReleaseUnnamedMeshBuffers(const MeshBuffers* record);
    // Changes whenever records are freed, so a render object can tell that
    // the record it was given is gone.
    static std::uint32_t GetMeshBufferGeneration();

    Platform::IGraphicsDevice* GetDevice() const { return m_device.Get(); }
    Platform::IGraphicsSystem* GetGraphicsSystem() const { return m_graphics.Get(); }
    const Platform::PresentParameters& GetPresentParameters() const { return m_presentParameters; }
    std::uint32_t GetBehaviorFlags() const { return m_behaviorFlags; }
    const std::vector<DisplayModeRecord>& GetDisplayModes() const { return m_displayModes; }
    const Vec4& GetAmbientVector() const { return m_ambientVector; }
    std::uint32_t GetAmbientColor() const { return m_ambientColor; }
    float GetLightCoeff() const { return m_lightCoeff; }
    int GetLightCount() const { return m_lightCount; }
    // Queues a light for this frame; the 31st and later are dropped.
    bool AddLight(const Platform::Light& light);
    Platform::ITexture* GetLoadingBackground() const { return m_loadingBackground.Get(); }
    Platform::ITexture* GetLoadingBar() const { return m_loadingBar.Get(); }
    LevelSky* GetSky() const { return m_sky.get(); }
    const CPBloom& GetBloom() const { return m_bloom; }

    // Where the desktop size comes from (the window module); without one the
    // configured screen size stands in.
    static void SetDesktopSizeQuery(DesktopSizeQuery query);
    static void SetSkyFactory(SkyFactory factory);

private:
    // The default transforms and states, without the screen camera.
    void ApplyDeviceStates();
    std::unique_ptr<MeshBuffers> MakeMeshBuffers(const Platform::SceneVertex* vertices, const std::uint16_t* indices,
                                                 int vertexCount, int indexCount);
    void LoadLoadingTexture(const char* path, Platform::GraphicsPtr<Platform::ITexture>& texture);
    void SetSharedParameters();
    void DrawSky();
    void DrawLayers();
    void DrawLayer(CPRenderLayer& layer, bool& worldChanged);
    void DrawBatch(const CPRenderLayer& layer, const CPIVBlock& batch, Platform::IEffect* effect, int passes,
                   bool& worldChanged);
    void DrawFade();
    // Empties the queues of materials whose layer or effect is not drawn, so
    // no queue keeps pointers past the frame.
    static void ClearQueues(CPRenderEffectEntry& entry);
    void BindStreams(Platform::IVertexBuffer* vertices, Platform::IIndexBuffer* indices);
    // Where the batch's objects can show on the target, through the device's
    // transforms; false unless every object tells.
    bool BatchScreenRect(const CPIVBlock& batch, Platform::Rect& rect);
    // Whether the current pass shows nothing beyond its first texture's
    // border, that border being clear.
    bool PassShowsOnlyWithinItsTexture();

    Platform::GraphicsPtr<Platform::IGraphicsSystem> m_graphics;
    Platform::GraphicsPtr<Platform::IGraphicsDevice> m_device;
    // Textures whose border was read, and whether it is clear.
    std::vector<std::pair<Platform::GraphicsPtr<Platform::ITexture>, bool>> m_clearRims;
    Platform::PresentParameters m_presentParameters;
    Platform::PixelFormat m_format16 = Platform::PixelFormat::Unknown;
    Platform::PixelFormat m_format32 = Platform::PixelFormat::Unknown;
    std::uint32_t m_behaviorFlags = Platform::BehaviorFlags::SoftwareVertexProcessing;
    int m_desktopWidth = 0;
    int m_desktopHeight = 0;
    std::vector<DisplayModeRecord> m_displayModes;

    std::uint32_t m_ambientColor = 0;
    std::uint32_t m_fogColor = 0;
    Vec4 m_ambientVector{0, 0, 0, 1};
    float m_lightCoeff = 2.0f;
    float m_screenEffectAmount = 0;
    bool m_screenEffectOn = false;
    int m_screenEffectAlpha = 0;
    bool m_motionBlur = false;
    float m_motionBlurStrength = 0;
    float m_radialBlurStrength = 0;
    int m_tuningParameter = 0;
    std::vector<Vec2> m_blurGrid;

    Platform::GraphicsPtr<Platform::ITexture> m_loadingBackground;
    Platform::GraphicsPtr<Platform::ITexture> m_loadingBar;

    CPRefPtr<CPRenderBlock> m_frameBlock;
    CPRefPtr<CPRenderBlock> m_staticBlock;
    std::vector<CPRefPtr<CPRenderBlock>> m_pendingBlocks;
    std::map<std::int32_t, CPRenderLayer> m_layers;
    // The pair set last; cleared wherever the device's stream may change.
    Platform::IVertexBuffer* m_streamVertices = nullptr;
    Platform::IIndexBuffer* m_streamIndices = nullptr;
    Platform::Light m_lights[kMaxLights];
    int m_lightCount = 0;
    Platform::Light m_shaderLight;
    float m_fade = 256.0f;
    int m_fadeMaximum = kFadeMaximum;
    std::vector<Platform::SceneVertex> m_debugLines;
    bool m_debugLinesPending = false;
    bool m_debugLinesOverflowReported = false;
    Matrix4 m_skyView;
    Matrix4 m_inverseSkyView;
    Matrix4 m_skyProjection;
    Matrix4 m_skyViewProjection;
    std::unique_ptr<LevelSky> m_sky;

    CPRefPtr<CPMaterial> m_shadowMaterial;
    CPBloom m_bloom;
    std::unordered_map<std::string, std::unique_ptr<MeshBuffers>> m_meshBuffers;
    std::unordered_map<const MeshBuffers*, std::unique_ptr<MeshBuffers>> m_unnamedMeshBuffers;
};
