/*
 * Builds a camera-facing quad for a sprite, gated by a view test that decides visibility and sets
 * the vertex colour. GetVertexCount, GetIndexCount and Fill each rerun TestView, so the counts and
 * the filled data agree only while the camera and owner stay the same between the calls. Fill
 * turns the quad with the camera's inverse view, moved to the owner's world position, and runs it
 * through the vertex effects in order. CopyFrom duplicates the settings and clones the effects but
 * keeps the owner.
 */
#include "Render/PSprite.h"

#include "Core/BuildProfile.h"

#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/RenderNode.h"

#include <algorithm>
#include <cmath>

using namespace Platform;

namespace {

constexpr int kQuadVertices = 4;
constexpr int kQuadIndices = 6;
// The brightness left at the view-angle limit.
constexpr float kLimitDimming = 0.7f;
// Fade values between this and 0 hide a sprite of the launcher's build.
constexpr float kGreyFadeStart = -0.1f;

Vec3 Translation(const Matrix4& m)
{
    return Vec3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

} // namespace

CPSprite::CPSprite(float halfSize) : m_greyFade(IsLauncherBuild()), m_halfSize(halfSize)
{
}

CPSprite::~CPSprite() = default;

bool CPSprite::TestView()
{
    // Without a camera there is nothing to face, and no owner, nowhere to be.
    if (!g_currentCamera || !m_owner) {
        m_visible = false;
        return false;
    }
    m_visible = true;
    if (m_viewAngleLimit == 0.0f)
        return true;
    if (m_greyFade && m_viewAngleLimit < 0.0f) {
        if (m_viewAngleLimit > kGreyFadeStart) {
            m_visible = false;
            return false;
        }
        // Negative limits become grey levels, with the byte copied into all four channels, alpha
        // included: -0.5 gives 127 (0x7F7F7F7F), and -2 is capped at 255.
        const float level = std::min(-m_viewAngleLimit * 255.0f, 255.0f);
        m_color = static_cast<std::uint32_t>(level) * 0x01010101u;
        return true;
    }

    const Vec3 position = Translation(m_owner->GetWorldMatrix());
    // Only the horizontal direction to the eye is kept; z is dropped.
    Vec3 d(g_currentCamera->eye.x - position.x, g_currentCamera->eye.y - position.y, 0);
    // The facing axis turns with the topmost render parent's rotation, not the owner's own.
    const RenderNode* root = m_owner;
    while (RenderNode* parent = root->GetRenderParent())
        root = parent;
    Vec3 a = Vec3TransformNormal(m_facingAxis, MatrixRotationQuaternion(root->GetRotation()));

    // A camera straight above, or an axis without a horizontal length, has
    // no angle to measure: the sprite counts as facing it.
    float angle = 0.0f;
    const float dLength = Vec3Length(d);
    const float aLength = Vec3Length(a);
    if (dLength > 0.0f && aLength > 0.0f) {
        const float cosine = std::clamp(Vec3Dot(a, d) / (aLength * dLength), -1.0f, 1.0f);
        angle = std::fabs(std::acos(cosine));
    }
    // The angle is never negative, so outside the launcher's build a negative limit always hides
    // the sprite.
    if (angle > m_viewAngleLimit) {
        m_visible = false;
        return false;
    }
    // Dims linearly from 255 straight on to 76 at the limit: a limit of 1 and an angle of 0.5 give
    // 0.65 x 255, so 165 (0xA5A5A5A5).
    const auto v = static_cast<std::uint32_t>((1.0f - kLimitDimming * angle / m_viewAngleLimit) * 255.0f);
    m_color = v * 0x01010101u;
    return true;
}

std::int32_t CPSprite::GetVertexCount()
{
    return TestView() ? kQuadVertices : 0;
}

std::int32_t CPSprite::GetIndexCount()
{
    return TestView() ? kQuadIndices : 0;
}

void CPSprite::Fill(SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int)
{
    if (!TestView())
        return;
    // The camera's inverse view keeps the quad parallel to the screen; only its translation is
    // swapped for the owner's position.
    Matrix4 facing = g_currentCamera->inverseView;
    const Vec3 position = Translation(m_owner->GetWorldMatrix());
    facing.m[3][0] = position.x;
    facing.m[3][1] = position.y;
    facing.m[3][2] = position.z;
    const Matrix4 m = MatrixRotationZ(m_roll) * facing;

    const float h = m_halfSize;
    const Vec3 corners[kQuadVertices] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    const Vec2 uvs[kQuadVertices] = {{m_uMin, m_vMin}, {m_uMax, m_vMin}, {m_uMax, m_vMax}, {m_uMin, m_vMax}};
    SceneVertex quad[kQuadVertices];
    for (int i = 0; i < kQuadVertices; ++i) {
        quad[i].position = Vec3TransformCoord(corners[i], m);
        quad[i].diffuse = m_color;
        quad[i].uv0 = uvs[i];
    }
    // Each effect reads and writes the same quad, so it sees the output of the effects before it.
    if (m_hasEffects)
        for (const auto& effect : m_effects)
            effect->Apply(quad, quad, kQuadVertices);
    std::copy(quad, quad + kQuadVertices, vertices);
    // Two triangles 0-2-1 and 0-3-2, wound opposite to the corner order.
    const int order[kQuadIndices] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < kQuadIndices; ++i)
        indices[i] = static_cast<std::uint16_t>(baseVertex + order[i]);
}

void CPSprite::AddVertexEffect(std::unique_ptr<IPVertexEffect> effect)
{
    if (!effect)
        return;
    m_effects.push_back(std::move(effect));
    m_hasEffects = true;
}

void CPSprite::CopyFrom(const CPSprite& source)
{
    if (&source == this)
        return;
    m_material = source.m_material;
    m_halfSize = source.m_halfSize;
    m_roll = source.m_roll;
    m_color = source.m_color;
    m_uMin = source.m_uMin;
    m_vMin = source.m_vMin;
    m_uMax = source.m_uMax;
    m_vMax = source.m_vMax;
    m_facingAxis = source.m_facingAxis;
    m_viewAngleLimit = source.m_viewAngleLimit;
    m_visible = source.m_visible;
    // A clone that comes back null is dropped, and the flag follows what was actually copied.
    m_effects.clear();
    for (const auto& effect : source.m_effects)
        if (std::unique_ptr<IPVertexEffect> copy = effect->Clone())
            m_effects.push_back(std::move(copy));
    m_hasEffects = !m_effects.empty();
}
