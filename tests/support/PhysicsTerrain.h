#pragma once

#include "Platform/Physics.h"

#include <cstdint>
#include <functional>
#include <vector>

// A terrain made of a regular grid of squares, two triangles each, wound
// clockwise seen from above as the engine's meshes are.
struct GridTerrain {
    std::vector<Vec4> vertices;
    std::vector<Platform::PhysicsTerrainTriangle> triangles;
    // Plain index list (three per triangle), as a mesh holds it.
    std::vector<std::uint16_t> indices;
};

// `cells` squares of `cellSize` along x and y from `origin`; the height of
// each corner comes from `height(x, y)`.
inline GridTerrain MakeGridTerrain(int cellsX, int cellsY, float cellSize, Vec2 origin,
                                   const std::function<float(float, float)>& height)
{
    GridTerrain terrain;
    const int columns = cellsX + 1;
    for (int j = 0; j <= cellsY; ++j)
        for (int i = 0; i <= cellsX; ++i) {
            const float x = origin.x + i * cellSize, y = origin.y + j * cellSize;
            terrain.vertices.push_back(Vec4(x, y, height(x, y), 1));
        }
    for (int j = 0; j < cellsY; ++j)
        for (int i = 0; i < cellsX; ++i) {
            const int a = j * columns + i, b = a + 1, c = a + columns + 1, d = a + columns;
            // (a, d, c) and (a, c, b): clockwise seen from +z.
            const int corners[2][3] = {{a, d, c}, {a, c, b}};
            for (const auto& corner : corners) {
                Platform::PhysicsTerrainTriangle triangle;
                for (int k = 0; k < 3; ++k) {
                    triangle.indices[k] = corner[k];
                    terrain.indices.push_back(static_cast<std::uint16_t>(corner[k]));
                }
                terrain.triangles.push_back(triangle);
            }
        }
    return terrain;
}

inline GridTerrain MakeFlatTerrain(float halfSize = 10, float height = 0)
{
    return MakeGridTerrain(4, 4, halfSize / 2, Vec2(-halfSize, -halfSize), [height](float, float) { return height; });
}
