/*
 * Files scene objects into per-material batches for one frame and writes their dynamic geometry
 * into a ring of vertex and index buffer pairs. The AddObject methods send each visible drawable
 * to the batch its material keeps in m_materialMap, and list that batch once in m_frameOrder
 * beside its material in m_frameMaterials. Lights go to the renderer instead of a batch.
 * PrepareFrame registers the block and queues each batch on its material, Upload writes the
 * batches that are neither filled nor kept, and ClearFrame empties the batches but leaves them in
 * the map for later frames. The m_dirty flag, set by ClearFrame and by device loss, decides
 * whether Upload runs.
 */
#include "Render/PRenderBlock.h"

#include "Core/PLog.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/RenderNode.h"

void CPIVBlock::AddObject(const CPRefPtr<IPRenderObject>& object)
{
    if (!object)
        return;
    // Every object is listed, static or not; two dynamic objects of 4 and 6 vertices leave
    // vertexCount at 10.
    objects.push_back(object);
    if (!object->IsStatic()) {
        indexCount += object->GetIndexCount();
        vertexCount += object->GetVertexCount();
    }
}

void CPIVBlock::OnLostDevice()
{
    // With filled cleared and writtenPair at -1, the next Upload neither skips this batch nor
    // keeps its last write, which lay in buffers that are gone.
    filled = false;
    continued.clear();
    writtenPair = -1;
    deviceVertexBuffer = nullptr;
    deviceIndexBuffer = nullptr;
}

CPRenderBlock::~CPRenderBlock()
{
    // ClearFrame resets the frame's batches and the ring's static writes while the map still holds
    // the batches; ReleaseBlocks then drops them.
    ClearFrame();
    ReleaseBlocks();
}

bool CPRenderBlock::CreateBuffers(bool isStatic, int pairCount, int vertexCapacity, int indexCapacity)
{
    m_pairCount = pairCount;
    m_vertexBuffer = new CPIVertexBuffer(pairCount);
    if (!m_vertexBuffer->Create(isStatic, vertexCapacity, indexCapacity)) {
        // m_pairCount stays set, but with no ring LockBuffer, AddStaticObject and Upload all do
        // nothing, and m_static keeps its earlier value.
        m_vertexBuffer.Reset();
        return false;
    }
    m_static = isStatic;
    return true;
}

void CPRenderBlock::AddObject(RenderNode* object)
{
    if (!object || !object->IsVisible())
        return;
    switch (object->GetRenderKind()) {
    case RENDER_KIND_MESH:
    case RENDER_KIND_ANIMATED:
    case RENDER_KIND_SPRITE:
        // A kind without its drawable has nothing to file.
        if (IPRenderObject* renderObject = object->GetRenderObject())
            AddRenderObject(renderObject);
        break;
    // A light is not batched. Its record goes to the renderer's light list, but only when both the
    // renderer and the record exist.
    case RENDER_KIND_LIGHT:
        if (CPLight* light = object->GetLight()) {
            CPRender* render = CPRender::GetInstance();
            if (render)
                if (const Platform::Light* record = light->GetLightRecord())
                    render->AddLight(*record);
        }
        break;
    default:
        break;
    }
}

void CPRenderBlock::AddObjectTree(RenderNode* object)
{
    if (!object)
        return;
    // A static block skips a non-static node together with its whole subtree.
    if (m_static && !object->IsStaticNode())
        return;
    AddObject(object);
    // AddObject already ignored an invisible node; returning here hides its children too.
    if (!object->IsVisible())
        return;
    const int children = object->GetRenderChildCount();
    for (int i = 0; i < children; ++i)
        AddObjectTree(object->GetRenderChild(i));
}

void CPRenderBlock::AddRenderObject(const CPRefPtr<IPRenderObject>& object)
{
    if (!object)
        return;
    CPRefPtr<CPMaterial> material = object->GetMaterial();
    // Batches are keyed by the material pointer, so all objects without a material share the batch
    // filed under null; the entry holds its own reference to the material.
    auto found = m_materialMap.find(material.Get());
    if (found == m_materialMap.end())
        found = m_materialMap.emplace(material.Get(), MaterialEntry{material, new CPIVBlock(m_vertexBuffer)}).first;
    CPIVBlock* batch = found->second.batch.Get();
    // inFrame lets a batch enter m_frameOrder only once per frame, however many objects it
    // receives, and keeps index i of both vectors on the same batch and material.
    if (!batch->inFrame) {
        batch->inFrame = true;
        m_frameOrder.push_back(found->second.batch);
        m_frameMaterials.push_back(material);
    }
    batch->AddObject(object);
}

void CPRenderBlock::AddStaticObject(RenderNode* object)
{
    // Only visible static mesh nodes reach the ring's static writes, and only once the block has a
    // ring.
    if (!object || !m_vertexBuffer || !object->IsVisible() || object->GetRenderKind() != RENDER_KIND_MESH ||
        !object->IsStaticNode())
        return;
    if (IPRenderObject* renderObject = object->GetRenderObject())
        m_vertexBuffer->AddStaticObject(renderObject);
}

void CPRenderBlock::AddStaticObjectTree(RenderNode* object)
{
    if (!object)
        return;
    AddStaticObject(object);
    if (!object->IsVisible())
        return;
    const int children = object->GetRenderChildCount();
    for (int i = 0; i < children; ++i)
        AddStaticObjectTree(object->GetRenderChild(i));
    // Levels of detail from 1 upward are walked as subtrees of their own; index 0 is not visited
    // here.
    const int lods = object->GetLodCount();
    for (int i = 1; i < lods; ++i)
        // A level of detail that names its own node would recurse forever.
        if (RenderNode* lod = object->GetLod(i); lod != object)
            AddStaticObjectTree(lod);
}

bool CPRenderBlock::LockBuffer()
{
    // Fails when the block has no ring.
    return m_vertexBuffer && m_vertexBuffer->Lock(0, 0, true, -1);
}

bool CPRenderBlock::UnlockBuffer()
{
    return m_vertexBuffer && m_vertexBuffer->Unlock(true);
}

CPIVBlock* CPRenderBlock::FindBlock(const CPMaterial* material) const
{
    auto found = m_materialMap.find(material);
    return found == m_materialMap.end() ? nullptr : found->second.batch.Get();
}

void CPRenderBlock::PrepareFrame()
{
    if (CPRender* render = CPRender::GetInstance())
        render->AddPendingBlock(this);
    // The block registers even when it has no batches. A batch filed under a null material is not
    // queued.
    for (std::size_t i = 0; i < m_frameOrder.size(); ++i)
        if (m_frameMaterials[i])
            m_frameMaterials[i]->QueueBlock(m_frameOrder[i].Get());
}

void CPRenderBlock::Upload()
{
    // A pass that reaches the end clears m_dirty. A failed lock returns with m_dirty still set, so
    // the next call tries again.
    if (!m_dirty || !m_vertexBuffer)
        return;
    CPIVertexBuffer& ring = *m_vertexBuffer;
    // Batches whose objects are as they were written draw from where they
    // are; the others are written behind them.
    std::int32_t vertices = 0;
    std::int32_t indices = 0;
    for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder) {
        if (batch->filled || ring.KeepBlock(*batch))
            continue;
        CPIVertexBuffer::CountBlock(*batch);
        // A static block draws its objects from their own buffers only.
        if (m_static || batch->vertexCount == 0) {
            ring.FinishWithoutWriting(*batch);
            continue;
        }
        vertices += batch->vertexCount;
        indices += batch->indexCount;
    }
    // With nothing to write, no pair is locked and the frame is done.
    if (vertices == 0) {
        m_dirty = false;
        return;
    }
    // If the 500 vertices still to write fit after what the current pair holds, only they are
    // appended. Otherwise the fresh pair also takes the filled batches, for example 500 plus a
    // filled 300 makes 800, and those batches are marked unfilled so they are written again.
    if (ring.CanAppend(vertices, indices)) {
        // Nothing is written through a failed lock; the batches stay unfilled
        // and are not drawn.
        if (!ring.LockAppend(vertices, indices))
            return;
    } else {
        // A fresh pair takes the whole frame: the frame's batches stay
        // together, and none is left in a pair that a later frame discards.
        for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder)
            if (batch->filled && batch->vertexCount > 0) {
                vertices += batch->vertexCount;
                indices += batch->indexCount;
            }
        if (!ring.LockFresh(vertices, indices))
            return;
        for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder)
            if (batch->filled && batch->vertexCount > 0)
                batch->filled = false;
    }
    int overflowed = 0;
    for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder) {
        if (batch->filled)
            continue;
        // A failed fill that leaves the ring unlocked stops writing the remaining batches.
        if (!ring.FillBlock(*batch)) {
            if (!ring.IsLocked())
                break;
            // No pair could take the batch in this frame.
            ++overflowed;
            continue;
        }
        // Objects left out: larger than a pair, or no pair left to go on in.
        if (!batch->complete)
            ++overflowed;
    }
    if (ring.IsLocked())
        ring.Unlock(true);
    m_dirty = false;
    // Reported once for a run of overflowing frames, not every frame.
    if (overflowed > 0 && !m_overflowReported)
        CPLog::GetInstance()->Write(
            0,
            "Render block: %d batches did not fit into the frame's buffer pairs; some of their objects are not drawn",
            overflowed);
    // A frame without overflow clears the flag, so a later run of overflowing frames is reported
    // again.
    m_overflowReported = overflowed > 0;
}

void CPRenderBlock::ClearFrame()
{
    // Only this frame's batches need resetting. The written fields are left as they are, so the
    // next frame can draw a kept write again.
    for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder) {
        batch->objects.clear();
        batch->staticObjects.clear();
        batch->continued.clear();
        batch->indexCount = 0;
        batch->vertexCount = 0;
        batch->filled = false;
        batch->inFrame = false;
    }
    m_frameOrder.clear();
    m_frameMaterials.clear();
    m_dirty = true;
    if (m_vertexBuffer)
        m_vertexBuffer->ResetStaticWrites();
}

void CPRenderBlock::ReleaseBlocks()
{
    // Drops the map's references. A batch still listed in m_frameOrder lives on until ClearFrame
    // empties that list.
    m_materialMap.clear();
}
