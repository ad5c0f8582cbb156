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
struct SPMeshBuffers {
    Platform::GraphicsPtr<Platform::IVertexBuffer> vertexBuffer;
    Platform::GraphicsPtr<Platform::IIndexBuffer> indexBuffer;
    std::int32_t vertexCount = 0;
    std::int32_t triangleCount = 0;
};

// A ring of default-pool vertex/index buffer pairs: one pair is locked and
// written per frame, batch by batch, so the driver can still draw from the
// pairs written before.
class CPIVertexBuffer : public IPMMObject, public IPDeviceObject {
public:
    explicit CPIVertexBuffer(int pairCount);
    ~CPIVertexBuffer() override;

    int GetSize() const override { return 72; }
    std::string GetClassName() const override { return "CPIVertexBuffer"; }

    bool Create(bool isStatic, int vertexCapacity, int indexCapacity);
    // `pair` -1 keeps the current pair; counts of 0 lock the whole buffers.
    bool Lock(int vertexCount, int indexCount, bool lockVertices, int pair);
    bool Unlock(bool unlockVertices);
    bool FillBlock(CPIVBlock& block);
    bool AddStaticObject(IPRenderObject* object);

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
    Platform::IVertexBuffer* GetVertexBuffer(int pair) const { return m_vertexBuffers[pair].Get(); }
    Platform::IIndexBuffer* GetIndexBuffer(int pair) const { return m_indexBuffers[pair].Get(); }

private:
    void UnlockCurrent(bool unlockVertices);
    // Closes the current pair and opens the next one; false when that lock fails.
    bool MoveToNextPair();
    bool Fits(std::int32_t vertices, std::int32_t indices) const;
    void Advance(std::int32_t vertices, std::int32_t indices);

    std::unordered_map<const IPRenderObject*, std::int32_t> m_staticObjects;
    // Scratch of the static-object grouping, kept so that a steady scene
    // groups its batches every frame without allocating.
    std::vector<std::pair<const SPMeshBuffers*, std::size_t>> m_groupKeys;
    std::vector<CPRefPtr<IPRenderObject>> m_groupScratch;
    std::int32_t m_staticVertexPosition = 0;
    std::vector<Platform::GraphicsPtr<Platform::IVertexBuffer>> m_vertexBuffers;
    std::vector<Platform::GraphicsPtr<Platform::IIndexBuffer>> m_indexBuffers;
    int m_currentPair = 0;
    int m_pairCount;
    bool m_static = false;
    bool m_locked = false;
    bool m_verticesLocked = false;
    std::int32_t m_indexCapacity = 0;
    std::int32_t m_vertexCapacity = 0;
    Platform::SceneVertex* m_vertexWrite = nullptr;
    std::uint16_t* m_indexWrite = nullptr;
    Platform::SceneVertex* m_vertexStart = nullptr;
    std::uint16_t* m_indexStart = nullptr;
    std::int32_t m_indicesWritten = 0;
    std::int32_t m_verticesWritten = 0;
};
