/*
 * Owns the graphics device and draws each frame as a task: Start builds the device, the frame
 * block and the fixed-function defaults, and Update uploads pending blocks, clears to the fog
 * colour, draws the sky, walks the layers, overlays the fade and presents. Materials enter through
 * QueueMaterial, which files them into a layer, then an effect entry, then a texture-block entry,
 * each counting references; DrawLayer draws each queued batch once per effect pass and erases
 * entries idle past kIdleFrames frames. The instance pointer, mesh-buffer generation, sky factory,
 * desktop-size query and level flag are file-wide state shared by every instance.
 */
#include "Render/PRender.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/StringHelpers.h"
#include "Platform/Image.h"
#include "Render/DrawBounds.h"
#include "Render/IPDeviceObject.h"
#include "Render/PCamera.h"
#include "Render/PEffect.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

using namespace Platform;

namespace {

// Source tag handed to WriteDXError together with __LINE__, so each logged device error names this
// file and the failing call's line.
const char* const kSource = "Render\\PRender";

// Set by each constructor and returned by GetInstance, so the renderer built last is the one
// found; cleared only by the destructor of that same renderer.
CPRender* g_render = nullptr;
// Bumped by every ReleaseMeshBuffers, which destroys all cached records; a value that differs from
// one read earlier means every MeshBuffers pointer handed out before is gone.
std::uint32_t g_meshBufferGeneration = 0;
// When set, Start takes the desktop size from it; otherwise the configured screen size is used.
// The desktop size only feeds the aspect ratio.
CPRender::DesktopSizeQuery g_desktopSizeQuery;
// CreateSky builds a sky only through this factory; with none set the renderer draws no sky.
CPRender::SkyFactory g_skyFactory;
// DrawSky draws only while this is true; SetLevelCurrent and IsLevelCurrent read and write it for
// every instance at once.
bool g_levelCurrent = false;

// Packed ARGB with a full alpha byte and zero colour, used for the start-up clear and the loading
// screen.
constexpr std::uint32_t kClearBlack = 0xFF000000u;
// Vertical field of view in radians for the default projection set in ApplyDeviceStates.
constexpr float kFieldOfView = 1.0995574f;
// Distances of the linear vertex fog: full scene colour up to kFogStart, full fog colour from
// kFogEnd on.
constexpr float kFogStart = 50.0f;
constexpr float kFogEnd = 692.0f;
// The loading bar's fixed rows and its length per percent, in pixels.
constexpr float kBarTop = 758.0f;
constexpr float kBarBottom = 768.0f;
// At 100 percent the bar is 1024 pixels long, at 50 percent 512.
constexpr float kBarPixelsPerPercent = 10.24f;

// The sizes the mode list keeps.
constexpr int kListedModes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

// Null when the kernel does not exist yet; the result is passed both as the device window and as
// the focus window.
void* MainWindow()
{
    CPKernel* kernel = CPKernel::GetInstance();
    return kernel ? kernel->m_hMainWindow : nullptr;
}

} // namespace

// Registers this object as the instance GetInstance returns, replacing any earlier renderer.
CPRender::CPRender()
{
    m_priority = kPriority;
    g_render = this;
    // No light has been applied yet.
    m_shaderLight.type = static_cast<LightType>(0);
    // SetSharedParameters sends this zero direction to the shaders until ApplyLights meets a
    // directional light and copies it here.
    m_shaderLight.direction = Vec3(0, 0, 0);
}

CPRender::~CPRender()
{
    // Blocks are released before the materials are told to forget their queues, and the mesh
    // records before the sky and loading textures.
    m_pendingBlocks.clear();
    m_frameBlock.Reset();
    m_staticBlock.Reset();
    m_shadowMaterial.Reset();
    // Materials outlive the renderer in their library; they must not think
    // they are still entered.
    for (auto& [number, layer] : m_layers)
        for (CPRenderEffectEntry& effect : layer.effects)
            for (CPRenderTextureEntry& texture : effect.textures)
                if (texture.material) {
                    texture.material->ClearQueue();
                    texture.material->SetRegistered(false);
                }
    m_layers.clear();
    // The records belong to the cache; their buffers go with it.
    ReleaseMeshBuffers();
    // The loading-screen textures and the sky go with the renderer instead of
    // outliving it.
    m_sky.reset();
    m_loadingBackground.Reset();
    m_loadingBar.Reset();
    // A renderer built later has already taken the pointer; destroying this one must not
    // unregister the newer one.
    if (g_render == this)
        g_render = nullptr;
}

// Null before any renderer is built and after the current one is destroyed.
CPRender* CPRender::GetInstance()
{
    return g_render;
}

void CPRender::SetDesktopSizeQuery(DesktopSizeQuery query)
{
    g_desktopSizeQuery = std::move(query);
}

// File-wide, so it is readable before a renderer exists and is shared by all instances.
void CPRender::SetLevelCurrent(bool current)
{
    g_levelCurrent = current;
}

bool CPRender::IsLevelCurrent()
{
    return g_levelCurrent;
}

void CPRender::SetSkyFactory(SkyFactory factory)
{
    g_skyFactory = std::move(factory);
}

// Order matters: the device must exist before the blocks create their buffers and before the
// states, shadow material and bloom targets are set. False when the graphics system or the device
// cannot be made; a device error is logged first.
bool CPRender::Start()
{
    // The desktop size only sets the aspect ratio of the projections; the back buffer uses
    // g_screenWidth and g_screenHeight.
    if (g_desktopSizeQuery) {
        g_desktopSizeQuery(m_desktopWidth, m_desktopHeight);
    } else {
        m_desktopWidth = g_screenWidth;
        m_desktopHeight = g_screenHeight;
    }
    CPLog::GetInstance()->Write(0, "Инициализация рендеринга");

    // Without a graphics system nothing is logged here and Start fails; Update and the other
    // drawing calls then do nothing, since they test m_device.
    m_graphics = CreateGraphicsSystem();
    if (!m_graphics)
        return false;
    HRESULT hr = CreateDevice();
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return false;
    }

    m_frameBlock = new CPRenderBlock;
    // Without `static` the frame block takes all four buffer pairs; with it, two.
    m_frameBlock->CreateBuffers(false, g_static != 0 ? 2 : 4, 0, 0);
    // With `static` set, the level's static geometry is written once into a
    // block of its own, on the two pairs the frame block leaves.
    m_staticBlock.Reset();
    if (g_static != 0) {
        m_staticBlock = new CPRenderBlock;
        // A static block that cannot make its buffers is dropped and Start still succeeds;
        // GetStaticBlock then returns an empty pointer.
        if (!m_staticBlock->CreateBuffers(true, 2, 0, 0))
            m_staticBlock.Reset();
    }

    SetDefaultStates();

    // Without a material library the shadow material stays empty and GetShadowMaterial returns it
    // so.
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_shadowMaterial = library->GetMaterial(kShadowLayer, "shad2.fx", {});

    // One empty frame is presented so the window shows black, not old contents, until the first
    // real frame.
    m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kClearBlack, 1.0f, 0);
    m_device->BeginScene();
    m_device->EndScene();
    m_device->Present();

    // The sky's drawables reach the device through GetInstance()->GetDevice().
    m_bloom.Init(m_device.Get());
    return true;
}

// Fills m_presentParameters for windowed or full-screen mode from the settings, then creates the
// device; returns the creation result, with m_device empty and the error logged on failure.
HRESULT CPRender::CreateDevice()
{
    m_presentParameters = PresentParameters{};
    m_presentParameters.enableAutoDepthStencil = true;
    m_presentParameters.autoDepthStencilFormat = PixelFormat::D16;
    m_presentParameters.backBufferCount = 1;

    DeviceCaps caps;
    m_graphics->GetDeviceCaps(caps);
    // Hardware vertex processing only when the caps report hardware transform and lighting.
    m_behaviorFlags = caps.hardwareTransformAndLight ? BehaviorFlags::HardwareVertexProcessing
                                                     : BehaviorFlags::SoftwareVertexProcessing;
    void* window = MainWindow();

    // Windowed: 32-bit back buffer at the configured screen size, presented without waiting for
    // the vertical retrace.
    if (g_fullScreen == 0) {
        m_presentParameters.windowed = true;
        m_presentParameters.backBufferFormat = PixelFormat::A8R8G8B8;
        m_presentParameters.backBufferWidth = g_screenWidth;
        m_presentParameters.backBufferHeight = g_screenHeight;
        m_presentParameters.presentationInterval = PresentInterval::Immediate;
        m_presentParameters.deviceWindow = window;
    } else {
        // A1R5G5B5 is the 16-bit format; an adapter without it gets R5G6B5.
        m_format16 = PixelFormat::Unknown;
        // The first format the adapter accepts as both display and back-buffer format wins;
        // A1R5G5B5 is tried before R5G6B5.
        for (PixelFormat format : {PixelFormat::A1R5G5B5, PixelFormat::R5G6B5})
            if (SUCCEEDED(m_graphics->CheckDeviceType(format, format, false))) {
                m_format16 = format;
                break;
            }
        // Neither format passing still leaves A1R5G5B5 as the 16-bit choice.
        if (m_format16 == PixelFormat::Unknown)
            m_format16 = PixelFormat::A1R5G5B5;
        // The 32-bit choice falls back to the 16-bit one; an adapter that accepts only R5G6B5 gets
        // R5G6B5 for both depths.
        m_format32 = m_format16;
        for (PixelFormat format : {PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8})
            if (SUCCEEDED(m_graphics->CheckDeviceType(format, format, false))) {
                m_format32 = format;
                break;
            }
        // Runs after both formats are chosen, since it enumerates the modes of each.
        ListDisplayModes();

        // g_screenBPP of 16 takes the 16-bit format; any other value takes the 32-bit one.
        const PixelFormat format = g_screenBPP == 16 ? m_format16 : m_format32;
        // Asked for information only: multisampling stays off.
        m_graphics->CheckDeviceMultiSampleType(format, false, 0);
        // Whatever the check above answers, the device is created without multisampling.
        m_presentParameters.multiSampleType = 0;
        m_presentParameters.presentationInterval = PresentInterval::Immediate;
        m_presentParameters.windowed = false;
        m_presentParameters.backBufferWidth = g_screenWidth;
        m_presentParameters.backBufferHeight = g_screenHeight;
        m_presentParameters.backBufferFormat = format;
        // Full screen only: the depth buffer's contents may be discarded after each present.
        m_presentParameters.flags = PresentFlags::DiscardDepthStencil;
        m_presentParameters.refreshRate = 0;
        m_presentParameters.deviceWindow = window;
    }

    // The same window serves as focus window and, through the present parameters, as device
    // window.
    HRESULT hr = m_graphics->CreateDevice(window, m_behaviorFlags, m_presentParameters, m_device);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        m_device.Reset();
        return hr;
    }
    // Full screen turns the multisample antialias render state off right after creation; windowed
    // mode leaves the device default.
    if (g_fullScreen != 0)
        m_device->SetRenderState(RenderState::MultiSampleAntialias, 0);
    return hr;
}

// Rebuilds m_displayModes from the adapter's modes in both chosen formats, keeping only the four
// sizes of kListedModes and one record per size and format, then logs the list.
void CPRender::ListDisplayModes()
{
    m_displayModes.clear();
    for (PixelFormat format : {m_format16, m_format32}) {
        const int count = m_graphics->GetAdapterModeCount(format);
        for (int i = 0; i < count; ++i) {
            Platform::DisplayMode mode;
            // A mode index that cannot be read is skipped; the rest of that format's list is still
            // read.
            if (FAILED(m_graphics->EnumAdapterModes(format, i, mode)))
                continue;
            // True when the mode's width and height match one of the kept sizes; refresh rate
            // plays no part.
            bool listed = false;
            for (const auto& size : kListedModes)
                listed = listed || (mode.width == size[0] && mode.height == size[1]);
            if (!listed)
                continue;
            // With both chosen formats equal, the same modes come twice; this test keeps only the
            // first.
            bool known = false;
            for (const DisplayModeRecord& record : m_displayModes)
                known =
                    known || (record.height == mode.height && record.width == mode.width && record.format == format);
            if (!known)
                m_displayModes.push_back({mode.height, mode.width, format});
        }
    }
    CPLog* log = CPLog::GetInstance();
    log->Write(0, "\nДоступные видеорежимы");
    // The depth printed comes from comparing with the 16-bit format, so when both formats are
    // equal every mode is shown as 16.
    for (const DisplayModeRecord& record : m_displayModes)
        log->Write(0, "%dx%dx%d", record.width, record.height, record.format == m_format16 ? 16 : 32);
    log->Write(0, "\n");
}

// Puts the device into the scene defaults: fixed view and projection, blending factors, filtering,
// texture stages, a white material and linear fog. Used by SetDefaultStates and again after the
// loading screen.
void CPRender::ApplyDeviceStates()
{
    IGraphicsDevice* device = m_device.Get();
    // Eye on the z axis 14.5 units out, looking at the origin, with z as up.
    device->SetTransform(TransformState::View, MatrixLookAtLH(Vec3(0, 0, 14.5f), Vec3(0, 0, 0), Vec3(0, 0, 1)));
    // Float division: whole-number division would make every common desktop
    // square and stretch the picture.
    const float aspect = m_desktopHeight > 0 ? static_cast<float>(m_desktopWidth) / m_desktopHeight : 1.0f;
    // Example: a 1280 by 1024 desktop gives an aspect of 1.25; a height of zero gives 1.
    device->SetTransform(TransformState::Projection, MatrixPerspectiveFovLH(kFieldOfView, aspect, 0.1f, 1000.0f));

    device->SetRenderState(RenderState::SpecularEnable, 0);
    device->SetRenderState(RenderState::Lighting, 1);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(RenderState::ZEnable, 1);
    device->SetRenderState(RenderState::ZWriteEnable, 1);
    // The blend factors are set while blending is off, so any later draw that turns blending on
    // gets ordinary alpha blending.
    device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);

    // Both samplers 0 and 1 filter linearly.
    SetLinearFiltering();

    // Stage 0 multiplies the texture by the lit vertex colour; its alpha stage stays off.
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
    device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
    device->SetSamplerState(0, SamplerState::AddressU, TextureAddress::Wrap);
    device->SetSamplerState(0, SamplerState::AddressV, TextureAddress::Wrap);
    device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Disable);
    device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
    device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);

    device->SetRenderState(RenderState::ZFunc, Compare::LessEqual);
    device->SetRenderState(RenderState::DitherEnable, 0);
    device->SetRenderState(RenderState::Clipping, 1);
    device->SetRenderState(RenderState::CullMode, Cull::CCW);
    // Ambient and fog colours come from the stored values, so colours set before the device
    // existed or before a reset are put back here.
    device->SetRenderState(RenderState::Ambient, m_ambientColor);
    device->SetVertexFormat(SceneVertex::Format);

    // Stage 1 starts off; its arguments would combine its texture with stage 0's result, with
    // clamped addressing.
    device->SetTextureStageState(1, StageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(1, StageState::AlphaOp, TextureOp::Disable);
    device->SetTextureStageState(1, StageState::ColorArg1, TextureArg::Texture);
    device->SetTextureStageState(1, StageState::ColorArg2, TextureArg::Current);
    device->SetTextureStageState(1, StageState::AlphaArg1, TextureArg::Texture);
    device->SetTextureStageState(1, StageState::AlphaArg2, TextureArg::Current);
    device->SetSamplerState(1, SamplerState::AddressU, TextureAddress::Clamp);
    device->SetSamplerState(1, SamplerState::AddressV, TextureAddress::Clamp);
    // Stage 2 off ends the stage cascade after stage 1.
    device->SetTextureStageState(2, StageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(2, StageState::AlphaOp, TextureOp::Disable);

    // Diffuse and ambient at full white pass the lighting result through unchanged; specular
    // highlights stay off since SpecularEnable is 0.
    Material material;
    material.diffuse = ColorValue(1, 1, 1, 1);
    material.ambient = ColorValue(1, 1, 1, 1);
    material.specular = ColorValue(0.3f, 0.3f, 0.3f, 1);
    material.emissive = ColorValue(0, 0, 0, 0);
    material.power = 10;
    device->SetMaterial(material);
    // The three colour sources are taken from this material, not from the vertices.
    device->SetRenderState(RenderState::DiffuseMaterialSource, MaterialSource::Material);
    device->SetRenderState(RenderState::SpecularMaterialSource, MaterialSource::Material);
    device->SetRenderState(RenderState::AmbientMaterialSource, MaterialSource::Material);

    // Linear fog ignores the density; it is set to zero anyway.
    device->SetRenderState(RenderState::FogEnable, 1);
    device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    // FloatBits hands the float's bit pattern to a state that takes a 32-bit integer.
    device->SetRenderState(RenderState::FogDensity, FloatBits(0.0f));
    device->SetRenderState(RenderState::FogStart, FloatBits(kFogStart));
    device->SetRenderState(RenderState::FogEnd, FloatBits(kFogEnd));
    device->SetRenderState(RenderState::FogColor, m_fogColor);
}

// Does nothing before the device exists.
void CPRender::SetDefaultStates()
{
    if (!m_device)
        return;
    ApplyDeviceStates();
    // Layer 195 and above draw in pixels, y downwards.
    CPRefPtr<CPBaseCamera> camera = new CPBaseCamera;
    // Maps x from 0 to the screen width left to right and y from 0 at the top to the screen height
    // at the bottom; on an 800 by 600 screen the point (400, 300) lands at the centre.
    camera->SetViewMatrix(
        MatrixOrthoOffCenterLH(0, static_cast<float>(g_screenWidth), static_cast<float>(g_screenHeight), 0, 0, 1));
    // SetLayerCamera counts one more reference on the screen layer each time this runs.
    SetLayerCamera(kScreenLayer, camera);
}

// Fills m_blurGrid with the unit direction from a blur origin to each grid vertex in pixels; the
// origin sits at the horizontal centre, and centre runs from -1 at the top edge to 1 at the
// bottom.
void CPRender::UpdateBlurGrid(float centre)
{
    // With blur off the grid is left as it is, possibly empty.
    if (g_blur == 0)
        return;
    m_blurGrid.resize(static_cast<std::size_t>(kBlurGridColumns * kBlurGridRows));
    const float width = static_cast<float>(g_screenWidth);
    const float height = static_cast<float>(g_screenHeight);
    // Example on 800 by 600 with centre 0: origin (400, 300); the top-left vertex (0, 0) gets the
    // direction (-0.8, -0.6).
    const Vec2 origin(width / 2, (centre + 1) * height / 2);
    for (int row = 0; row < kBlurGridRows; ++row)
        for (int column = 0; column < kBlurGridColumns; ++column) {
            const Vec2 vertex(width * static_cast<float>(column) / (kBlurGridColumns - 1),
                              height * static_cast<float>(row) / (kBlurGridRows - 1));
            // Rows follow one another in the vector: row r, column c sits at r times
            // kBlurGridColumns plus c.
            m_blurGrid[static_cast<std::size_t>(row * kBlurGridColumns + column)] = Vec2Normalize(vertex - origin);
        }
}

void CPRender::SetLinearFiltering()
{
    if (!m_device)
        return;
    for (int sampler = 0; sampler < 2; ++sampler) {
        m_device->SetSamplerState(sampler, SamplerState::MagFilter, TextureFilter::Linear);
        m_device->SetSamplerState(sampler, SamplerState::MinFilter, TextureFilter::Linear);
        m_device->SetSamplerState(sampler, SamplerState::MipFilter, TextureFilter::Linear);
    }
}

// Loads a loading-screen texture once; a texture already loaded is kept, a missing file leaves it
// empty silently, and a decoding failure is logged and leaves it empty.
void CPRender::LoadLoadingTexture(const char* path, GraphicsPtr<ITexture>& texture)
{
    if (texture)
        return;
    CPFileReader reader(path, false);
    if (FAILED(reader.Load()))
        return;
    // Size and mip levels come from the file; the managed pool keeps the texture across a device
    // reset.
    HRESULT hr = LoadTextureFromMemory(m_device.Get(), reader.GetData(), static_cast<std::size_t>(reader.GetSize()),
                                       kImageDefault, kImageDefault, kImageDefault, 0, PixelFormat::Unknown,
                                       ResourcePool::Managed, ImageFilter::Default,
                                       ImageFilter::Triangle | ImageFilter::Dither, 0, nullptr, texture);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        texture.Reset();
    }
}

// Draws and presents a complete frame by itself, outside Update: the background picture, then the
// bar at progress percent. Textures are loaded on first use and kept until the renderer is
// destroyed.
void CPRender::ShowLoadingScreen(int progress)
{
    if (!m_device)
        return;
    // The background picture depends on the build.
    LoadLoadingTexture(IsLauncherBuild() ? "data\\textures\\back2.jpg" : "data\\textures\\publisher.jpg",
                       m_loadingBackground);
    LoadLoadingTexture("data\\textures\\load.tga", m_loadingBar);

    IGraphicsDevice* device = m_device.Get();
    device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kClearBlack, 1.0f, 0);
    device->BeginScene();
    // Identity transforms: the quad is given straight in screen pixels.
    const Matrix4 identity;
    device->SetTransform(TransformState::World, identity);
    device->SetTransform(TransformState::Projection, identity);
    device->SetTransform(TransformState::View, identity);

    // Colour comes from the texture alone, so the vertices' zero colour does not darken the
    // picture.
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
    device->SetRenderState(RenderState::ZWriteEnable, 0);
    device->SetRenderState(RenderState::ZEnable, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::CullMode, Cull::None);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(RenderState::FogEnable, 0);
    device->SetVertexFormat(ScreenVertex::Format);
    device->SetTexture(0, m_loadingBackground.Get());

    // Shifting by half a pixel lines texel centres up with pixel centres.
    const float right = static_cast<float>(g_screenWidth) - 0.5f;
    const float bottom = static_cast<float>(g_screenHeight) - 0.5f;
    // The picture fills the screen with the upper three quarters of the texture.
    const ScreenVertex background[4] = {
        {right, -0.5f, 1, 1, 0, 1, 0},
        {right, bottom, 1, 1, 0, 1, 0.75f},
        {-0.5f, -0.5f, 1, 1, 0, 0, 0},
        {-0.5f, bottom, 1, 1, 0, 0, 0.75f},
    };
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, background, sizeof(ScreenVertex));

    // The bar's alpha comes from its texture and is blended over the picture.
    device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
    device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
    device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
    device->SetTexture(0, m_loadingBar.Get());

    // The bar keeps its rows and grows by 10.24 pixels per percent whatever
    // the screen size; its texture repeats once per percent.
    const float p = static_cast<float>(progress);
    // Example: progress 50 gives a bar 512 pixels long whose u runs from 0 to 50, so the texture
    // repeats 50 times through the wrap addressing ApplyDeviceStates gives stage 0.
    const float length = p * kBarPixelsPerPercent;
    const ScreenVertex bar[4] = {
        {length, kBarTop, 1, 1, 0xFFFFFFFFu, p, 0},
        {length, kBarBottom, 1, 1, 0xFFFFFFFFu, p, 1},
        {0, kBarTop, 1, 1, 0xFFFFFFFFu, 0, 0},
        {0, kBarBottom, 1, 1, 0xFFFFFFFFu, 0, 1},
    };
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, bar, sizeof(ScreenVertex));

    device->EndScene();
    device->Present();

    // A loading screen shown mid-level must not leave the frame without depth,
    // light and fog until the next level load.
    device->SetTexture(0, nullptr);
    ApplyDeviceStates();
}

// Handles a lost device: objects depending on the device release their resources, the device is
// reset with the same parameters, and on success they are told to rebuild and the defaults are set
// again.
void CPRender::ResetDevice()
{
    // The rim cache is emptied first, so no entry outlives the textures released during the reset.
    m_clearRims.clear();
    IPDeviceObject::NotifyLost();
    m_bloom.OnLostDevice();
    if (!m_device)
        return;
    // A failed reset is logged and leaves the frame cleared and the lights dropped; the device
    // stays lost until a later call succeeds.
    HRESULT hr = m_device->Reset(m_presentParameters);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        if (m_frameBlock)
            m_frameBlock->ClearFrame();
        m_lightCount = 0;
        return;
    }
    // Only after a successful reset do device objects rebuild and the default states and bloom
    // targets return.
    IPDeviceObject::NotifyReset();
    SetDefaultStates();
    m_bloom.Init(m_device.Get());
}

// Passes straight through to the device; nothing happens without one.
void CPRender::EvictManagedResources()
{
    if (m_device)
        m_device->EvictManagedResources();
}

// The old sky is deleted first in every case, so calling without a factory just removes the sky.
void CPRender::CreateSky(int index)
{
    DeleteSky();
    if (!g_skyFactory)
        return;
    m_sky = g_skyFactory();
    if (!m_sky)
        return;
    // Example: index 3 loads "skyscape3.txt"; the result of Load is not checked.
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "skyscape%d.txt", index);
    m_sky->Load(fileName);
}

void CPRender::DeleteSky()
{
    m_sky.reset();
}

// Projects with the sky's view and projection, whose eye stands at the origin, so the camera's
// position plays no part; a point straight along the view axis lands at the screen centre.
Vec3 CPRender::ProjectToScreen(const Vec3& point) const
{
    // Homogeneous result; w is the depth along the view direction.
    const Vec4 v = Vec3Transform(point, m_skyViewProjection);
    // A point behind the eye has no place on the screen; far outside it is
    // where callers that test the screen rectangle expect it.
    if (!(v.w > 0))
        return Vec3(-1.0e6f, -1.0e6f, 0);
    const float width = static_cast<float>(g_screenWidth);
    const float height = static_cast<float>(g_screenHeight);
    // Clip y grows upwards and screen y downwards, hence the flip; x runs from 0 at clip -1 to the
    // screen width at clip 1.
    return Vec3((v.x / v.w + 1) * width * 0.5f, height * 0.5f - (v.y / v.w) * height * 0.5f, 0);
}

// The packed colour drives fixed-function ambient light; the separate r, g, b go to the shaders in
// SetSharedParameters. The caller keeps both forms in step.
void CPRender::SetAmbient(std::uint32_t color, float r, float g, float b)
{
    m_ambientColor = color;
    if (m_device)
        m_device->SetRenderState(RenderState::Ambient, color);
    m_ambientVector = Vec4(r, g, b, 1);
}

// Stored so ApplyDeviceStates can restore it and Update clears the frame to it.
void CPRender::SetFogColor(std::uint32_t color)
{
    m_fogColor = color;
    if (m_device)
        m_device->SetRenderState(RenderState::FogColor, color);
}

// The returned pointers may be empty before Start or when a block or the shadow material could not
// be made.
CPRefPtr<CPRenderBlock> CPRender::GetRenderBlock() const
{
    return m_frameBlock;
}

CPRefPtr<CPRenderBlock> CPRender::GetStaticBlock() const
{
    return m_staticBlock;
}

CPRefPtr<CPMaterial> CPRender::GetShadowMaterial() const
{
    return m_shadowMaterial;
}

// The layer is created on first use; each call adds a reference, and a layer is drawn only while
// it has at least one. ReleaseLayer takes one away.
void CPRender::SetLayerCamera(std::int32_t layer, const CPRefPtr<CPBaseCamera>& camera)
{
    CPRenderLayer& record = m_layers[layer];
    ++record.references;
    record.number = layer;
    record.camera = camera;
}

void CPRender::SetLayerWorldMatrix(std::int32_t layer, const Matrix4& world)
{
    CPRenderLayer& record = m_layers[layer];
    ++record.references;
    record.number = layer;
    record.hasWorld = true;
    record.world = world;
}

// Releasing an unknown layer creates it with a negative count; DrawLayers skips it and erases it
// once idle.
void CPRender::ReleaseLayer(std::int32_t layer)
{
    CPRenderLayer& record = m_layers[layer];
    record.number = layer;
    --record.references;
}

// The pointer stays valid until the layer is erased by DrawLayers or the renderer is destroyed.
const CPRenderLayer* CPRender::GetLayer(std::int32_t layer) const
{
    auto found = m_layers.find(layer);
    return found == m_layers.end() ? nullptr : &found->second;
}

// Files a material by layer, then effect, then texture block, adding one reference at each level
// per call. Example: two materials on one layer and one effect with different blocks give the
// layer 2 references, the effect entry 2 and two texture entries with 1 each.
void CPRender::QueueMaterial(CPMaterial* material)
{
    if (!material)
        return;
    const std::int32_t number = material->GetLayer();
    CPRenderLayer& layer = m_layers[number];
    ++layer.references;
    layer.number = number;

    // Effect entries are matched by the effect object's address, so materials sharing one effect
    // share one entry.
    CPEffect* effect = material->GetEffect().Get();
    auto entry = std::find_if(layer.effects.begin(), layer.effects.end(),
                              [effect](const CPRenderEffectEntry& e) { return e.effect.Get() == effect; });
    if (entry == layer.effects.end()) {
        layer.effects.emplace_back();
        entry = std::prev(layer.effects.end());
        entry->effect = material->GetEffect();
    }
    ++entry->references;

    CPTextureBlock* block = material->GetTextureBlock().Get();
    auto texture = std::find_if(entry->textures.begin(), entry->textures.end(),
                                [block](const CPRenderTextureEntry& t) { return t.block.Get() == block; });
    if (texture == entry->textures.end()) {
        entry->textures.emplace_back();
        texture = std::prev(entry->textures.end());
    }
    // Only the first material of a block is recorded; later materials with the same block add
    // references to the entry that keeps the first one.
    if (++texture->references == 1) {
        texture->block = material->GetTextureBlock();
        texture->material = material;
    }
}

// Null is ignored; the blocks are held until the next Update uploads them.
void CPRender::AddPendingBlock(CPRenderBlock* block)
{
    if (block)
        m_pendingBlocks.emplace_back(block);
}

// Sends the lights gathered since the last call to the device, enables them and disables the
// remaining slots up to kMaxLights. The count restarts at zero even without a device, so lights
// must be added again for every frame.
void CPRender::ApplyLights()
{
    if (m_device) {
        for (int i = 0; i < m_lightCount; ++i) {
            m_device->SetLight(i, m_lights[i]);
            // The last directional light in the list becomes the shaders' light; with none, the
            // previous one stays.
            if (m_lights[i].type == LightType::Directional)
                m_shaderLight = m_lights[i];
            m_device->LightEnable(i, true);
        }
        for (int j = m_lightCount; j < kMaxLights; ++j)
            m_device->LightEnable(j, false);
    }
    m_lightCount = 0;
}

// Turns a visibility level into m_fade: 1 is fully visible and draws no overlay, 0 fully black. If
// m_fadeMaximum were 255, a level of 0.5 would give 127.5.
void CPRender::SetFade(float level)
{
    // std::clamp lets NaN through; a script's NaN is no fade level, as 0 is.
    level = level == level ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
    m_fade = std::clamp(static_cast<float>(m_fadeMaximum) * level, 0.0f, static_cast<float>(m_fadeMaximum));
}

// Writes into target one quad on the box's lower z face, widened by 0.1 in x and y, with two
// triangles and identical local and world vertices.
void DrawDebugBox(const Vec3& halfSizes, const Matrix4& world, CPRenderObject& target)
{
    constexpr float kWidening = 0.1f;
    // Example: half sizes (1, 2, 3) and an identity world give the corners (-1.1, -2.1, -3), (1.1,
    // -2.1, -3), (1.1, 2.1, -3) and (-1.1, 2.1, -3).
    const float x = halfSizes.x + kWidening, y = halfSizes.y + kWidening, z = -halfSizes.z;
    const Vec3 first = Vec3TransformCoord(Vec3(-x, -y, z), world);
    const Vec3 alongX = Vec3TransformCoord(Vec3(x, -y, z), world) - first;
    const Vec3 alongY = Vec3TransformCoord(Vec3(-x, y, z), world) - first;
    // The last corners come from two transformed edges, which matches transforming them directly
    // for any affine world matrix.
    const Vec3 corners[4] = {first, first + alongX, first + alongX + alongY, first + alongY};
    const Vec2 uv[4] = {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    auto& vertices = target.GetVertices();
    vertices.resize(4);
    for (int i = 0; i < 4; ++i) {
        Platform::SceneVertex& vertex = vertices[static_cast<std::size_t>(i)];
        vertex.position = corners[i];
        vertex.normal = Vec3(0, 0, 1);
        vertex.diffuse = 0xFFFFFFFFu;
        vertex.specular = 0;
        vertex.uv0 = uv[i];
        vertex.uv1 = Vec2(0, 0);
    }
    // Wound as the ground is, so the side facing up is drawn.
    auto& indices = target.GetIndices();
    indices.assign({0, 1, 2, 0, 2, 3});
    // The corners are already in the world: the world copy is drawn as it is.
    target.GetWorldVertices() = vertices;
}

// Queues one line as two vertices of the same colour; lines wait until DrawLayers reaches the
// debug layer.
void CPRender::AddDebugLine(std::uint32_t color, const Vec3& from, const Vec3& to)
{
    // Lines wait for a frame whose layers draw them; a caller that adds them
    // while none does must not grow the queue without end.
    if (m_debugLines.size() >= 2 * kMaxDebugLines) {
        // The flag makes the overflow message appear once rather than for each dropped line.
        if (!m_debugLinesOverflowReported) {
            m_debugLinesOverflowReported = true;
            CPLog::GetInstance()->Write(0, "Renderer: %u debug lines wait to be drawn; further lines are dropped\n",
                                        static_cast<unsigned>(kMaxDebugLines));
        }
        return;
    }
    SceneVertex vertex;
    vertex.diffuse = color;
    vertex.position = from;
    m_debugLines.push_back(vertex);
    vertex.position = to;
    m_debugLines.push_back(vertex);
    m_debugLinesPending = true;
}

// Draws the queued lines as a line list with an identity world and the layer's view and
// projection, then empties the queue, even when nothing could be drawn.
void CPRender::DrawDebugLines()
{
    if (m_device && m_debugLines.size() >= 2) {
        m_device->SetTransform(TransformState::World, Matrix4{});
        m_device->SetVertexFormat(SceneVertex::Format);
        // Vertices always come in pairs, so the halved size is the line count.
        m_device->DrawPrimitiveUP(PrimitiveType::LineList, static_cast<int>(m_debugLines.size() / 2),
                                  m_debugLines.data(), sizeof(SceneVertex));
    }
    m_debugLines.clear();
    m_debugLinesPending = false;
    // DrawPrimitiveUP unbinds the device's stream 0, so the cached bindings no longer hold.
    m_streamVertices = nullptr;
    m_streamIndices = nullptr;
}

// False once kMaxLights lights wait; the lights reach the device only at ApplyLights.
bool CPRender::AddLight(const Light& light)
{
    if (m_lightCount >= kMaxLights)
        return false;
    m_lights[m_lightCount++] = light;
    return true;
}

// Returns the cached buffers for a mesh name, case-insensitively, making them from the given
// geometry on the first call; later calls ignore the geometry. A failure is not cached, so the
// next call tries again.
const MeshBuffers* CPRender::GetMeshBuffers(const std::string& meshName, const SceneVertex* vertices,
                                            const std::uint16_t* indices, int vertexCount, int indexCount)
{
    std::string key = meshName;
    ToLower(key);
    auto found = m_meshBuffers.find(key);
    if (found != m_meshBuffers.end())
        return found->second.get();
    // Records stay owned by the cache; the pointer is valid until ReleaseMeshBuffers or the
    // destructor.
    std::unique_ptr<MeshBuffers> record = MakeMeshBuffers(vertices, indices, vertexCount, indexCount);
    if (!record)
        return nullptr;
    MeshBuffers* result = record.get();
    m_meshBuffers.emplace(key, std::move(record));
    return result;
}

// Same as the named cache, but keyed by the record's own address; the caller frees it with
// ReleaseUnnamedMeshBuffers.
const MeshBuffers* CPRender::CreateUnnamedMeshBuffers(const SceneVertex* vertices, const std::uint16_t* indices,
                                                      int vertexCount, int indexCount)
{
    std::unique_ptr<MeshBuffers> record = MakeMeshBuffers(vertices, indices, vertexCount, indexCount);
    if (!record)
        return nullptr;
    const MeshBuffers* result = record.get();
    m_unnamedMeshBuffers.emplace(result, std::move(record));
    return result;
}

// An address not in the map erases nothing.
void CPRender::ReleaseUnnamedMeshBuffers(const MeshBuffers* record)
{
    m_unnamedMeshBuffers.erase(record);
}

// Creates managed write-only vertex and 16-bit index buffers, copies the geometry in and records
// the counts; the first failure is logged and the partly made record is destroyed.
std::unique_ptr<MeshBuffers> CPRender::MakeMeshBuffers(const SceneVertex* vertices, const std::uint16_t* indices,
                                                       int vertexCount, int indexCount)
{
    // A mesh without geometry gets no zero-size buffers.
    if (!m_device || !vertices || !indices || vertexCount <= 0 || indexCount <= 0)
        return nullptr;

    auto record = std::make_unique<MeshBuffers>();
    const int vertexBytes = vertexCount * static_cast<int>(sizeof(SceneVertex));
    // Two bytes per 16-bit index.
    const int indexBytes = indexCount * 2;
    HRESULT hr = m_device->CreateVertexBuffer(vertexBytes, Usage::WriteOnly, SceneVertex::Format, ResourcePool::Managed,
                                              record->vertexBuffer);
    if (SUCCEEDED(hr))
        hr = m_device->CreateIndexBuffer(indexBytes, Usage::WriteOnly, PixelFormat::Index16, ResourcePool::Managed,
                                         record->indexBuffer);
    void* data = nullptr;
    // Offset and size 0 lock the whole buffer.
    if (SUCCEEDED(hr) && SUCCEEDED(hr = record->vertexBuffer->Lock(0, 0, data, 0))) {
        std::memcpy(data, vertices, static_cast<std::size_t>(vertexBytes));
        record->vertexBuffer->Unlock();
    }
    if (SUCCEEDED(hr) && SUCCEEDED(hr = record->indexBuffer->Lock(0, 0, data, 0))) {
        std::memcpy(data, indices, static_cast<std::size_t>(indexBytes));
        record->indexBuffer->Unlock();
    }
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return nullptr;
    }
    record->vertexCount = vertexCount;
    // Example: 6 indices give 2 triangles; 7 also give 2, the last index unused.
    record->triangleCount = indexCount / 3;
    return record;
}

// Destroys every named and unnamed record with its buffers; the generation bump lets holders of
// old pointers notice.
void CPRender::ReleaseMeshBuffers()
{
    m_meshBuffers.clear();
    m_unnamedMeshBuffers.clear();
    ++g_meshBufferGeneration;
}

std::uint32_t CPRender::GetMeshBufferGeneration()
{
    return g_meshBufferGeneration;
}

namespace {

// Buckets idle for more than this many frames are erased.
constexpr std::uint32_t kIdleFrames = 10;
// The sky's own projection: its field of view in radians, near and far planes.
constexpr float kSkyFieldOfView = 1.0471976f;
constexpr float kSkyNear = 1.0f;
constexpr float kSkyFar = 2000.0f;
// Bloom runs once per frame, before the first layer numbered from 195 up to 199.
constexpr std::int32_t kBloomLayersBegin = 195;
constexpr std::int32_t kBloomLayersEnd = 200;

// True when more than kIdleFrames frames have passed since lastUsedFrame. Example: last used at
// 100, frame 110 is not expired, frame 111 is.
bool Expired(std::int32_t lastUsedFrame)
{
    // Unsigned subtraction keeps the age right when the counter wraps.
    return static_cast<std::uint32_t>(g_frameCounter) - static_cast<std::uint32_t>(lastUsedFrame) > kIdleFrames;
}

// A material whose entry goes registers again with its next batch.
void Unregister(CPRenderTextureEntry& entry)
{
    // Unlike ClearQueues, this also clears the registered flag.
    if (entry.material) {
        entry.material->ClearQueue();
        entry.material->SetRegistered(false);
    }
}

void Unregister(CPRenderEffectEntry& entry)
{
    for (CPRenderTextureEntry& texture : entry.textures)
        Unregister(texture);
}

void Unregister(CPRenderLayer& layer)
{
    for (CPRenderEffectEntry& effect : layer.effects)
        Unregister(effect);
}

} // namespace

// One frame. Pending blocks are uploaded even while the device is lost; a lost device then drops
// the frame's batches, lights and queues and returns without drawing.
void CPRender::Update()
{
    if (!m_device)
        return;
    // The frame block is prepared before the pending uploads run.
    if (m_frameBlock)
        m_frameBlock->PrepareFrame();
    for (const CPRefPtr<CPRenderBlock>& block : m_pendingBlocks)
        block->Upload();
    m_pendingBlocks.clear();

    // This only detects the lost state; ResetDevice must be called elsewhere to recover.
    if (FAILED(m_device->TestCooperativeLevel())) {
        if (m_frameBlock)
            m_frameBlock->ClearFrame();
        m_lightCount = 0;
        // The cleared batches must not stay queued: the next frame queues
        // them again, and a level stop meanwhile would free them.
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
            library->ClearAllQueues();
        return;
    }

    // Other code may have changed the stream bindings since the last frame, so the cache starts
    // empty.
    m_streamVertices = nullptr;
    m_streamIndices = nullptr;
    m_device->BeginScene();
    // The colour too: below the sky dome's rim nothing may be drawn, and a
    // presented buffer's old pixels would show there. The fog colour is what
    // the far scene fades to.
    m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, m_fogColor, 1.0f, 0);
    // Computes the sky matrices DrawSky uses, so it must come first.
    SetSharedParameters();
    DrawSky();
    m_device->SetVertexFormat(SceneVertex::Format);
    // Layers without a camera of their own draw with whatever view and projection the sky or an
    // earlier layer left.
    DrawLayers();
    m_streamVertices = nullptr;
    m_streamIndices = nullptr;
    // Lights added during this frame's drawing are dropped; ApplyLights is where they reach the
    // device.
    m_lightCount = 0;
    DrawFade();
    m_device->EndScene();
    m_device->Present();
    // The frame block's batches are dropped after presenting, ready for the next frame.
    if (m_frameBlock)
        m_frameBlock->ClearFrame();
}

// Without a camera nothing is set and the sky matrices keep their last values. Otherwise builds
// the sky view, which turns with the camera but stands at the origin, and sends camera and light
// values to the shared effect.
void CPRender::SetSharedParameters()
{
    const CPPerspectiveCamera* camera = g_currentCamera;
    if (!camera)
        return;
    // A camera whose target equals its eye gives no direction to normalize.
    const Vec3 direction = Vec3Normalize(camera->target - camera->eye);
    // Looking straight along the up axis has no view; the last one stays.
    if (Vec3LengthSq(Vec3Cross(direction, camera->up)) > 1e-12f) {
        // Example: a camera looking straight along its up vector has a zero cross product and
        // keeps the previous sky view.
        m_skyView = MatrixLookAtLH(Vec3(0, 0, 0), direction, camera->up);
        MatrixInverse(m_inverseSkyView, m_skyView);
    }
    // The same desktop aspect as the scene projection, with zero height treated as 1.
    const float aspect = m_desktopHeight > 0 ? static_cast<float>(m_desktopWidth) / m_desktopHeight : 1.0f;
    m_skyProjection = MatrixPerspectiveFovLH(kSkyFieldOfView, aspect, kSkyNear, kSkyFar);
    m_skyViewProjection = m_skyView * m_skyProjection;

    CPEffectManager* effects = CPEffectManager::GetInstance();
    IEffect* shared = effects ? effects->GetSharedEffect() : nullptr;
    if (!shared)
        return;
    // Colour and ambient are scaled by m_lightCoeff, which also goes in w.
    const Light& light = m_shaderLight;
    const float k = m_lightCoeff;
    shared->SetMatrix(effects->GetSharedHandle(CPEffectManager::VIEW_INVERSE), camera->inverseView);
    shared->SetVector(effects->GetSharedHandle(CPEffectManager::LIGHT),
                      Vec4(light.direction.x, light.direction.y, light.direction.z, 1));
    shared->SetVector(effects->GetSharedHandle(CPEffectManager::LIGHT_COLOR),
                      Vec4(light.diffuse.r * k, light.diffuse.g * k, light.diffuse.b * k, k));
    shared->SetVector(effects->GetSharedHandle(CPEffectManager::AMBIENT),
                      Vec4(m_ambientVector.x * k, m_ambientVector.y * k, m_ambientVector.z * k, k));
    shared->SetVector(effects->GetSharedHandle(CPEffectManager::CAMERA_POSITION),
                      Vec4(camera->eye.x, camera->eye.y, camera->eye.z, 1));
}

// Sets an identity world and the sky's view and projection, then lets the sky draw with the frame
// time; the transforms are set even when there is no sky.
void CPRender::DrawSky()
{
    // Without a game camera the sky has no view to be set.
    if (!g_levelCurrent || !g_currentCamera)
        return;
    m_device->SetTransform(TransformState::World, Matrix4{});
    m_device->SetTransform(TransformState::View, m_skyView);
    m_device->SetTransform(TransformState::Projection, m_skyProjection);
    if (m_sky)
        m_sky->Render(g_frameDelta);
}

// Drops the queued batches without drawing them; the materials stay registered.
void CPRender::ClearQueues(CPRenderEffectEntry& entry)
{
    for (CPRenderTextureEntry& texture : entry.textures)
        if (texture.material)
            texture.material->ClearQueue();
}

// Walks the layers, drawing those with references and a non-negative number; others only have
// their queues emptied, and an unreferenced layer idle past kIdleFrames frames is erased with its
// materials unregistered.
void CPRender::DrawLayers()
{
    // Bloom runs at most once, at the first layer met in its range; with no such layer it does not
    // run.
    bool bloomDone = false;
    bool worldChanged = false;
    // Counts the layers with a camera seen so far; debug lines need exactly one.
    int cameraLayers = 0;
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        const std::int32_t number = it->first;
        CPRenderLayer& layer = it->second;
        // Bloom changes the streams and vertex format, so both are reset before the next layer.
        if (number >= kBloomLayersBegin && number < kBloomLayersEnd && !bloomDone) {
            bloomDone = true;
            if (g_bloom != 0)
                m_bloom.Render();
            m_streamVertices = nullptr;
            m_streamIndices = nullptr;
            m_device->SetVertexFormat(SceneVertex::Format);
        }
        if (layer.references < 1 || number < 0) {
            // An unreferenced layer still in use recently is kept with empty queues, so it can
            // come back without being rebuilt.
            if (layer.references < 1 && Expired(layer.lastUsedFrame)) {
                Unregister(layer);
                it = m_layers.erase(it);
                continue;
            }
            for (CPRenderEffectEntry& effect : layer.effects)
                ClearQueues(effect);
            ++it;
            continue;
        }
        // A layer's camera and world stay set on the device for the layers after it that have
        // none.
        if (layer.camera) {
            ++cameraLayers;
            m_device->SetTransform(TransformState::View, layer.camera->view);
            m_device->SetTransform(TransformState::Projection, layer.camera->projection);
        }
        if (layer.hasWorld)
            m_device->SetTransform(TransformState::World, layer.world);
        // Only drawn layers refresh their age.
        layer.lastUsedFrame = g_frameCounter;
        DrawLayer(layer, worldChanged);
        // Example: a debug layer drawn after one camera layer draws the lines with that camera;
        // after a second camera layer the lines wait.
        if (number == kDebugLineLayer && cameraLayers == 1 && m_debugLinesPending)
            DrawDebugLines();
        ++it;
    }
}

// For each effect entry, begins the effect, then for each texture entry binds its textures, draws
// every filled batch of the material's queue once per pass, and empties the queue. Idle entries
// are erased; entries that cannot be drawn have their queues emptied.
void CPRender::DrawLayer(CPRenderLayer& layer, bool& worldChanged)
{
    for (std::size_t e = 0; e < layer.effects.size();) {
        CPRenderEffectEntry& entry = layer.effects[e];
        // An unreferenced entry is only erased once idle; until then its queues are emptied so
        // nothing piles up.
        if (entry.references < 1) {
            if (Expired(entry.lastUsedFrame)) {
                Unregister(entry);
                layer.effects.erase(layer.effects.begin() + static_cast<std::ptrdiff_t>(e));
            } else {
                ClearQueues(entry);
                ++e;
            }
            continue;
        }
        IEffect* effect = entry.effect ? entry.effect->GetEffect() : nullptr;
        int passes = 0;
        // An effect that fails to begin draws nothing this frame and does not refresh its age.
        if (!effect || FAILED(effect->Begin(passes, 0))) {
            ClearQueues(entry);
            ++e;
            continue;
        }
        entry.lastUsedFrame = g_frameCounter;
        for (std::size_t t = 0; t < entry.textures.size();) {
            CPRenderTextureEntry& texture = entry.textures[t];
            CPMaterial* material = texture.material.Get();
            // An entry without a material or with nothing queued ages; once expired it is erased
            // and returns one reference to its effect entry and to the layer, so those can expire
            // too.
            if (!material || material->GetQueue().empty()) {
                if (Expired(texture.lastUsedFrame)) {
                    Unregister(texture);
                    entry.textures.erase(entry.textures.begin() + static_cast<std::ptrdiff_t>(t));
                    --entry.references;
                    --layer.references;
                } else {
                    ++t;
                }
                continue;
            }
            // Each texture block is bound once, before all batches of its material.
            entry.effect->BindTextures(texture.block.Get());
            texture.lastUsedFrame = g_frameCounter;
            // Batches not filled are skipped but leave the queue with the others.
            for (const CPIVBlock* batch : material->GetQueue())
                if (batch->filled)
                    DrawBatch(layer, *batch, effect, passes, worldChanged);
            material->ClearQueue();
            ++t;
        }
        effect->End();
        ++e;
    }
}

// Skips the device calls when the same buffers are already bound; anything else that changes
// stream 0 or the indices must reset the cache to null.
void CPRender::BindStreams(IVertexBuffer* vertices, IIndexBuffer* indices)
{
    if (vertices == m_streamVertices && indices == m_streamIndices)
        return;
    m_device->SetStreamSource(0, vertices, 0, sizeof(SceneVertex));
    m_device->SetIndices(indices);
    m_streamVertices = vertices;
    m_streamIndices = indices;
}

// Gives the screen rectangle covering every object of a dynamic batch. False for an empty batch,
// one with static objects, any null object or object without bounds, or an unreadable render
// target.
bool CPRender::BatchScreenRect(const CPIVBlock& batch, Rect& rect)
{
    if (batch.objects.empty() || !batch.staticObjects.empty())
        return false;
    Vec3 low, high;
    for (std::size_t i = 0; i < batch.objects.size(); ++i) {
        Vec3 objectLow, objectHigh;
        if (!batch.objects[i] || !batch.objects[i]->GetDrawBounds(objectLow, objectHigh))
            return false;
        // Example: objects spanning x 0 to 1 and 2 to 3 give a box spanning 0 to 3.
        low = i == 0 ? objectLow : Vec3Minimize(low, objectLow);
        high = i == 0 ? objectHigh : Vec3Maximize(high, objectHigh);
    }
    GraphicsPtr<ISurface> target;
    SurfaceDesc desc;
    if (FAILED(m_device->GetRenderTarget(0, target)) || !target || FAILED(target->GetDesc(desc)))
        return false;
    Matrix4 world, view, projection;
    m_device->GetTransform(TransformState::World, world);
    m_device->GetTransform(TransformState::View, view);
    m_device->GetTransform(TransformState::Projection, projection);
    // Uses the transforms now set on the device and the render target's pixel size.
    return DrawBounds::ScreenRect(world * view * projection, desc.width, desc.height, low, high, rect);
}

// True when the device state lets this pass show nothing beyond its texture and the texture on
// stage 0 has a clear rim.
bool CPRender::PassShowsOnlyWithinItsTexture()
{
    if (!DrawBounds::PassShowsOnlyWithinItsTexture(*m_device))
        return false;
    // Textures are matched by address against the textures already read.
    auto* texture = dynamic_cast<ITexture*>(m_device->GetTexture(0));
    for (const auto& [known, clear] : m_clearRims)
        if (known.Get() == texture)
            return clear;
    // A texture's rim is read once; the few textures asked about are kept
    // until the device is reset or the renderer stops.
    const bool clear = DrawBounds::RimIsClear(*texture);
    m_clearRims.emplace_back(GraphicsPtr<ITexture>(texture), clear);
    return clear;
}

// Draws the batch's range in its own buffer pair and each continued range, then each static object
// with its own world and cached buffers, all once per effect pass. worldChanged carries across
// batches so a static object's world is replaced before the next dynamic range.
void CPRender::DrawBatch(const CPRenderLayer& layer, const CPIVBlock& batch, IEffect* effect, int passes,
                         bool& worldChanged)
{
    // A batch whose objects all tell where they can show is drawn only
    // there on screen, by the passes that show nothing beyond that.
    Rect bounds;
    // -1 not yet worked out, 0 no rectangle, 1 rectangle in bounds; worked out on the first range
    // actually drawn, at most once per batch.
    int bounded = -1;
    // The batch's range in its pair, then where it went on in later pairs.
    const auto drawRange = [&](IVertexBuffer* vertices, IIndexBuffer* indices, std::int32_t startVertex,
                               std::int32_t vertexCount, std::int32_t startIndex, std::int32_t indexCount) {
        // A range with no vertices, under three indices or without buffers draws nothing.
        if (vertexCount <= 0 || indexCount < 3 || !vertices || !indices)
            return;
        if (worldChanged) {
            // Puts back the layer's world, or identity, after a static object replaced it.
            m_device->SetTransform(TransformState::World, layer.hasWorld ? layer.world : Matrix4{});
            worldChanged = false;
        }
        if (bounded < 0)
            bounded = BatchScreenRect(batch, bounds) ? 1 : 0;
        BindStreams(vertices, indices);
        for (int pass = 0; pass < passes; ++pass) {
            if (FAILED(effect->BeginPass(pass)))
                continue;
            // Only passes that show nothing beyond their texture are limited to the rectangle; the
            // scissor is cleared after each so later draws are not cut.
            const bool limited = bounded == 1 && PassShowsOnlyWithinItsTexture();
            if (limited)
                m_device->SetScissorRect(&bounds);
            HRESULT hr = m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, startVertex, vertexCount,
                                                        startIndex, indexCount / 3);
            if (FAILED(hr))
                CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
            if (limited)
                m_device->SetScissorRect(nullptr);
            effect->EndPass();
        }
    };
    drawRange(batch.deviceVertexBuffer, batch.deviceIndexBuffer, batch.startVertex, batch.vertexCount, batch.startIndex,
              batch.indexCount);
    for (const CPIVBlock::Range& range : batch.continued)
        drawRange(range.vertexBuffer, range.indexBuffer, range.startVertex, range.vertexCount, range.startIndex,
                  range.indexCount);
    // Batches without static objects end here.
    if (batch.staticObjects.empty())
        return;
    // Passes outer, objects inner: each static object is drawn once per pass.
    for (int pass = 0; pass < passes; ++pass) {
        if (FAILED(effect->BeginPass(pass)))
            continue;
        for (const CPRefPtr<IPRenderObject>& object : batch.staticObjects) {
            const MeshBuffers* buffers = object->GetMeshBuffers();
            if (!buffers || !buffers->vertexBuffer || !buffers->indexBuffer || buffers->triangleCount <= 0)
                continue;
            // Marks the world as replaced so the next dynamic range restores the layer's world.
            worldChanged = true;
            m_device->SetTransform(TransformState::World, object->GetWorldMatrix());
            BindStreams(buffers->vertexBuffer.Get(), buffers->indexBuffer.Get());
            HRESULT hr = m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, buffers->vertexCount, 0,
                                                        buffers->triangleCount);
            if (FAILED(hr))
                CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        }
        effect->EndPass();
    }
}

// Does nothing at full visibility; otherwise covers the screen with a black quad whose alpha is
// 255 minus m_fade, truncated, then puts the scene states back.
void CPRender::DrawFade()
{
    // m_fade at or above m_fadeMaximum means fully visible.
    if (m_fade >= static_cast<float>(m_fadeMaximum))
        return;
    IGraphicsDevice* device = m_device.Get();
    device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
    device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
    device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg2);
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg2);
    device->SetRenderState(RenderState::ZEnable, 0);
    device->SetRenderState(RenderState::FogEnable, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::ZWriteEnable, 0);
    device->SetVertexFormat(ScreenVertex::Format);
    device->SetRenderState(RenderState::CullMode, Cull::None);
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);

    // Black with the covered share as alpha, truncated.
    const int alpha = std::clamp(static_cast<int>(255.0f - m_fade), 0, 255);
    // Example: m_fade 0 gives alpha 255, fully black; m_fade 100.7 gives 154.3, truncated to 154.
    const std::uint32_t color = static_cast<std::uint32_t>(alpha) << 24;
    const float right = static_cast<float>(g_screenWidth) - 0.5f;
    const float bottom = static_cast<float>(g_screenHeight) - 0.5f;
    const ScreenVertex quad[4] = {
        {right, -0.5f, 1, 1, color, 1, 0},
        {right, bottom, 1, 1, color, 1, 1},
        {-0.5f, -0.5f, 1, 1, color, 0, 0},
        {-0.5f, bottom, 1, 1, color, 0, 1},
    };
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));

    // The states changed above return to ApplyDeviceStates' values so the next frame starts from
    // them.
    device->SetRenderState(RenderState::ZEnable, 1);
    device->SetRenderState(RenderState::FogEnable, 1);
    device->SetRenderState(RenderState::Lighting, 1);
    device->SetRenderState(RenderState::ZWriteEnable, 1);
    device->SetVertexFormat(SceneVertex::Format);
    device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Disable);
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(RenderState::CullMode, Cull::CCW);
    // DrawPrimitiveUP unbinds stream 0, so the cache is emptied.
    m_streamVertices = nullptr;
    m_streamIndices = nullptr;
}

// Releases the device and graphics system; layers, blocks, mesh records and loading textures stay
// until the destructor.
void CPRender::Stop()
{
    // The targets and saved surfaces go before the device they belong to.
    m_bloom.OnLostDevice();
    // The rim cache is emptied before the device it was read from goes.
    m_clearRims.clear();
    // The graphics system is released after the device made from it.
    m_device.Reset();
    m_graphics.Reset();
}
