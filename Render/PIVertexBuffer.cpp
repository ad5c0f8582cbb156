/*
 * Writes the frame's batches (CPIVBlock) into a ring of device vertex/index buffer pairs. Lock
 * locks a pair from its start and Unlock then steps the ring on; LockFresh and LockAppend lock a
 * range at the write counters and keep the pair current, so a later frame can append behind what
 * it holds. FillBlock writes each non-static object through IPRenderObject::Fill, spilling onto
 * following pairs through MoveToNextPair, while KeepBlock reuses a batch's last write when its
 * pair and objects are unchanged. A per-pair generation, bumped by Discarded, tells kept batches
 * their pair was overwritten or lost. The order is Create, a lock, fills or static adds, then
 * Unlock; OnLostDevice releases buffers and OnResetDevice rebuilds them.
 */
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

// A count of zero or less gives an empty ring, which Create, Lock and LockFresh then refuse.
CPIVertexBuffer::CPIVertexBuffer(int pairCount)
    : m_vertexBuffers(pairCount > 0 ? pairCount : 0), m_indexBuffers(pairCount > 0 ? pairCount : 0),
      m_generations(pairCount > 0 ? pairCount : 0), m_pairCount(pairCount > 0 ? pairCount : 0)
{
}

CPIVertexBuffer::~CPIVertexBuffer()
{
    // Destroying mid-lock releases the lock, using the vertex flag the lock recorded.
    if (m_locked)
        UnlockCurrent(m_verticesLocked);
}

bool CPIVertexBuffer::Create(bool isStatic, int vertexCapacity, int indexCapacity)
{
    // A second Create is refused while pair 0 holds buffers; OnLostDevice resets them so the call
    // from OnResetDevice goes through.
    if (m_pairCount == 0 || m_vertexBuffers[0] || m_indexBuffers[0])
        return false;
    m_currentPair = 0;
    m_indexCapacity = indexCapacity > 0 ? indexCapacity : kDefaultIndexCapacity;
    m_vertexCapacity = vertexCapacity > 0 ? vertexCapacity : kDefaultVertexCapacity;
    m_indicesWritten = 0;
    m_verticesWritten = 0;
    m_static = isStatic;
    m_appendable = false;
    // Every generation moves before any buffer exists, so batches kept from the old buffers are
    // rewritten even if creation below fails.
    for (int pair = 0; pair < m_pairCount; ++pair)
        Discarded(pair);

    IGraphicsDevice* device = Device();
    if (!device)
        return false;
    const std::uint32_t dynamic = isStatic ? 0u : static_cast<std::uint32_t>(Usage::Dynamic);
    bool result = true;
    // Every pair is tried even after a failure; a pair that failed stays null, and later locks on
    // it report GFXERR_INVALIDCALL.
    for (int i = 0; i < m_pairCount; ++i) {
        // Bytes are counts times element size: the default 0x10000 vertices take 0x10000 *
        // sizeof(SceneVertex), and 0x40000 indices of 2 bytes take 0x80000.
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

void CPIVertexBuffer::Discarded(int pair)
{
    ++m_generations[pair];
}

bool CPIVertexBuffer::LockRange(std::int32_t vertices, std::int32_t indices, std::uint32_t flags)
{
    IVertexBuffer* vertexBuffer = m_vertexBuffers[m_currentPair].Get();
    IIndexBuffer* indexBuffer = m_indexBuffers[m_currentPair].Get();
    void* vertexData = nullptr;
    void* indexData = nullptr;
    bool verticesLocked = false;
    // A size of 0 would lock the whole buffer: a count of 0 locks nothing.
    HRESULT hr = S_OK;
    if (vertices > 0) {
        constexpr int stride = static_cast<int>(sizeof(SceneVertex));
        // Offsets are in bytes from the write counters, so the range starts right behind what the
        // pair holds: with 100 vertices written it starts at 100 * stride.
        hr = vertexBuffer ? vertexBuffer->Lock(m_verticesWritten * stride, vertices * stride, vertexData, flags)
                          : GFXERR_INVALIDCALL;
        if (FAILED(hr))
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        else
            verticesLocked = true;
    }
    if (SUCCEEDED(hr) && indices > 0) {
        hr = indexBuffer ? indexBuffer->Lock(m_indicesWritten * 2, indices * 2, indexData, flags) : GFXERR_INVALIDCALL;
        if (FAILED(hr)) {
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
            // Undoing the vertex lock leaves neither buffer locked when the call fails.
            if (verticesLocked)
                vertexBuffer->Unlock();
        }
    }
    if (FAILED(hr)) {
        m_vertexWrite = m_vertexStart = nullptr;
        m_indexWrite = m_indexStart = nullptr;
        return false;
    }
    m_vertexWrite = m_vertexStart = static_cast<SceneVertex*>(vertexData);
    m_indexWrite = m_indexStart = static_cast<std::uint16_t*>(indexData);
    // False for a vertex count of 0, so UnlockCurrent leaves that buffer alone.
    m_verticesLocked = verticesLocked;
    m_indicesLocked = indices > 0;
    // Lock ends are absolute positions in the pair, which Fits compares the running counters
    // against.
    m_vertexLockEnd = m_verticesWritten + vertices;
    m_indexLockEnd = m_indicesWritten + indices;
    m_locked = true;
    return true;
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
    // Buffers made without Usage::Dynamic are locked without Discard.
    std::uint32_t flags = LockFlags::NoSysLock;
    if (!m_static)
        flags |= LockFlags::Discard;
    m_indicesWritten = 0;
    m_verticesWritten = 0;
    // Written from the start, whatever the pair held is gone.
    Discarded(m_currentPair);
    m_appendable = false;
    m_rangeLock = false;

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
    // Unlike the vertex buffer, the index buffer is locked in every Lock.
    HRESULT hr = indexBuffer ? indexBuffer->Lock(0, indexCount * 2, indexData, flags) : GFXERR_INVALIDCALL;
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        result = false;
    }
    if (!result) {
        // Nothing is left half locked, and no write position points anywhere.
        if (verticesLocked)
            vertexBuffer->Unlock();
        // Success here means the index lock is held while the vertex lock failed, so it is
        // released before returning.
        if (SUCCEEDED(hr))
            indexBuffer->Unlock();
        m_vertexWrite = m_vertexStart = nullptr;
        m_indexWrite = m_indexStart = nullptr;
        return false;
    }
    m_vertexWrite = m_vertexStart = static_cast<SceneVertex*>(vertexData);
    m_indexWrite = m_indexStart = static_cast<std::uint16_t*>(indexData);
    m_verticesLocked = verticesLocked;
    m_indicesLocked = true;
    // A count of 0 locked the whole buffer, so the lock ends at full capacity.
    m_vertexLockEnd = vertexCount > 0 ? vertexCount : m_vertexCapacity;
    m_indexLockEnd = indexCount > 0 ? indexCount : m_indexCapacity;
    m_locked = true;
    return true;
}

bool CPIVertexBuffer::CanAppend(std::int32_t vertices, std::int32_t indices) const
{
    // True only after LockFresh; Create and Lock clear m_appendable.
    return m_appendable && !m_locked && Fits(vertices, indices);
}

bool CPIVertexBuffer::LockAppend(std::int32_t vertices, std::int32_t indices)
{
    if (!CanAppend(vertices, indices))
        return false;
    // What the pair holds may still be drawn: nothing of it is overwritten.
    if (!LockRange(vertices, indices, LockFlags::NoSysLock | LockFlags::NoOverwrite))
        return false;
    // m_appending stops MoveToNextPair from opening another pair, which could discard batches kept
    // there.
    m_rangeLock = true;
    m_appending = true;
    m_pendingVertices = vertices;
    m_pendingIndices = indices;
    return true;
}

bool CPIVertexBuffer::LockFresh(std::int32_t vertices, std::int32_t indices)
{
    if (m_locked || m_pairCount == 0)
        return false;
    // A pair holding kept contents is left alone and the next one discarded instead: with three
    // pairs and pair 2 appendable, the frame writes into pair 0.
    if (m_appendable)
        m_currentPair = (m_currentPair + 1) % m_pairCount;
    m_appending = false;
    // Counting starts again, so this frame opens at most m_pairCount pairs.
    m_pairsOpened = 0;
    m_pendingVertices = vertices;
    m_pendingIndices = indices;
    m_indicesWritten = 0;
    m_verticesWritten = 0;
    Discarded(m_currentPair);
    m_appendable = false;
    const std::int32_t vertexLimit = std::min(m_vertexCapacity, kMaxAddressableVertices);
    // One pair holds one less than its capacity, as the batches' fit test says.
    const std::int32_t lockVertices = std::max(0, std::min(vertices, vertexLimit - 1));
    const std::int32_t lockIndices = std::max(0, std::min(indices, m_indexCapacity - 1));
    std::uint32_t flags = LockFlags::NoSysLock;
    if (!m_static)
        flags |= LockFlags::Discard;
    if (!LockRange(lockVertices, lockIndices, flags))
        return false;
    m_rangeLock = true;
    // Marks the pair so a later frame's CanAppend may add behind it.
    m_appendable = true;
    ++m_pairsOpened;
    return true;
}

void CPIVertexBuffer::UnlockCurrent(bool unlockVertices)
{
    if (unlockVertices && m_verticesLocked && m_vertexBuffers[m_currentPair])
        m_vertexBuffers[m_currentPair]->Unlock();
    if (m_indicesLocked && m_indexBuffers[m_currentPair])
        m_indexBuffers[m_currentPair]->Unlock();
    // All lock state is cleared whichever buffers were unlocked, so no write pointer outlives the
    // lock.
    m_verticesLocked = false;
    m_indicesLocked = false;
    m_locked = false;
    m_vertexWrite = m_vertexStart = nullptr;
    m_indexWrite = m_indexStart = nullptr;
}

bool CPIVertexBuffer::Unlock(bool unlockVertices)
{
    if (!m_locked)
        return false;
    UnlockCurrent(unlockVertices);
    // A range lock ends on the same pair so a later append continues there; a plain Lock steps the
    // ring, e.g. from pair 1 of two to pair 0.
    if (m_rangeLock) {
        m_rangeLock = false;
        return true;
    }
    m_currentPair = (m_currentPair + 1) % m_pairCount;
    return true;
}

bool CPIVertexBuffer::MoveToNextPair()
{
    if (!m_rangeLock) {
        Unlock(true);
        // Unlock has already stepped the ring, so this locks the whole next pair from its start.
        return Lock(0, 0, true, -1);
    }
    // Batches kept from earlier frames may lie in the pairs ahead of an
    // append, and a frame that wrapped round onto its own first pair would
    // discard what it wrote there: the lock stays, and what does not fit
    // waits.
    if (m_appending || m_pairsOpened >= m_pairCount)
        return false;
    Unlock(true);
    // LockFresh resets m_pairsOpened to 0, so the count is saved and restored here, plus one on
    // success; setting m_appendable first makes LockFresh step past the current pair instead of
    // discarding it.
    const int opened = m_pairsOpened;
    m_appendable = true;
    // Locks only the pending remainder, clamped to what one pair takes.
    const bool locked = LockFresh(m_pendingVertices, m_pendingIndices);
    m_pairsOpened = opened + (locked ? 1 : 0);
    return locked;
}

bool CPIVertexBuffer::FitsEmptyPair(std::int32_t vertices, std::int32_t indices) const
{
    // Strictly less, as in Fits on an empty pair: with capacity 0x10000, 65535 vertices fit and
    // 65536 do not.
    return indices < m_indexCapacity && vertices < std::min(m_vertexCapacity, kMaxAddressableVertices);
}

bool CPIVertexBuffer::Fits(std::int32_t vertices, std::int32_t indices) const
{
    const std::int32_t vertexLimit = std::min(m_vertexCapacity, kMaxAddressableVertices);
    // Each pair keeps one slot spare, and no vertex may lie beyond 16-bit reach.
    if (m_indicesWritten + indices >= m_indexCapacity || m_verticesWritten + vertices >= vertexLimit)
        return false;
    // While locked, writes must also stay inside the locked ranges; unlocked, as for CanAppend,
    // capacity alone decides.
    return !m_locked ||
           (m_verticesWritten + vertices <= m_vertexLockEnd && m_indicesWritten + indices <= m_indexLockEnd);
}

void CPIVertexBuffer::Advance(std::int32_t vertices, std::int32_t indices)
{
    // A buffer locked with a count of 0 has no write pointer, but the counters still advance.
    if (m_vertexWrite)
        m_vertexWrite += vertices;
    if (m_indexWrite)
        m_indexWrite += indices;
    m_indicesWritten += indices;
    m_verticesWritten += vertices;
    // Pending counts drop by what is written, never below 0.
    m_pendingVertices = std::max(0, m_pendingVertices - vertices);
    m_pendingIndices = std::max(0, m_pendingIndices - indices);
}

void CPIVertexBuffer::CountBlock(CPIVBlock& block)
{
    block.vertexCount = 0;
    block.indexCount = 0;
    // Static objects draw from their own mesh buffers and take no room in the ring.
    for (const CPRefPtr<IPRenderObject>& object : block.objects)
        if (!object->IsStatic()) {
            block.vertexCount += object->GetVertexCount();
            block.indexCount += object->GetIndexCount();
        }
}

bool CPIVertexBuffer::KeepBlock(CPIVBlock& block)
{
    const int pair = block.writtenPair;
    // A different generation means the pair was discarded or lost after this batch was written
    // there.
    if (pair < 0 || pair >= m_pairCount || block.writtenGeneration != m_generations[pair] || !m_vertexBuffers[pair] ||
        !m_indexBuffers[pair])
        return false;
    std::size_t k = 0;
    for (const CPRefPtr<IPRenderObject>& object : block.objects) {
        if (object->IsStatic())
            continue;
        const std::uint64_t stamp = object->GetContentStamp();
        // Always-rewrite objects are never kept, and running out of records means the batch now
        // has more non-static objects than were written.
        if (stamp == IPRenderObject::kAlwaysRewrite || k == block.written.size())
            return false;
        // An object that grew or shrank under an old stamp cannot be drawn
        // from its old place, and its batch must be planned at its new size.
        const CPIVBlock::WrittenObject& written = block.written[k];
        if (written.object != object.Get() || written.stamp != stamp ||
            written.vertexCount != object->GetVertexCount() || written.indexCount != object->GetIndexCount())
            return false;
        ++k;
    }
    // Fewer non-static objects than were written also forces a rewrite.
    if (k != block.written.size())
        return false;
    // Only single-pair batches are ever recorded, so the old ranges are restored and no
    // continuation remains.
    block.deviceVertexBuffer = m_vertexBuffers[pair].Get();
    block.deviceIndexBuffer = m_indexBuffers[pair].Get();
    block.startVertex = block.writtenStartVertex;
    block.startIndex = block.writtenStartIndex;
    block.vertexCount = block.writtenVertexCount;
    block.indexCount = block.writtenIndexCount;
    block.continued.clear();
    block.complete = true;
    GroupStaticObjects(block);
    block.filled = true;
    return true;
}

void CPIVertexBuffer::FinishWithoutWriting(CPIVBlock& block)
{
    block.deviceVertexBuffer = nullptr;
    block.deviceIndexBuffer = nullptr;
    block.startVertex = 0;
    block.startIndex = 0;
    block.vertexCount = 0;
    block.indexCount = 0;
    block.continued.clear();
    block.complete = true;
    block.written.clear();
    // -1 makes KeepBlock refuse this batch next frame.
    block.writtenPair = -1;
    GroupStaticObjects(block);
    block.filled = true;
}

bool CPIVertexBuffer::FillBlock(CPIVBlock& block)
{
    if (block.vertexCount == 0 && block.objects.empty())
        return false;
    // A failed lock is never written through.
    if (!m_locked)
        return false;
    const std::int32_t plannedVertices = block.vertexCount;
    const std::int32_t plannedIndices = block.indexCount;
    // A batch that a fresh pair would hold moves there whole; a larger one
    // starts where it is and goes on in the pairs after it.
    if (!Fits(block.vertexCount, block.indexCount) && FitsEmptyPair(block.vertexCount, block.indexCount) &&
        !MoveToNextPair() && !m_locked)
        return false;

    const int pair = m_currentPair;
    block.deviceVertexBuffer = m_vertexBuffers[pair].Get();
    block.deviceIndexBuffer = m_indexBuffers[pair].Get();
    // Starts are positions within the pair, taken after any move.
    block.startIndex = m_indicesWritten;
    block.startVertex = m_verticesWritten;
    block.indexCount = 0;
    block.vertexCount = 0;
    block.continued.clear();
    block.written.clear();
    block.writtenPair = -1;

    std::int32_t writtenVertices = 0;
    std::int32_t writtenIndices = 0;
    bool complete = true;
    // No pair is left to go on in.
    bool stopped = false;
    for (const CPRefPtr<IPRenderObject>& object : block.objects) {
        if (object->IsStatic())
            continue;
        const std::int32_t indices = object->GetIndexCount();
        const std::int32_t vertices = object->GetVertexCount();
        if (!stopped && !Fits(vertices, indices)) {
            // Indices address one pair: an object larger than a pair
            // cannot be drawn at all.
            if (!FitsEmptyPair(vertices, indices)) {
                complete = false;
                continue;
            }
            if (MoveToNextPair()) {
                // Each continuation starts at the new pair's write position with counts of 0,
                // summed below as objects land there.
                block.continued.push_back({m_vertexBuffers[m_currentPair].Get(), m_indexBuffers[m_currentPair].Get(),
                                           m_verticesWritten, m_indicesWritten, 0, 0});
            } else {
                stopped = true;
            }
        }
        // Once stopped, each remaining object is skipped; a null write pointer means the range
        // lock took 0 of that buffer.
        if (stopped || (vertices > 0 && !m_vertexWrite) || (indices > 0 && !m_indexWrite)) {
            stopped = true;
            complete = false;
            continue;
        }
        // The pair's vertex count so far is passed as a 16-bit base, which Fits keeps below
        // 0x10000.
        object->Fill(m_vertexWrite, m_indexWrite, static_cast<std::uint16_t>(m_verticesWritten), 0);
        Advance(vertices, indices);
        if (block.continued.empty()) {
            block.indexCount += indices;
            block.vertexCount += vertices;
        } else {
            block.continued.back().indexCount += indices;
            block.continued.back().vertexCount += vertices;
        }
        writtenVertices += vertices;
        writtenIndices += indices;
        // Taken after Fill, which may have placed the vertices anew.
        block.written.push_back({object.Get(), object->GetContentStamp(), vertices, indices});
    }
    // What was planned for this batch and not written is no longer pending.
    m_pendingVertices = std::max(0, m_pendingVertices - (plannedVertices - writtenVertices));
    m_pendingIndices = std::max(0, m_pendingIndices - (plannedIndices - writtenIndices));
    block.complete = complete;
    // Only a batch written whole into one pair is drawn again from there.
    if (complete && block.continued.empty()) {
        block.writtenPair = pair;
        block.writtenGeneration = m_generations[pair];
        block.writtenStartVertex = block.startVertex;
        block.writtenStartIndex = block.startIndex;
        block.writtenVertexCount = block.vertexCount;
        block.writtenIndexCount = block.indexCount;
    }
    GroupStaticObjects(block);
    block.filled = true;
    return true;
}

void CPIVertexBuffer::GroupStaticObjects(CPIVBlock& block)
{
    std::vector<CPRefPtr<IPRenderObject>>& statics = block.staticObjects;
    // Rebuilt on each fill or keep, so objects added or removed since are reflected.
    statics.clear();
    for (const CPRefPtr<IPRenderObject>& object : block.objects)
        if (object->IsStatic())
            statics.push_back(object);
    // Objects sharing a pair of cached buffers end up adjacent, each group
    // in the order its objects were added. Sorted by (buffers, position)
    // through kept scratch: a stable sort would take a buffer every frame.
    if (statics.size() > 1) {
        m_groupKeys.clear();
        for (std::size_t i = 0; i < statics.size(); ++i)
            m_groupKeys.emplace_back(statics[i]->GetMeshBuffers(), i);
        // Ordering by buffer pointer, then original position, gives the same result a stable sort
        // would; std::less makes the comparison of unrelated pointers well defined.
        std::sort(m_groupKeys.begin(), m_groupKeys.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return std::less<const MeshBuffers*>()(a.first, b.first);
            return a.second < b.second;
        });
        m_groupScratch.clear();
        for (const auto& key : m_groupKeys)
            m_groupScratch.push_back(std::move(statics[key.second]));
        for (std::size_t i = 0; i < statics.size(); ++i)
            statics[i] = std::move(m_groupScratch[i]);
        m_groupScratch.clear();
    }
}

bool CPIVertexBuffer::AddStaticObject(IPRenderObject* object)
{
    // An object already added, or one with no vertices, is refused.
    if (!object || object->GetVertexCount() == 0 || m_staticObjects.count(object))
        return false;
    if (!m_locked || !m_vertexWrite || !m_indexWrite)
        return false;
    const std::int32_t indices = object->GetIndexCount();
    const std::int32_t vertices = object->GetVertexCount();
    // The base vertex is 16-bit and the pair has a fixed size: an object
    // that does not fit is refused rather than written past the end.
    if (!Fits(vertices, indices) || m_staticVertexPosition + vertices > kMaxAddressableVertices)
        return false;
    m_staticObjects.emplace(object, m_staticVertexPosition);
    // Passes the static position rather than the pair's count as the base.
    object->Fill(m_vertexWrite, m_indexWrite, static_cast<std::uint16_t>(m_staticVertexPosition), 1);
    Advance(vertices, indices);
    m_staticVertexPosition += vertices;
    return true;
}

void CPIVertexBuffer::OnLostDevice()
{
    if (m_locked)
        UnlockCurrent(true);
    m_rangeLock = false;
    m_appendable = false;
    // Moving every generation makes kept batches write again after the reset.
    for (int pair = 0; pair < m_pairCount; ++pair)
        Discarded(pair);
    for (auto& buffer : m_vertexBuffers)
        buffer.Reset();
    for (auto& buffer : m_indexBuffers)
        buffer.Reset();
}

void CPIVertexBuffer::OnResetDevice()
{
    // Rebuilds at the stored capacities; Create sets the current pair and counters back to zero.
    Create(m_static, m_vertexCapacity, m_indexCapacity);
}
