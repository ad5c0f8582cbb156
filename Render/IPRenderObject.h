#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

#include <cstdint>

class CPMaterial;
struct MeshBuffers;

// What the renderer knows of one drawable piece: how much it writes, how it
// writes it straight into locked buffers, and the material it draws with.
// Fill writes exactly the counts the object reported just before.
class IPRenderObject : public IPMMObject {
public:
    virtual bool IsStatic() const = 0;
    virtual void SetStatic(bool isStatic) = 0;
    virtual std::int32_t GetVertexCount() = 0;
    virtual std::int32_t GetIndexCount() = 0;
    // Writes the vertices and the indices, the indices rebased by `baseVertex`.
    virtual void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) = 0;
    virtual void CopyIndices(std::uint16_t* destination, int unused, int& first, int& last) = 0;
    virtual CPRefPtr<CPMaterial> GetMaterial() = 0;
    // The renderer's cached buffers that a static object draws from; null
    // for objects drawn from the frame's buffers.
    virtual const MeshBuffers* GetMeshBuffers() const { return nullptr; }
    // Where a static object is drawn from its own buffers.
    virtual const Matrix4& GetWorldMatrix() const;
    // A box, in the coordinates the object's vertices are drawn from,
    // outside which its first texture coordinates leave [0, 1]: drawn with a
    // clamped texture whose border is clear, it shows nothing beyond it.
    // False when there is no such box.
    virtual bool GetDrawBounds(Vec3& /*minimum*/, Vec3& /*maximum*/) const { return false; }

    // A stamp of what Fill would write now. It changes whenever that does,
    // and no two objects ever show the same one, so a batch whose objects
    // show the stamps they had when it was written still holds their data.
    // Objects that cannot tell (animated, facing the camera, with vertex
    // effects) answer kAlwaysRewrite and are written every frame.
    virtual std::uint64_t GetContentStamp() { return kAlwaysRewrite; }
    static constexpr std::uint64_t kAlwaysRewrite = 0;
    // A stamp that no object has shown before.
    static std::uint64_t NewContentStamp();
};
