#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"
#include "Render/IPDeviceObject.h"
#include "Render/IPRenderObject.h"
#include "Render/PIVertexBuffer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CPMaterial;
class RenderNode;

// One material's draw batch of a frame: where its dynamic geometry lies in
// the frame's buffers and which static objects draw from their own buffers.
class CPIVBlock : public IPMMObject, public IPDeviceObject {
public:
    explicit CPIVBlock(const CPRefPtr<CPIVertexBuffer>& vertexBuffer) : vertexBuffer(vertexBuffer) {}

    int GetSize() const override { return 88; }
    std::string GetClassName() const override { return "CPIVBlock"; }

    // Static objects add nothing to the counts: they draw from their own buffers.
    void AddObject(const CPRefPtr<IPRenderObject>& object);

    // The batch is rewritten after a reset; its buffers are gone.
    void OnLostDevice() override;
    void OnResetDevice() override {}

    std::int32_t startVertex = 0;
    std::int32_t startIndex = 0;
    std::int32_t indexCount = 0;
    std::int32_t vertexCount = 0;
    bool filled = false;
    std::vector<CPRefPtr<IPRenderObject>> staticObjects;
    CPRefPtr<CPIVertexBuffer> vertexBuffer;
    std::vector<CPRefPtr<IPRenderObject>> objects;
    // The pair the batch was written into; the ring owns it.
    Platform::IVertexBuffer* deviceVertexBuffer = nullptr;
    Platform::IIndexBuffer* deviceIndexBuffer = nullptr;
    // Where a batch too large for the rest of its pair went on, in the
    // pairs after it; drawn after the range above.
    struct Range {
        Platform::IVertexBuffer* vertexBuffer; // the ring's
        Platform::IIndexBuffer* indexBuffer;
        std::int32_t startVertex;
        std::int32_t startIndex;
        std::int32_t vertexCount;
        std::int32_t indexCount;
    };
    std::vector<Range> continued;
    // Every dynamic object of the batch was written in this frame.
    bool complete = false;
    // Filed in its block's current frame.
    bool inFrame = false;

    // The batch's last write, which a later frame draws again when the pair
    // still holds it and the same objects show the same content stamps and
    // sizes.
    struct WrittenObject {
        const IPRenderObject* object; // compared, never followed
        std::uint64_t stamp;
        std::int32_t vertexCount;
        std::int32_t indexCount;
    };
    std::vector<WrittenObject> written;
    int writtenPair = -1; // -1: nothing kept
    std::uint32_t writtenGeneration = 0;
    std::int32_t writtenStartVertex = 0;
    std::int32_t writtenStartIndex = 0;
    std::int32_t writtenVertexCount = 0;
    std::int32_t writtenIndexCount = 0;
};

// The frame's list of what is to be drawn, filed by material into batches
// that persist across frames. Tasks add to it; the renderer prepares,
// uploads, draws and clears it once per frame.
class CPRenderBlock : public IPMMObject, public IPDeviceObject {
public:
    CPRenderBlock() = default;
    ~CPRenderBlock() override;

    int GetSize() const override { return 64; }
    std::string GetClassName() const override { return "CPRenderBlock"; }

    bool CreateBuffers(bool isStatic, int pairCount, int vertexCapacity, int indexCapacity);

    // Files one scene object by its render kind.
    void AddObject(RenderNode* object);
    // The object and its visible subtree.
    void AddObjectTree(RenderNode* object);
    // Files a render object that has no scene object.
    void AddRenderObject(const CPRefPtr<IPRenderObject>& object);
    // Static level geometry, written once into the block's locked buffer.
    void AddStaticObject(RenderNode* object);
    void AddStaticObjectTree(RenderNode* object);
    bool LockBuffer();
    bool UnlockBuffer();

    // Registers the block as pending and queues every batch on its material.
    void PrepareFrame();
    // Writes the batches not yet written into the current buffer pair.
    void Upload();
    void ClearFrame();
    // Drops every batch (level stop).
    void ReleaseBlocks();

    void OnLostDevice() override { m_dirty = true; }
    void OnResetDevice() override {}

    const CPRefPtr<CPIVertexBuffer>& GetVertexBuffer() const { return m_vertexBuffer; }
    int GetPairCount() const { return m_pairCount; }
    bool IsDirty() const { return m_dirty; }
    bool IsStaticBlock() const { return m_static; }
    // The frame's batches, in the order their materials were first used.
    const std::vector<CPRefPtr<CPIVBlock>>& FrameBlocks() const { return m_frameOrder; }
    // The batch a material keeps across frames; null when it has none.
    CPIVBlock* FindBlock(const CPMaterial* material) const;

private:
    struct MaterialEntry {
        CPRefPtr<CPMaterial> material;
        CPRefPtr<CPIVBlock> batch;
    };

    CPRefPtr<CPIVertexBuffer> m_vertexBuffer;
    // The frame's batches and their materials, side by side; the vectors keep
    // their capacity, so a steady scene files without allocating.
    std::vector<CPRefPtr<CPIVBlock>> m_frameOrder;
    std::vector<CPRefPtr<CPMaterial>> m_frameMaterials;
    std::unordered_map<const CPMaterial*, MaterialEntry> m_materialMap;
    bool m_dirty = true;
    int m_pairCount = 0;
    bool m_static = false;
    bool m_overflowReported = false;
};
