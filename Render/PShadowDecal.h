#pragma once

#include "Platform/Math.h"
#include "Platform/Physics.h"

#include <cstddef>
#include <cstdint>

class CPRenderObject;

// The physics terrain tables under a vehicle, as the shadow decal reads
// them: the vertex and triangle tables and the body's candidate triangles.
struct ShadowTerrain {
    const Vec4* vertices = nullptr;
    std::size_t vertexCount = 0;
    const Platform::PhysicsTerrainTriangle* triangles = nullptr;
    std::size_t triangleCount = 0;
    const std::int32_t* candidates = nullptr;
    std::int32_t candidateCount = 0;
};

// Grows the parallelogram (origin, a, b) so that it also covers the one of
// the same edges at `other`.
void ExtendParallelogram(Vec2& origin, Vec2& a, Vec2& b, Vec2 other);

// Rewrites the mesh as the candidate terrain triangles, lifted slightly, with
// first texture coordinates mapping the two strips at `origin` and `other`
// (edges a and b) onto the unit square. A frame that cannot be inverted keeps
// the mesh as it was; false then.
bool BuildDecalMesh(CPRenderObject& mesh, Vec2 origin, Vec2 other, Vec2 a, Vec2 b, const ShadowTerrain& terrain);
