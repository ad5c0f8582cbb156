/*
 * Base of the sky's drawables. It loads a texture and up to two effects, keeps model and drawn
 * vertex lists with indices, and copies them into one pair of managed buffers of fixed size.
 * Callers set geometry with CreateBuffers, and may move drawn positions with TransformVertices.
 * Upload copies the drawn list and the indices into the buffers. Render binds the buffers and
 * draws indexed triangles once per pass of the chosen effect, or once with no effect when none is
 * loaded. Device loss and reset are passed on to both effects.
 */
#include "DynamicSky/VertexObject.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Platform/Image.h"
#include "Render/PRender.h"

#include <cstring>

using namespace Platform;

namespace {

const char* const kSource = "DynamicSky\\VertexObject";
// Triangle mip filter with dithering.
constexpr std::uint32_t kMipFilter = 0x80004;

// Null when there is no renderer, and then every load, upload and draw here fails.
IGraphicsDevice* RendererDevice()
{
    CPRender* render = CPRender::GetInstance();
    return render ? render->GetDevice() : nullptr;
}

} // namespace

VertexObject::VertexObject() = default;

VertexObject::~VertexObject() = default;

// Only the effects hear of device loss; the texture and buffers are not touched.
void VertexObject::OnLostDevice()
{
    if (m_effect)
        m_effect->OnLostDevice();
    if (m_secondEffect)
        m_secondEffect->OnLostDevice();
}

void VertexObject::OnResetDevice()
{
    if (m_effect)
        m_effect->OnResetDevice();
    if (m_secondEffect)
        m_secondEffect->OnResetDevice();
}

// The file is read before the device is asked for, and either failure returns before m_texture
// changes.
HRESULT VertexObject::LoadTexture(const std::string& fileName)
{
    CPFileReader reader(fileName, false);
    if (FAILED(reader.Load()))
        return E_FAIL;
    IGraphicsDevice* device = RendererDevice();
    if (!device)
        return E_FAIL;
    GraphicsPtr<ITexture> texture;
    const HRESULT hr =
        LoadTextureFromMemory(device, reader.GetData(), static_cast<std::size_t>(reader.GetSize()), kImageDefault,
                              kImageDefault, kImageDefault, 0, PixelFormat::Unknown, ResourcePool::Managed,
                              ImageFilter::Triangle, kMipFilter, 0, nullptr, texture);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, kTextureLine, hr);
        return hr;
    }
    // The old texture is replaced only after the new one loads.
    m_texture = texture;
    return S_OK;
}

HRESULT VertexObject::LoadEffectInto(const std::string& fileName, GraphicsPtr<IEffect>& slot, int line)
{
    // The slot is emptied first, unlike the texture, so any failure below leaves the object
    // without that effect.
    slot.Reset();
    CPFileReader reader(fileName, false);
    HRESULT hr = reader.Load();
    if (FAILED(hr))
        return hr;
    IGraphicsDevice* device = RendererDevice();
    if (!device)
        return E_FAIL;
    GraphicsPtr<IEffect> effect;
    std::string errors;
    hr = CreateEffect(device, reader.GetData(), static_cast<std::size_t>(reader.GetSize()), nullptr, fileName, effect,
                      &errors);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, line, hr);
        return hr;
    }
    EffectHandle technique = nullptr;
    effect->FindNextValidTechnique(nullptr, technique);
    hr = effect->SetTechnique(technique);
    // The slot keeps the effect even when SetTechnique fails, and that HRESULT is what the caller
    // gets.
    slot = effect;
    return hr;
}

HRESULT VertexObject::LoadEffect(const std::string& fileName)
{
    return LoadEffectInto(fileName, m_effect, kEffectLine);
}

HRESULT VertexObject::LoadSecondEffect(const std::string& fileName)
{
    return LoadEffectInto(fileName, m_secondEffect, kSecondEffectLine);
}

HRESULT VertexObject::CreateBuffers(const std::vector<SkyVertex>& vertices, const std::vector<std::uint16_t>& indices,
                                    bool keepDrawn)
{
    // The limits follow from the buffer sizes: 960000 / 48 gives 20000 vertices, and 120000 / 2
    // gives 60000 indices. With keepDrawn, the drawn list must already be as long as the new model
    // list, because Upload copies model-list-many vertices out of the drawn list.
    bool fits = vertices.size() <= static_cast<std::size_t>(kMaxVertices) &&
                indices.size() <= static_cast<std::size_t>(kMaxIndices) &&
                (!keepDrawn || m_drawnVertices.size() >= vertices.size());
    // Every index must name a vertex in the new list; the first index that does not ends the loop
    // with fits false.
    for (std::size_t i = 0; fits && i < indices.size(); ++i)
        fits = indices[i] < vertices.size();
    if (!fits) {
        CPLog::GetInstance()->Write(0, "%s: refused %zu vertices and %zu indices\n", kSource, vertices.size(),
                                    indices.size());
        return E_FAIL;
    }
    // Passing the object's own lists skips copying a list onto itself.
    if (&vertices != &m_modelVertices)
        m_modelVertices.assign(vertices.begin(), vertices.end());
    // Without keepDrawn the drawn list is reset to the model positions. With it, the last
    // transformed positions stay.
    if (!keepDrawn)
        m_drawnVertices.assign(m_modelVertices.begin(), m_modelVertices.end());
    if (&indices != &m_indices)
        m_indices.assign(indices.begin(), indices.end());
    return Upload();
}

HRESULT VertexObject::Upload()
{
    IGraphicsDevice* device = RendererDevice();
    if (!device)
        return E_FAIL;
    // The buffers are made once at full fixed size. If either is missing, both are remade, so they
    // always exist as a pair or not at all.
    if (!m_vertexBuffer || !m_indexBuffer) {
        m_vertexBuffer.Reset();
        m_indexBuffer.Reset();
        if (FAILED(device->CreateVertexBuffer(kVertexBufferBytes, Usage::WriteOnly, SkyVertex::Format,
                                              ResourcePool::Managed, m_vertexBuffer)) ||
            FAILED(device->CreateIndexBuffer(kIndexBufferBytes, Usage::WriteOnly, PixelFormat::Index16,
                                             ResourcePool::Managed, m_indexBuffer))) {
            m_vertexBuffer.Reset();
            m_indexBuffer.Reset();
            return E_FAIL;
        }
    }
    // The byte counts come from the model and index lists, while the vertex copy reads the drawn
    // list.
    const int vertexBytes = static_cast<int>(m_modelVertices.size() * sizeof(SkyVertex));
    const int indexBytes = static_cast<int>(m_indices.size() * sizeof(std::uint16_t));
    // A lock of 0 bytes would mean the whole buffer.
    if (vertexBytes > 0) {
        void* data = nullptr;
        if (FAILED(m_vertexBuffer->Lock(0, vertexBytes, data, 0)) || !data)
            return E_FAIL;
        std::memcpy(data, m_drawnVertices.data(), static_cast<std::size_t>(vertexBytes));
        m_vertexBuffer->Unlock();
    }
    if (indexBytes > 0) {
        void* data = nullptr;
        if (FAILED(m_indexBuffer->Lock(0, indexBytes, data, 0)) || !data)
            return E_FAIL;
        std::memcpy(data, m_indices.data(), static_cast<std::size_t>(indexBytes));
        m_indexBuffer->Unlock();
    }
    return S_OK;
}

HRESULT VertexObject::TransformVertices(const Matrix4& matrix)
{
    // The drawn list only grows here, so the strided write below stays inside it.
    if (m_drawnVertices.size() < m_modelVertices.size())
        m_drawnVertices.resize(m_modelVertices.size());
    if (!m_modelVertices.empty())
        Vec3TransformCoordArray(&m_drawnVertices[0].position, sizeof(SkyVertex), &m_modelVertices[0].position,
                                sizeof(SkyVertex), matrix, m_modelVertices.size());
    return S_OK;
}

HRESULT VertexObject::Draw(float)
{
    CPRender* render = CPRender::GetInstance();
    // Without a renderer the device is null and Render returns E_FAIL.
    return Render(render ? render->GetDevice() : nullptr, *this);
}

HRESULT VertexObject::Render(IGraphicsDevice* device, VertexObject& object)
{
    if (!device)
        return E_FAIL;
    device->SetVertexFormat(SkyVertex::Format);
    device->SetIndices(object.m_indexBuffer.Get());
    device->SetStreamSource(0, object.m_vertexBuffer.Get(), 0, sizeof(SkyVertex));
    // The draw covers every drawn vertex, and one triangle for each full three indices.
    const int vertexCount = static_cast<int>(object.m_drawnVertices.size());
    const int triangles = static_cast<int>(object.m_indices.size() / 3);
    // Nothing uploaded yet: there is nothing a draw could read.
    if (!object.m_vertexBuffer || triangles == 0)
        return E_FAIL;
    IEffect* effect = object.m_useSecondEffect ? object.m_secondEffect.Get() : object.m_effect.Get();
    if (!effect) {
        // When the second effect is chosen but not loaded, nothing is drawn. A missing first
        // effect draws once with the device's current state.
        if (object.m_useSecondEffect)
            return E_FAIL;
        return device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount, 0, triangles);
    }
    // The object's texture is bound to "tex0" on each draw.
    effect->SetTexture(effect->GetParameterByName(nullptr, "tex0"), object.m_texture.Get());
    int passes = 0;
    HRESULT result = E_FAIL;
    if (FAILED(effect->Begin(passes, 0)))
        return E_FAIL;
    // The result is that of the last pass's draw; an effect with zero passes returns E_FAIL.
    for (int pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        result = device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount, 0, triangles);
        effect->EndPass();
    }
    effect->End();
    return result;
}
