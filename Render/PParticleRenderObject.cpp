/*
 * Keeps every live particle of one template in a vector, advances them each frame and writes one
 * textured quad per particle into shared vertex and index buffers. AddParticle seeds a record
 * (previous position, frame rate) and calls OnAdd before appending it. Update moves and ages the
 * particles, hands chained descriptions to the manager past half-life and compacts the survivors
 * in order. Fill then reads the same vector, taking colour from keys or fade and texture
 * coordinates from the frame grid, and builds a camera-facing square or a trail stretched along
 * the motion. The spot subclass builds a fixed world quad per particle in OnAdd and keeps m_quads
 * index-aligned with m_particles.
 */
#include "Render/PParticleRenderObject.h"

#include "Core/PGlobalTimer.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "Render/PVertexEffects.h"

#include <algorithm>
#include <cmath>

namespace {

// Local z of every spot corner, so the flat quad is raised that far along its own z before
// placement.
constexpr float kSpotLift = 0.03f;
// Spots farther than this from the camera target in x or in y are dropped by
// CPSpotRenderObject::Update.
constexpr float kSpotWindow = 30.0f;
// The trail runs kTrailLength × half size × speed back from the particle; half size 0.5 at speed 4
// gives 6 units.
constexpr float kTrailLength = 3.0f;

// Clamps to 0..255 and truncates: 127.9 gives 127, and negatives and NaN give 0 because the
// negated test also catches NaN.
std::uint32_t AlphaByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : static_cast<std::uint32_t>(value);
}

// Alpha byte cleared so FadeAlpha's byte can be ORed into the top; white when there is no
// renderer.
std::uint32_t AmbientRgb()
{
    const CPRender* render = CPRender::GetInstance();
    return render ? render->GetAmbientColor() & 0x00FFFFFFu : 0x00FFFFFFu;
}

// The alpha of a free particle without colour keys. A lifetime of 0 or less
// is drawn as the end of life.
std::uint32_t FadeAlpha(const Particle& p)
{
    if (!p.fade)
        return 255;
    if (p.age >= p.lifetime)
        return 0;
    // Full alpha through the first 30% of life.
    if (p.age < p.lifetime * 0.3f)
        return 255;
    // Linear in the remaining life, e.g. lifetime 2 and age 1 give 128; at the 30% mark it is
    // about 179, a step down from 255.
    return AlphaByte(256.0f * (p.lifetime - p.age) / p.lifetime);
}

// Only position, colour and first texture coordinate are set; the rest stays as a
// default-constructed vertex has it.
Platform::SceneVertex Corner(const Vec3& position, std::uint32_t color, Vec2 uv)
{
    Platform::SceneVertex vertex;
    vertex.position = position;
    vertex.diffuse = color;
    vertex.uv0 = uv;
    return vertex;
}

// Two triangles over vertices base..base+3; the two orders wind them opposite ways, the trail
// order (also used by spots) 0-1-2 / 0-2-3 and the billboard order 0-2-1 / 0-3-2.
void WriteQuadIndices(std::uint16_t* indices, std::uint16_t base, bool trail)
{
    const auto at = [base](int offset) { return static_cast<std::uint16_t>(base + offset); };
    if (trail) {
        const std::uint16_t order[6] = {at(0), at(1), at(2), at(0), at(2), at(3)};
        std::copy(order, order + 6, indices);
    } else {
        const std::uint16_t order[6] = {at(0), at(2), at(1), at(0), at(3), at(2)};
        std::copy(order, order + 6, indices);
    }
}

} // namespace

// One zero offset up front, so GetFrameOffset(0) works before SetFrameGrid is called.
CPParticleRenderObject::CPParticleRenderObject() : CPRenderObject(nullptr)
{
    m_offsetU.assign(1, 0.0f);
    m_offsetV.assign(1, 0.0f);
}

std::int32_t CPParticleRenderObject::GetVertexCount()
{
    // Four vertices and six indices per particle, matching what Fill writes for each one.
    return static_cast<std::int32_t>(m_particles.size() * 4);
}

std::int32_t CPParticleRenderObject::GetIndexCount()
{
    return static_cast<std::int32_t>(m_particles.size() * 6);
}

void CPParticleRenderObject::SetFrameGrid(int columns, int rows)
{
    // Larger sides are cut down too; the manager already skips lines whose grid is larger.
    m_columns = std::clamp(columns, 1, kLargestFrameGridSide);
    m_rows = std::clamp(rows, 1, kLargestFrameGridSide);
    // Only a 1 × 1 grid uses the whole texture, and only then can particles be drawn as trails.
    m_grid = m_columns != 1 || m_rows != 1;
    m_frameCount = m_columns * m_rows;
    m_cellWidth = 1.0f / static_cast<float>(m_columns);
    m_cellHeight = 1.0f / static_cast<float>(m_rows);
    m_offsetU.resize(static_cast<std::size_t>(m_frameCount));
    m_offsetV.resize(static_cast<std::size_t>(m_frameCount));
    // Frames run row by row: a 4 × 2 grid has 8 frames, cells 0.25 × 0.5, and frame 5 (row 1,
    // column 1) starts at (0.25, 0.5).
    for (int j = 0; j < m_rows; ++j)
        for (int k = 0; k < m_columns; ++k) {
            const auto i = static_cast<std::size_t>(j * m_columns + k);
            m_offsetU[i] = static_cast<float>(k) / static_cast<float>(m_columns);
            m_offsetV[i] = static_cast<float>(j) / static_cast<float>(m_rows);
        }
}

void CPParticleRenderObject::SetTableValues(std::int32_t value, bool flag)
{
    m_tableValue = value;
    m_tableFlag = flag;
}

void CPParticleRenderObject::AddColorKey(const ColorKey& key)
{
    // Keys stay in the order added and are spread evenly over the life by EvaluateKeys; having any
    // switches Fill from the fade alpha to the keys.
    m_keys.push_back(key);
    m_hasKeys = true;
}

Vec2 CPParticleRenderObject::GetFrameOffset(int frame) const
{
    // frame must be below the frame count.
    const auto i = static_cast<std::size_t>(frame);
    return Vec2(m_offsetU[i], m_offsetV[i]);
}

// With n keys, key i sits at life fraction i / (n − 1). Three keys at t = 0.75 give steps 2, i =
// 1, f = (0.75 − 0.5) × 2 = 0.5: halfway between keys 1 and 2.
void CPParticleRenderObject::EvaluateKeys(float t, std::uint32_t& color, float& size) const
{
    const std::size_t n = m_keys.size();
    ColorKey key;
    // A single key, t at or below 0, or NaN t (t == t fails) take the first key; n == 1 must be
    // caught here because n − 2 below would wrap.
    if (n == 1 || t <= 0.0f || !(t == t)) {
        key = m_keys.front();
    } else if (t >= 1.0f) {
        key = m_keys.back();
    } else {
        const float steps = static_cast<float>(n - 1);
        // The min keeps i + 1 in range if steps × t rounds up to steps.
        const auto i = std::min(static_cast<std::size_t>(steps * t), n - 2);
        const float f = (t - static_cast<float>(i) / steps) * steps;
        const ColorKey& a = m_keys[i];
        const ColorKey& b = m_keys[i + 1];
        key.alpha = a.alpha + (b.alpha - a.alpha) * f;
        key.red = a.red + (b.red - a.red) * f;
        key.green = a.green + (b.green - a.green) * f;
        key.blue = a.blue + (b.blue - a.blue) * f;
        key.size = a.size + (b.size - a.size) * f;
    }
    // Packed as ARGB with each channel clamped by AlphaByte, so alpha 0.5 becomes 0x7F.
    color = AlphaByte(key.alpha * 255.0f) << 24 | AlphaByte(key.red * 255.0f) << 16 |
            AlphaByte(key.green * 255.0f) << 8 | AlphaByte(key.blue * 255.0f);
    size = key.size;
}

int CPParticleRenderObject::FrameAt(const Particle& particle) const
{
    // A lifetime of 0, below 0 or NaN shows the last frame.
    if (!(particle.lifetime > 0.0f))
        return m_frameCount - 1;
    // frameRate is frameCount / lifetime, so this is frameCount × age / lifetime.
    const float frame = particle.frameRate * particle.age;
    if (!(frame >= 0.0f) || !std::isfinite(frame))
        return 0;
    // Wraps past the last frame: 8 frames, lifetime 2, age 1.3 give 5.2 and frame 5; age 2.1 gives
    // 8.4, so frame 0.
    return static_cast<int>(std::fmod(std::floor(frame), static_cast<float>(m_frameCount)));
}

std::array<Vec2, 4> CPParticleRenderObject::CornerCoordinates(int frame) const
{
    // Without a grid the frame is ignored.
    if (!m_grid)
        return {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    const Vec2 o = GetFrameOffset(frame);
    // Corner order matches Fill's vertex order: (−right, −up), (+right, −up), (+right, +up),
    // (−right, +up).
    return {o, Vec2(o.x + m_cellWidth, o.y), Vec2(o.x + m_cellWidth, o.y + m_cellHeight),
            Vec2(o.x, o.y + m_cellHeight)};
}

void CPParticleRenderObject::AddParticle(Particle&& particle)
{
    particle.previousPosition = particle.position;
    // One pass through the grid per lifetime: 8 frames over 2 seconds give 4 frames per second.
    particle.frameRate = particle.lifetime > 0.0f ? static_cast<float>(m_frameCount) / particle.lifetime : 0.0f;
    // OnAdd runs before the push so a subclass can append its matching data at the same index.
    OnAdd(particle);
    m_particles.push_back(std::move(particle));
    // The manager registers a batch only while it is inactive, so setting this stops a second
    // registration.
    m_active = true;
}

void CPParticleRenderObject::Clear()
{
    // Every particle's end callback fires before the records go; inactive afterwards, so the next
    // emission registers the batch again.
    for (Particle& p : m_particles)
        if (p.ended)
            p.ended(p.user.Get());
    m_particles.clear();
    m_active = false;
}

void CPParticleRenderObject::Update()
{
    Update(g_frameDelta);
}

void CPParticleRenderObject::Update(float dt)
{
    CPParticlesManager* manager = CPParticlesManager::GetInstance();
    // Chains may add to this batch while it is walked: those wait for the
    // next frame. Survivors are moved down in place, keeping their order.
    const std::size_t count = m_particles.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Particle& p = m_particles[i];
        // Only a velocity with no zero component is remembered; Fill falls back on it for the
        // trail length once the particle stops.
        if (p.trail && p.velocity.x != 0.0f && p.velocity.y != 0.0f && p.velocity.z != 0.0f)
            p.lastVelocity = p.velocity;
        // Velocity first, then position with the new velocity.
        p.velocity += p.acceleration * dt;
        p.position += p.velocity * dt;
        p.baseSize += p.sizeRate * dt;
        // Moving the description out leaves null, so a chain fires at most once per particle, and
        // its position is taken as an offset from this particle.
        if (p.chained && p.age > p.lifetime * 0.5f) {
            std::unique_ptr<CPParticleDesc> chained = std::move(p.chained);
            chained->position += p.position;
            if (manager)
                manager->Emit(std::move(*chained));
        }
        // The emission above may have moved the vector.
        Particle& q = m_particles[i];
        // Age is tested before it grows, so a particle with lifetime 0 still lives through one
        // frame.
        if (q.age > q.lifetime) {
            if (q.ended)
                q.ended(q.user.Get());
            continue;
        }
        q.age += dt;
        // The callback may change the position in place before the record is moved down.
        if (q.callback)
            q.callback(q.user.Get(), &q.position);
        if (kept != i)
            m_particles[kept] = std::move(q);
        ++kept;
    }
    // Only the walked range is cut, so particles appended by chains during the walk (from count
    // on) survive and slide down behind the kept ones.
    m_particles.erase(m_particles.begin() + static_cast<std::ptrdiff_t>(kept),
                      m_particles.begin() + static_cast<std::ptrdiff_t>(count));
    m_active = !m_particles.empty();
}

void CPParticleRenderObject::Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                                  int)
{
    const CPPerspectiveCamera* camera = g_currentCamera;
    // Rows 0, 1 and 3 of the inverse view are the camera's right, up and position in the world;
    // without a camera, the identity gives x, y and the origin.
    const Matrix4 cameraWorld = camera ? camera->inverseView : Matrix4();
    const Vec3 right(cameraWorld(0, 0), cameraWorld(0, 1), cameraWorld(0, 2));
    const Vec3 up(cameraWorld(1, 0), cameraWorld(1, 1), cameraWorld(1, 2));
    const Vec3 eye = camera ? camera->eye : Vec3(cameraWorld(3, 0), cameraWorld(3, 1), cameraWorld(3, 2));
    const std::uint32_t ambient = AmbientRgb();
    std::uint16_t base = baseVertex;

    for (Particle& p : m_particles) {
        // Half size; with colour keys EvaluateKeys replaces it with the key size.
        float h = p.sizeRate * p.age + p.baseSize;
        std::uint32_t color;
        if (m_hasKeys) {
            // A lifetime of 0 or less reads as the end of life and takes the last key.
            const float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
            EvaluateKeys(t, color, h);
        } else {
            color = FadeAlpha(p) << 24 | ambient;
        }

        const bool trail = !m_grid && p.trail;
        if (trail) {
            const Vec3& P = p.position;
            // d points from the particle back toward where it was at the last drawn frame.
            const Vec3 d = Vec3Normalize(p.previousPosition - P);
            const float s = Vec3LengthSq(p.velocity) > 0.0f ? Vec3Length(p.velocity) : Vec3Length(p.lastVelocity);
            const Vec3 T = P + d * (kTrailLength * h * s);
            // Half-width h across both the view ray and the trail, so the strip shows its broad
            // side to the camera.
            const Vec3 w = Vec3Normalize(Vec3Cross(P - eye, T - P)) * h;
            vertices[0] = Corner(P - w, color, Vec2(0, 0));
            vertices[1] = Corner(P + w, color, Vec2(1, 0));
            vertices[2] = Corner(T + w, color, Vec2(1, 1));
            vertices[3] = Corner(T - w, color, Vec2(0, 1));
        } else {
            // Without a grid, frame 0 stands for the whole texture.
            const std::array<Vec2, 4> uv = CornerCoordinates(m_grid ? FrameAt(p) : 0);
            const Vec3 r = right * h;
            const Vec3 u = up * h;
            vertices[0] = Corner(p.position - r - u, color, uv[0]);
            vertices[1] = Corner(p.position + r - u, color, uv[1]);
            vertices[2] = Corner(p.position + r + u, color, uv[2]);
            vertices[3] = Corner(p.position - r + u, color, uv[3]);
        }
        WriteQuadIndices(indices, base, trail);
        vertices += 4;
        indices += 6;
        base = static_cast<std::uint16_t>(base + 4);
        // A paused game keeps its trails.
        if (g_frameDelta > 0.0f)
            p.previousPosition = p.position;
    }
}

// The velocity is read as rotation angles, not motion: the quad is built once here and spot Update
// never moves it.
void CPSpotRenderObject::OnAdd(Particle& particle)
{
    const Vec3& angles = particle.velocity;
    // Composed as Z · Y · X rotations, then the translation to the particle's position.
    const Matrix4 placement = MatrixRotationZ(angles.z) * MatrixRotationY(angles.y) * MatrixRotationX(angles.x) *
                              MatrixTranslation(particle.position);
    const float h = particle.baseSize;
    const std::array<Vec2, 4> uv = CornerCoordinates(0);
    const Vec3 corners[4] = {Vec3(-h, -h, kSpotLift), Vec3(h, -h, kSpotLift), Vec3(h, h, kSpotLift),
                             Vec3(-h, h, kSpotLift)};
    Quad quad;
    for (int i = 0; i < 4; ++i) {
        quad[static_cast<std::size_t>(i)] =
            Corner(Vec3TransformCoord(corners[i], placement), 0xFFFFFFFFu, uv[static_cast<std::size_t>(i)]);
        // Normal set in local space, not turned by the placement.
        quad[static_cast<std::size_t>(i)].normal = Vec3(0, 0, 1);
    }
    m_quads.push_back(quad);
}

void CPSpotRenderObject::Update(float dt)
{
    const CPPerspectiveCamera* camera = g_currentCamera;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        Particle& p = m_particles[i];
        // Without a camera, no spot is dropped for distance.
        const bool outside = camera && (std::fabs(p.position.x - camera->target.x) > kSpotWindow ||
                                        std::fabs(p.position.y - camera->target.y) > kSpotWindow);
        if (outside || p.age > p.lifetime) {
            if (p.ended)
                p.ended(p.user.Get());
            continue;
        }
        p.age += dt;
        // The quad moves down with its particle to keep index i paired.
        if (kept != i) {
            m_particles[kept] = std::move(p);
            m_quads[kept] = m_quads[i];
        }
        ++kept;
    }
    m_particles.resize(kept);
    m_quads.resize(kept);
    m_active = kept > 0;
}

void CPSpotRenderObject::Clear()
{
    CPParticleRenderObject::Clear();
    // Quads go too, keeping the pairing with the emptied particles.
    m_quads.clear();
}

void CPSpotRenderObject::Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int)
{
    std::uint16_t base = baseVertex;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        const Particle& p = m_particles[i];
        Quad& quad = m_quads[i];
        std::uint32_t color = 0xFFFFFFFFu;
        // Fades only after 60% of life, darkening all four channels together: v = 640 × remaining
        // / lifetime reaches 255 at 60% and 128 at 80%.
        if (p.fade && !(p.age <= p.lifetime * 0.6f)) {
            if (p.age >= p.lifetime) {
                color = 0;
            } else {
                const std::uint32_t v = AlphaByte(640.0f * (p.lifetime - p.age) / p.lifetime);
                color = v << 24 | v << 16 | v << 8 | v;
            }
        }
        const std::array<Vec2, 4> uv = CornerCoordinates(m_grid ? FrameAt(p) : 0);
        for (std::size_t c = 0; c < 4; ++c) {
            quad[c].diffuse = color;
            // Without a grid the texture coordinates from OnAdd stay.
            if (m_grid)
                quad[c].uv0 = uv[c];
        }
        std::copy(quad.begin(), quad.end(), vertices);
        // Spots use the trail winding.
        WriteQuadIndices(indices, base, true);
        vertices += 4;
        indices += 6;
        base = static_cast<std::uint16_t>(base + 4);
    }
}
