#pragma once

#include "Core/Geometry.h"
#include "Core/IPMMObject.h"
#include "Platform/Math.h"
#include "Render/PRenderObject.h"

#include <cstdint>
#include <vector>

class CPGameObject;

// One vertex of a car body part, named by its render object and index (the
// vertex lists may move; the pair stays good), with the matrix that takes
// the part's coordinates into the car's own frame at the time of building.
struct DeformVertex {
    CPRefPtr<CPRenderObject> object;
    std::int32_t index = 0;
    Matrix4 matrix;
};

// A cluster of nearby vertex groups of a car body, with a box around it in
// the car's frame; it dents until its accumulated deformation reaches 1.
struct DeformZone {
    std::vector<std::vector<DeformVertex>> groups;
    CPBBox box{Vec3(0, 0, 0), Vec3(0, 0, 0)};
    float deformation = 0;
};

// The deformation state of one car's body.
struct DeformZones {
    bool deformable = false;
    std::vector<DeformZone> zones;
};

// Collects the car's body vertices (its own mesh and every mesh part of its
// subtree but the wheels), paints them opaque white, welds those closer
// than 0.1 into groups, clusters groups closer than 0.3 into zones and boxes
// each zone: everything in the car's frame.
void BuildDeformZones(CPGameObject& car, DeformZones& zones);

// A hit at the world point `origin` along the world direction `direction`
// with the given strength: every zone still below 1 that the 1.7-long ray
// reaches takes the strength and has its vertices' normals jittered and
// their colour made half transparent. Nothing below a strength of 0.01.
void ApplyDent(const CPGameObject& car, DeformZones& zones, const Vec3& origin, const Vec3& direction, float strength);
