#pragma once

#include "Render/PAnimation.h"
#include "Render/PMeshFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Writers of the mesh-file and part-animation-file formats, and the small
// readable text they are made from. The sample game and the tests share them.

std::string WriteMeshFile(const MeshFileData& file, MeshFileKind kind);
std::string WriteAnimationFile(const std::vector<AnimationPart>& parts);
std::string WriteAnimatedMeshFile(const AnimatedMeshFile& file);

// Geometry helpers for sources: a box of 24 vertices and 12 triangles with
// flat normals, and a cylinder about the y axis (a wheel).
void AddCuboid(MeshPart& part, const Vec3& centre, const Vec3& halfExtents);
void AddWheel(MeshPart& part, const Vec3& centre, float radius, float width, int segments);

// What a source describes: a mesh file of a kind, an animation file, or a
// plain one-colour texture for the meshes to wear.
struct MeshSource {
    bool animation = false;
    bool animated = false;
    bool texture = false;
    int textureWidth = 0;
    int textureHeight = 0;
    std::uint32_t textureColor = 0; // ARGB
    MeshFileKind kind = MeshFileKind::P3d;
    MeshFileData mesh;
    std::vector<AnimationPart> animationParts;
    AnimatedMeshFile animatedMesh;
};

// Reads the text form: one keyword per line, numbers after it, "#" starts a
// comment.
//   mesh p3d | mesh plain | mesh animated | animation     what the file is
//   version N                             1 drops the vertex colours
//   part NAME ... end                     parts nest; top-level parts are the file's
//   at x y z / turn qx qy qz qw           placement as stored (p3d)
//   mass a b c m                          the physical record (p3d)
//   vertex x y z nx ny nz u v / triangle i j k
//   cuboid cx cy cz hx hy hz              a flat-shaded box
//   wheel cx cy cz radius width segments  a cylinder about y
//   geometry box a b c x y z qx qy qz qw m / geometry cylinder d h x y z qx qy qz qw m
//   hitbox cx cy cz hx hy hz              a plain part's box
//   matrix NAME m11 m12 m13 ... m41 m42 m43
//   key duration x y z angle              (animation parts) translation after a turn about z
//   texture W H AARRGGBB                  a one-colour 32-bit TGA instead of a mesh
//   frametime T / frame                   (animated meshes) a part's frame time in 1/2400 s; "frame"
//                                         makes the geometry given since the last one the next frame
// False with a line-numbered reason on a mistake.
bool ParseMeshSource(const std::string& text, MeshSource& source, std::string& error);
// The file bytes a parsed source stands for.
std::string WriteMeshSource(const MeshSource& source);
