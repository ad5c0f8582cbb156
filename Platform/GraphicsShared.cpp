/*
 * Carries out the checks and state that every graphics backend shares. The free functions decide
 * whether a buffer, texture, cube texture, lock or surface copy request is acceptable, and fill in
 * the derived level count or rectangles a caller then uses. GraphicsDeviceBase stores the
 * renderer-visible state in fixed arrays indexed by the enums. Out-of-range set calls return
 * GFXERR_INVALIDCALL and out-of-range get calls return zero or false. The protected helpers
 * support a backend's Reset and draw calls: ResetDeviceState and ReleaseBindings clear the state,
 * CheckResettable decides whether the reset may go on, and the two draw checks are run before
 * anything is drawn.
 */
#include "Platform/GraphicsShared.h"

#include <algorithm>
#include <cstdint>

namespace Platform {

int FullChainLevels(int width, int height)
{
    // Counts the top level and then one level per halving, with each side kept at least 1. For
    // example, 8x2 gives 4x1, 2x1 and 1x1, so 4 levels.
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

bool IsColorFormat(PixelFormat format)
{
    // Only these five formats count as colour formats. Every other format, including Unknown and
    // the index formats, is refused wherever a colour surface is required.
    switch (format) {
    case PixelFormat::A8R8G8B8:
    case PixelFormat::X8R8G8B8:
    case PixelFormat::R5G6B5:
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
        return true;
    default:
        return false;
    }
}

int ChangeLOD(int& lod, int level, ResourcePool pool, int levelCount)
{
    // The previous value is returned whether or not the level changes.
    const int previous = lod;
    // For any pool other than Managed the stored level is left alone. The new level is clamped to
    // 0 through levelCount - 1, so a request of 9 on a 4-level texture stores 3.
    if (pool == ResourcePool::Managed)
        lod = std::clamp(level, 0, levelCount - 1);
    return previous;
}

bool VertexBufferRequestValid(int length, std::uint32_t usage, std::uint32_t format, ResourcePool pool)
{
    // A format of 0 means no declared vertex format. Any other format must have a known stride.
    // Dynamic usage is refused in the managed pool.
    return length > 0 && (format == 0 || VertexFormatStride(format) != 0) &&
           !(pool == ResourcePool::Managed && (usage & Usage::Dynamic));
}

bool IndexBufferRequestValid(int length, std::uint32_t usage, PixelFormat format, ResourcePool pool)
{
    // Only 16-bit indices are accepted, which matches the two-byte reads in IndexedDrawValid.
    return length > 0 && format == PixelFormat::Index16 && !(pool == ResourcePool::Managed && (usage & Usage::Dynamic));
}

bool TextureRequestValid(const DeviceCaps& caps, int width, int height, int levels, std::uint32_t usage,
                         PixelFormat format, ResourcePool pool, int& fullChain)
{
    // fullChain is written even when the request is refused; it is 0 when either side is not
    // positive. Callers use it as the count that a levels value of 0 stands for.
    fullChain = width > 0 && height > 0 ? FullChainLevels(width, height) : 0;
    const bool renderTarget = (usage & Usage::RenderTarget) != 0;
    // The levels value may be 0 but may not exceed the full chain. A render-target texture must
    // live in the default pool.
    return !(width <= 0 || height <= 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight ||
             levels < 0 || levels > fullChain || !IsColorFormat(format) ||
             (renderTarget && pool != ResourcePool::Default));
}

bool CubeTextureRequestValid(const DeviceCaps& caps, int edge, int levels, std::uint32_t usage, PixelFormat format,
                             int& fullChain)
{
    // Only maxTextureWidth limits the edge. A cube texture is never accepted as a render target.
    fullChain = edge > 0 ? FullChainLevels(edge, edge) : 0;
    return !(edge <= 0 || edge > caps.maxTextureWidth || levels < 0 || levels > fullChain || !IsColorFormat(format) ||
             (usage & Usage::RenderTarget));
}

bool BufferBytes::LockAllowed(int offset, int size, std::uint32_t flags) const
{
    const int length = Length();
    // The test compares size against length - offset rather than adding offset and size, so large
    // values cannot overflow int. A second lock while one is held is refused.
    if (m_locked || offset < 0 || size < 0 || offset > length || size > length - offset)
        return false;
    // Discarding is for dynamic buffers only; elsewhere it is a caller's mistake.
    return !((flags & LockFlags::Discard) && !(m_usage & Usage::Dynamic));
}

bool BufferBytes::EndLock()
{
    // Returns false for an unlock without a matching lock, so the caller can report a misuse.
    if (!m_locked)
        return false;
    m_locked = false;
    return true;
}

bool CopyRects(const SurfaceDesc& from, const SurfaceDesc& to, const Rect* sourceRect, const Rect* destinationRect,
               Rect& source, Rect& destination)
{
    // A null rectangle stands for the whole surface. The chosen rectangles are written out even
    // when the function then returns false.
    const Rect fromWhole{0, 0, from.width, from.height};
    const Rect toWhole{0, 0, to.width, to.height};
    source = sourceRect ? *sourceRect : fromWhole;
    destination = destinationRect ? *destinationRect : toWhole;
    // A rectangle must be non-empty and must lie inside its surface. On a 64x64 surface,
    // {0,0,64,64} passes, while {10,10,10,20} fails because it has zero width.
    auto inside = [](const Rect& r, const Rect& whole) {
        return r.left >= 0 && r.top >= 0 && r.right <= whole.right && r.bottom <= whole.bottom && r.left < r.right &&
               r.top < r.bottom;
    };
    return inside(source, fromWhole) && inside(destination, toWhole);
}

// --- Device state -----------------------------------------------------------------

HRESULT GraphicsDeviceBase::GetDeviceCaps(DeviceCaps& caps) const
{
    caps = m_caps;
    return S_OK;
}

HRESULT GraphicsDeviceBase::BeginScene()
{
    // Scenes do not nest. A second BeginScene without an EndScene is refused, and so is an
    // EndScene without a BeginScene.
    if (m_inScene)
        return GFXERR_INVALIDCALL;
    m_inScene = true;
    return S_OK;
}

HRESULT GraphicsDeviceBase::EndScene()
{
    if (!m_inScene)
        return GFXERR_INVALIDCALL;
    m_inScene = false;
    return S_OK;
}

HRESULT GraphicsDeviceBase::SetTransform(TransformState state, const Matrix4& matrix)
{
    // The enum value is checked before it is used as an array index, because a caller may cast any
    // integer to the enum.
    const auto index = static_cast<int>(state);
    if (index < 0 || index >= static_cast<int>(TransformState::Count))
        return GFXERR_INVALIDCALL;
    m_transforms[index] = matrix;
    return S_OK;
}

HRESULT GraphicsDeviceBase::GetTransform(TransformState state, Matrix4& matrix) const
{
    const auto index = static_cast<int>(state);
    if (index < 0 || index >= static_cast<int>(TransformState::Count))
        return GFXERR_INVALIDCALL;
    matrix = m_transforms[index];
    return S_OK;
}

HRESULT GraphicsDeviceBase::SetRenderState(RenderState state, std::uint32_t value)
{
    const auto index = static_cast<int>(state);
    if (index < 0 || index >= static_cast<int>(RenderState::Count))
        return GFXERR_INVALIDCALL;
    m_renderStates[index] = value;
    return S_OK;
}

std::uint32_t GraphicsDeviceBase::GetRenderState(RenderState state) const
{
    const auto index = static_cast<int>(state);
    // An unknown state reads as 0 instead of failing.
    return index >= 0 && index < static_cast<int>(RenderState::Count) ? m_renderStates[index] : 0;
}

HRESULT GraphicsDeviceBase::SetTextureStageState(int stage, StageState state, std::uint32_t value)
{
    const auto index = static_cast<int>(state);
    if (!StageInRange(stage) || index < 0 || index >= static_cast<int>(StageState::Count))
        return GFXERR_INVALIDCALL;
    m_stageStates[stage][index] = value;
    return S_OK;
}

std::uint32_t GraphicsDeviceBase::GetTextureStageState(int stage, StageState state) const
{
    const auto index = static_cast<int>(state);
    if (!StageInRange(stage) || index < 0 || index >= static_cast<int>(StageState::Count))
        return 0;
    return m_stageStates[stage][index];
}

HRESULT GraphicsDeviceBase::SetSamplerState(int sampler, SamplerState state, std::uint32_t value)
{
    const auto index = static_cast<int>(state);
    if (!StageInRange(sampler) || index < 0 || index >= static_cast<int>(SamplerState::Count))
        return GFXERR_INVALIDCALL;
    m_samplerStates[sampler][index] = value;
    return S_OK;
}

std::uint32_t GraphicsDeviceBase::GetSamplerState(int sampler, SamplerState state) const
{
    const auto index = static_cast<int>(state);
    if (!StageInRange(sampler) || index < 0 || index >= static_cast<int>(SamplerState::Count))
        return 0;
    return m_samplerStates[sampler][index];
}

HRESULT GraphicsDeviceBase::SetMaterial(const Material& material)
{
    m_material = material;
    return S_OK;
}

HRESULT GraphicsDeviceBase::GetMaterial(Material& material) const
{
    material = m_material;
    return S_OK;
}

HRESULT GraphicsDeviceBase::SetLight(int index, const Light& light)
{
    if (index < 0 || index >= kLightSlotCount)
        return GFXERR_INVALIDCALL;
    // Only point, spot and directional lights are stored. Any other type leaves the slot as it
    // was.
    if (light.type != LightType::Point && light.type != LightType::Spot && light.type != LightType::Directional)
        return GFXERR_INVALIDCALL;
    m_lights[index] = light;
    return S_OK;
}

HRESULT GraphicsDeviceBase::GetLight(int index, Light& light) const
{
    if (index < 0 || index >= kLightSlotCount)
        return GFXERR_INVALIDCALL;
    light = m_lights[index];
    return S_OK;
}

HRESULT GraphicsDeviceBase::LightEnable(int index, bool enable)
{
    if (index < 0 || index >= kLightSlotCount)
        return GFXERR_INVALIDCALL;
    m_lightEnabled[index] = enable;
    return S_OK;
}

bool GraphicsDeviceBase::IsLightEnabled(int index) const
{
    return index >= 0 && index < kLightSlotCount && m_lightEnabled[index];
}

HRESULT GraphicsDeviceBase::SetTexture(int stage, IBaseTexture* texture)
{
    if (!StageInRange(stage))
        return GFXERR_INVALIDCALL;
    // The stage keeps its own GraphicsPtr to the texture until SetTexture replaces it or
    // ReleaseBindings clears it. A null texture empties the stage.
    m_textures[stage] = GraphicsPtr<IBaseTexture>(texture);
    return S_OK;
}

IBaseTexture* GraphicsDeviceBase::GetTexture(int stage) const
{
    return StageInRange(stage) ? m_textures[stage].Get() : nullptr;
}

void GraphicsDeviceBase::ResetDeviceState()
{
    for (auto& transform : m_transforms)
        transform = Matrix4();
    for (int s = 0; s < static_cast<int>(RenderState::Count); ++s)
        m_renderStates[s] = InitialRenderState(static_cast<RenderState>(s));
    // Without an automatic depth-stencil buffer, depth testing starts switched off.
    if (!m_parameters.enableAutoDepthStencil)
        m_renderStates[static_cast<int>(RenderState::ZEnable)] = 0;
    for (int stage = 0; stage < kTextureStageCount; ++stage) {
        for (int s = 0; s < static_cast<int>(StageState::Count); ++s)
            m_stageStates[stage][s] = InitialStageState(stage, static_cast<StageState>(s));
        for (int s = 0; s < static_cast<int>(SamplerState::Count); ++s)
            m_samplerStates[stage][s] = InitialSamplerState(static_cast<SamplerState>(s));
    }
    m_material = Material();
    for (int i = 0; i < kLightSlotCount; ++i) {
        m_lights[i] = Light();
        m_lightEnabled[i] = false;
    }
    // The vertex format is cleared along with the scissor. Resource bindings are left to
    // ReleaseBindings.
    m_vertexFormat = 0;
    m_scissored = false;
}

HRESULT GraphicsDeviceBase::SetScissorRect(const Rect* rect)
{
    // Zero-width and zero-height rectangles are accepted; only reversed edges are refused. Passing
    // null turns scissoring off, and the stored rectangle is kept for later.
    if (rect && (rect->left > rect->right || rect->top > rect->bottom))
        return GFXERR_INVALIDCALL;
    m_scissored = rect != nullptr;
    if (rect)
        m_scissor = *rect;
    return S_OK;
}

bool GraphicsDeviceBase::GetScissorRect(Rect& rect) const
{
    // The rectangle is written only when scissoring is on, so the caller's rectangle is untouched
    // otherwise.
    if (m_scissored)
        rect = m_scissor;
    return m_scissored;
}

void GraphicsDeviceBase::ReleaseBindings()
{
    for (auto& texture : m_textures)
        texture.Reset();
    m_stream.Reset();
    m_indices.Reset();
    m_program.Reset();
    m_renderTarget.Reset();
    m_depthTarget.Reset();
}

HRESULT GraphicsDeviceBase::CheckResettable(int liveDefaultPool)
{
    // The back buffer and depth surface are bound again as the targets before the reference counts
    // are read. The count of two in the test below therefore includes these bindings.
    m_renderTarget = m_backBuffer;
    m_depthTarget = m_depthSurface;
    // The device and its targets hold two references to each surface.
    const bool surfacesHeld =
        m_backBuffer->GetReferenceCount() > 2 || (m_depthSurface && m_depthSurface->GetReferenceCount() > 2);
    if (liveDefaultPool > 0 || surfacesHeld) {
        // A refused reset leaves the device in the NotReset state, so it stays unusable until a
        // later Reset succeeds.
        m_cooperation = Cooperation::NotReset;
        return GFXERR_INVALIDCALL;
    }
    return S_OK;
}

bool GraphicsDeviceBase::IndexedDrawValid(const BufferBytes* vertices, const BufferBytes* indices, int indexCount,
                                          int baseVertex, int minIndex, int numVertices, int startIndex) const
{
    // The stream stride set by the caller must equal the stride of the declared vertex format.
    // Otherwise the vertex capacity computed below would be measured in the wrong units.
    if (!m_inScene || !vertices || !indices || indexCount == 0 || m_streamStride != VertexFormatStride(m_vertexFormat))
        return false;
    if (vertices->IsLocked() || indices->IsLocked())
        return false;
    // indexCount must fit into the remaining 16-bit indices. With 12 bytes there are 6 indices, so
    // startIndex 2 allows at most 4.
    if (startIndex < 0 || minIndex < 0 || numVertices <= 0 || indexCount > indices->Length() / 2 - startIndex)
        return false;
    // The capacity counts only the whole vertices after the stream offset.
    const int vertexCapacity = (vertices->Length() - m_streamOffset) / m_streamStride;
    const std::uint8_t* data = indices->Data();
    for (int i = startIndex; i < startIndex + indexCount; ++i) {
        // Each index is read from two little-endian bytes.
        const int index = data[2 * i] | data[2 * i + 1] << 8;
        // In 64 bits: a hostile base or range must not wrap around.
        const std::int64_t vertex = std::int64_t{baseVertex} + index;
        // Each index must lie in the range from minIndex to minIndex + numVertices - 1. After
        // baseVertex is added, it must also name an existing vertex.
        if (index < minIndex || index >= std::int64_t{minIndex} + numVertices || vertex < 0 || vertex >= vertexCapacity)
            return false;
    }
    return true;
}

bool GraphicsDeviceBase::DrawValid(const BufferBytes* vertices, int startVertex, int count) const
{
    if (!m_inScene || !vertices || count == 0 || startVertex < 0 ||
        m_streamStride != VertexFormatStride(m_vertexFormat) || vertices->IsLocked())
        return false;
    // With 96 bytes, offset 0 and stride 24, the buffer holds 4 vertices, so startVertex 1 allows
    // a count of at most 3.
    return count <= (vertices->Length() - m_streamOffset) / m_streamStride - startVertex;
}

} // namespace Platform
