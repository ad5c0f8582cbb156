/*
 * Runs the renderer's glow pass over a finished frame. Init loads two effects and a noise texture
 * and makes two small render targets in the back buffer's format. Render shrinks the back buffer
 * into the first target and runs every pass of each loaded effect back and forth between the two
 * targets. It then adds the last result over the back buffer and blends the noise on top.
 * BeginStates and EndStates bracket the pass's device state. After OnLostDevice or Release, Render
 * returns at once until Init runs again.
 */
#include "Render/PBloom.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Platform/Image.h"
#include "Render/PRender.h"

#include <utility>

using namespace Platform;

namespace {

// Source name logged with the line number when a device call fails.
const char* const kSource = "Render\\Bloom";

} // namespace

HRESULT CPBloom::Init(IGraphicsDevice* device)
{
    m_device = device;
    if (!device)
        return E_FAIL;
    // Load failures are not checked here: a missing effect leaves its slot empty and Render skips
    // it, and a missing noise texture leaves the noise quad undrawn.
    LoadEffect("data/effects/bloom.fx", 0);
    LoadEffect("data/effects/bloom2.fx", 1);
    LoadTexture("data/TEXTUREs/noise.tga");
    CreateTargets();
    return S_OK;
}

HRESULT CPBloom::LoadEffect(const char* path, int index)
{
    // Cleared first, so a failed reload leaves an empty slot rather than the previous effect and
    // its stale handles.
    m_effects[index].Reset();
    m_handles[index].clear();
    CPFileReader reader(path, false);
    HRESULT hr = reader.Load();
    if (FAILED(hr))
        return hr;
    hr = CreateEffect(m_device, reader.GetData(), static_cast<std::size_t>(reader.GetSize()), nullptr, path,
                      m_effects[index]);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        m_effects[index].Reset();
        return hr;
    }
    IEffect* effect = m_effects[index].Get();
    EffectHandle technique = nullptr;
    // Searching from null picks the first technique the device can run, and the effect keeps it
    // for every later Begin.
    effect->FindNextValidTechnique(nullptr, technique);
    effect->SetTechnique(technique);

    EffectDesc desc;
    effect->GetDesc(desc);
    // Only texture parameters are kept: Render binds the current source target to each of them
    // before every pass, so an effect with two samplers gets the same target in both. A null
    // handle ends the scan early.
    for (int i = 0; i < desc.parameters; ++i) {
        const EffectHandle handle = effect->GetParameter(nullptr, i);
        if (!handle)
            break;
        ParameterDesc parameter;
        effect->GetParameterDesc(handle, parameter);
        if (parameter.type == ParameterType::Texture)
            m_handles[index].push_back(handle);
    }
    return hr;
}

HRESULT CPBloom::LoadTexture(const char* path)
{
    m_noise.Reset();
    CPFileReader reader(path, false);
    HRESULT hr = reader.Load();
    if (FAILED(hr))
        return hr;
    // Size, depth and format come from the file; the managed pool keeps the texture across a lost
    // device, unlike the default-pool targets.
    hr = LoadTextureFromMemory(m_device, reader.GetData(), static_cast<std::size_t>(reader.GetSize()), kImageDefault,
                               kImageDefault, kImageDefault, 0, PixelFormat::Unknown, ResourcePool::Managed,
                               ImageFilter::Default, ImageFilter::Triangle | ImageFilter::Dither, 0, nullptr, m_noise);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        m_noise.Reset();
    }
    return hr;
}

void CPBloom::CreateTargets()
{
    // The back buffer and depth surface in use now are kept so Render can switch back to them
    // after drawing into the small targets.
    m_device->GetRenderTarget(0, m_backBuffer);
    m_device->GetDepthStencilSurface(m_depthStencil);
    SurfaceDesc desc;
    if (m_backBuffer)
        m_backBuffer->GetDesc(desc);
    // The half-pixel offset lines texel centres up with pixel centres: an 800 by 600 back buffer
    // gives 799.5 and 599.5, while DrawQuad's left and top edges sit at -0.5.
    m_screenRight = static_cast<float>(desc.width) - 0.5f;
    m_screenBottom = static_cast<float>(desc.height) - 0.5f;
    for (int i = 0; i < 2; ++i) {
        m_targets[i].Reset();
        m_targetSurfaces[i].Reset();
        // The targets take the back buffer's format so StretchRect can copy into them; a target
        // that fails to be created leaves its surface null, and Render then skips the whole pass.
        if (SUCCEEDED(m_device->CreateTexture(kTargetWidth, kTargetHeight, 1, Usage::RenderTarget, desc.format,
                                              ResourcePool::Default, m_targets[i])))
            m_targets[i]->GetSurfaceLevel(0, m_targetSurfaces[i]);
    }
}

HRESULT CPBloom::OnLostDevice()
{
    // The targets live in the default pool and the saved surfaces hold device references, so all
    // of them are dropped before the device can be reset.
    for (int i = 0; i < 2; ++i) {
        m_targetSurfaces[i].Reset();
        m_targets[i].Reset();
    }
    m_depthStencil.Reset();
    m_backBuffer.Reset();
    return Release();
}

HRESULT CPBloom::Release()
{
    m_noise.Reset();
    for (int i = 0; i < 2; ++i) {
        m_effects[i].Reset();
        m_handles[i].clear();
    }
    // With no device Render returns at once, so Init must run again after a reset.
    m_device = nullptr;
    return S_OK;
}

void CPBloom::DrawQuad(float right, float bottom)
{
    const std::uint32_t white = 0xFFFFFFFFu;
    // A triangle strip covering (-0.5,-0.5) to (right,bottom) with texture coordinates running 0
    // to 1 across it; for a small target the corner is 255.5 by 191.5.
    const ScreenVertex quad[4] = {
        {right, -0.5f, 1, 1, white, 1, 0},
        {right, bottom, 1, 1, white, 1, 1},
        {-0.5f, -0.5f, 1, 1, white, 0, 0},
        {-0.5f, bottom, 1, 1, white, 0, 1},
    };
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
}

void CPBloom::BeginStates()
{
    // Depth test and writes, fog and lighting are off so the screen-space quads cover their target
    // whatever the scene left in the depth buffer.
    m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Modulate);
    m_device->SetRenderState(RenderState::ZEnable, 0);
    m_device->SetRenderState(RenderState::FogEnable, 0);
    m_device->SetRenderState(RenderState::BlendOp, BlendOperation::Add);
    m_device->SetRenderState(RenderState::Lighting, 0);
    m_device->SetRenderState(RenderState::ZWriteEnable, 0);
    // Linear filtering on both samplers smooths the shrink into the targets; clamping sampler 0
    // keeps the quad's edges from sampling the opposite border.
    for (int sampler = 0; sampler < 2; ++sampler)
        for (SamplerState state : {SamplerState::MagFilter, SamplerState::MinFilter, SamplerState::MipFilter})
            m_device->SetSamplerState(sampler, state, TextureFilter::Linear);
    m_device->SetVertexFormat(ScreenVertex::Format);
    m_device->SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
    m_device->SetSamplerState(0, SamplerState::AddressV, TextureAddress::Clamp);
    m_device->SetTransform(TransformState::World, Matrix4());
}

void CPBloom::EndStates()
{
    // Writes fixed scene defaults rather than the values found before BeginStates, then restores
    // the scene vertex format and the renderer's filtering.
    m_device->SetSamplerState(0, SamplerState::AddressU, TextureAddress::Wrap);
    m_device->SetSamplerState(0, SamplerState::AddressV, TextureAddress::Wrap);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    m_device->SetRenderState(RenderState::ZEnable, 1);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::Lighting, 1);
    m_device->SetRenderState(RenderState::ZWriteEnable, 1);
    m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Disable);
    m_device->SetVertexFormat(SceneVertex::Format);
    if (CPRender* render = CPRender::GetInstance())
        render->SetLinearFiltering();
    m_device->SetTransform(TransformState::World, Matrix4());
}

// Whether the first stage, as it stands, makes each texel of the quads
// times their white vertex colour (or the texel alone) in colour and alpha.
bool CPBloom::TexelIsAllTheStageReads() const
{
    // Checks one channel: SelectArg1 or SelectArg2 must pick the texture, and Modulate must
    // multiply it by the diffuse or current colour in either order; Modulate of Texture and
    // Diffuse passes, while Add, or Modulate of two textures, does not.
    const auto texelTimesWhite = [this](StageState op, StageState arg1, StageState arg2) {
        const std::uint32_t operation = m_device->GetTextureStageState(0, op);
        const std::uint32_t a1 = m_device->GetTextureStageState(0, arg1);
        const std::uint32_t a2 = m_device->GetTextureStageState(0, arg2);
        // At the first stage the current colour is the vertex's.
        const auto white = [](std::uint32_t arg) { return arg == TextureArg::Diffuse || arg == TextureArg::Current; };
        if (operation == TextureOp::SelectArg1)
            return a1 == TextureArg::Texture;
        if (operation == TextureOp::SelectArg2)
            return a2 == TextureArg::Texture;
        if (operation == TextureOp::Modulate)
            return (a1 == TextureArg::Texture && white(a2)) || (a2 == TextureArg::Texture && white(a1));
        return false;
    };
    return texelTimesWhite(StageState::ColorOp, StageState::ColorArg1, StageState::ColorArg2) &&
           texelTimesWhite(StageState::AlphaOp, StageState::AlphaArg1, StageState::AlphaArg2);
}

HRESULT CPBloom::Render()
{
    // Without its targets the pass has nothing to work in, and without an
    // effect nothing to add: the frame's own copy would only brighten it.
    if (!m_device || !m_backBuffer || !m_targetSurfaces[0] || !m_targetSurfaces[1] || (!m_effects[0] && !m_effects[1]))
        return S_OK;
    BeginStates();
    // The back buffer is shrunk into target 0 with linear filtering, making it the first source.
    m_device->StretchRect(m_backBuffer.Get(), nullptr, m_targetSurfaces[0].Get(), nullptr, TextureFilter::Linear);

    // Each pass reads what the one before wrote and writes the other target.
    int source = 0;
    for (int e = 0; e < 2; ++e) {
        IEffect* effect = m_effects[e].Get();
        if (!effect)
            continue;
        int passes = 0;
        effect->Begin(passes, 0);
        // Two passes in the first effect and one in the second write targets 1, 0 and 1 in turn,
        // leaving source at 1 for the final add.
        for (int pass = 0; pass < passes; ++pass) {
            m_device->SetRenderTarget(0, m_targetSurfaces[1 - source].Get());
            for (EffectHandle handle : m_handles[e])
                effect->SetTexture(handle, m_targets[source].Get());
            effect->BeginPass(pass);
            DrawQuad(kTargetWidth - 0.5f, kTargetHeight - 0.5f);
            effect->EndPass();
            source = 1 - source;
        }
        effect->End();
    }

    m_device->SetDepthStencilSurface(m_depthStencil.Get());
    // One-to-one blending adds the glow to the frame's colours instead of replacing them.
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderTarget(0, m_backBuffer.Get());
    m_device->SetRenderState(RenderState::SrcBlend, Blend::One);
    m_device->SetRenderState(RenderState::DestBlend, Blend::One);
    m_device->SetTexture(0, m_targets[source].Get());
    // The two full-screen quads are most of the pass's cost: their white
    // vertices would only multiply each texel by one, so the first stage
    // takes the texel as it is and nothing else is read per pixel.
    const StageState kept[] = {StageState::ColorOp, StageState::ColorArg1, StageState::AlphaOp, StageState::AlphaArg1};
    // The four states are saved before any change and written back after the noise quad, so the
    // stage leaves the pass as it came in.
    std::uint32_t keptValues[4];
    for (int i = 0; i < 4; ++i)
        keptValues[i] = m_device->GetTextureStageState(0, kept[i]);
    const bool texelOnly = TexelIsAllTheStageReads();
    if (texelOnly) {
        m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
        m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
    }
    DrawQuad(m_screenRight, m_screenBottom);

    // The noise is blended by its own alpha, so its texels' transparency decides how much of the
    // frame each one covers.
    m_device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    m_device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
    if (m_noise) {
        m_device->SetTexture(0, m_noise.Get());
        // Stretched over a screen at least its size, the noise is only ever
        // magnified and its smaller levels are never read: without the mip
        // filter software GL skips each pixel's level of detail.
        SurfaceDesc noise;
        // Adding 0.5 back to m_screenRight and m_screenBottom gives the back buffer's width and
        // height.
        if (SUCCEEDED(m_noise->GetLevelDesc(0, noise)) && noise.width <= m_screenRight + 0.5f &&
            noise.height <= m_screenBottom + 0.5f)
            m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::None);
        DrawQuad(m_screenRight, m_screenBottom);
    }
    if (texelOnly)
        for (int i = 0; i < 4; ++i)
            m_device->SetTextureStageState(0, kept[i], keptValues[i]);
    // EndStates turns alpha blending off and depth, fog and lighting back on.
    EndStates();
    return S_OK;
}
