#pragma once

#include "Game/PGameObject.h"
#include "Platform/Graphics.h"
#include "Render/IPRenderObject.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The half sizes of the box around the vertices a static part draws from:
// its device buffers, read back. False, with a failure, when it draws from none.
inline bool DrawnHalfSizes(const IPRenderObject& part, Vec3& half)
{
    const MeshBuffers* buffers = part.GetMeshBuffers();
    EXPECT_TRUE(part.IsStatic());
    EXPECT_TRUE(buffers && buffers->vertexBuffer && buffers->vertexCount > 0) << "no buffers to draw from";
    if (!part.IsStatic() || !buffers || !buffers->vertexBuffer || buffers->vertexCount <= 0)
        return false;
    std::vector<Platform::SceneVertex> vertices(static_cast<std::size_t>(buffers->vertexCount));
    void* data = nullptr;
    const int bytes = buffers->vertexCount * static_cast<int>(sizeof(Platform::SceneVertex));
    EXPECT_EQ(buffers->vertexBuffer->Lock(0, bytes, data, Platform::LockFlags::ReadOnly), S_OK);
    if (!data)
        return false;
    std::memcpy(vertices.data(), data, static_cast<std::size_t>(bytes));
    buffers->vertexBuffer->Unlock();
    Vec3 low = vertices[0].position, high = low;
    for (const Platform::SceneVertex& vertex : vertices) {
        low = Vec3(std::min(low.x, vertex.position.x), std::min(low.y, vertex.position.y),
                   std::min(low.z, vertex.position.z));
        high = Vec3(std::max(high.x, vertex.position.x), std::max(high.y, vertex.position.y),
                    std::max(high.z, vertex.position.z));
    }
    half = (high - low) / 2;
    return true;
}

// The far mesh of an object with two levels of detail, or null.
inline IPRenderObject* FarMesh(CPGameObject& object)
{
    const std::vector<LodEntry>& lods = object.GetLodList();
    return lods.size() == 2 && lods[1].object ? lods[1].object->GetRenderObject() : nullptr;
}

// A placed part, the half sizes it must draw at, and whether it draws from the
// buffers its model's name shares.
struct DrawnPart {
    const char* what;
    IPRenderObject* part;
    Vec3 half;
    bool shared;
};

inline void ExpectDrawnParts(CPRender& render, const std::vector<DrawnPart>& parts)
{
    for (const DrawnPart& c : parts) {
        SCOPED_TRACE(c.what);
        auto* mesh = dynamic_cast<CPRenderObject*>(c.part);
        ASSERT_NE(mesh, nullptr);
        Vec3 half;
        if (DrawnHalfSizes(*mesh, half))
            ExpectNear(c.half, half, 1e-4f);
        const MeshBuffers* named = render.GetMeshBuffers(mesh->GetMeshName(), nullptr, nullptr, 0, 0);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(mesh->GetMeshBuffers() == named, c.shared);
    }
}
