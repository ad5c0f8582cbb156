#pragma once

#include "Core/Geometry.h"
#include "Render/IPRenderObject.h"
#include "Render/IPVertexEffect.h"

#include <memory>
#include <string>
#include <vector>

class RenderNode;

// One model-space vertex of a vehicle body: `part` 0 is the body's own render
// object, k the k-th body mesh among the owner's children; indices stay
// valid when a vertex vector is resized, as pointers would not.
struct PartVertex {
    std::int32_t part = 0;
    std::int32_t vertex = 0;
};

// A box around one group of a vehicle body's vertices, moved with the body.
struct PartBox {
    std::vector<std::vector<PartVertex>> clusters;
    CPBBox box{Vec3(0, 0, 0), Vec3(0, 0, 0)};
    // Boxes at 1.0 or more stay where they are.
    float state = 0.0f;
};

// A mesh part: model-space geometry placed on the CPU by its owner's world
// matrix, written into the frame's buffers through its vertex effects.
class CPRenderObject : public IPRenderObject {
public:
    explicit CPRenderObject(RenderNode* owner = nullptr);
    ~CPRenderObject() override;

    int GetSize() const override { return 176; }
    std::string GetClassName() const override { return "CPRenderObject"; }

    bool IsStatic() const override { return m_static; }
    void SetStatic(bool isStatic) override { m_static = isStatic; }
    bool GetDrawBounds(Vec3& minimum, Vec3& maximum) const override
    {
        minimum = m_drawMinimum;
        maximum = m_drawMaximum;
        return m_hasDrawBounds;
    }
    void SetDrawBounds(const Vec3& minimum, const Vec3& maximum)
    {
        m_drawMinimum = minimum;
        m_drawMaximum = maximum;
        m_hasDrawBounds = true;
    }
    void ClearDrawBounds() { m_hasDrawBounds = false; }
    // Both 0 while there are no world vertices: nothing would be written.
    std::int32_t GetVertexCount() override;
    std::int32_t GetIndexCount() override;
    void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override;
    void CopyIndices(std::uint16_t* destination, int unused, int& first, int& last) override;
    CPRefPtr<CPMaterial> GetMaterial() override;
    // Null once the renderer has freed the record.
    const MeshBuffers* GetMeshBuffers() const override;
    const Matrix4& GetWorldMatrix() const override { return m_worldMatrix; }
    std::uint64_t GetContentStamp() override;
    // For a caller that changed the geometry through a reference it kept
    // from an accessor below after the frame that handed it out.
    void MarkChanged() { m_contentStamp = NewContentStamp(); }

    // Takes over `source`'s geometry, material, static buffers and effects.
    virtual void CopyFrom(CPRefPtr<CPRenderObject> source);

    void SetMaterial(const CPRefPtr<CPMaterial>& material) { m_material = material; }
    // Handing the geometry out for writing counts as a change of it.
    std::vector<Platform::SceneVertex>& GetVertices()
    {
        MarkChanged();
        return m_vertices;
    }
    std::vector<Platform::SceneVertex>& GetWorldVertices()
    {
        MarkChanged();
        return m_worldVertices;
    }
    std::vector<std::uint16_t>& GetIndices()
    {
        MarkChanged();
        return m_indices;
    }
    // Bakes a placement into the model-space vertices (normals unnormalised).
    // A static part that it changes then draws from buffers of its own, as
    // the buffers of its name hold the mesh as modelled.
    void TransformVertices(const Matrix4& matrix);
    // Places the model-space vertices by the owner's world matrix.
    void UpdateWorldVertices(const Matrix4& world);

    RenderNode* GetOwner() const { return m_owner; }
    void SetOwner(RenderNode* owner) { m_owner = owner; }
    // Written by the owner whenever it recomputes its transforms.
    void SetWorldMatrix(const Matrix4& world) { m_worldMatrix = world; }
    const std::string& GetMeshName() const { return m_meshName; }
    // Names the renderer's cached buffers the object draws from when static.
    void SetMeshBuffers(const std::string& meshName, const MeshBuffers* buffers);

    // The effects run in order; the list owns them.
    void AddVertexEffect(std::unique_ptr<IPVertexEffect> effect);
    const std::vector<std::unique_ptr<IPVertexEffect>>& GetVertexEffects() const { return m_effects; }
    bool HasEffects() const { return m_hasEffects; }

    std::vector<PartBox>& GetPartBoxes() { return m_partBoxes; }
    // Clusters the body's vertices (this object's and its owner's body-mesh
    // children's) and appends a box per group of nearby clusters.
    void BuildPartBoxes();
    bool HasPartBoxes() const { return m_hasPartBoxes; }
    void SetHasPartBoxes(bool value) { m_hasPartBoxes = value; }

private:
    // Draws from a record of its own vertices from now on, or, when the
    // device makes none, is placed and written each frame.
    void UseOwnMeshBuffers();
    void ReleaseOwnMeshBuffers();

    RenderNode* m_owner; // the scene object that owns this; it outlives its render object
    bool m_hasEffects = false;
    std::vector<std::unique_ptr<IPVertexEffect>> m_effects;
    std::vector<Platform::SceneVertex> m_vertices;
    std::vector<std::uint16_t> m_indices;
    std::vector<Platform::SceneVertex> m_worldVertices;
    CPRefPtr<CPMaterial> m_material;
    std::vector<PartBox> m_partBoxes;
    bool m_hasPartBoxes = false;
    bool m_static = false;
    bool m_hasDrawBounds = false;
    Vec3 m_drawMinimum, m_drawMaximum;
    Matrix4 m_worldMatrix;
    std::string m_meshName;
    const MeshBuffers* m_meshBuffers = nullptr; // kept by the renderer's cache
    // The record holds this object's baked geometry under no name: it is
    // released with the object unless the renderer released it first.
    bool m_ownsMeshBuffers = false;
    std::uint32_t m_meshBufferGeneration = 0;
    std::uint64_t m_contentStamp = NewContentStamp();
};
