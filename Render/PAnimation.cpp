/*
 * Reads animated mesh data and plays it. ParseAnimatedMeshFile reads a version, a count and a tree
 * of parts, each with a frame chunk that ReadFrameChunk checks: positive finite frame time, at
 * least one frame, counts equal to frame 0's and indices within range. CPAnimation holds one
 * chunk's frames under a registered name and maps a time to a frame. CPAnimatedObject keeps named
 * animations, picks the frame due from the global running time, counts runs against a play limit,
 * sends events to scripts and its owner, and writes the frame into the renderer's buffers.
 */
#include "Render/PAnimation.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Render/PMaterial.h"
#include "Render/RenderNode.h"

#include <algorithm>
#include <cmath>

namespace {

// The least an animated part record takes, children aside.
constexpr std::size_t kMinimumAnimatedPart =
    kMeshNameField + kPlacementRecordSize + 2 * kGeometryRecordSize + 2 * 4 + 4 + 4 + 4;
// Starting corners of Load's box search: low begins here and high at its negative, and each vertex
// pulls them in.
constexpr float kBoxSearchStart = 5000000.0f;

bool ReadAnimatedPart(MeshCursor& cursor, std::uint32_t diffuse, AnimatedPart& part, int depth)
{
    // The root is read at depth 0 and each child one level deeper, so nesting is bounded.
    if (depth > kMaxPartDepth)
        return cursor.Fail("parts nest too deep");
    // Field order: a name, a placement record skipped unread, physical then bounding geometry,
    // then the part's frame chunk.
    if (!cursor.FixedName(part.name) || !cursor.Skip(kPlacementRecordSize) || !cursor.Geometry(part.physical) ||
        !cursor.Geometry(part.bounding) || !ReadFrameChunk(cursor, diffuse, part.chunk))
        return false;
    std::int32_t count;
    // Each Count is given the least size of one item: a geometry record here, a whole part for the
    // children below.
    if (!cursor.Count(count, kGeometryRecordSize, "geometry count"))
        return false;
    part.geometries.resize(static_cast<std::size_t>(count));
    for (GeometryData& geometry : part.geometries)
        if (!cursor.Geometry(geometry))
            return false;
    if (!cursor.Count(count, kMinimumAnimatedPart, "child count"))
        return false;
    part.children.resize(static_cast<std::size_t>(count));
    for (AnimatedPart& child : part.children)
        if (!ReadAnimatedPart(cursor, diffuse, child, depth + 1))
            return false;
    return true;
}

} // namespace

bool ReadFrameChunk(MeshCursor& cursor, std::uint32_t diffuse, FrameChunk& chunk)
{
    std::int32_t count;
    // A frame holds at least its two counts.
    if (!cursor.Count(count, 8, "frame count") || !cursor.Float(chunk.storedFrameTime))
        return false;
    if (count == 0)
        return cursor.Fail("a frame chunk without frames");
    // Without a positive frame time no frame is ever due.
    if (!(chunk.storedFrameTime > 0.0f) || !std::isfinite(chunk.storedFrameTime))
        return cursor.Fail("a frame time of " + std::to_string(chunk.storedFrameTime));
    chunk.frames.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < chunk.frames.size(); ++i) {
        AnimationFrame& frame = chunk.frames[i];
        frame.number = static_cast<std::int32_t>(i);
        if (!ReadMeshVertices(cursor, 2, diffuse, frame.vertices) || !ReadMeshIndices(cursor, frame.indices))
            return false;
        // The counts of one frame are reserved for whichever frame is drawn.
        if (frame.vertices.size() != chunk.frames[0].vertices.size() ||
            frame.indices.size() != chunk.frames[0].indices.size())
            return cursor.Fail("frame " + std::to_string(i) + " differs in its counts from frame 0");
        // Every index must name a vertex of its own frame.
        for (std::uint16_t index : frame.indices)
            if (index >= frame.vertices.size())
                return cursor.Fail("index " + std::to_string(index) + " beyond the vertices of frame " +
                                   std::to_string(i));
    }
    return true;
}

bool ParseAnimatedMeshFile(const std::uint8_t* data, std::size_t size, std::uint32_t diffuse, AnimatedMeshFile& file,
                           std::string& error)
{
    MeshCursor cursor(data, size);
    const bool read =
        cursor.Int(file.version) && cursor.Int(file.count) && ReadAnimatedPart(cursor, diffuse, file.root, 0);
    // On failure `file` may hold what was read before it, and `error` gives the cursor's reason.
    if (!read)
        error = cursor.Error();
    return read;
}

CPAnimation::CPAnimation(const std::string& name) : m_name(name)
{
    // Registered under its name for the object's life, so a later Get of that name finds it.
    // Without a registry nothing is shared.
    if (CPResourceRegistry* registry = CPResourceRegistry::GetInstance())
        registry->RegisterAnimation(m_name, this);
}

CPAnimation::~CPAnimation()
{
    if (CPResourceRegistry* registry = CPResourceRegistry::GetInstance())
        registry->UnregisterAnimation(m_name, this);
}

void CPAnimation::Load(const FrameChunk& chunk)
{
    // Example: with 10 frames, m_totalDuration is ten frame times. The box is the centre and
    // half-size of the vertices of every frame.
    m_frameTime = chunk.storedFrameTime * kFrameTimeUnit;
    m_frameCount = static_cast<std::int32_t>(chunk.frames.size());
    m_totalDuration = m_frameTime * static_cast<float>(m_frameCount);
    m_frames = chunk.frames;
    Vec3 low(kBoxSearchStart, kBoxSearchStart, kBoxSearchStart);
    Vec3 high(-kBoxSearchStart, -kBoxSearchStart, -kBoxSearchStart);
    for (const AnimationFrame& frame : m_frames)
        for (const Platform::SceneVertex& vertex : frame.vertices) {
            low = Vec3Minimize(low, vertex.position);
            high = Vec3Maximize(high, vertex.position);
        }
    m_box = CPBBox((low + high) / 2.0f, (high - low) / 2.0f);
}

// A registered animation of that name is returned as it is, and `chunk` is then ignored.
CPRefPtr<CPAnimation> CPAnimation::Get(const std::string& name, const FrameChunk& chunk)
{
    if (CPResourceRegistry* registry = CPResourceRegistry::GetInstance())
        if (CPAnimation* found = registry->FindAnimation(name))
            return CPRefPtr<CPAnimation>(found);
    CPRefPtr<CPAnimation> animation(new CPAnimation(name));
    animation->Load(chunk);
    return animation;
}

std::int32_t CPAnimation::FrameAt(float t) const
{
    if (m_frameCount <= 0)
        return -1;
    // Example, frame time 0.1 with 10 frames: t = 0.25 gives frame 2, and t = 1.25 wraps to 0.25,
    // also frame 2. t = 2.0 wraps to 0, is taken as 1.0 and clamps to frame 9. A negative t clamps
    // to frame 0.
    if (t > m_totalDuration) {
        // As many whole runs taken off as fit, a run's end staying at its end.
        const float wrapped = std::fmod(t, m_totalDuration);
        t = wrapped > 0.0f ? wrapped : m_totalDuration;
    }
    const float frame = t / m_frameTime;
    // A NaN or infinite quotient gives frame 0. The 64-bit cast lets the clamp work before
    // narrowing.
    const auto due = std::isfinite(frame) ? static_cast<std::int64_t>(frame) : 0;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(due, 0, m_frameCount - 1));
}

CPAnimatedObject::CPAnimatedObject() = default;

CPAnimatedObject::~CPAnimatedObject() = default;

std::int32_t CPAnimatedObject::FrameDue(float speed) const
{
    // A start in the future, from a positive offset in Play, gives a negative time and so frame 0.
    const auto t = static_cast<float>((g_runningTime - static_cast<double>(m_startTime)) * speed);
    return m_current->FrameAt(t);
}

std::int32_t CPAnimatedObject::GetVertexCount()
{
    if (!m_current)
        return 0;
    // Counts come from the frame due at speed 1, while Fill draws m_heldFrame. They agree for
    // chunks read by ReadFrameChunk, whose frames all match frame 0's counts.
    return static_cast<std::int32_t>(m_current->GetFrames()[static_cast<std::size_t>(FrameDue(1.0f))].vertices.size());
}

std::int32_t CPAnimatedObject::GetIndexCount()
{
    if (!m_current)
        return 0;
    return static_cast<std::int32_t>(m_current->GetFrames()[static_cast<std::size_t>(FrameDue(1.0f))].indices.size());
}

void CPAnimatedObject::Report(const char* command)
{
    if (!m_reportTarget)
        return;
    // The command goes to the target's script with the target's serial as its argument.
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByObject(m_reportTarget.Get(), command, std::to_string(m_reportTarget->GetSerial()));
}

void CPAnimatedObject::Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int)
{
    if (!m_current)
        return;
    // The events below may reach scripts and the owner; keep what is drawn.
    const CPRefPtr<CPAnimation> animation = m_current;
    if (!m_stopped) {
        const std::int32_t due = FrameDue(m_speed);
        // A due frame earlier than the held one counts as a new run: the report is rearmed and a
        // play is counted.
        if (m_heldFrame >= 0 && m_heldFrame > due) {
            m_reportReached = -1;
            ++m_plays;
            // Example: 10 frames and a play limit of 1. At the first wrap m_plays becomes 1,
            // playback stops and frame 8 stays held.
            if (m_playLimit > 0 && m_plays >= m_playLimit) {
                m_stopped = true;
                m_heldFrame = std::max(animation->GetFrameCount() - 2, 0);
                Report("animation_stopped");
                if (m_owner)
                    m_owner->OnVertexAnimationEnd();
                // With the name cleared, a later Play of the same name starts even without
                // `restart`.
                m_currentName.clear();
            }
        }
        if (!m_stopped)
            m_heldFrame = due;
        // Sent once per run, at the first frame due at or past m_reportFrame.
        if (m_reportFrame >= 0 && m_reportReached < 0 && due >= m_reportFrame) {
            m_reportReached = due;
            Report("animation_report");
            if (m_owner)
                m_owner->OnVertexAnimationFrame();
        }
    }
    if (m_heldFrame < 0)
        m_heldFrame = 0;

    const AnimationFrame& frame = animation->GetFrames()[static_cast<std::size_t>(m_heldFrame)];
    // Without an owner, the vertices go through a default-constructed Matrix4.
    const Matrix4 world = m_owner ? m_owner->GetWorldMatrix() : Matrix4();
    const auto count = static_cast<int>(frame.vertices.size());
    for (int i = 0; i < count; ++i) {
        const Platform::SceneVertex& source = frame.vertices[static_cast<std::size_t>(i)];
        Platform::SceneVertex& out = vertices[i];
        out = source;
        const Vec4 position = Vec3Transform(source.position, world);
        out.position = Vec3(position.x, position.y, position.z);
        out.normal = Vec3TransformNormal(source.normal, world);
    }
    // Effects run in place, in the order they were added, each over the previous one's output.
    if (m_hasEffects)
        for (const auto& effect : m_effects)
            effect->Apply(vertices, vertices, count);

    const float determinant = world(0, 0) * (world(1, 1) * world(2, 2) - world(1, 2) * world(2, 1)) -
                              world(0, 1) * (world(1, 0) * world(2, 2) - world(1, 2) * world(2, 0)) +
                              world(0, 2) * (world(1, 0) * world(2, 1) - world(1, 1) * world(2, 0));
    // The determinant of the upper-left 3x3 part. When it is positive, the second and third index
    // of each triangle trade places: triangle 0, 1, 2 with base 100 becomes 100, 102, 101.
    const bool exchange = determinant > 0.0f;
    const std::size_t indexCount = frame.indices.size() - frame.indices.size() % 3;
    for (std::size_t i = 0; i < indexCount; i += 3) {
        const std::uint16_t a = frame.indices[i];
        const std::uint16_t b = frame.indices[i + 1];
        const std::uint16_t c = frame.indices[i + 2];
        indices[i] = static_cast<std::uint16_t>(a + baseVertex);
        indices[i + 1] = static_cast<std::uint16_t>((exchange ? c : b) + baseVertex);
        indices[i + 2] = static_cast<std::uint16_t>((exchange ? b : c) + baseVertex);
    }
    // Indices past the last whole triangle are copied in order, rebased.
    for (std::size_t i = indexCount; i < frame.indices.size(); ++i)
        indices[i] = static_cast<std::uint16_t>(frame.indices[i] + baseVertex);
}

CPRefPtr<CPMaterial> CPAnimatedObject::GetMaterial()
{
    return m_material;
}

void CPAnimatedObject::SetMaterial(const CPRefPtr<CPMaterial>& material)
{
    m_material = material;
}

void CPAnimatedObject::AddAnimation(const std::string& name, const CPRefPtr<CPAnimation>& animation)
{
    m_animations[name] = animation;
    // The first animation added becomes current and playing, and m_currentName stays as it was.
    if (!m_current) {
        m_current = animation;
        m_stopped = false;
    }
}

CPRefPtr<CPAnimation> CPAnimatedObject::GetAnimation(const std::string& name) const
{
    const CPRefPtr<CPAnimation>* found = m_animations.Find(name);
    return found ? *found : CPRefPtr<CPAnimation>();
}

void CPAnimatedObject::Play(const AnimationPlayRequest& request, bool restart)
{
    const CPRefPtr<CPAnimation>* found = m_animations.Find(request.name);
    // An unknown name is ignored, and so is the current name unless `restart` is set.
    if (!found || (!restart && m_currentName == request.name))
        return;
    m_currentName = request.name;
    m_current = *found;
    m_startTime = static_cast<float>(g_runningTime) + request.timeOffset;
    m_plays = 0;
    m_playLimit = request.playLimit;
    m_reportReached = -1;
    m_reportFrame = request.reportFrame;
    m_speed = request.speed;
    m_reportTarget = request.reportTarget;
    // -1 keeps the first Fill from taking the change of animation for a finished run.
    m_heldFrame = -1;
    m_stopped = false;
    for (const auto& effect : m_effects)
        effect->Reset();
}

void CPAnimatedObject::AddVertexEffect(std::unique_ptr<IPVertexEffect> effect)
{
    if (!effect)
        return;
    m_effects.push_back(std::move(effect));
    m_hasEffects = true;
}

void CPAnimatedObject::CopyFrom(const CPAnimatedObject& source)
{
    // Names are merged: the source's entries replace any of the same name, and other entries here
    // stay.
    source.m_animations.ForEach(
        [this](const std::string& name, const CPRefPtr<CPAnimation>& animation) { m_animations[name] = animation; });
    m_current = source.m_current;
    m_startTime = source.m_startTime;
    m_playLimit = source.m_playLimit;
    m_plays = source.m_plays;
    m_reportReached = source.m_reportReached;
    m_reportFrame = source.m_reportFrame;
    m_speed = source.m_speed;
    m_reportTarget = source.m_reportTarget;
    m_heldFrame = source.m_heldFrame;
    m_stopped = source.m_stopped;
    m_currentName = source.m_currentName;
    m_material = source.m_material;
    m_hasEffects = source.m_hasEffects;
    m_effects.clear();
    // Each effect is cloned, so the two objects hold separate effects. A clone that comes back
    // null is left out.
    for (const auto& effect : source.m_effects)
        if (std::unique_ptr<IPVertexEffect> copy = effect->Clone())
            m_effects.push_back(std::move(copy));
}
