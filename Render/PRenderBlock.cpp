#include "Render/PRenderBlock.h"

#include "Render/PMaterial.h"

void CPIVBlock::AddObject(const CPRefPtr<IPRenderObject>& object)
{
    if (!object)
        return;
    objects.push_back(object);
    if (!object->IsStatic()) {
        indexCount += object->GetIndexCount();
        vertexCount += object->GetVertexCount();
    }
}

void CPIVBlock::OnLostDevice()
{
    filled = false;
    deviceVertexBuffer = nullptr;
    deviceIndexBuffer = nullptr;
}

CPRenderBlock::~CPRenderBlock()
{
    ClearFrame();
    ReleaseBlocks();
}

bool CPRenderBlock::CreateBuffers(bool isStatic, int pairCount, int vertexCapacity, int indexCapacity)
{
    m_pairCount = pairCount;
    m_vertexBuffer = new CPIVertexBuffer(pairCount);
    if (!m_vertexBuffer->Create(isStatic, vertexCapacity, indexCapacity)) {
        m_vertexBuffer.Reset();
        return false;
    }
    m_static = isStatic;
    return true;
}

void CPRenderBlock::AddRenderObject(const CPRefPtr<IPRenderObject>& object)
{
    if (!object)
        return;
    CPRefPtr<CPMaterial> material = object->GetMaterial();
    CPRefPtr<CPIVBlock>& batch = m_materialMap[material.Get()];
    if (!batch) {
        batch = new CPIVBlock(m_vertexBuffer);
        m_materialKeys.push_back(material);
    }
    auto inserted = m_frameMap.emplace(material.Get(), batch);
    if (inserted.second) {
        m_frameOrder.push_back(batch);
        m_frameMaterials.push_back(material.Get());
    }
    batch->AddObject(object);
}

void CPRenderBlock::PrepareFrame()
{
    for (std::size_t i = 0; i < m_frameOrder.size(); ++i)
        if (m_frameMaterials[i])
            m_frameMaterials[i]->QueueBlock(m_frameOrder[i].Get());
}

void CPRenderBlock::Upload()
{
    if (!m_dirty || !m_vertexBuffer)
        return;
    if (!m_vertexBuffer->Lock(0, 0, !m_static, -1))
        return;
    for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder)
        if (!batch->filled && !m_vertexBuffer->FillBlock(*batch) && !m_vertexBuffer->IsLocked())
            break;
    m_vertexBuffer->Unlock(!m_static);
    m_dirty = false;
}

void CPRenderBlock::ClearFrame()
{
    for (const CPRefPtr<CPIVBlock>& batch : m_frameOrder) {
        batch->objects.clear();
        batch->staticObjects.clear();
        batch->indexCount = 0;
        batch->vertexCount = 0;
        batch->filled = false;
    }
    m_frameMap.clear();
    m_frameOrder.clear();
    m_frameMaterials.clear();
    m_dirty = true;
}

void CPRenderBlock::ReleaseBlocks()
{
    m_materialMap.clear();
    m_materialKeys.clear();
}
