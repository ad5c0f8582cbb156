#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"
#include "Render/IPDeviceObject.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CPIVBlock;
class IPRenderObject;

// Default capacities of one buffer pair.
constexpr std::int32_t kDefaultVertexCapacity = 0x10000;
constexpr std::int32_t kDefaultIndexCapacity = 0x40000;

// A managed-pool buffer pair that the renderer keeps per mesh name; static
// render objects draw from it. Managed buffers survive a device reset.
struct MeshBuffers {
    Platform::GraphicsPtr<Platform::IVertexBuffer> vertexBuffer;
    Platform::GraphicsPtr<Platform::IIndexBuffer> indexBuffer;
    std::int32_t vertexCount = 0;
    std::int32_t triangleCount = 0;
};

// A ring of default-pool vertex/index buffer pairs into which the frame's
// batches are written. A pair keeps what earlier frames wrote into it: a
// frame appends behind that only the batches whose objects changed, locking
// (and so sending to the device) only the bytes it writes; when the pair is
// full, the next one is discarded and the whole frame written there, so the
// driver can still draw from the pairs written before.
class CPIVertexBuffer : public IPMMObject, public IPDeviceObject {
public:
    explicit CPIVertexBuffer(int pairCount);
    ~CPIVertexBuffer() override;

    int GetSize() const override { return 72; }
    std::string GetClassName() const override { return "CPIVertexBuffer"; }

    bool Create(bool isStatic, int vertexCapacity, int indexCapacity);
    // `pair` -1 keeps the current pair; counts of 0 lock the whole buffers.
    bool Lock(int vertexCount, int indexCount, bool lockVertices, int pair);
    // Ends a lock of either kind; after a Lock it moves on to the next pair,
    // after a range lock the pair stays current.
    bool Unlock(bool unlockVertices);
    bool FillBlock(CPIVBlock& block);
    bool AddStaticObject(IPRenderObject* object);

    // Whether `vertices` and `indices` more fit behind what the current pair
    // holds from earlier frames.
    bool CanAppend(std::int32_t vertices, std::int32_t indices) const;
    // Locks just that room, leaving the pair's contents as they are.
    bool LockAppend(std::int32_t vertices, std::int32_t indices);
    // Moves to the next pair (the current one when it holds nothing to
    // keep), discards it and locks room for `vertices` and `indices` from its
    // start, as much as one pair takes; the rest goes to the pairs after it
    // as batches overflow.
    bool LockFresh(std::int32_t vertices, std::int32_t indices);
    // Takes the batch's last write when the pair still holds it and its
    // objects are unchanged since; the batch is then filled without writing.
    bool KeepBlock(CPIVBlock& block);
    // Fills a batch that has no vertices to write: only its static objects draw.
    void FinishWithoutWriting(CPIVBlock& block);
    // The batch's counts as its objects report them now.
    static void CountBlock(CPIVBlock& block);
    // Static objects are written from the start of the next lock again.
    void ResetStaticWrites() { m_staticVertexPosition = 0; }

    void OnLostDevice() override;
    void OnResetDevice() override;

    int GetCurrentPair() const { return m_currentPair; }
    int GetPairCount() const { return m_pairCount; }
    bool IsLocked() const { return m_locked; }
    bool IsStatic() const { return m_static; }
    std::int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    std::int32_t GetIndexCapacity() const { return m_indexCapacity; }
    std::int32_t GetVerticesWritten() const { return m_verticesWritten; }
    std::int32_t GetIndicesWritten() const { return m_indicesWritten; }
    std::int32_t GetStaticVertexPosition() const { return m_staticVertexPosition; }
    Platform::IVertexBuffer* GetVertexBuffer(int pair) const { return m_vertexBuffers[pair].Get(); }
    Platform::IIndexBuffer* GetIndexBuffer(int pair) const { return m_indexBuffers[pair].Get(); }

private:
    void UnlockCurrent(bool unlockVertices);
    // Locks `vertices` and `indices` from the current write position with
    // `flags`; a count of 0 locks nothing of that buffer.
    bool LockRange(std::int32_t vertices, std::int32_t indices, std::uint32_t flags);
    // Closes the current pair and opens the next one; false when that lock fails.
    bool MoveToNextPair();
    bool Fits(std::int32_t vertices, std::int32_t indices) const;
    // Whether a pair holding nothing would take that much.
    bool FitsEmptyPair(std::int32_t vertices, std::int32_t indices) const;
    void Advance(std::int32_t vertices, std::int32_t indices);
    // Groups the batch's static objects by the buffers they draw from.
    void GroupStaticObjects(CPIVBlock& block);
    // The contents of `pair` are gone: batches written there are not kept.
    void Discarded(int pair);

    std::unordered_map<const IPRenderObject*, std::int32_t> m_staticObjects;
    // Scratch of the static-object grouping, kept so that a steady scene
    // groups its batches every frame without allocating.
    std::vector<std::pair<const MeshBuffers*, std::size_t>> m_groupKeys;
    std::vector<CPRefPtr<IPRenderObject>> m_groupScratch;
    std::int32_t m_staticVertexPosition = 0;
    std::vector<Platform::GraphicsPtr<Platform::IVertexBuffer>> m_vertexBuffers;
    std::vector<Platform::GraphicsPtr<Platform::IIndexBuffer>> m_indexBuffers;
    // Per pair, changed whenever its contents are discarded or lost.
    std::vector<std::uint32_t> m_generations;
    int m_currentPair = 0;
    int m_pairCount;
    bool m_static = false;
    bool m_locked = false;
    bool m_verticesLocked = false;
    bool m_indicesLocked = false;
    // The lock covers a range and ends on the same pair.
    bool m_rangeLock = false;
    // The range lies behind what earlier frames wrote into the pair.
    bool m_appending = false;
    // The current pair holds what was written into it up to the counters
    // below, and later frames may draw it and append to it.
    bool m_appendable = false;
    std::int32_t m_indexCapacity = 0;
    std::int32_t m_vertexCapacity = 0;
    Platform::SceneVertex* m_vertexWrite = nullptr;
    std::uint16_t* m_indexWrite = nullptr;
    Platform::SceneVertex* m_vertexStart = nullptr;
    std::uint16_t* m_indexStart = nullptr;
    std::int32_t m_indicesWritten = 0;
    std::int32_t m_verticesWritten = 0;
    // Where the locked ranges end, in the pair's vertices and indices.
    std::int32_t m_vertexLockEnd = 0;
    std::int32_t m_indexLockEnd = 0;
    // What a range lock was opened for and is not written yet, so that a
    // pair opened on overflow locks no more than the rest.
    std::int32_t m_pendingVertices = 0;
    std::int32_t m_pendingIndices = 0;
    // Pairs opened since the last LockFresh: a frame never wraps round
    // onto the pair it started in.
    int m_pairsOpened = 0;
};
