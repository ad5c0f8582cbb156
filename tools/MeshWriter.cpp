/*
 * Turns mesh descriptions into little-endian binary byte strings and reads them from a line-based
 * text source. ParseMeshSource resets a MeshSource and runs a SourceParser over the text. The
 * parser fills one of three targets, chosen by the "mesh animated" and "animation" lines: a static
 * part tree in P3d or Plain layout, one animated part tree with frames, or a flat list of
 * keyframed animation parts. WriteMeshSource reads the same flags to pick the writer, and a
 * "texture" line overrides all of them with a one-colour TGA. AddCuboid and AddWheel append
 * generated geometry to a part, both for the parser and for other callers.
 */
#include "MeshWriter.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Writes the four bytes least significant first. A negative value is written through its
// two's-complement bits, so 258 gives 02 01 00 00 and -1 gives FF FF FF FF.
void PutInt(std::string& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((bits >> shift) & 0xFF);
}

// Copies the float's raw four bytes into an integer and writes them through PutInt, so floats
// share the integers' byte order.
void PutFloat(std::string& out, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt(out, bits);
}

// A fixed field of kMeshNameField bytes filled with zeros. At most kMeshNameField - 1 characters
// are copied, so at least one zero always ends the name. An empty name gives an all-zero field.
void PutName(std::string& out, const std::string& name)
{
    std::string field(kMeshNameField, '\0');
    name.copy(field.data(), std::min(name.size(), kMeshNameField - 1));
    out += field;
}

// One record is the type as an int followed by twelve floats in a fixed order: 4 + 48 = 52 bytes.
// Fields a kind does not use, such as a box's diameter, are still written.
void PutGeometry(std::string& out, const GeometryData& g)
{
    PutInt(out, g.type);
    for (float v : {g.a, g.b, g.c, g.position.x, g.position.y, g.position.z, g.rotation.x, g.rotation.y, g.rotation.z,
                    g.rotation.w, g.diameter, g.mass})
        PutFloat(out, v);
}

// Writes only the first three columns, each column's four rows in turn, for twelve floats. The
// first four floats are m[0][0], m[1][0], m[2][0] and m[3][0]. The "matrix" source line lists the
// same values row by row, so output order differs from input order.
void PutColumnMatrix(std::string& out, const Matrix4& m)
{
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            PutFloat(out, m.m[row][column]);
}

// A part record, children written depth-first after their parent. The order is a zero int, the
// name, and for P3d only the placement and physical geometry. Then come the vertex count and
// vertices, the index count and 16-bit indices, then geometries for P3d or box records for Plain,
// and last the child count and children.
void PutPart(std::string& out, const MeshPart& part, MeshFileKind kind, std::int32_t version)
{
    PutInt(out, 0);
    PutName(out, part.name);
    if (kind == MeshFileKind::P3d) {
        for (float v : {part.position.x, part.position.y, part.position.z, part.rotation.x, part.rotation.y,
                        part.rotation.z, part.rotation.w})
            PutFloat(out, v);
        PutGeometry(out, part.physical);
    }
    PutInt(out, static_cast<std::int32_t>(part.vertices.size()));
    for (const Platform::SceneVertex& v : part.vertices) {
        for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z})
            PutFloat(out, f);
        // Version 1 vertices leave out both colour ints: 40 bytes each instead of 48.
        if (version != 1) {
            PutInt(out, static_cast<std::int32_t>(v.diffuse));
            PutInt(out, static_cast<std::int32_t>(v.specular));
        }
        for (float f : {v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y})
            PutFloat(out, f);
    }
    PutInt(out, static_cast<std::int32_t>(part.indices.size()));
    // Indices take two bytes each, low byte first, unlike the four-byte counts.
    for (std::uint16_t index : part.indices) {
        out += static_cast<char>(index & 0xFF);
        out += static_cast<char>(index >> 8);
    }
    if (kind == MeshFileKind::P3d) {
        PutInt(out, static_cast<std::int32_t>(part.geometries.size()));
        for (const GeometryData& g : part.geometries)
            PutGeometry(out, g);
    } else {
        PutInt(out, static_cast<std::int32_t>(part.boxes.size()));
        for (const BoxData& box : part.boxes) {
            // Each box fills a record of kBoxRecordSize bytes. Seven floats (centre, a zero, then
            // half extents) go at the start, and the rest stays zero.
            std::string record(kBoxRecordSize, '\0');
            std::string head;
            for (float f : {box.centre.x, box.centre.y, box.centre.z, 0.0f, box.halfExtents.x, box.halfExtents.y,
                            box.halfExtents.z})
                PutFloat(head, f);
            record.replace(0, head.size(), head);
            out += record;
        }
    }
    PutInt(out, static_cast<std::int32_t>(part.children.size()));
    for (const MeshPart& child : part.children)
        PutPart(out, child, kind, version);
}

// Always writes both colour ints, so every vertex here takes 48 bytes whatever the file's version.
void PutVertices(std::string& out, const std::vector<Platform::SceneVertex>& vertices)
{
    PutInt(out, static_cast<std::int32_t>(vertices.size()));
    for (const Platform::SceneVertex& v : vertices) {
        for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z})
            PutFloat(out, f);
        PutInt(out, static_cast<std::int32_t>(v.diffuse));
        PutInt(out, static_cast<std::int32_t>(v.specular));
        for (float f : {v.uv0.x, v.uv0.y, v.uv1.x, v.uv1.y})
            PutFloat(out, f);
    }
}

// An animated part record holds the name and kPlacementRecordSize zero bytes. Next come the
// physical and bounding geometry, the frame count and frame time, and each frame's vertices and
// indices. Last are the geometries and the children, recursively. A frame's own number is not
// written.
void PutAnimatedPart(std::string& out, const AnimatedPart& part)
{
    PutName(out, part.name);
    out += std::string(kPlacementRecordSize, '\0');
    PutGeometry(out, part.physical);
    PutGeometry(out, part.bounding);
    PutInt(out, static_cast<std::int32_t>(part.chunk.frames.size()));
    PutFloat(out, part.chunk.storedFrameTime);
    for (const AnimationFrame& frame : part.chunk.frames) {
        PutVertices(out, frame.vertices);
        PutInt(out, static_cast<std::int32_t>(frame.indices.size()));
        for (std::uint16_t index : frame.indices) {
            out += static_cast<char>(index & 0xFF);
            out += static_cast<char>(index >> 8);
        }
    }
    PutInt(out, static_cast<std::int32_t>(part.geometries.size()));
    for (const GeometryData& g : part.geometries)
        PutGeometry(out, g);
    PutInt(out, static_cast<std::int32_t>(part.children.size()));
    for (const AnimatedPart& child : part.children)
        PutAnimatedPart(out, child);
}

// Diffuse colour is opaque white, and both texture coordinate sets get the same (u, v). Specular
// is not set here.
Platform::SceneVertex MakeVertex(const Vec3& position, const Vec3& normal, float u, float v)
{
    Platform::SceneVertex vertex;
    vertex.position = position;
    vertex.normal = normal;
    vertex.diffuse = 0xFFFFFFFF;
    vertex.uv0 = Vec2(u, v);
    vertex.uv1 = Vec2(u, v);
    return vertex;
}

} // namespace

// The header writes partCount as stored, not parts.size(); the parser keeps the two equal. The
// named-matrix table is appended only when there is at least one entry, so a file without matrices
// ends at its last part with no zero count.
std::string WriteMeshFile(const MeshFileData& file, MeshFileKind kind)
{
    std::string out;
    PutInt(out, file.version);
    PutInt(out, file.partCount);
    for (const MeshPart& part : file.parts)
        PutPart(out, part, kind, file.version);
    if (!file.namedMatrices.empty()) {
        PutInt(out, static_cast<std::int32_t>(file.namedMatrices.size()));
        for (const NamedMatrix& entry : file.namedMatrices) {
            PutInt(out, static_cast<std::int32_t>(entry.name.size()));
            out += entry.name;
            PutColumnMatrix(out, entry.matrix);
        }
    }
    return out;
}

// The header's count is written as given; only the root's tree follows it.
std::string WriteAnimatedMeshFile(const AnimatedMeshFile& file)
{
    std::string out;
    PutInt(out, file.version);
    PutInt(out, file.count);
    PutAnimatedPart(out, file.root);
    return out;
}

// Each part is its name's length and its bytes with no terminator, then its keys. The key count is
// the smaller of the durations and matrices sizes, so unmatched extras are dropped. Three
// durations and two matrices give two keys.
std::string WriteAnimationFile(const std::vector<AnimationPart>& parts)
{
    std::string out;
    PutInt(out, static_cast<std::int32_t>(parts.size()));
    for (const AnimationPart& part : parts) {
        PutInt(out, static_cast<std::int32_t>(part.name.size()));
        out += part.name;
        const std::size_t keys = std::min(part.durations.size(), part.matrices.size());
        PutInt(out, static_cast<std::int32_t>(keys));
        for (std::size_t k = 0; k < keys; ++k) {
            PutFloat(out, part.durations[k]);
            PutColumnMatrix(out, part.matrices[k]);
        }
    }
    return out;
}

// Appends 24 vertices, four for each face so that each face keeps its own normal and texture
// corners, and 36 indices. The corners lie at c plus or minus h along each axis.
void AddCuboid(MeshPart& part, const Vec3& c, const Vec3& h)
{
    // Each face: its normal and two in-face axes with u x v = normal. The
    // default cull mode drops triangles that turn counter-clockwise on screen.
    struct Face {
        Vec3 normal, u, v;
    };
    const Face faces[] = {
        {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},  {Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1)},
        {Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1)}, {Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)},
        {Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 1, 0)},  {Vec3(0, 0, -1), Vec3(-1, 0, 0), Vec3(0, 1, 0)},
    };
    // Componentwise product that maps a unit axis onto the half extents. With h = (2, 1, 0.5) and
    // normal (1, 0, 0), the face centre is c + (2, 0, 0) and its in-face axes are (0, 1, 0) and
    // (0, 0, 0.5).
    auto scale = [&](const Vec3& a) { return Vec3(a.x * h.x, a.y * h.y, a.z * h.z); };
    for (const Face& f : faces) {
        const auto base = static_cast<std::uint16_t>(part.vertices.size());
        const Vec3 centre = c + scale(f.normal);
        const Vec3 u = scale(f.u), v = scale(f.v);
        // Corners go round as (-u,-v), (+u,-v), (+u,+v), (-u,+v). The texture's v is 1 at the -v
        // edge, so the image's top row lies at +v.
        part.vertices.push_back(MakeVertex(centre - u - v, f.normal, 0, 1));
        part.vertices.push_back(MakeVertex(centre + u - v, f.normal, 1, 1));
        part.vertices.push_back(MakeVertex(centre + u + v, f.normal, 1, 0));
        part.vertices.push_back(MakeVertex(centre - u + v, f.normal, 0, 0));
        // u x v is the outward normal, so (0, 1, 2) turns clockwise seen
        // from outside.
        for (int i : {0, 1, 2, 0, 2, 3})
            part.indices.push_back(static_cast<std::uint16_t>(base + i));
    }
}

// A closed cylinder whose axle runs along y, with caps at y = -width/2 and +width/2. Each cap is a
// hub plus segments rim vertices joined as a fan. The tread has segments + 1 bottom/top pairs; the
// last pair repeats the first position with u = 1, so the texture wraps once around without a
// seam. That makes 4 * (segments + 1) vertices and 12 * segments indices: 8 segments give 36
// vertices and 96 indices.
void AddWheel(MeshPart& part, const Vec3& centre, float radius, float width, int segments)
{
    if (segments < 3)
        segments = 3;
    const float pi = 3.14159265f;
    const float half = width / 2;
    for (int side = 0; side < 2; ++side) {
        const float y = side == 0 ? -half : half;
        const Vec3 normal(0, side == 0 ? -1.0f : 1.0f, 0);
        const auto hub = static_cast<std::uint16_t>(part.vertices.size());
        part.vertices.push_back(MakeVertex(centre + Vec3(0, y, 0), normal, 0.5f, 0.5f));
        for (int i = 0; i < segments; ++i) {
            const float a = 2 * pi * static_cast<float>(i) / static_cast<float>(segments);
            part.vertices.push_back(MakeVertex(centre + Vec3(radius * std::cos(a), y, radius * std::sin(a)), normal,
                                               0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
        for (int i = 0; i < segments; ++i) {
            const auto a = static_cast<std::uint16_t>(hub + 1 + i);
            // The modulo joins the last fan triangle back to the first rim vertex.
            const auto b = static_cast<std::uint16_t>(hub + 1 + (i + 1) % segments);
            // Clockwise seen from outside each face.
            if (side == 0) {
                part.indices.insert(part.indices.end(), {hub, a, b});
            } else {
                part.indices.insert(part.indices.end(), {hub, b, a});
            }
        }
    }
    const auto rim = static_cast<std::uint16_t>(part.vertices.size());
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * pi * static_cast<float>(i) / static_cast<float>(segments);
        const Vec3 normal(std::cos(a), 0, std::sin(a));
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        part.vertices.push_back(MakeVertex(centre + Vec3(radius * normal.x, -half, radius * normal.z), normal, u, 0));
        part.vertices.push_back(MakeVertex(centre + Vec3(radius * normal.x, half, radius * normal.z), normal, u, 1));
    }
    // Pair i holds a (bottom) and a + 1 (top); pair i + 1 holds a + 2 and a + 3. The quad between
    // them splits into (a, a+1, a+3) and (a, a+3, a+2).
    for (int i = 0; i < segments; ++i) {
        const auto a = static_cast<std::uint16_t>(rim + 2 * i);
        part.indices.insert(part.indices.end(),
                            {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 3), a,
                             static_cast<std::uint16_t>(a + 3), static_cast<std::uint16_t>(a + 2)});
    }
}

namespace {

// Keeps the parse state for one text: the line count, the finished top parts, a stack of pointers
// to the parts still open, the animation parts and the frames by part path. It writes into the
// caller's MeshSource and error string, which must outlive it. m_line is never reset, so one
// instance serves one Parse call.
class SourceParser {
public:
    SourceParser(MeshSource& source, std::string& error) : m_source(source), m_error(error) {}

    // Each line has everything from '#' removed, blank lines are skipped, and the first word picks
    // the handler; the first failing line stops the parse. The classic locale keeps '.' as the
    // decimal point whatever the global locale is. Flags such as "animation" act on the lines
    // after them, so they must come before the parts they govern.
    bool Parse(const std::string& text)
    {
        std::istringstream lines(text);
        lines.imbue(std::locale::classic());
        std::string line;
        while (std::getline(lines, line)) {
            ++m_line;
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            std::istringstream words(line);
            words.imbue(std::locale::classic());
            std::string keyword;
            if (!(words >> keyword))
                continue;
            if (!Line(keyword, words))
                return false;
        }
        if (!m_stack.empty())
            return Fail("part " + m_stack.back()->name + " has no end");
        // The animated case is checked first, so a text with both "mesh animated" and "animation"
        // builds an animated mesh.
        if (m_source.animated) {
            if (m_roots.size() != 1)
                return Fail("an animated mesh has exactly one top part");
            return Animated(m_roots[0], "", m_source.animatedMesh.root);
        }
        if (m_source.animation) {
            m_source.animationParts = m_animation;
        } else {
            m_source.mesh.parts = m_roots;
            m_source.mesh.partCount = static_cast<std::int32_t>(m_roots.size());
        }
        return true;
    }

private:
    bool Fail(const std::string& reason)
    {
        m_error = "line " + std::to_string(m_line) + ": " + reason;
        return false;
    }

    // Reads exactly N floats. Fewer numbers fail, and words after the Nth are left unread and
    // ignored.
    template <std::size_t N> bool Numbers(std::istringstream& words, float (&values)[N])
    {
        for (float& v : values)
            if (!(words >> v))
                return false;
        return true;
    }

    MeshPart* Current() { return m_stack.empty() ? nullptr : m_stack.back(); }

    // Gives a path such as "/body/wheel", built the same way Animated builds its paths so that
    // frames stored here are found there. Two sibling parts with the same name share a path and so
    // share frames.
    std::string CurrentPath() const
    {
        std::string path;
        for (const MeshPart* part : m_stack)
            path += "/" + part->name;
        return path;
    }

    // The animated part of a finished part tree, with the frames its path took.
    bool Animated(const MeshPart& part, const std::string& parentPath, AnimatedPart& out)
    {
        // Every part in the tree must have at least one frame and a frame time above zero. Each
        // frame must have the same vertex and index counts as the first. The negated comparison
        // also rejects a NaN frame time.
        const std::string path = parentPath + "/" + part.name;
        out.name = part.name;
        out.physical = part.physical;
        out.geometries = part.geometries;
        const auto found = m_frames.find(path);
        if (found == m_frames.end() || found->second.frames.empty())
            return Fail("animated part " + part.name + " has no frames");
        out.chunk = found->second;
        if (!(out.chunk.storedFrameTime > 0))
            return Fail("animated part " + part.name + " needs a frametime above 0");
        for (const AnimationFrame& frame : out.chunk.frames)
            if (frame.vertices.size() != out.chunk.frames[0].vertices.size() ||
                frame.indices.size() != out.chunk.frames[0].indices.size())
                return Fail("the frames of part " + part.name + " differ in their counts");
        out.children.resize(part.children.size());
        for (std::size_t i = 0; i < part.children.size(); ++i)
            if (!Animated(part.children[i], path, out.children[i]))
                return false;
        return true;
    }

    // Keywords that act on the whole file are handled first and are accepted at any depth. Every
    // other keyword needs an open part.
    bool Line(const std::string& keyword, std::istringstream& words)
    {
        if (keyword == "mesh") {
            std::string kind;
            // A missing kind leaves the string empty and falls through to the error.
            words >> kind;
            if (kind == "animated") {
                m_source.animated = true;
                return true;
            }
            if (kind != "p3d" && kind != "plain")
                return Fail("mesh kind must be p3d, plain or animated");
            m_source.kind = kind == "p3d" ? MeshFileKind::P3d : MeshFileKind::Plain;
            return true;
        }
        if (keyword == "texture") {
            std::string colour;
            if (!(words >> m_source.textureWidth >> m_source.textureHeight >> colour) || m_source.textureWidth <= 0 ||
                m_source.textureHeight <= 0 || m_source.textureWidth > 4096 || m_source.textureHeight > 4096)
                return Fail("texture needs a width and height (1 to 4096) and an AARRGGBB colour");
            m_source.texture = true;
            // Base 16 with no check, so a colour word that is not hexadecimal yields 0.
            m_source.textureColor = static_cast<std::uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
            return true;
        }
        if (keyword == "animation") {
            m_source.animation = true;
            return true;
        }
        if (keyword == "version")
            return (words >> m_source.mesh.version) ? true : Fail("version needs a number");
        if (keyword == "part") {
            std::string name;
            if (!(words >> name))
                return Fail("part needs a name");
            // In animation mode parts are flat: "part" only starts a new entry for the following
            // "key" lines and opens nothing, which is why "end" is then accepted and ignored.
            if (m_source.animation) {
                m_animation.emplace_back();
                m_animation.back().name = name;
                return true;
            }
            // Parts are built in place; pointers stay valid because a
            // part's children are only added while it is the innermost one.
            std::vector<MeshPart>& siblings = Current() ? Current()->children : m_roots;
            siblings.emplace_back();
            siblings.back().name = name;
            m_stack.push_back(&siblings.back());
            return true;
        }
        if (keyword == "end") {
            if (m_source.animation)
                return true;
            if (m_stack.empty())
                return Fail("end without part");
            m_stack.pop_back();
            return true;
        }
        if (keyword == "matrix") {
            NamedMatrix entry;
            float v[12];
            if (!(words >> entry.name) || !Numbers(words, v))
                return Fail("matrix needs a name and 12 numbers (rows 1-4, columns 1-3)");
            // The twelve numbers are read row by row for rows 1 to 4 of columns 1 to 3. The fourth
            // column keeps NamedMatrix's default.
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 3; ++column)
                    entry.matrix.m[row][column] = v[row * 3 + column];
            m_source.mesh.namedMatrices.push_back(entry);
            return true;
        }
        if (keyword == "key") {
            if (!m_source.animation || m_animation.empty())
                return Fail("key outside an animation part");
            float v[5];
            if (!Numbers(words, v))
                return Fail("key needs a duration, x, y, z and a turn about z");
            // Keys always belong to the most recent animation part.
            m_animation.back().durations.push_back(v[0]);
            m_animation.back().matrices.push_back(MatrixRotationZ(v[4]) * MatrixTranslation(v[1], v[2], v[3]));
            return true;
        }
        MeshPart* part = Current();
        if (!part)
            return Fail(keyword + " outside a part");
        if (keyword == "frametime") {
            // operator[] creates the path's entry if needed; the time may come before or after
            // that part's frames.
            if (!(words >> m_frames[CurrentPath()].storedFrameTime))
                return Fail("frametime needs a time in 1/2400 s");
        } else if (keyword == "frame") {
            // The geometry given since the last frame becomes the next frame.
            FrameChunk& chunk = m_frames[CurrentPath()];
            // The frame's number is its position in the chunk: 0 for the first "frame" line of a
            // part, and so on.
            AnimationFrame frame;
            frame.number = static_cast<std::int32_t>(chunk.frames.size());
            frame.vertices = std::move(part->vertices);
            frame.indices = std::move(part->indices);
            chunk.frames.push_back(std::move(frame));
            // Clearing after the move leaves both vectors surely empty, so the next frame collects
            // only what follows. Geometry given after a part's last "frame" stays on the part and
            // belongs to no frame.
            part->vertices.clear();
            part->indices.clear();
        } else if (keyword == "at") {
            float v[3];
            if (!Numbers(words, v))
                return Fail("at needs x y z");
            part->position = Vec3(v[0], v[1], v[2]);
        } else if (keyword == "turn") {
            float v[4];
            if (!Numbers(words, v))
                return Fail("turn needs x y z w");
            part->rotation = Quaternion(v[0], v[1], v[2], v[3]);
        } else if (keyword == "mass") {
            float v[4];
            if (!Numbers(words, v))
                return Fail("mass needs a b c mass");
            part->physical.a = v[0];
            part->physical.b = v[1];
            part->physical.c = v[2];
            part->physical.mass = v[3];
        } else if (keyword == "vertex") {
            float v[8];
            if (!Numbers(words, v))
                return Fail("vertex needs x y z nx ny nz u v");
            part->vertices.push_back(MakeVertex(Vec3(v[0], v[1], v[2]), Vec3(v[3], v[4], v[5]), v[6], v[7]));
        } else if (keyword == "triangle") {
            int i[3];
            if (!(words >> i[0] >> i[1] >> i[2]))
                return Fail("triangle needs three vertex numbers");
            for (int index : i) {
                if (index < 0 || static_cast<std::size_t>(index) >= part->vertices.size())
                    return Fail("triangle names a vertex not yet given");
                part->indices.push_back(static_cast<std::uint16_t>(index));
            }
        } else if (keyword == "cuboid") {
            float v[6];
            if (!Numbers(words, v))
                return Fail("cuboid needs a centre and half extents");
            AddCuboid(*part, Vec3(v[0], v[1], v[2]), Vec3(v[3], v[4], v[5]));
        } else if (keyword == "wheel" || keyword == "wheelx") {
            float v[6];
            if (!Numbers(words, v))
                return Fail(keyword + " needs a centre, radius, width and segments");
            const Vec3 centre(v[0], v[1], v[2]);
            const std::size_t first = part->vertices.size();
            // The segment count is truncated toward zero, so 12.7 gives 12 segments.
            AddWheel(*part, centre, v[3], v[4], static_cast<int>(v[5]));
            // "wheelx" turns the wheel a quarter about z: its axle along x.
            if (keyword == "wheelx")
                for (std::size_t i = first; i < part->vertices.size(); ++i) {
                    Platform::SceneVertex& vertex = part->vertices[i];
                    const Vec3 d = vertex.position - centre;
                    // A quarter turn about z maps (x, y, z) to (-y, x, z). The y axle becomes the
                    // x axis, and cap normals of -y and +y become +x and -x. As this is a
                    // rotation, triangle winding is unchanged.
                    vertex.position = centre + Vec3(-d.y, d.x, d.z);
                    vertex.normal = Vec3(-vertex.normal.y, vertex.normal.x, vertex.normal.z);
                }
        } else if (keyword == "geometry") {
            std::string kind;
            words >> kind;
            std::vector<float> v;
            for (float f; words >> f;)
                v.push_back(f);
            GeometryData g;
            // Sizes first (box: a b c; cylinder: diameter height), then the
            // placement and the mass.
            const std::size_t sizes = kind == "box" ? 3 : 2;
            // A box needs 3 + 8 = 11 numbers and a cylinder 2 + 8 = 10; a missing or unknown kind
            // fails as well.
            if ((kind != "box" && kind != "cylinder") || v.size() != sizes + 8)
                return Fail("geometry box a b c x y z qx qy qz qw mass, or geometry cylinder diameter height "
                            "x y z qx qy qz qw mass");
            if (kind == "box") {
                g.type = 0;
                g.a = v[0];
                g.b = v[1];
                g.c = v[2];
            } else {
                // A cylinder keeps its diameter in diameter and its height in b.
                g.type = 1;
                g.diameter = v[0];
                g.b = v[1];
            }
            g.position = Vec3(v[sizes], v[sizes + 1], v[sizes + 2]);
            g.rotation = Quaternion(v[sizes + 3], v[sizes + 4], v[sizes + 5], v[sizes + 6]);
            g.mass = v[sizes + 7];
            part->geometries.push_back(g);
        } else if (keyword == "hitbox") {
            float v[6];
            if (!Numbers(words, v))
                return Fail("hitbox needs a centre and half extents");
            // Hitboxes reach the output only in Plain files and geometries only in P3d files.
            // PutPart writes one or the other.
            part->boxes.push_back(BoxData{Vec3(v[0], v[1], v[2]), Vec3(v[3], v[4], v[5])});
        } else {
            return Fail("unknown keyword " + keyword);
        }
        return true;
    }

    MeshSource& m_source;
    std::string& m_error;
    int m_line = 0;
    std::vector<MeshPart> m_roots;
    std::vector<MeshPart*> m_stack;
    std::vector<AnimationPart> m_animation;
    // Frames of animated parts by their path from the top part.
    std::map<std::string, FrameChunk> m_frames;
};

} // namespace

// The reset clears anything left from a previous parse. On failure the source may be partly filled
// and error holds the message. On success error is left as it was.
bool ParseMeshSource(const std::string& text, MeshSource& source, std::string& error)
{
    source = MeshSource();
    SourceParser parser(source, error);
    return parser.Parse(text);
}

// A texture takes precedence, then an animated mesh, then an animation, and otherwise a static
// mesh in the parsed kind.
std::string WriteMeshSource(const MeshSource& source)
{
    if (source.texture) {
        // Uncompressed 32-bit, top-left origin.
        std::string tga(18, '\0');
        tga[2] = 2;
        tga[12] = static_cast<char>(source.textureWidth & 0xFF);
        tga[13] = static_cast<char>(source.textureWidth >> 8);
        tga[14] = static_cast<char>(source.textureHeight & 0xFF);
        tga[15] = static_cast<char>(source.textureHeight >> 8);
        tga[16] = 32;
        tga[17] = 0x28;
        // PutInt writes the AARRGGBB value low byte first, which is TGA's B, G, R, A order.
        // FF112233 becomes 33 22 11 FF.
        for (int i = 0; i < source.textureWidth * source.textureHeight; ++i)
            PutInt(tga, static_cast<std::int32_t>(source.textureColor));
        return tga;
    }
    if (source.animated)
        return WriteAnimatedMeshFile(source.animatedMesh);
    return source.animation ? WriteAnimationFile(source.animationParts) : WriteMeshFile(source.mesh, source.kind);
}
