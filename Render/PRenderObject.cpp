/*
 * Implements a mesh part that holds model-space vertices and indices plus a world-space copy
 * placed by its owner's world matrix, and writes them into frame buffers through Fill. A content
 * stamp, renewed by MarkChanged on each change and on owner movement, lets a batch tell whether
 * its last write still holds; effects force a rewrite every frame. Static parts are never filled.
 * They draw from mesh buffers named in the renderer's cache or, after a non-identity bake, from
 * unnamed buffers they own; either record counts only while the renderer's mesh-buffer generation
 * matches the one stored with it. BuildPartBoxes groups the body's vertices into boxes that follow
 * the world matrix.
 */
#include "Render/PRenderObject.h"

#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/RenderNode.h"

#include <cstring>

using namespace Platform;

// The base returns a shared identity; CPRenderObject overrides this with its stored matrix.
const Matrix4& IPRenderObject::GetWorldMatrix() const
{
    static const Matrix4 identity;
    return identity;
}

// The counter starts at kAlwaysRewrite and is incremented before use, so no stamp handed out
// equals that marker. One counter serves all objects.
std::uint64_t IPRenderObject::NewContentStamp()
{
    // 64 bits do not wrap in any run.
    static std::uint64_t last = kAlwaysRewrite;
    return ++last;
}

CPRenderObject::CPRenderObject(RenderNode* owner) : m_owner(owner)
{
}

CPRenderObject::~CPRenderObject()
{
    ReleaseOwnMeshBuffers();
}

// Reports the model-space count; Fill resizes the world copy to match. With 12 model vertices and
// an 8-vertex world copy, this returns 12 and Fill writes 12.
std::int32_t CPRenderObject::GetVertexCount()
{
    if (m_worldVertices.empty() || m_vertices.empty())
        return 0;
    return static_cast<std::int32_t>(m_vertices.size());
}

std::int32_t CPRenderObject::GetIndexCount()
{
    // Indices without vertices would be reserved but never written.
    if (m_worldVertices.empty() || m_vertices.empty())
        return 0;
    return static_cast<std::int32_t>(m_indices.size());
}

// Reading the stamp can renew it. Until Fill clears the owner's flag, every read after an owner
// move returns a new stamp, so a kept write is not drawn again.
std::uint64_t CPRenderObject::GetContentStamp()
{
    // Effects move the vertices as time passes.
    if (m_hasEffects)
        return kAlwaysRewrite;
    // The owner moved: the next Fill places the vertices anew.
    if (m_owner && m_owner->IsWorldMatrixChanged())
        MarkChanged();
    return m_contentStamp;
}

void CPRenderObject::UpdateWorldVertices(const Matrix4& w)
{
    if (m_static)
        return;
    MarkChanged();
    // The smaller of the two sizes keeps a short world copy from being written past its end.
    const std::size_t count = std::min(m_vertices.size(), m_worldVertices.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& p = m_vertices[i].position;
        const Vec3& n = m_vertices[i].normal;
        SceneVertex& out = m_worldVertices[i];
        // Row-vector times matrix: row 3 supplies the translation to positions only. Normals get
        // the rotation part and are not renormalised.
        out.position = Vec3(p.x * w.m[0][0] + p.y * w.m[1][0] + p.z * w.m[2][0] + w.m[3][0],
                            p.x * w.m[0][1] + p.y * w.m[1][1] + p.z * w.m[2][1] + w.m[3][1],
                            p.x * w.m[0][2] + p.y * w.m[1][2] + p.z * w.m[2][2] + w.m[3][2]);
        out.normal = Vec3(n.x * w.m[0][0] + n.y * w.m[1][0] + n.z * w.m[2][0],
                          n.x * w.m[0][1] + n.y * w.m[1][1] + n.z * w.m[2][1],
                          n.x * w.m[0][2] + n.y * w.m[1][2] + n.z * w.m[2][2]);
    }
    // Only boxes with a state below 1 follow the body; each box combines its local matrix with the
    // world matrix.
    if (m_hasPartBoxes)
        for (PartBox& part : m_partBoxes)
            if (part.state < 1.0f) {
                part.box.worldMatrix = part.box.localMatrix * w;
                part.box.Update();
            }
}

// The caller's buffers must have room for GetVertexCount and GetIndexCount entries. The flag
// argument is unused.
void CPRenderObject::Fill(SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int)
{
    if (m_static || m_worldVertices.empty() || m_vertices.empty())
        return;
    const std::size_t count = m_vertices.size();
    bool refresh = false;
    if (m_worldVertices.size() != count) {
        // The world copy follows the model's size, so exactly the reported
        // count is written.
        m_worldVertices = m_vertices;
        MarkChanged();
        refresh = true;
    }
    // After the world copy is reset to model-space vertices it must be placed even if the owner
    // did not move. Clearing the owner's flag stops GetContentStamp from renewing the stamp again.
    if (m_owner && (refresh || m_owner->IsWorldMatrixChanged())) {
        UpdateWorldVertices(m_owner->GetWorldMatrix());
        m_owner->ClearWorldMatrixChanged();
    }

    // With two effects, the first reads the world copy and writes the buffer, and the second
    // transforms the buffer in place.
    if (!m_hasEffects) {
        std::memcpy(vertices, m_worldVertices.data(), count * sizeof(SceneVertex));
    } else {
        const int n = static_cast<int>(count);
        // The world vertices stay untouched, so no effect accumulates.
        m_effects.front()->Apply(vertices, m_worldVertices.data(), n);
        for (std::size_t k = 1; k < m_effects.size(); ++k)
            m_effects[k]->Apply(vertices, vertices, n);
    }
    // Each index is shifted to the batch's place in the pair: index 3 with baseVertex 100 is
    // written as 103. The sum is cut to 16 bits.
    const std::size_t indexCount = m_indices.size();
    const std::uint16_t* source = m_indices.data();
    for (std::size_t i = 0; i < indexCount; ++i)
        indices[i] = static_cast<std::uint16_t>(source[i] + baseVertex);
}

// Indices are copied without any base offset. first and last are the first and last entries, not
// the smallest and largest, and stay untouched when nothing is copied.
void CPRenderObject::CopyIndices(std::uint16_t* destination, int, int& first, int& last)
{
    if (m_worldVertices.empty() || m_indices.empty())
        return;
    std::memcpy(destination, m_indices.data(), m_indices.size() * sizeof(std::uint16_t));
    first = m_indices.front();
    last = m_indices.back();
}

CPRefPtr<CPMaterial> CPRenderObject::GetMaterial()
{
    return m_material;
}

void CPRenderObject::TransformVertices(const Matrix4& matrix)
{
    MarkChanged();
    for (SceneVertex& vertex : m_vertices) {
        vertex.position = Vec3TransformCoord(vertex.position, matrix);
        vertex.normal = Vec3TransformNormal(vertex.normal, matrix);
    }
    // The identity leaves the part drawing from the buffers every copy shares.
    if (m_static && GetMeshBuffers() && !(matrix == MatrixIdentity()))
        UseOwnMeshBuffers();
}

// Any earlier owned record is released first. The generation is stored even when no record is
// made.
void CPRenderObject::UseOwnMeshBuffers()
{
    ReleaseOwnMeshBuffers();
    CPRender* render = CPRender::GetInstance();
    m_meshBuffers = render ? render->CreateUnnamedMeshBuffers(m_vertices.data(), m_indices.data(),
                                                              static_cast<int>(m_vertices.size()),
                                                              static_cast<int>(m_indices.size()))
                           : nullptr;
    m_meshBufferGeneration = CPRender::GetMeshBufferGeneration();
    m_ownsMeshBuffers = m_meshBuffers != nullptr;
    if (m_meshBuffers)
        return;
    // As a part the loader could make no buffers for.
    m_static = false;
    if (m_worldVertices.size() != m_vertices.size())
        m_worldVertices = m_vertices;
    if (m_owner)
        UpdateWorldVertices(m_owner->GetWorldMatrix());
}

void CPRenderObject::ReleaseOwnMeshBuffers()
{
    // Named records belong to the renderer's cache and are never released here. A record from an
    // older generation reads as null, so it is not released a second time.
    if (!m_ownsMeshBuffers)
        return;
    // A record of an earlier generation went with the renderer's release.
    if (CPRender* render = CPRender::GetInstance())
        if (const MeshBuffers* record = GetMeshBuffers())
            render->ReleaseUnnamedMeshBuffers(record);
    m_meshBuffers = nullptr;
    m_ownsMeshBuffers = false;
}

void CPRenderObject::SetMeshBuffers(const std::string& meshName, const MeshBuffers* buffers)
{
    // Afterwards the object owns nothing: a named record is only referred to.
    ReleaseOwnMeshBuffers();
    m_meshName = meshName;
    m_meshBuffers = buffers;
    m_meshBufferGeneration = CPRender::GetMeshBufferGeneration();
}

const MeshBuffers* CPRenderObject::GetMeshBuffers() const
{
    // A stored record from another generation reads as null, so static drawing falls back to no
    // buffers.
    return m_meshBufferGeneration == CPRender::GetMeshBufferGeneration() ? m_meshBuffers : nullptr;
}

void CPRenderObject::AddVertexEffect(std::unique_ptr<IPVertexEffect> effect)
{
    // A null effect is ignored. Only this method and CopyFrom set m_hasEffects.
    if (!effect)
        return;
    m_effects.push_back(std::move(effect));
    m_hasEffects = true;
}

void CPRenderObject::CopyFrom(CPRefPtr<CPRenderObject> source)
{
    // Copying from itself or from null would change nothing and is skipped. Part boxes, draw
    // bounds and the world matrix are not taken over.
    if (!source || source.Get() == this)
        return;
    MarkChanged();
    m_owner = source->m_owner;
    m_vertices = source->m_vertices;
    m_worldVertices = source->m_worldVertices;
    m_indices = source->m_indices;
    m_material = source->m_material;
    m_static = source->m_static;
    // Any record this object owned is released before the source's kind of buffers is chosen.
    ReleaseOwnMeshBuffers();
    if (m_static && source->m_ownsMeshBuffers && source->GetMeshBuffers()) {
        // Baked geometry: the named buffers would draw the mesh as modelled.
        m_meshName = source->m_meshName;
        UseOwnMeshBuffers();
    } else if (m_static) {
        m_meshName = source->m_meshName;
        // A static source without baked buffers draws from the cache's buffers of the same mesh
        // name.
        CPRender* render = CPRender::GetInstance();
        m_meshBuffers =
            render ? render->GetMeshBuffers(m_meshName, m_vertices.data(), m_indices.data(),
                                            static_cast<int>(m_vertices.size()), static_cast<int>(m_indices.size()))
                   : nullptr;
        m_meshBufferGeneration = CPRender::GetMeshBufferGeneration();
    }
    // Each effect is cloned, and an effect whose clone returns null is dropped; m_hasEffects is
    // true only if at least one clone is kept.
    m_effects.clear();
    for (const auto& effect : source->m_effects)
        if (std::unique_ptr<IPVertexEffect> copy = effect->Clone())
            m_effects.push_back(std::move(copy));
    m_hasEffects = source->m_hasEffects && !m_effects.empty();
}

namespace {

// Wheels, lights and burn traces move on their own; they are not body.
bool IsExcludedBodyPart(const char* name)
{
    static const char* const kExcluded[] = {"rr",     "rr_disk", "lr",    "lr_disk", "rf",         "rf_disk",
                                            "lf",     "lf_disk", "light", "halo",    "halo_blend", "burn_l",
                                            "burn_r", "wheel",   "disk",  "rezina"};
    // Names must match an entry exactly and whole, case included; "wheel_2" is not excluded.
    for (const char* excluded : kExcluded)
        if (std::strcmp(name, excluded) == 0)
            return true;
    return false;
}

// A point joins a cluster if it lies within kClusterDistance of the cluster's lead. A cluster lead
// joins a group if it lies within kGroupDistance of the group's lead. A group whose leads span a
// diagonal under kSmallGroupDiagonal gets a box with half extent kSmallGroupHalfExtent.
constexpr float kClusterDistance = 0.1f;
constexpr float kGroupDistance = 0.3f;
constexpr float kSmallGroupHalfExtent = 0.3f;
constexpr float kSmallGroupDiagonal = 0.4f;

} // namespace

void CPRenderObject::BuildPartBoxes()
{
    // Boxes are appended, not replaced, so each call adds another set.
    m_hasPartBoxes = true;
    // A PartVertex's part number is its index in this list: 0 for this object, then the kept child
    // meshes in child order.
    std::vector<const std::vector<SceneVertex>*> parts{&m_vertices};
    if (m_owner)
        for (int i = 0; i < m_owner->GetRenderChildCount(); ++i) {
            RenderNode* child = m_owner->GetRenderChild(i);
            if (!child || child->GetRenderKind() != RENDER_KIND_MESH || IsExcludedBodyPart(child->GetNodeName()))
                continue;
            // A child whose drawable is not a CPRenderObject adds no vertices.
            if (auto* mesh = dynamic_cast<CPRenderObject*>(child->GetRenderObject()))
                parts.push_back(&mesh->m_vertices);
        }

    struct Point {
        PartVertex reference;
        Vec3 position;
    };
    std::vector<Point> points;
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (std::size_t v = 0; v < parts[p]->size(); ++v)
            points.push_back({{static_cast<std::int32_t>(p), static_cast<std::int32_t>(v)}, (*parts[p])[v].position});

    // Clusters of coincident points, each led by its first point.
    std::vector<std::vector<std::size_t>> clusters;
    std::vector<bool> taken(points.size(), false);
    // The grouping is greedy and measured against each cluster's lead, not chained. For points on
    // a line at 0, 0.08 and 0.16, the point at 0.08 joins the lead at 0, while 0.16 is 0.16 from
    // that lead and starts its own cluster.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (taken[i])
            continue;
        clusters.push_back({i});
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (!taken[j] && Vec3Length(points[j].position - points[i].position) < kClusterDistance) {
                clusters.back().push_back(j);
                taken[j] = true;
            }
    }

    std::vector<bool> grouped(clusters.size(), false);
    // Groups are formed the same greedy way, by distance from each group's first cluster lead.
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        if (grouped[c])
            continue;
        const Vec3 lead = points[clusters[c][0]].position;
        std::vector<std::size_t> group{c};
        for (std::size_t d = c + 1; d < clusters.size(); ++d)
            if (!grouped[d] && Vec3Length(points[clusters[d][0]].position - lead) < kGroupDistance) {
                group.push_back(d);
                grouped[d] = true;
            }

        PartBox part;
        // The box bounds use the cluster leads only, not every point in the clusters.
        Vec3 lo = lead, hi = lead;
        for (std::size_t member : group) {
            const Vec3& first = points[clusters[member][0]].position;
            lo = Vec3Minimize(lo, first);
            hi = Vec3Maximize(hi, first);
            std::vector<PartVertex> cluster;
            for (std::size_t point : clusters[member])
                cluster.push_back(points[point].reference);
            part.clusters.push_back(std::move(cluster));
        }
        // Leads spanning (0,0,0) to (0.2,0.2,0) give a diagonal of 0.28, under 0.4, so the box is
        // centred at lo with half extent 0.3 on each axis. Larger spans get a box centred at their
        // midpoint with half the span as its extent.
        if (lo == hi || Vec3Length(hi - lo) < kSmallGroupDiagonal) {
            part.box = CPBBox(lo, Vec3(kSmallGroupHalfExtent, kSmallGroupHalfExtent, kSmallGroupHalfExtent));
        } else {
            const Vec3 half = (hi - lo) / 2;
            part.box = CPBBox(lo + half, half);
        }
        m_partBoxes.push_back(std::move(part));
    }
}
