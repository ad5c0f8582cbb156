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
};

// The frame's list of what is to be drawn, filed by material into batches.
// Only what the device's start, reset and the batch writer need lives here
// yet; filing scene objects and the frame's walk build on it.
class CPRenderBlock : public IPMMObject, public IPDeviceObject {
public:
    CPRenderBlock() = default;
    ~CPRenderBlock() override;

    int GetSize() const override { return 64; }
    std::string GetClassName() const override { return "CPRenderBlock"; }

    bool CreateBuffers(bool isStatic, int pairCount, int vertexCapacity, int indexCapacity);
    // Files a render object under its material's batch for this frame.
    void AddRenderObject(const CPRefPtr<IPRenderObject>& object);
    // Queues every batch of the frame on its material.
    void PrepareFrame();
    // Writes the batches not yet written into the current buffer pair.
    void Upload();
    void ClearFrame();
    void ReleaseBlocks();

    void OnLostDevice() override { m_dirty = true; }
    void OnResetDevice() override {}

    const CPRefPtr<CPIVertexBuffer>& GetVertexBuffer() const { return m_vertexBuffer; }
    int GetPairCount() const { return m_pairCount; }
    bool IsDirty() const { return m_dirty; }
    // The frame's batches, in the order their materials were first used.
    const std::vector<CPRefPtr<CPIVBlock>>& FrameBlocks() const { return m_frameOrder; }

private:
    CPRefPtr<CPIVertexBuffer> m_vertexBuffer;
    std::unordered_map<CPMaterial*, CPRefPtr<CPIVBlock>> m_frameMap;
    // Batches in first-use order, so a frame writes them in a stable order.
    std::vector<CPRefPtr<CPIVBlock>> m_frameOrder;
    std::vector<CPMaterial*> m_frameMaterials;
    std::unordered_map<CPMaterial*, CPRefPtr<CPIVBlock>> m_materialMap;
    std::vector<CPRefPtr<CPMaterial>> m_materialKeys;
    bool m_dirty = true;
    int m_pairCount = 0;
    bool m_static = false;
};
