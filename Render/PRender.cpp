#include "Render/PRender.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/StringHelpers.h"
#include "Platform/Image.h"
#include "Render/IPDeviceObject.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"

#include <cstdio>
#include <cstring>

using namespace Platform;

namespace {

const char* const kSource = "Render\\PRender";

CPRender* g_render = nullptr;
CPRender::DesktopSizeQuery g_desktopSizeQuery;
CPRender::SkyFactory g_skyFactory;

constexpr std::uint32_t kClearBlack = 0xFF000000u;
constexpr float kFieldOfView = 1.0995574f;
constexpr float kFogStart = 50.0f;
constexpr float kFogEnd = 692.0f;
// The loading bar's fixed rows and its length per percent, in pixels.
constexpr float kBarTop = 758.0f;
constexpr float kBarBottom = 768.0f;
constexpr float kBarPixelsPerPercent = 10.24f;

// The sizes the mode list keeps.
constexpr int kListedModes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

void* MainWindow()
{
    CPKernel* kernel = CPKernel::GetInstance();
    return kernel ? kernel->m_hMainWindow : nullptr;
}

} // namespace

CPRender::CPRender()
{
    m_priority = kPriority;
    g_render = this;
}

CPRender::~CPRender()
{
    m_queuedMaterials.clear();
    m_frameBlock.Reset();
    m_shadowMaterial.Reset();
    m_layers.clear();
    // The records belong to the cache; their buffers go with it.
    m_meshBuffers.clear();
    // The loading-screen textures and the sky go with the renderer instead of
    // outliving it.
    m_sky.reset();
    m_loadingBackground.Reset();
    m_loadingBar.Reset();
    if (g_render == this)
        g_render = nullptr;
}

CPRender* CPRender::GetInstance()
{
    return g_render;
}

void CPRender::SetDesktopSizeQuery(DesktopSizeQuery query)
{
    g_desktopSizeQuery = std::move(query);
}

void CPRender::SetSkyFactory(SkyFactory factory)
{
    g_skyFactory = std::move(factory);
}

bool CPRender::Start()
{
    if (g_desktopSizeQuery) {
        g_desktopSizeQuery(m_desktopWidth, m_desktopHeight);
    } else {
        m_desktopWidth = g_screenWidth;
        m_desktopHeight = g_screenHeight;
    }
    CPLog::GetInstance()->Write(0, "Инициализация рендеринга");

    m_graphics = CreateGraphicsSystem();
    if (!m_graphics)
        return false;
    HRESULT hr = CreateDevice();
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return false;
    }

    m_frameBlock = new CPRenderBlock;
    m_frameBlock->CreateBuffers(false, g_static != 0 ? 2 : 4, 0, 0);

    SetDefaultStates();

    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_shadowMaterial = library->GetMaterial(kShadowLayer, "shad2.fx", {});

    m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kClearBlack, 1.0f, 0);
    m_device->BeginScene();
    m_device->EndScene();
    m_device->Present();

    // The sky's drawables reach the device through GetInstance()->GetDevice().
    // The bloom pass is initialised here once it exists.
    return true;
}

HRESULT CPRender::CreateDevice()
{
    m_presentParameters = PresentParameters{};
    m_presentParameters.enableAutoDepthStencil = true;
    m_presentParameters.autoDepthStencilFormat = PixelFormat::D16;
    m_presentParameters.backBufferCount = 1;

    DeviceCaps caps;
    m_graphics->GetDeviceCaps(caps);
    m_behaviorFlags = caps.hardwareTransformAndLight ? BehaviorFlags::HardwareVertexProcessing
                                                     : BehaviorFlags::SoftwareVertexProcessing;
    void* window = MainWindow();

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
        for (PixelFormat format : {PixelFormat::A1R5G5B5, PixelFormat::R5G6B5})
            if (SUCCEEDED(m_graphics->CheckDeviceType(format, format, false))) {
                m_format16 = format;
                break;
            }
        if (m_format16 == PixelFormat::Unknown)
            m_format16 = PixelFormat::A1R5G5B5;
        m_format32 = m_format16;
        for (PixelFormat format : {PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8})
            if (SUCCEEDED(m_graphics->CheckDeviceType(format, format, false))) {
                m_format32 = format;
                break;
            }
        ListDisplayModes();

        const PixelFormat format = g_screenBPP == 16 ? m_format16 : m_format32;
        // Asked for information only: multisampling stays off.
        m_graphics->CheckDeviceMultiSampleType(format, false, 0);
        m_presentParameters.multiSampleType = 0;
        m_presentParameters.presentationInterval = PresentInterval::Immediate;
        m_presentParameters.windowed = false;
        m_presentParameters.backBufferWidth = g_screenWidth;
        m_presentParameters.backBufferHeight = g_screenHeight;
        m_presentParameters.backBufferFormat = format;
        m_presentParameters.flags = PresentFlags::DiscardDepthStencil;
        m_presentParameters.refreshRate = 0;
        m_presentParameters.deviceWindow = window;
    }

    HRESULT hr = m_graphics->CreateDevice(window, m_behaviorFlags, m_presentParameters, m_device);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        m_device.Reset();
        return hr;
    }
    if (g_fullScreen != 0)
        m_device->SetRenderState(RenderState::MultiSampleAntialias, 0);
    return hr;
}

void CPRender::ListDisplayModes()
{
    m_displayModes.clear();
    for (PixelFormat format : {m_format16, m_format32}) {
        const int count = m_graphics->GetAdapterModeCount(format);
        for (int i = 0; i < count; ++i) {
            Platform::DisplayMode mode;
            if (FAILED(m_graphics->EnumAdapterModes(format, i, mode)))
                continue;
            bool listed = false;
            for (const auto& size : kListedModes)
                listed = listed || (mode.width == size[0] && mode.height == size[1]);
            if (!listed)
                continue;
            bool known = false;
            for (const SPDisplayModeRecord& record : m_displayModes)
                known =
                    known || (record.height == mode.height && record.width == mode.width && record.format == format);
            if (!known)
                m_displayModes.push_back({mode.height, mode.width, format});
        }
    }
    CPLog* log = CPLog::GetInstance();
    log->Write(0, "\nДоступные видеорежимы");
    for (const SPDisplayModeRecord& record : m_displayModes)
        log->Write(0, "%dx%dx%d", record.width, record.height, record.format == m_format16 ? 16 : 32);
    log->Write(0, "\n");
}

void CPRender::ApplyDeviceStates()
{
    IGraphicsDevice* device = m_device.Get();
    device->SetTransform(TransformState::View, MatrixLookAtLH(Vec3(0, 0, 14.5f), Vec3(0, 0, 0), Vec3(0, 0, 1)));
    // Float division: whole-number division would make every common desktop
    // square and stretch the picture.
    const float aspect = m_desktopHeight > 0 ? static_cast<float>(m_desktopWidth) / m_desktopHeight : 1.0f;
    device->SetTransform(TransformState::Projection, MatrixPerspectiveFovLH(kFieldOfView, aspect, 0.1f, 1000.0f));

    device->SetRenderState(RenderState::SpecularEnable, 0);
    device->SetRenderState(RenderState::Lighting, 1);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    device->SetRenderState(RenderState::ZEnable, 1);
    device->SetRenderState(RenderState::ZWriteEnable, 1);
    device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);

    SetLinearFiltering();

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
    device->SetRenderState(RenderState::Ambient, m_ambientColor);
    device->SetVertexFormat(SceneVertex::Format);

    device->SetTextureStageState(1, StageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(1, StageState::AlphaOp, TextureOp::Disable);
    device->SetTextureStageState(1, StageState::ColorArg1, TextureArg::Texture);
    device->SetTextureStageState(1, StageState::ColorArg2, TextureArg::Current);
    device->SetTextureStageState(1, StageState::AlphaArg1, TextureArg::Texture);
    device->SetTextureStageState(1, StageState::AlphaArg2, TextureArg::Current);
    device->SetSamplerState(1, SamplerState::AddressU, TextureAddress::Clamp);
    device->SetSamplerState(1, SamplerState::AddressV, TextureAddress::Clamp);
    device->SetTextureStageState(2, StageState::ColorOp, TextureOp::Disable);
    device->SetTextureStageState(2, StageState::AlphaOp, TextureOp::Disable);

    Material material;
    material.diffuse = ColorValue(1, 1, 1, 1);
    material.ambient = ColorValue(1, 1, 1, 1);
    material.specular = ColorValue(0.3f, 0.3f, 0.3f, 1);
    material.emissive = ColorValue(0, 0, 0, 0);
    material.power = 10;
    device->SetMaterial(material);
    device->SetRenderState(RenderState::DiffuseMaterialSource, MaterialSource::Material);
    device->SetRenderState(RenderState::SpecularMaterialSource, MaterialSource::Material);
    device->SetRenderState(RenderState::AmbientMaterialSource, MaterialSource::Material);

    device->SetRenderState(RenderState::FogEnable, 1);
    device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    device->SetRenderState(RenderState::FogDensity, FloatBits(0.0f));
    device->SetRenderState(RenderState::FogStart, FloatBits(kFogStart));
    device->SetRenderState(RenderState::FogEnd, FloatBits(kFogEnd));
    device->SetRenderState(RenderState::FogColor, m_fogColor);
}

void CPRender::SetDefaultStates()
{
    if (!m_device)
        return;
    ApplyDeviceStates();
    // Layer 195 and above draw in pixels, y downwards.
    CPRefPtr<CPBaseCamera> camera = new CPBaseCamera;
    camera->SetViewMatrix(
        MatrixOrthoOffCenterLH(0, static_cast<float>(g_screenWidth), static_cast<float>(g_screenHeight), 0, 0, 1));
    SetLayerCamera(kScreenLayer, camera);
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

void CPRender::LoadLoadingTexture(const char* path, GraphicsPtr<ITexture>& texture)
{
    if (texture)
        return;
    CPFileReader reader(path, false);
    if (FAILED(reader.Load()))
        return;
    HRESULT hr = LoadTextureFromMemory(m_device.Get(), reader.GetData(), static_cast<std::size_t>(reader.GetSize()),
                                       kImageDefault, kImageDefault, kImageDefault, 0, PixelFormat::Unknown,
                                       ResourcePool::Managed, ImageFilter::Default,
                                       ImageFilter::Triangle | ImageFilter::Dither, 0, nullptr, texture);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        texture.Reset();
    }
}

void CPRender::ShowLoadingScreen(int progress)
{
    if (!m_device)
        return;
    LoadLoadingTexture(IsLauncherBuild() ? "data\\textures\\back2.jpg" : "data\\textures\\publisher.jpg",
                       m_loadingBackground);
    LoadLoadingTexture("data\\textures\\load.tga", m_loadingBar);

    IGraphicsDevice* device = m_device.Get();
    device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kClearBlack, 1.0f, 0);
    device->BeginScene();
    const Matrix4 identity;
    device->SetTransform(TransformState::World, identity);
    device->SetTransform(TransformState::Projection, identity);
    device->SetTransform(TransformState::View, identity);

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

void CPRender::ResetDevice()
{
    IPDeviceObject::NotifyLost();
    // The bloom pass releases its resources here once it exists.
    if (!m_device)
        return;
    HRESULT hr = m_device->Reset(m_presentParameters);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        if (m_frameBlock)
            m_frameBlock->ClearFrame();
        m_lightCount = 0;
        return;
    }
    IPDeviceObject::NotifyReset();
    SetDefaultStates();
    // The bloom pass is initialised again here once it exists.
}

void CPRender::EvictManagedResources()
{
    if (m_device)
        m_device->EvictManagedResources();
}

void CPRender::CreateSky(int index)
{
    DeleteSky();
    if (!g_skyFactory)
        return;
    m_sky = g_skyFactory();
    if (!m_sky)
        return;
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "skyscape%d.txt", index);
    m_sky->Load(fileName);
}

void CPRender::DeleteSky()
{
    m_sky.reset();
}

Vec3 CPRender::ProjectToScreen(const Vec3& point) const
{
    const Vec4 v = Vec3Transform(point, m_skyViewProjection);
    // A point behind the eye has no place on the screen; far outside it is
    // where callers that test the screen rectangle expect it.
    if (!(v.w > 0))
        return Vec3(-1.0e6f, -1.0e6f, 0);
    const float width = static_cast<float>(g_screenWidth);
    const float height = static_cast<float>(g_screenHeight);
    return Vec3((v.x / v.w + 1) * width * 0.5f, height * 0.5f - (v.y / v.w) * height * 0.5f, 0);
}

void CPRender::SetAmbient(std::uint32_t color, float r, float g, float b)
{
    m_ambientColor = color;
    if (m_device)
        m_device->SetRenderState(RenderState::Ambient, color);
    m_ambientVector = Vec4(r, g, b, 1);
}

CPRefPtr<CPRenderBlock> CPRender::GetRenderBlock() const
{
    return m_frameBlock;
}

CPRefPtr<CPMaterial> CPRender::GetShadowMaterial() const
{
    return m_shadowMaterial;
}

void CPRender::SetLayerCamera(std::int32_t layer, const CPRefPtr<CPBaseCamera>& camera)
{
    SPRenderLayer& record = m_layers[layer];
    record.camera = camera;
    ++record.references;
}

const SPRenderLayer* CPRender::GetLayer(std::int32_t layer) const
{
    auto found = m_layers.find(layer);
    return found == m_layers.end() ? nullptr : &found->second;
}

void CPRender::QueueMaterial(CPMaterial* material)
{
    m_queuedMaterials.push_back(material);
}

bool CPRender::AddLight(const Light& light)
{
    if (m_lightCount >= kMaxLights)
        return false;
    m_lights[m_lightCount++] = light;
    return true;
}

const SPMeshBuffers* CPRender::GetMeshBuffers(const std::string& meshName, const SceneVertex* vertices,
                                              const std::uint16_t* indices, int vertexCount, int indexCount)
{
    std::string key = meshName;
    ToLower(key);
    auto found = m_meshBuffers.find(key);
    if (found != m_meshBuffers.end())
        return found->second.get();
    // A mesh without geometry gets no zero-size buffers.
    if (!m_device || !vertices || !indices || vertexCount <= 0 || indexCount <= 0)
        return nullptr;

    auto record = std::make_unique<SPMeshBuffers>();
    const int vertexBytes = vertexCount * static_cast<int>(sizeof(SceneVertex));
    const int indexBytes = indexCount * 2;
    HRESULT hr = m_device->CreateVertexBuffer(vertexBytes, Usage::WriteOnly, SceneVertex::Format, ResourcePool::Managed,
                                              record->vertexBuffer);
    if (SUCCEEDED(hr))
        hr = m_device->CreateIndexBuffer(indexBytes, Usage::WriteOnly, PixelFormat::Index16, ResourcePool::Managed,
                                         record->indexBuffer);
    void* data = nullptr;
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
    record->triangleCount = indexCount / 3;
    SPMeshBuffers* result = record.get();
    m_meshBuffers.emplace(key, std::move(record));
    return result;
}

void CPRender::ReleaseMeshBuffers()
{
    m_meshBuffers.clear();
}

void CPRender::Update()
{
    if (!m_device)
        return;
    // A lost device draws nothing until the window's restore resets it.
    if (FAILED(m_device->TestCooperativeLevel())) {
        if (m_frameBlock)
            m_frameBlock->ClearFrame();
        m_lightCount = 0;
        return;
    }
    m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kClearBlack, 1.0f, 0);
    if (m_frameBlock) {
        m_frameBlock->PrepareFrame();
        m_frameBlock->Upload();
    }
    m_device->BeginScene();
    DrawFrame();
    m_device->EndScene();
    m_device->Present();
    if (m_frameBlock)
        m_frameBlock->ClearFrame();
    m_lightCount = 0;
}

void CPRender::DrawFrame()
{
    if (m_sky)
        m_sky->Render(g_frameDelta);
    // The render layers are drawn here: each layer's camera, its materials
    // by effect and texture block, and their queued batches. Until then a
    // queued material is only emptied, so nothing points at this frame's
    // batches afterwards.
    for (CPMaterial* material : m_queuedMaterials) {
        material->ClearQueue();
        material->SetRegistered(false);
    }
    m_queuedMaterials.clear();
}

void CPRender::Stop()
{
    m_device.Reset();
    m_graphics.Reset();
    // The bloom pass releases its resources here once it exists.
}
