#pragma once

#include "Render/IPRenderObject.h"
#include "Render/IPVertexEffect.h"

#include <memory>
#include <string>
#include <vector>

class RenderNode;

// A square billboard facing the current camera, centred on its owner. With a
// view-angle limit it shows only from the side its facing axis points to,
// dimming towards the limit.
class CPSprite : public IPRenderObject {
public:
    explicit CPSprite(float halfSize);
    ~CPSprite() override;

    int GetSize() const override { return 72; }
    std::string GetClassName() const override { return "CPSprite"; }

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    // 4 and 6 while the view test passes, else 0.
    std::int32_t GetVertexCount() override;
    std::int32_t GetIndexCount() override;
    void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override;
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    CPRefPtr<CPMaterial> GetMaterial() override { return m_material; }

    // False when the sprite cannot be seen now; may change the colour.
    bool TestView();
    // Takes over `source`'s material, settings and clones of its effects;
    // the owner stays.
    void CopyFrom(const CPSprite& source);

    void SetMaterial(const CPRefPtr<CPMaterial>& material) { m_material = material; }
    RenderNode* GetOwner() const { return m_owner; }
    void SetOwner(RenderNode* owner) { m_owner = owner; }
    void AddVertexEffect(std::unique_ptr<IPVertexEffect> effect);
    const std::vector<std::unique_ptr<IPVertexEffect>>& GetVertexEffects() const { return m_effects; }

    float GetHalfSize() const { return m_halfSize; }
    float m_roll = 0.0f; // radians
    std::uint32_t m_color = 0xFFFFFFFFu;
    float m_uMin = 0.0f;
    float m_vMin = 0.0f;
    float m_uMax = 1.0f;
    float m_vMax = 1.0f;
    Vec3 m_facingAxis;
    // The fade value: radians of the view cone; 0 shows from every side. In
    // the launcher's build a value at or below -0.1 shows the sprite in the
    // grey level -value x 255 and one between -0.1 and 0 hides it.
    float m_viewAngleLimit = 0.0f;
    bool m_visible = true; // the last view test

private:
    // The launcher's build, read once: its negative fade values are grey levels.
    bool m_greyFade;
    bool m_hasEffects = false;
    std::vector<std::unique_ptr<IPVertexEffect>> m_effects;
    RenderNode* m_owner = nullptr; // the scene object that owns this
    CPRefPtr<CPMaterial> m_material;
    float m_halfSize;
};
