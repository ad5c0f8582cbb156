/*
 * Starts the renderer on a headless graphics system and checks what it asks of the device. This
 * covers present parameters and behaviour flags derived from the screen globals and adapter
 * settings, and failure reporting. It also covers the display-mode report, the split of vertex
 * pairs between frame and static blocks, default states and the screen camera, and the loading
 * screen. The remaining tests cover device loss and reset, shared mesh buffers and the sky
 * factory. Each test sets the globals and calls UseAdapter before StartRenderer, which reads them.
 * Looping tests stop, release and collect the renderer before the next pass.
 */
#include "RenderFixture.h"

#include "Core/PKernel.h"
#include "Platform/System.h"
#include "Render/IPDeviceObject.h"
#include "Render/PCamera.h"
#include "Render/PRenderBlock.h"

#include <cmath>
#include <cstring>

using namespace Platform;

namespace {

// Writes what it is told into a shared journal.
class JournalObject : public IPDeviceObject {
public:
    // The journal is held by reference, so it must outlive the object. DeviceLossTest declares
    // m_journal before the objects, so the journal is destroyed after them.
    JournalObject(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}
    void OnLostDevice() override { m_journal.push_back("lost " + m_name); }
    void OnResetDevice() override { m_journal.push_back("reset " + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

// Reads the raw user-pointer vertex bytes back as screen vertices. Integer division drops any
// partial trailing vertex.
std::vector<ScreenVertex> QuadOf(const HeadlessDraw& draw)
{
    std::vector<ScreenVertex> vertices(draw.userVertices.size() / sizeof(ScreenVertex));
    std::memcpy(vertices.data(), draw.userVertices.data(), vertices.size() * sizeof(ScreenVertex));
    return vertices;
}

} // namespace

TEST_F(RenderTest, DeviceIsCreatedFromTheSettings)
{
    struct Case {
        const char* name;
        int fullScreen, bpp, contrast;
        std::vector<PixelFormat> fullScreenFormats;
        bool hardwareTransform;
        PixelFormat expectedFormat;
    };
    // Windowed mode always uses A8R8G8B8, even at 16 bpp. Full screen picks from the formats the
    // adapter offers. At 32 bpp it takes A8R8G8B8, or X8R8G8B8 when contrast is 0, and otherwise
    // falls back to A1R5G5B5. At 16 bpp it tries A1R5G5B5 before R5G6B5.
    const std::vector<Case> cases = {
        {"windowed 16-bit keeps 32-bit colour", 0, 16, 1, {}, true, PixelFormat::A8R8G8B8},
        {"windowed without hardware transform", 0, 32, 1, {}, false, PixelFormat::A8R8G8B8},
        {"full screen 32-bit", 1, 32, 1, {PixelFormat::A8R8G8B8, PixelFormat::A1R5G5B5}, true, PixelFormat::A8R8G8B8},
        {"full screen 32-bit without alpha",
         1,
         32,
         0,
         {PixelFormat::X8R8G8B8, PixelFormat::A1R5G5B5},
         true,
         PixelFormat::X8R8G8B8},
        {"full screen 32-bit missing", 1, 32, 1, {PixelFormat::A1R5G5B5}, true, PixelFormat::A1R5G5B5},
        {"full screen 16-bit", 1, 16, 1, {PixelFormat::A8R8G8B8, PixelFormat::A1R5G5B5}, true, PixelFormat::A1R5G5B5},
        {"full screen 16-bit without A1R5G5B5",
         1,
         16,
         1,
         {PixelFormat::A8R8G8B8, PixelFormat::R5G6B5},
         true,
         PixelFormat::R5G6B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fullScreen = c.fullScreen;
        g_screenBPP = c.bpp;
        g_contrast = c.contrast;
        g_screenWidth = 800;
        g_screenHeight = 600;
        HeadlessGraphicsSystem::Settings settings;
        settings.caps.hardwareTransformAndLight = c.hardwareTransform;
        // The adapter reports multisampling as available, to show the renderer leaves it unused.
        settings.multiSample = true;
        // Windowed cases keep the adapter's default full-screen formats, since none are consulted.
        if (c.fullScreen)
            settings.fullScreenFormats = c.fullScreenFormats;
        UseAdapter(settings);

        ASSERT_TRUE(StartRenderer());
        const PresentParameters& parameters = Device()->GetPresentParameters();
        EXPECT_EQ(parameters.backBufferFormat, c.expectedFormat);
        EXPECT_EQ(parameters.windowed, c.fullScreen == 0);
        EXPECT_EQ(parameters.backBufferWidth, 800);
        EXPECT_EQ(parameters.backBufferHeight, 600);
        EXPECT_TRUE(parameters.enableAutoDepthStencil);
        EXPECT_EQ(parameters.autoDepthStencilFormat, PixelFormat::D16);
        EXPECT_EQ(parameters.presentationInterval, PresentInterval::Immediate);
        // Multisampling stays off even when the adapter offers it.
        EXPECT_EQ(parameters.multiSampleType, 0);
        // Only full-screen devices discard the depth-stencil buffer.
        EXPECT_EQ(parameters.flags, c.fullScreen ? static_cast<std::uint32_t>(PresentFlags::DiscardDepthStencil) : 0u);
        EXPECT_EQ(Device()->GetBehaviorFlags(),
                  c.hardwareTransform ? static_cast<std::uint32_t>(BehaviorFlags::HardwareVertexProcessing)
                                      : static_cast<std::uint32_t>(BehaviorFlags::SoftwareVertexProcessing));
        if (c.fullScreen) {
            EXPECT_EQ(Device()->GetRenderState(RenderState::MultiSampleAntialias), 0u);
        }
        // One empty frame at start.
        EXPECT_EQ(Device()->PresentCount(), 1);
        m_render->Stop();
        m_render.Reset();
        CollectGarbage();
    }
}

TEST_F(RenderTest, StartFailsWithoutAdapterOrDevice)
{
    LogCapture log;
    // A factory that returns no system means there is no adapter. Start fails without a DXError
    // report because no device call failed.
    Platform::SetGraphicsSystemFactory([] { return GraphicsPtr<IGraphicsSystem>(); });
    EXPECT_FALSE(StartRenderer());
    EXPECT_FALSE(log.Contains("DXError"));
    m_render.Reset();

    HeadlessGraphicsSystem::Settings settings;
    // Device creation fails with this code. The report names the source and the error, and no
    // device is kept.
    settings.createDeviceResult = GFXERR_NOTAVAILABLE;
    UseAdapter(settings);
    EXPECT_FALSE(StartRenderer());
    EXPECT_TRUE(log.Contains("DXError if Render\\PRender on line "));
    EXPECT_TRUE(log.Contains(ErrorName(GFXERR_NOTAVAILABLE)));
    EXPECT_EQ(m_render->GetDevice(), nullptr);

    // Full screen on an adapter that takes none of the formats.
    settings.createDeviceResult = S_OK;
    settings.fullScreenFormats.clear();
    UseAdapter(settings);
    g_fullScreen = 1;
    EXPECT_FALSE(StartRenderer());
}

TEST_F(RenderTest, DisplayModesKeepTheFourSizesOnceEach)
{
    g_fullScreen = 1;
    g_screenBPP = 32;
    HeadlessGraphicsSystem::Settings settings;
    // Only 640x480, 800x600 and 1280x1024 are expected in the report, each once. The second
    // 640x480 entry differs only in refresh rate, 1920x1080 is not one of the kept sizes, and the
    // X8R8G8B8 1024x768 mode is left out. Bits come from the format, so A1R5G5B5 prints as 16.
    settings.modes = {
        {640, 480, 60, PixelFormat::A8R8G8B8},   {640, 480, 75, PixelFormat::A8R8G8B8},
        {1920, 1080, 60, PixelFormat::A8R8G8B8}, {1280, 1024, 60, PixelFormat::A8R8G8B8},
        {800, 600, 60, PixelFormat::A1R5G5B5},   {1024, 768, 60, PixelFormat::X8R8G8B8},
    };
    UseAdapter(settings);
    LogCapture log;
    ASSERT_TRUE(StartRenderer());
    const std::vector<std::string> expected = {
        "Инициализация рендеринга", "\nДоступные видеорежимы", "800x600x16", "640x480x32", "1280x1024x32", "\n"};
    ASSERT_GE(log.Reports().size(), expected.size());
    // Compares only the leading reports: two header lines, the modes and a closing newline.
    EXPECT_EQ(std::vector<std::string>(log.Reports().begin(), log.Reports().begin() + expected.size()), expected);
}

TEST_F(RenderTest, FrameBlockPairsFollowTheStaticSetting)
{
    // With g_static off, the frame block takes all four pairs. With it on, the frame block takes
    // two and the static block the other two.
    for (int staticSetting : {0, 1}) {
        SCOPED_TRACE(staticSetting);
        g_static = staticSetting;
        ASSERT_TRUE(StartRenderer());
        CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
        ASSERT_TRUE(block && block->GetVertexBuffer());
        EXPECT_EQ(block->GetVertexBuffer()->GetPairCount(), staticSetting ? 2 : 4);
        // The static block takes the two pairs the frame block leaves.
        CPRefPtr<CPRenderBlock> staticBlock = m_render->GetStaticBlock();
        ASSERT_EQ(bool(staticBlock), staticSetting != 0);
        if (staticBlock) {
            EXPECT_TRUE(staticBlock->IsStaticBlock());
            EXPECT_EQ(staticBlock->GetVertexBuffer()->GetPairCount(), 2);
        }
        // Either way, four vertex buffers live in the default pool.
        EXPECT_EQ(Device()->LiveResources(ResourceType::VertexBuffer, ResourcePool::Default), 4);
        staticBlock.Reset();
        block.Reset();
        m_render->Stop();
        m_render.Reset();
        CollectGarbage();
    }
}

TEST_F(RenderTest, ShadowMaterialIsTheSharedLayer16Material)
{
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPMaterial> shadow = m_render->GetShadowMaterial();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->GetLayer(), 16);
    // The library cache returns the same object for layer 16, shad2.fx and no textures, so the
    // renderer's shadow material is shared.
    EXPECT_EQ(shadow, m_library->GetMaterial(16, "shad2.fx", {}));
}

TEST_F(RenderTest, DefaultStatesAndTheScreenCamera)
{
    g_screenWidth = 1024;
    g_screenHeight = 768;
    // The projection's aspect comes from this desktop query rather than from
    // g_screenWidth/g_screenHeight.
    CPRender::SetDesktopSizeQuery([](int& width, int& height) {
        width = 1280;
        height = 1024;
    });
    ASSERT_TRUE(StartRenderer());
    HeadlessDevice* device = Device();

    Matrix4 view, projection;
    device->GetTransform(TransformState::View, view);
    device->GetTransform(TransformState::Projection, projection);
    EXPECT_EQ(view, MatrixLookAtLH(Vec3(0, 0, 14.5f), Vec3(0, 0, 0), Vec3(0, 0, 1)));
    // 1280 / 1024 in float; a whole-number division would give a square 1.
    EXPECT_EQ(projection, MatrixPerspectiveFovLH(1.0995574f, 1.25f, 0.1f, 1000.0f));

    // Fog limits are float render states, so they are compared by their bit patterns.
    const std::pair<RenderState, std::uint32_t> states[] = {
        {RenderState::SpecularEnable, 0},
        {RenderState::Lighting, 1},
        {RenderState::AlphaBlendEnable, 0},
        {RenderState::ZEnable, 1},
        {RenderState::ZWriteEnable, 1},
        {RenderState::SrcBlend, Blend::SrcAlpha},
        {RenderState::DestBlend, Blend::InvSrcAlpha},
        {RenderState::ZFunc, Compare::LessEqual},
        {RenderState::CullMode, Cull::CCW},
        {RenderState::FogEnable, 1},
        {RenderState::FogVertexMode, FogMode::Linear},
        {RenderState::FogStart, FloatBits(50.0f)},
        {RenderState::FogEnd, FloatBits(692.0f)},
        {RenderState::DiffuseMaterialSource, MaterialSource::Material},
    };
    for (const auto& [state, value] : states)
        EXPECT_EQ(device->GetRenderState(state), value) << RenderStateName(state);
    EXPECT_EQ(device->GetVertexFormat(), SceneVertex::Format);
    EXPECT_EQ(device->GetTextureStageState(0, StageState::ColorOp), TextureOp::Modulate);
    EXPECT_EQ(device->GetTextureStageState(1, StageState::ColorOp), TextureOp::Disable);
    EXPECT_EQ(device->GetSamplerState(0, SamplerState::AddressU), TextureAddress::Wrap);
    EXPECT_EQ(device->GetSamplerState(1, SamplerState::AddressV), TextureAddress::Clamp);
    EXPECT_EQ(device->GetSamplerState(1, SamplerState::MipFilter), TextureFilter::Linear);
    Material material;
    device->GetMaterial(material);
    EXPECT_FLOAT_EQ(material.specular.r, 0.3f);
    EXPECT_FLOAT_EQ(material.power, 10.0f);

    // Each call puts a new pixel camera on layer 195 and one more reference.
    const CPRenderLayer* screen = m_render->GetLayer(CPRender::kScreenLayer);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->references, 1);
    const CPBaseCamera* first = screen->camera.Get();
    EXPECT_EQ(first->view, MatrixOrthoOffCenterLH(0, 1024, 768, 0, 0, 1));
    // Calling SetDefaultStates again installs a fresh camera and raises the reference count to 2.
    m_render->SetDefaultStates();
    EXPECT_EQ(screen->references, 2);
    EXPECT_NE(screen->camera.Get(), first);
}

class LoadingScreenTest : public RenderTest {
protected:
    void SetUp() override
    {
        g_screenWidth = 1024;
        g_screenHeight = 768;
        // Both images exist before start, so the renderer can load them there, not during the
        // shows.
        Write("Data/Textures/publisher.jpg", MakeTga(8, 8, 0xFF2040C0u));
        Write("Data/Textures/load.tga", MakeTga(4, 1, 0x80FF8000u));
        ASSERT_TRUE(StartRenderer());
    }
};

TEST_F(LoadingScreenTest, DrawsPictureAndBarForTheProgress)
{
    for (int progress : {10, 100}) {
        SCOPED_TRACE(progress);
        Device()->ClearCalls();
        const int presents = Device()->PresentCount();
        const std::size_t drawsBefore = Device()->Draws().size();
        // Each show draws exactly two untransformed quads and presents once.
        m_render->ShowLoadingScreen(progress);

        EXPECT_EQ(Device()->PresentCount(), presents + 1);
        ASSERT_EQ(Device()->Draws().size(), drawsBefore + 2);
        const HeadlessDraw& background = Device()->Draws()[drawsBefore];
        const HeadlessDraw& bar = Device()->Draws()[drawsBefore + 1];

        EXPECT_EQ(background.call, "DrawPrimitiveUP");
        EXPECT_EQ(background.vertexFormat, ScreenVertex::Format);
        EXPECT_EQ(background.textures[0], HeadlessName(m_render->GetLoadingBackground()));
        EXPECT_EQ(background.RenderStateAt(RenderState::ZEnable), 0u);
        EXPECT_EQ(background.RenderStateAt(RenderState::AlphaBlendEnable), 0u);
        const std::vector<ScreenVertex> picture = QuadOf(background);
        ASSERT_EQ(picture.size(), 4u);
        // Screen vertices are offset by half a pixel: 1024 - 0.5 and -0.5.
        EXPECT_FLOAT_EQ(picture[0].x, 1023.5f);
        EXPECT_FLOAT_EQ(picture[1].y, 767.5f);
        EXPECT_FLOAT_EQ(picture[1].v, 0.75f);
        EXPECT_FLOAT_EQ(picture[2].x, -0.5f);

        EXPECT_EQ(bar.textures[0], HeadlessName(m_render->GetLoadingBar()));
        EXPECT_EQ(bar.RenderStateAt(RenderState::AlphaBlendEnable), 1u);
        const std::vector<ScreenVertex> strip = QuadOf(bar);
        ASSERT_EQ(strip.size(), 4u);
        // The bar's right edge is progress percent of the 1024 width, e.g. 10 → 102.4. It is 10
        // pixels tall at the bottom, and its u reaches the progress value.
        EXPECT_FLOAT_EQ(strip[0].x, progress * 10.24f);
        EXPECT_FLOAT_EQ(strip[0].y, 758.0f);
        EXPECT_FLOAT_EQ(strip[1].y, 768.0f);
        EXPECT_FLOAT_EQ(strip[0].u, static_cast<float>(progress));
        EXPECT_FLOAT_EQ(strip[2].x, 0.0f);
        EXPECT_EQ(strip[0].color, 0xFFFFFFFFu);

        // The frame's defaults are back once the screen is shown.
        EXPECT_EQ(Device()->GetRenderState(RenderState::ZEnable), 1u);
        EXPECT_EQ(Device()->GetRenderState(RenderState::Lighting), 1u);
        EXPECT_EQ(Device()->GetVertexFormat(), SceneVertex::Format);
    }
    // Each image is read once for the whole run.
    EXPECT_EQ(Device()->CallsStartingWith("CreateTexture").size(), 0u);
}

// With no image files, both quads are drawn untextured and the textures stay null.
TEST_F(RenderTest, LoadingScreenWithoutImagesDrawsUntexturedAndRetries)
{
    ASSERT_TRUE(StartRenderer());
    m_render->ShowLoadingScreen(50);
    ASSERT_EQ(Device()->Draws().size(), 2u);
    EXPECT_EQ(Device()->Draws()[0].textures[0], "null");
    EXPECT_EQ(m_render->GetLoadingBar(), nullptr);

    // Each show tries again to load a missing image, so writing load.tga between shows is enough.
    Write("Data/Textures/load.tga", MakeTga(4, 1, 0xFFFFFFFFu));
    m_render->ShowLoadingScreen(60);
    EXPECT_NE(m_render->GetLoadingBar(), nullptr);
    EXPECT_EQ(m_render->GetLoadingBackground(), nullptr);
}

class DeviceLossTest : public RenderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartRenderer());
        m_first = std::make_unique<JournalObject>("first", m_journal);
        m_second = std::make_unique<JournalObject>("second", m_journal);
    }

    // Names of the journal objects' notices, in order.
    std::vector<std::string> TakeJournal() { return std::exchange(m_journal, {}); }

    std::vector<std::string> m_journal;
    std::unique_ptr<JournalObject> m_first;
    std::unique_ptr<JournalObject> m_second;
};

TEST_F(DeviceLossTest, LostFramesAreSkippedAndResetTellsObjectsInOrder)
{
    HeadlessDevice* device = Device();
    // While the device is lost, Update skips presenting the frame.
    device->LoseDevice();
    const int presents = device->PresentCount();
    m_render->Update();
    EXPECT_EQ(device->PresentCount(), presents);

    device->AllowReset();
    // Every device object is told of the loss in creation order, and after a successful reset told
    // to restore in the same order.
    m_render->ResetDevice();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"lost first", "lost second", "reset first", "reset second"}));
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    // The frame ring released its buffers before the reset and has them again.
    CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
    EXPECT_NE(block->GetVertexBuffer()->GetVertexBuffer(0), nullptr);
    // The frame block's ring restarts at pair 0 with new buffers.
    EXPECT_EQ(block->GetVertexBuffer()->GetCurrentPair(), 0);
    // The reset reapplies the default states, adding a second screen-camera reference as
    // SetDefaultStates does.
    EXPECT_EQ(m_render->GetLayer(CPRender::kScreenLayer)->references, 2);

    m_render->Update();
    EXPECT_EQ(device->PresentCount(), presents + 1);
}

TEST_F(DeviceLossTest, FailedResetKeepsSkippingUntilALaterResetSucceeds)
{
    HeadlessDevice* device = Device();
    device->LoseDevice();
    device->AllowReset();
    // The next reset fails once, and later resets succeed.
    device->FailNextResets(1);
    m_render->AddLight(Light{});
    LogCapture log;

    // The objects hear of the loss but not of a reset. The failure is reported, the added light is
    // dropped, and frames keep being skipped.
    m_render->ResetDevice();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"lost first", "lost second"}));
    EXPECT_TRUE(log.Contains("DXError if Render\\PRender"));
    EXPECT_EQ(m_render->GetLightCount(), 0);
    const int presents = device->PresentCount();
    m_render->Update();
    EXPECT_EQ(device->PresentCount(), presents);

    // The window's next restore tries again.
    m_render->ResetDevice();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"lost first", "lost second", "reset first", "reset second"}));
    m_render->Update();
    EXPECT_EQ(device->PresentCount(), presents + 1);
}

TEST_F(RenderTest, MeshBuffersAreSharedByNameWithoutCase)
{
    ASSERT_TRUE(StartRenderer());
    HeadlessDevice* device = Device();
    std::vector<SceneVertex> vertices(3);
    vertices[1].position = Vec3(1, 2, 3);
    const std::uint16_t indices[] = {0, 1, 2};
    const int before = device->LiveResources(ResourceType::VertexBuffer, ResourcePool::Managed);

    // The 3 vertices and 3 indices make one triangle. The buffers are stored under the name.
    const MeshBuffers* wheel = m_render->GetMeshBuffers("Wheel", vertices.data(), indices, 3, 3);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->vertexCount, 3);
    EXPECT_EQ(wheel->triangleCount, 1);
    // The lookup ignores case. Once "Wheel" exists, the data arguments are not needed.
    EXPECT_EQ(m_render->GetMeshBuffers("wheel", nullptr, nullptr, 0, 0), wheel);
    void* data = nullptr;
    ASSERT_EQ(wheel->vertexBuffer->Lock(0, 0, data, LockFlags::ReadOnly), S_OK);
    EXPECT_EQ(static_cast<SceneVertex*>(data)[1].position, Vec3(1, 2, 3));
    wheel->vertexBuffer->Unlock();

    // A mesh without geometry gets no buffers at all.
    EXPECT_EQ(m_render->GetMeshBuffers("empty", vertices.data(), indices, 0, 0), nullptr);
    EXPECT_EQ(device->LiveResources(ResourceType::VertexBuffer, ResourcePool::Managed), before + 1);

    // Releasing the cache frees the managed vertex buffer again.
    m_render->ReleaseMeshBuffers();
    EXPECT_EQ(device->LiveResources(ResourceType::VertexBuffer, ResourcePool::Managed), before);
}

TEST_F(RenderTest, SkyIsMadeByTheInstalledFactoryAndDrawnEachFrame)
{
    struct Journal {
        std::vector<std::string> lines;
    };
    auto journal = std::make_shared<Journal>();
    class FakeSky : public LevelSky {
    public:
        explicit FakeSky(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
        ~FakeSky() override { m_journal->lines.push_back("deleted"); }
        bool Load(const std::string& fileName) override
        {
            m_journal->lines.push_back("load " + fileName);
            // Load reports failure, yet the sky is still kept and rendered, as the journal shows.
            return false;
        }
        void Render(float) override { m_journal->lines.push_back("render"); }

    private:
        std::shared_ptr<Journal> m_journal;
    };
    CPRender::SetSkyFactory([journal] { return std::make_unique<FakeSky>(journal); });
    ASSERT_TRUE(StartRenderer());

    // The number selects the file name, e.g. 3 gives skyscape3.txt.
    m_render->CreateSky(3);
    CPRender::SetLevelCurrent(true);
    // Without a game camera the sky has no view and is not drawn.
    m_render->Update();
    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(0, 0, 0);
    camera->target = Vec3(1, 0, 0);
    camera->up = Vec3(0, 0, 1);
    g_currentCamera = camera.Get();
    m_render->Update();
    // Creating a second sky deletes the first before loading, and DeleteSky removes the second.
    // The final Update therefore renders nothing.
    m_render->CreateSky(4);
    m_render->DeleteSky();
    m_render->Update();
    g_currentCamera = nullptr;
    // The sky factory is a CPRender static. Clearing it keeps later tests from building FakeSky.
    CPRender::SetSkyFactory({});
    EXPECT_EQ(journal->lines,
              (std::vector<std::string>{"load skyscape3.txt", "render", "deleted", "load skyscape4.txt", "deleted"}));
    EXPECT_EQ(m_render->GetSky(), nullptr);
}
