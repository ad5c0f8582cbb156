/*
 * Reads the weather list file and drives textured sky quads that circle a centre point.
 * SkyObjectList::Load fills one WeatherRecord per counted entry from a SkyTextFile. A SkyBillboard
 * is set up with SetOrbit, SetNames and AddTexture before Build makes its quad. After that the
 * caller sets m_orbitAngle and m_scale each frame, and Render places the quad, re-uploads its
 * vertices and draws it.
 */
#include "DynamicSky/SkyObjects.h"

#include "Core/Geometry.h"
#include "Core/PLog.h"
#include "DynamicSky/SkyTextFile.h"

using namespace Platform;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr std::uint32_t kBillboardBlue = 20;

float Acos(float x)
{
    return static_cast<float>(SafeAcos(x));
}

} // namespace

bool SkyObjectList::Load(const std::string& fileName)
{
    m_records.clear();
    SkyTextFile file;
    if (!file.Load(fileName))
        return false;
    int count = 0;
    if (!file.Count("weather records", count))
        return false;
    m_records.resize(static_cast<std::size_t>(count));
    // Each field is a Next followed by one read, in this fixed order; a line moved in the file
    // shifts every later field and record.
    for (WeatherRecord& record : m_records) {
        file.Next();
        record.fadeTime = file.Float();
        file.Next();
        record.duration = file.Float();
        file.Next();
        record.spread = file.Float();
        file.Next();
        record.cloudSetName = file.Name();
        file.Next();
        record.spare1 = file.Int();
        file.Next();
        record.spare2 = file.Int();
        file.Next();
        record.spare3 = file.Float();
        file.Next();
        record.spare4 = file.Float();
        file.Next();
        record.spare5 = file.Int();
        file.Next();
        record.spare6 = file.Float();
        file.Next();
        record.spare7 = file.Int();
        file.Next();
        record.spare8 = file.Int();
        file.Next();
        record.overcast = file.Int();
        file.Next();
        record.probability = file.Float();
        file.Next();
        record.spare9 = file.Int();
    }
    return true;
}

SkyBillboard::SkyBillboard() = default;

void SkyBillboard::SetOrbit(const Vec3& axis, float radius, float phase)
{
    m_orbitAxis = Vec3Normalize(axis);
    m_orbitRadius = radius;
    m_orbitPhase = phase;
    const Vec3 up(0, 0, 1);
    const float cosine = Vec3Dot(up, m_orbitAxis);
    const Vec3 turnAxis = Vec3Cross(up, m_orbitAxis);
    // The cross product vanishes when the axis is parallel to up: straight down takes a half turn
    // about X, and straight up needs no turn. Otherwise, for example with axis (1, 0, 0), the turn
    // is about (0, 1, 0) by acos 0, a quarter turn.
    if (Vec3LengthSq(turnAxis) > 0)
        m_baseRotation = MatrixRotationAxis(turnAxis, Acos(cosine));
    else if (cosine < 0)
        m_baseRotation = MatrixRotationX(kPi);
    else
        m_baseRotation = Matrix4{};
}

void SkyBillboard::SetNames(const std::string& effect0, const std::string& effect1)
{
    m_effectNames[0] = effect0;
    m_effectNames[1] = effect1;
}

void SkyBillboard::AddTexture(const std::string& name)
{
    m_textureNames.push_back(name);
}

void SkyBillboard::LoadCurrentTexture()
{
    if (m_textureIndex >= 0 && m_textureIndex < static_cast<int>(m_textureNames.size()))
        LoadTexture(m_textureNames[static_cast<std::size_t>(m_textureIndex)]);
}

void SkyBillboard::Build(float halfSize)
{
    const float h = halfSize;
    // The quad lies flat in the XZ plane, centred on its origin and facing along Y until Place
    // turns it; indices 0,1,2 and 0,2,3 make its two triangles.
    const Vec3 corners[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<SkyVertex> vertices(4);
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = corners[i];
        vertices[i].normal = Vec3(1, 1, 1);
        vertices[i].diffuse = ColorArgb(255, 0, 0, kBillboardBlue);
        vertices[i].uv0 = uvs[i];
    }
    CreateBuffers(vertices, {0, 1, 2, 0, 2, 3}, false);
    LoadCurrentTexture();
    LoadEffect(m_effectNames[1]);
}

void SkyBillboard::SelectEffect(int index)
{
    if (index < 0 || index > 1)
        return;
    m_effectIndex = index;
    LoadEffect(m_effectNames[index]);
}

void SkyBillboard::NextTexture()
{
    if (m_textureNames.empty())
        return;
    if (++m_textureIndex >= static_cast<int>(m_textureNames.size()))
        m_textureIndex = 0;
    LoadCurrentTexture();
}

void SkyBillboard::SetAlpha(int alpha)
{
    // Alpha fills the top byte and the low byte keeps kBillboardBlue; only the low eight bits of
    // alpha count, so 300 gives 44. Only the first four drawn vertices, the quad's corners, are
    // recoloured.
    const std::uint32_t colour = (static_cast<std::uint32_t>(alpha) & 0xFF) << 24 | kBillboardBlue;
    for (std::size_t i = 0; i < m_drawnVertices.size() && i < 4; ++i)
        m_drawnVertices[i].diffuse = colour;
}

void SkyBillboard::Place()
{
    // The orbit point (radius, 0, 0) is turned about the orbit axis by phase minus angle plus a
    // half turn, combined with the base rotation, giving the quad's centre.
    const Matrix4 orbit = MatrixRotationAxis(m_orbitAxis, m_orbitPhase - m_orbitAngle + kPi);
    m_position = Vec3TransformCoord(Vec3(m_orbitRadius, 0, 0), m_baseRotation * orbit);

    const Vec3 toCentre = Vec3Normalize(-m_position);
    // The axis (z, 0, -x) is Y crossed with the direction to the centre, and acos of that
    // direction's y part is the angle between them, so this turns the quad's Y side toward the
    // centre.
    const Matrix4 facing = MatrixRotationAxis(Vec3(toCentre.z, 0, -toCentre.x), Acos(toCentre.y));

    const Vec3 w = Vec3Normalize(Vec3(-m_position.x, 0, -m_position.z));
    const Vec3 wTurned = Vec3TransformNormal(w, MatrixRotationY(kHalfPi));
    const Matrix4 r3 = MatrixRotationAxis(wTurned, kHalfPi);
    const Vec3 q = Vec3Normalize(Vec3TransformCoord(-m_position, r3));
    const Vec3 z = Vec3TransformNormal(Vec3(0, 0, 1), facing);
    // Z and Q both lie across the facing direction, so the turn between them
    // is about it; when they are opposite, their cross product is noise.
    const Vec3 turnAxis = Vec3Cross(z, q);
    const Matrix4 upright =
        MatrixRotationAxis(Vec3LengthSq(turnAxis) > 1e-8f ? turnAxis : toCentre, Acos(Vec3Dot(z, q)));

    // The quad is scaled, turned to face the centre, spun upright about that direction and then
    // moved to the orbit point; the matrix is kept for GetPlacement and applied to the vertices.
    m_placement = MatrixScaling(m_scale, m_scale, m_scale) * facing * upright * MatrixTranslation(m_position);
    TransformVertices(m_placement);
}

void SkyBillboard::Render(float frameTime)
{
    Place();
    CreateBuffers(m_modelVertices, m_indices, true);
    SetUseSecondEffect(false);
    Draw(frameTime);
}
