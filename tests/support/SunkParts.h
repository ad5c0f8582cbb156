#pragma once

#include "Game/PGameObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Render/PRenderObject.h"

#include <algorithm>

// How far below the ground height the lowest drawn point of the part lies;
// 0 when it is above.
inline float DrawnSunk(CPGameObject& part, float ground = 0)
{
    auto* drawn = dynamic_cast<CPRenderObject*>(part.GetRenderObjectReference().Get());
    float lowest = ground;
    if (drawn)
        for (const Platform::SceneVertex& vertex : drawn->GetVertices())
            lowest = std::min(lowest, Vec3TransformCoord(vertex.position, drawn->GetWorldMatrix()).z);
    return ground - lowest;
}

// The same for the corners of the boxes the object collides with.
inline float BoxSunk(const CPGameObject& object, Platform::PhysicsBody& body, float ground = 0)
{
    float lowest = ground;
    const Matrix4 transform = body.GetTransform();
    const CPPhysicData* data = PhysicDataOf(&object);
    if (!data)
        return 0;
    for (const GeometryRecord& record : data->m_geometries) {
        if (record.type != kGeometryBox)
            continue;
        // The body's box is the record's with its second and third extents exchanged.
        const Vec3 half(record.size.x * 0.5f, record.size.z * 0.5f, record.size.y * 0.5f);
        const Quaternion turn(-record.rotation.x, -record.rotation.y, -record.rotation.z, record.rotation.w);
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 offset(corner & 1 ? half.x : -half.x, corner & 2 ? half.y : -half.y,
                              corner & 4 ? half.z : -half.z);
            const Vec3 local = record.position + Vec3Rotate(offset, QuaternionNormalize(turn));
            lowest = std::min(lowest, Vec3TransformCoord(local, transform).z);
        }
    }
    return ground - lowest;
}
