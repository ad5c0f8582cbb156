#include "Render/PIVertexBuffer.h"

#include "Core/PLog.h"
#include "Render/IPRenderObject.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

#include <algorithm>
#include <functional>

using namespace Platform;

namespace {

const char* const kSource = "Render\\PIVertexBuffer";

// Indices are 16-bit, so no pair holds more vertices than this.
constexpr std::int32_t kMaxAddressableVertices = 0x10000;

IGraphicsDevice* Device()
{
    CPRender* render = CPRender::GetInstance();
    return render ? render->GetDevice() : nullptr;
}

} // namespace

CPIVertexBuffer::CPIVertexBuffer(int pairCount)
    : m_vertexBuffers(pairCount > 0 ? pairCount : 0), m_indexBuffers(pairCount > 0 ? pairCount : 0),
      m_pairCount(pairCount > 0 ? pairCount : 0)
{
}

CPIVertexBuffer::~CPIVertexBuffer()
{
    if (m_locked)
        UnlockCurrent(m_verticesLocked);
}

bool CPIVertexBuffer::Create(bool isStatic, int vertexCapacity, int indexCapacity)
{
    if (m_pairCount == 0 || m_vertexBuffers[0] || m_indexBuffers[0])
        return false;
    m_currentPair = 0;
    m_indexCapacity = indexCapacity > 0 ? indexCapacity : kDefaultIndexCapacity;
    m_vertexCapacity = vertexCapacity > 0 ? vertexCapacity : kDefaultVertexCapacity;
    m_indicesWritten = 0;
    m_verticesWritten = 0;
    m_static = isStatic;

    IGraphicsDevice* device = Device();
    if (!device)
        return false;
    const std::uint32_t dynamic = isStatic ? 0u : static_cast<std::uint32_t>(Usage::Dynamic);
    bool result = true;
    for (int i = 0; i < m_pairCount; ++i) {
        HRESULT hr = device->CreateVertexBuffer(m_vertexCapacity * static_cast<int>(sizeof(SceneVertex)),
                                                Usage::WriteOnly | Usage::DoNotClip | dynamic, SceneVertex::Format,
                                                ResourcePool::Default, m_vertexBuffers[i]);
        if (FAILED(hr)) {
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
            result = false;
        }
        hr = device->CreateIndexBuffer(m_indexCapacity * 2, Usage::WriteOnly | dynamic, PixelFormat::Index16,
                                       ResourcePool::Default, m_indexBuffers[i]);
        if (FAILED(hr)) {
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
            result = false;
        }
    }
    return result;
}

bool CPIVertexBuffer::Lock(int vertexCount, int indexCount, bool lockVertices, int pair)
{
    if (m_locked || m_pairCount == 0)
        return false;
    if (pair != -1) {
        if (pair < 0 || pair >= m_pairCount)
            return false;
        m_currentPair = pair;
    }
    std::uint32_t flags = LockFlags::NoSysLock;
    if (!m_static)
        flags |= LockFlags::Discard;
    m_indicesWritten = 0;
    m_verticesWritten = 0;

    IVertexBuffer* vertexBuffer = m_vertexBuffers[m_currentPair].Get();
    IIndexBuffer* indexBuffer = m_indexBuffers[m_currentPair].Get();
    void* vertexData = nullptr;
    void* indexData = nullptr;
    bool result = true;
    bool verticesLocked = false;
    if (lockVertices) {
        HRESULT hr = vertexBuffer
                         ? vertexBuffer->Lock(0, vertexCount * static_cast<int>(sizeof(SceneVertex)), vertexData, flags)
                         : GFXERR_INVALIDCALL;
        if (FAILED(hr)) {
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
            result = false;
        } else {
            verticesLocked = true;
        }
    }
    HRESULT hr = indexBuffer ? indexBuffer->Lock(0, indexCount * 2, indexData, flags) : GFXERR_INVALIDCALL;
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        result = false;
    }
    if (!result) {
        // Nothing is left half locked, and no write position points anywhere.
        if (verticesLocked)
            vertexBuffer->Unlock();
        if (SUCCEEDED(hr))
            indexBuffer->Unlock();
        m_vertexWrite = m_vertexStart = nullptr;
        m_indexWrite = m_indexStart = nullptr;
        return false;
    }
    m_vertexWrite = m_vertexStart = static_cast<SceneVertex*>(vertexData);
    m_indexWrite = m_indexStart = static_cast<std::uint16_t*>(indexData);
    m_verticesLocked = verticesLocked;
    m_locked = true;
    return true;
}

void CPIVertexBuffer::UnlockCurrent(bool unlockVertices)
{
    if (unlockVertices && m_verticesLocked && m_vertexBuffers[m_currentPair])
        m_vertexBuffers[m_currentPair]->Unlock();
    if (m_indexBuffers[m_currentPair])
        m_indexBuffers[m_currentPair]->Unlock();
    m_verticesLocked = false;
    m_locked = false;
    m_vertexWrite = m_vertexStart = nullptr;
    m_indexWrite = m_indexStart = nullptr;
}

bool CPIVertexBuffer::Unlock(bool unlockVertices)
{
    if (!m_locked)
        return false;
    UnlockCurrent(unlockVertices);
    m_currentPair = (m_currentPair + 1) % m_pairCount;
    return true;
}

bool CPIVertexBuffer::MoveToNextPair()
{
    Unlock(true);
    return Lock(0, 0, true, -1);
}

bool CPIVertexBuffer::Fits(std::int32_t vertices, std::int32_t indices) const
{
    const std::int32_t vertexLimit = std::min(m_vertexCapacity, kMaxAddressableVertices);
    return m_indicesWritten + indices < m_indexCapacity && m_verticesWritten + vertices < vertexLimit;
}

void CPIVertexBuffer::Advance(std::int32_t vertices, std::int32_t indices)
{
    m_vertexWrite += vertices;
    m_indexWrite += indices;
    m_indicesWritten += indices;
    m_verticesWritten += vertices;
}

bool CPIVertexBuffer::FillBlock(CPIVBlock& block)
{
    if (block.vertexCount == 0 && block.objects.empty())
        return false;
    // A failed lock is never written through.
    if (!m_locked)
        return false;
    if (!Fits(block.vertexCount, block.indexCount) && !MoveToNextPair())
        return false;

    block.deviceVertexBuffer = m_vertexBuffers[m_currentPair].Get();
    block.deviceIndexBuffer = m_indexBuffers[m_currentPair].Get();
    block.startIndex = m_indicesWritten;
    block.startVertex = m_verticesWritten;
    block.indexCount = 0;
    block.vertexCount = 0;

    block.staticObjects.clear();
    bool closed = false;
    for (const CPRefPtr<IPRenderObject>& object : block.objects) {
        if (object->IsStatic()) {
            block.staticObjects.push_back(object);
            continue;
        }
        if (closed || !m_vertexWrite)
            continue;
        const std::int32_t indices = object->GetIndexCount();
        const std::int32_t vertices = object->GetVertexCount();
        if (!Fits(vertices, indices)) {
            // The batch draws from the pair it started in, so the rest of its
            // dynamic objects wait for the next frame instead of landing in
            // another pair under this batch's counts.
            MoveToNextPair();
            closed = true;
            continue;
        }
        object->Fill(m_vertexWrite, m_indexWrite, static_cast<std::uint16_t>(m_verticesWritten), 0);
        Advance(vertices, indices);
        block.indexCount += indices;
        block.vertexCount += vertices;
    }

    // Objects sharing a pair of cached buffers end up adjacent, each group
    // in the order its objects were added. Sorted by (buffers, position)
    // through kept scratch: a stable sort would take a buffer every frame.
    std::vector<CPRefPtr<IPRenderObject>>& statics = block.staticObjects;
    if (statics.size() > 1) {
        m_groupKeys.clear();
        for (std::size_t i = 0; i < statics.size(); ++i)
            m_groupKeys.emplace_back(statics[i]->GetMeshBuffers(), i);
        std::sort(m_groupKeys.begin(), m_groupKeys.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return std::less<const SPMeshBuffers*>()(a.first, b.first);
            return a.second < b.second;
        });
        m_groupScratch.clear();
        for (const auto& key : m_groupKeys)
            m_groupScratch.push_back(std::move(statics[key.second]));
        for (std::size_t i = 0; i < statics.size(); ++i)
            statics[i] = std::move(m_groupScratch[i]);
        m_groupScratch.clear();
    }
    block.filled = true;
    return true;
}

bool CPIVertexBuffer::AddStaticObject(IPRenderObject* object)
{
    if (!object || object->GetVertexCount() == 0 || m_staticObjects.count(object))
        return false;
    if (!m_locked || !m_vertexWrite)
        return false;
    const std::int32_t indices = object->GetIndexCount();
    const std::int32_t vertices = object->GetVertexCount();
    // The base vertex is 16-bit and the pair has a fixed size: an object
    // that does not fit is refused rather than written past the end.
    if (!Fits(vertices, indices) || m_staticVertexPosition + vertices > kMaxAddressableVertices)
        return false;
    m_staticObjects.emplace(object, m_staticVertexPosition);
    object->Fill(m_vertexWrite, m_indexWrite, static_cast<std::uint16_t>(m_staticVertexPosition), 1);
    Advance(vertices, indices);
    m_staticVertexPosition += vertices;
    return true;
}

void CPIVertexBuffer::OnLostDevice()
{
    if (m_locked)
        UnlockCurrent(true);
    for (auto& buffer : m_vertexBuffers)
        buffer.Reset();
    for (auto& buffer : m_indexBuffers)
        buffer.Reset();
}

void CPIVertexBuffer::OnResetDevice()
{
    Create(m_static, m_vertexCapacity, m_indexCapacity);
}
