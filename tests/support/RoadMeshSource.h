#pragma once

#include "Platform/Math.h"

#include <array>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

// A mesh source (the mesh writer's text) of one part without mass, named
// `part`, from corner triples: a road for the terrain grid to take.
inline std::string RoadMeshSource(const std::string& part, const std::vector<std::array<Vec3, 3>>& triangles)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "mesh p3d\nversion 2\npart " << part << "\n mass 1 1 1 0\n";
    for (const auto& triangle : triangles)
        for (const Vec3& corner : triangle)
            text << " vertex " << corner.x << ' ' << corner.y << ' ' << corner.z << " 0 0 1 0 0\n";
    for (std::size_t i = 0; i < triangles.size(); ++i)
        text << " triangle " << 3 * i << ' ' << 3 * i + 1 << ' ' << 3 * i + 2 << '\n';
    text << "end\n";
    return text.str();
}
