/*
 * Clouds made of textured particle quads, drawn together in one batch. CloudSet loads its member
 * Clouds and moves them with the wind each update; when wrapping is on, it fades a member out and
 * back in on the far side of its area. Each Cloud::Update moves its fade levels on. BuildQuads
 * then turns each particle in front of the camera into a view-aligned quad, shaded per corner, and
 * queues it in the shared VolumeCloud batch. VolumeCloud::Render sorts the queue by depth, packs
 * at most kMaxQuads quads into one vertex and index list, and draws them. g_skyShared's matrices,
 * sun, cloud colours and time scales are read throughout.
 */
#include "DynamicSky/VolumeCloud.h"

#include "Core/PLog.h"
#include "DynamicSky/SkyShared.h"
#include "DynamicSky/SkyTextFile.h"
#include "Platform/Numbers.h"

#include <algorithm>
#include <cmath>

using namespace Platform;

namespace {

constexpr float kNearestDepth = 1.0f;
constexpr float kCornerSlant = 0.57f;

} // namespace

// --- VolumeCloud ---------------------------------------------------------------

VolumeCloud::VolumeCloud()
{
    // The batch loads its cloud texture and effect once. If the effect fails, Render draws without
    // one.
    LoadTexture("data\\textures\\cloud.tga");
    LoadEffect("data\\effects\\volume_cloud.fx");
}

CloudQuad& VolumeCloud::AddQuad()
{
    // Queue entries are reused, and the vector grows only when the count reaches its size. A
    // returned reference holds only until the next AddQuad, which may reallocate.
    if (m_queueSize == m_queue.size())
        m_queue.emplace_back();
    return m_queue[m_queueSize++];
}

void VolumeCloud::Render(float skyStep)
{
    const auto end = m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueSize);
    // Sorted nearest first by view depth, so when the queue is too long, the farthest quads are
    // the ones left out.
    std::sort(m_queue.begin(), end, [](const CloudQuad& a, const CloudQuad& b) { return a.depth < b.depth; });
    std::size_t quads = m_queueSize;
    if (quads > kMaxQuads) {
        if (!m_overflowReported)
            CPLog::GetInstance()->Write(0, "Sky: %zu cloud quads, the nearest %zu drawn\n", quads, kMaxQuads);
        m_overflowReported = true;
        quads = kMaxQuads;
    }
    // Each quad takes four vertices and six indices. Quad 2 has base 8 and triangles (8, 10, 9)
    // and (8, 11, 10).
    m_vertices.resize(quads * 4);
    m_quadIndices.resize(quads * 6);
    for (std::size_t q = 0; q < quads; ++q) {
        std::copy(m_queue[q].corners.begin(), m_queue[q].corners.end(), m_vertices.begin() + q * 4);
        const auto base = static_cast<std::uint16_t>(q * 4);
        std::uint16_t* index = &m_quadIndices[q * 6];
        index[0] = base;
        index[1] = static_cast<std::uint16_t>(base + 2);
        index[2] = static_cast<std::uint16_t>(base + 1);
        index[3] = base;
        index[4] = static_cast<std::uint16_t>(base + 3);
        index[5] = static_cast<std::uint16_t>(base + 2);
    }
    // keepDrawn is false, so the drawn list becomes these positions. With no quads the lists are
    // still uploaded empty, and no draw is tried.
    CreateBuffers(m_vertices, m_quadIndices, false);
    if (quads > 0) {
        SetUseSecondEffect(false);
        Draw(skyStep);
    }
}

// --- Cloud -----------------------------------------------------------------------

bool Cloud::Load(const std::string& fileName, float scale, float spin)
{
    // Scale and spin are kept before the file is read, so a failed load leaves a cloud with no
    // particles.
    m_particles.clear();
    m_scale = scale;
    m_spin = spin;
    SkyTextFile file;
    if (!file.Load(fileName))
        return false;
    const Matrix4 turn = MatrixRotationZ(spin);
    int coreCount = 0;
    if (!file.Count("core points", coreCount))
        return false;
    std::vector<Vec3> cores(static_cast<std::size_t>(coreCount));
    for (Vec3& core : cores) {
        file.Next();
        // Core points, like particle centres, are scaled first and then turned about Z by spin.
        core = Vec3TransformCoord(file.Triple() * scale, turn);
    }
    int particleCount = 0;
    if (!file.Count("particles", particleCount))
        return false;
    m_particles.reserve(static_cast<std::size_t>(particleCount));
    // Each particle takes five lines: centre, atlas column and row, roll, core point index, and
    // half width and half height.
    for (int i = 0; i < particleCount; ++i) {
        CloudParticle particle;
        file.Next();
        particle.centre = Vec3TransformCoord(file.Triple() * scale, turn);
        file.Next();
        particle.column = file.Int(0);
        particle.row = file.Int(1);
        file.Next();
        particle.roll = file.Float();
        file.Next();
        const int core = file.Int();
        file.Next();
        particle.halfWidth = file.Float(0) * scale;
        particle.halfHeight = file.Float(1) * scale;
        // A particle tied to a core point the cloud does not have is dropped.
        if (core < 0 || core >= coreCount) {
            CPLog::GetInstance()->Write(0, "Sky: %s: particle %d names core point %d of %d\n", file.GetPath().c_str(),
                                        i, core, coreCount);
            continue;
        }
        // The normal points from the particle's core point to its centre. It is used as the vertex
        // normal and in shading.
        particle.outwardNormal = Vec3Normalize(particle.centre - cores[static_cast<std::size_t>(core)]);
        particle.owner = this;
        m_particles.push_back(particle);
    }
    Vec3 low, high;
    for (const CloudParticle& particle : m_particles) {
        // s is the particle's half diagonal, so the box grows to hold the particle at any roll.
        const float s = std::sqrt(particle.halfWidth * particle.halfWidth + particle.halfHeight * particle.halfHeight);
        low = Vec3Minimize(low, particle.centre - Vec3(s, s, s));
        high = Vec3Maximize(high, particle.centre + Vec3(s, s, s));
    }
    const float ex = std::max(std::fabs(low.x), std::fabs(high.x));
    const float ey = std::max(std::fabs(low.y), std::fabs(high.y));
    const float ez = std::max(std::fabs(low.z), std::fabs(high.z));
    // The half height is half the largest z reach. Particles reaching from z -4 to 6 give ez 6 and
    // a half height of 3.
    m_halfHeight = ez * 0.5f;
    m_radius = std::max({ex, ey, ez});
    // After the particles come fade B time, fade A time, brightness, and then one line per height
    // level.
    file.Next();
    m_fadeBTime = file.Float();
    file.Next();
    m_fadeATime = file.Float();
    file.Next();
    m_brightness = file.Float();
    for (float& level : m_heightLevels) {
        file.Next();
        level = file.Float();
    }
    return true;
}

namespace {

// One fade level moved towards `target` at 255 per `time`; a time of 0 or
// less reaches it at once.
void Fade(float& level, float step, float time, bool up)
{
    if (!(time > 0)) {
        level = up ? 255.0f : 0.0f;
        return;
    }
    // With time 2 and step 0.5, the level moves 63.75 per call. It can overshoot 0 or 255, and
    // ShadeCorner clamps the alpha.
    level += (up ? step : -step) * 255.0f / time;
}

} // namespace

void Cloud::Update(float skyStep, VolumeCloud& batch)
{
    const float step = skyStep * g_skyShared.cloudTimeScale;
    // Fading out raises A to 255 first, then lowers B. Fading in raises B to 255 first, then
    // lowers A.
    if (m_fading) {
        if (m_fadeOutMode) {
            if (m_fadeA < 255.0f)
                Fade(m_fadeA, step, m_fadeATime, true);
            else
                Fade(m_fadeB, step, m_fadeBTime, false);
        } else if (m_fadeInMode) {
            if (m_fadeB < 255.0f)
                Fade(m_fadeB, step, m_fadeBTime, true);
            else
                Fade(m_fadeA, step, m_fadeATime, false);
        }
    }
    m_shadingDue = true;
    BuildQuads(batch);
}

void Cloud::BuildQuads(VolumeCloud& batch)
{
    // The corners go (-,-), (+,-), (+,+), (-,+), the order the index pattern in
    // VolumeCloud::Render expects.
    static const float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Matrix4 placed = g_skyShared.inverseView;
    Matrix4 turned = g_skyShared.inverseView;
    // Without the translation row, turned only rotates, for the shading directions.
    turned.m[3][0] = turned.m[3][1] = turned.m[3][2] = 0;
    for (CloudParticle& particle : m_particles) {
        const Vec3 centre = m_position + particle.centre;
        const Vec3 viewCentre = Vec3TransformCoord(centre, g_skyShared.view);
        // Particles behind or nearer than kNearestDepth in view space are skipped, and so is a NaN
        // depth.
        if (!(viewCentre.z >= kNearestDepth))
            continue;
        // Placed is the inverse view's rotation with the particle centre as translation. It maps
        // the quad's local XY onto a plane facing the view at that centre.
        placed.m[3][0] = centre.x;
        placed.m[3][1] = centre.y;
        placed.m[3][2] = centre.z;
        // The roll is applied before placing, so it turns the quad within its own plane.
        const Matrix4 roll = MatrixRotationZ(particle.roll);
        const Matrix4 q1 = roll * placed;
        const Matrix4 q2 = roll * turned;
        CloudQuad& quad = batch.AddQuad();
        quad.depth = viewCentre.z;
        for (int i = 0; i < 4; ++i) {
            const float sx = kSigns[i][0];
            const float sy = kSigns[i][1];
            SkyVertex& vertex = quad.corners[static_cast<std::size_t>(i)];
            vertex.position = Vec3TransformCoord(Vec3(sx * particle.halfWidth, sy * particle.halfHeight, 0), q1);
            vertex.normal = particle.outwardNormal;
            // The texture is a 4 by 4 atlas. Column 1 and row 2 give the (+,+) corner the uv (0.5,
            // 0.75).
            vertex.uv0 = Vec2((particle.column + (sx > 0 ? 1 : 0)) / 4.0f, (particle.row + (sy > 0 ? 1 : 0)) / 4.0f);
            vertex.uv1 = Vec2(0, 0);
            vertex.specular = 0;
            if (m_shadingDue) {
                // The shading direction is the corner's slanted offset, turned like the quad, plus
                // the outward normal, then normalised.
                const Vec3 direction = Vec3Normalize(
                    Vec3TransformNormal(Vec3(sx * kCornerSlant, sy * kCornerSlant, sy * kCornerSlant), q2) +
                    particle.outwardNormal);
                particle.cornerColours[i] = ShadeCorner(vertex.position, direction);
            }
            // When shading is not due, the colours saved on the last shaded build are used.
            vertex.diffuse = particle.cornerColours[i];
        }
    }
    if (m_fading) {
        // Fade-in ends once B reaches 255 and A reaches 0. Fade-out ends once B reaches 0.
        if (m_fadeInMode ? (m_fadeB >= 255.0f && m_fadeA <= 0.0f) : m_fadeB <= 0.0f)
            m_fading = false;
    }
}

std::uint32_t Cloud::ShadeCorner(const Vec3& corner, const Vec3& direction) const
{
    float alpha = 255.0f;
    if (m_fadeInMode || m_fadeOutMode) {
        // In a fade, alpha is B minus A times kc, where kc falls from 1 at the cloud's centre to 0
        // at m_radius. With B 255, A 127.5 and a corner at half the radius, kc is 0.5 and alpha is
        // 191.25.
        const float kc = m_radius > 0 ? std::max(0.0f, (m_radius - Vec3Length(corner - m_position)) / m_radius) : 0.0f;
        alpha = std::clamp(m_fadeB - kc * m_fadeA, 0.0f, 255.0f);
    }
    const Vec3 toSun = Vec3Normalize(g_skyShared.sunPosition - corner);
    const float z = corner.z - m_position.z;
    const float h = m_halfHeight;
    const float* c = m_heightLevels;
    float g = c[2];
    // Five levels run from top to bottom. c[2] is used at z 0 and whenever h is not positive, c[1]
    // at z h, c[3] at z -h, c[0] at 2h and c[4] from -2h down. Between them the levels blend: with
    // h 3 and z 1.5, g is the mean of c[1] and c[2].
    if (h > 0) {
        if (z >= h) {
            const float t = std::min((2 * h - z) / h, 1.0f);
            g = (1 - t) * c[0] + t * c[1];
        } else if (z >= 0) {
            const float t = (h - z) / h;
            g = (1 - t) * c[1] + t * c[2];
        } else if (z >= -h) {
            const float t = -z / h;
            g = (1 - t) * c[2] + t * c[3];
        } else {
            const float t = std::min((-h - z) / h, 1.0f);
            g = (1 - t) * c[3] + t * c[4];
        }
    }
    g /= 255.0f;
    const float d = std::clamp(Vec3Dot(toSun, direction), 0.0f, 1.0f);
    // The height grey g, now 0..1, is scaled by the cloud's brightness in 0..255 units.
    const float b = g * m_brightness / 255.0f;
    const Vec3& shade = g_skyShared.cloudShade;
    const Vec3& sunlit = g_skyShared.cloudSunlit;
    // A cloud file's brightness or levels can make these infinite, or NaN.
    const auto channel = [](float v) { return static_cast<std::uint32_t>(Platform::ClampedInt(v, 0, 255)); };
    // Each channel is cloudShade times the height term, plus cloudSunlit times how far the corner
    // faces the sun.
    return ColorArgb(channel(alpha), channel(shade.x * b + sunlit.x * d), channel(shade.y * b + sunlit.y * d),
                     channel(shade.z * b + sunlit.z * d));
}

// --- CloudSet ----------------------------------------------------------------------

bool CloudSet::Load(const std::string& fileName)
{
    // The file holds offset, drift factor, wrap flag, area centre, area half size and cloud count.
    // Then come five lines per cloud: name, relative position, scale, spin, spare.
    m_members.clear();
    SkyTextFile file;
    if (!file.Load(fileName))
        return false;
    file.Next();
    m_offset = file.Triple();
    file.Next();
    m_driftFactor = file.Float();
    file.Next();
    m_wrap = file.Int();
    file.Next();
    m_areaCentre = file.Triple();
    file.Next();
    m_areaHalfSize = file.Float();
    int count = 0;
    if (!file.Count("clouds", count))
        return false;
    for (int i = 0; i < count; ++i) {
        file.Next();
        const std::string name = file.Name();
        file.Next();
        const Vec3 relative = file.Triple();
        file.Next();
        const float scale = file.Float();
        file.Next();
        const float spin = file.Float();
        file.Next();
        const float spare = file.Float();
        auto cloud = std::make_unique<Cloud>();
        cloud->Load(name, scale, spin);
        cloud->m_relativePosition = relative;
        // A member starts at its relative position plus the set's offset, which ResetPositions
        // restores later.
        cloud->m_position = relative + m_offset;
        m_members.emplace_back(std::move(cloud), spare);
    }
    return true;
}

void CloudSet::ResetPositions()
{
    for (auto& member : m_members)
        member.first->m_position = member.first->m_relativePosition + m_offset;
}

namespace {

// Moves an offset that left the area on the wind's side to the other side.
float Wrap(float d, float wind, float halfSize)
{
    if (!(halfSize > 0))
        return d;
    // turns is the area's full width times |d| / halfSize rounded. With halfSize 100, d 130 and
    // wind x above 0, turns is 200 and d becomes -70.
    const float turns = 2 * halfSize * std::floor(std::fabs(d) / halfSize + 0.5f);
    if (wind > 0 && d > halfSize)
        return d - turns;
    if (wind < 0 && d < -halfSize)
        return d + turns;
    return d;
}

} // namespace

void CloudSet::Update(float skyStep, VolumeCloud& batch)
{
    // Drift is wind times step, times the set's drift factor, times cloudTimeScale.
    const Vec3 drift = g_skyShared.windVelocity * (skyStep * m_driftFactor * g_skyShared.cloudTimeScale);
    const Vec3& wind = g_skyShared.windVelocity;
    bool allDone = true;
    for (auto& member : m_members) {
        Cloud& cloud = *member.first;
        Vec3 position = cloud.m_position + drift;
        // Each member goes through the wrap steps on its own, only with wrapping on, with no
        // set-wide fade and no fade running. An idle member that leaves the area starts fading
        // out. When that fade ends, the next update moves it across and starts a fade in. After
        // the fade in, the next update clears the fade-in mode.
        if (!cloud.m_setFade && m_wrap != 0 && !cloud.m_fading) {
            float dx = position.x - m_areaCentre.x;
            float dy = position.y - m_areaCentre.y;
            const float r = m_areaHalfSize;
            if (!cloud.m_fadeOutMode && !cloud.m_fadeInMode) {
                if (dx > r || dx < -r || dy > r || dy < -r) {
                    cloud.m_fadeOutMode = true;
                    cloud.m_fadeA = 0;
                    cloud.m_fadeB = 255;
                    cloud.m_fading = true;
                }
            } else if (cloud.m_fadeOutMode) {
                dx = Wrap(dx, wind.x, r);
                dy = Wrap(dy, wind.y, r);
                position.x = m_areaCentre.x + dx;
                position.y = m_areaCentre.y + dy;
                cloud.m_fadeInMode = true;
                cloud.m_fadeOutMode = false;
                cloud.m_fadeA = 255;
                cloud.m_fadeB = 0;
                cloud.m_fading = true;
            } else {
                cloud.m_fadeInMode = false;
            }
        }
        // allDone stays true only if every member is in a set-wide fade that has ended.
        if (!(cloud.m_setFade && !cloud.m_fading))
            allDone = false;
        // The position is stored before Cloud::Update, so the quads are built at the new place.
        cloud.m_position = position;
        cloud.Update(skyStep, batch);
    }
    // A set-wide fade-out that ends marks the set finished. Clearing m_setFade lets members wrap
    // again.
    if ((m_fadingIn || m_fadingOut) && allDone) {
        if (m_fadingOut)
            m_finished = true;
        m_fadingIn = m_fadingOut = false;
        for (auto& member : m_members)
            member.first->m_setFade = false;
    }
}

void CloudSet::StartFade(bool fadeIn, bool reset)
{
    m_fadingIn = fadeIn;
    m_fadingOut = !fadeIn;
    for (auto& member : m_members) {
        Cloud& cloud = *member.first;
        cloud.m_fadeInMode = fadeIn;
        cloud.m_fadeOutMode = !fadeIn;
        cloud.m_fading = true;
        cloud.m_setFade = true;
        // With reset, a fade in starts from A 255 and B 0, so alpha is 0, and a fade out starts
        // fully shown. Without it, the levels carry on from where they are.
        if (reset) {
            cloud.m_fadeA = fadeIn ? 255.0f : 0.0f;
            cloud.m_fadeB = fadeIn ? 0.0f : 255.0f;
        }
    }
}
