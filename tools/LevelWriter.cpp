/*
 * Serialises a level and parses its text form. Integers and floats are copied byte for byte in
 * host order, and names are stored as a 4-byte length followed by their characters with no
 * terminator. ParseLevelSource fills a LevelFile, and optionally a spline list, one line at a
 * time. WriteLevelFile then writes the header, lights and objects, followed either by the trailer
 * or by the spline records.
 */
#include "LevelWriter.h"

#include <cstring>
#include <sstream>

namespace {

// Copies the value's own four bytes. On a little-endian host, 5 is written as 05 00 00 00.
void PutInt(std::string& out, std::int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Writes the float's own four bytes, in host order, with no conversion.
void PutFloat(std::string& out, float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// Reads `count` numbers from the rest of the line; false when fewer are there.
template <typename T> bool ReadNumbers(std::istringstream& in, T* values, int count)
{
    // Stops at the first failed extraction, and values read before it stay stored.
    for (int i = 0; i < count; ++i)
        if (!(in >> values[i]))
            return false;
    return true;
}

} // namespace

// One segment named "a" takes 4 + 1 + 4 + 4 + 48 = 61 bytes: the name length, the name, the closed
// flag, the count and four points of three floats.
std::string WriteSplineRecord(const LevelSplineRecord& spline)
{
    std::string out;
    PutInt(out, static_cast<std::int32_t>(spline.name.size()));
    out += spline.name;
    PutInt(out, spline.closed ? 1 : 0);
    PutInt(out, static_cast<std::int32_t>(spline.segments.size()));
    for (const LevelSplineSegment& segment : spline.segments)
        for (const Vec3& p : {segment.p0, segment.p3, segment.p1, segment.p2}) {
            PutFloat(out, p.x);
            PutFloat(out, p.y);
            PutFloat(out, p.z);
        }
    return out;
}

std::string WriteLevelFile(const LevelFile& level, const std::vector<LevelSplineRecord>& splines)
{
    std::string out;
    for (float value : level.header)
        PutFloat(out, value);
    PutInt(out, static_cast<std::int32_t>(level.lights.size()));
    for (std::size_t i = 0; i < level.lights.size(); ++i) {
        const LevelLightRecord& light = level.lights[i];
        PutInt(out, light.kind);
        // Only the first light carries twelve values, and later ones carry six. Three lights take
        // 4 + (4 + 48) + 2 × (4 + 24) bytes.
        const int values = i == 0 ? 12 : 6;
        for (int v = 0; v < values; ++v)
            PutFloat(out, light.values[v]);
    }
    PutInt(out, static_cast<std::int32_t>(level.objects.size()));
    for (const LevelObjectRecord& object : level.objects) {
        PutInt(out, static_cast<std::int32_t>(object.name.size()));
        out += object.name;
        // Ten floats per object: position, rotation as x y z w, then scale.
        const float values[10] = {object.position.x, object.position.y, object.position.z, object.rotation.x,
                                  object.rotation.y, object.rotation.z, object.rotation.w, object.scale.x,
                                  object.scale.y,    object.scale.z};
        for (float value : values)
            PutFloat(out, value);
    }
    // Without splines the trailer closes the file. With splines their count replaces it, and
    // level.trailer is not written.
    if (splines.empty()) {
        PutInt(out, level.trailer);
        return out;
    }
    PutInt(out, static_cast<std::int32_t>(splines.size()));
    for (const LevelSplineRecord& spline : splines)
        out += WriteSplineRecord(spline);
    return out;
}

// On failure, level and splines keep whatever was added before the bad line.
bool ParseLevelSource(const std::string& text, LevelFile& level, std::string& error,
                      std::vector<LevelSplineRecord>* splines)
{
    bool trailer = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Everything from the first "#" is cut before tokenising, including a "#" inside a name.
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream in(line);
        // The classic locale makes "." the decimal point whatever the global locale is.
        in.imbue(std::locale::classic());
        std::string keyword;
        // Blank and comment-only lines are skipped but still counted, so the line numbers in
        // errors match the source.
        if (!(in >> keyword))
            continue;
        bool ok = true;
        if (keyword == "header") {
            // A later header line overwrites an earlier one.
            ok = ReadNumbers(in, level.header, 4);
        } else if (keyword == "light") {
            LevelLightRecord light;
            // The light is added before ok is checked, so a short light line still leaves its
            // record in level when false is returned.
            ok = (in >> light.kind) && ReadNumbers(in, light.values, 12);
            level.lights.push_back(light);
        } else if (keyword == "object") {
            LevelObjectRecord object;
            float values[7];
            ok = (in >> object.name) && ReadNumbers(in, values, 7);
            object.position = Vec3(values[0], values[1], values[2]);
            object.rotation = Quaternion(values[3], values[4], values[5], values[6]);
            float scale[3];
            // The scale is optional. If three more numbers are not there, object.scale keeps its
            // default.
            if (ok && ReadNumbers(in, scale, 3))
                object.scale = Vec3(scale[0], scale[1], scale[2]);
            level.objects.push_back(object);
        } else if (keyword == "trailer") {
            // The flag is kept so that the check after the loop can reject a trailer alongside
            // splines, wherever the trailer line appears.
            ok = static_cast<bool>(in >> level.trailer);
            trailer = true;
        } else if (keyword == "spline" && splines) {
            LevelSplineRecord spline;
            std::string kind;
            ok = (in >> spline.name >> kind) && (kind == "open" || kind == "closed");
            spline.closed = kind == "closed";
            splines->push_back(spline);
        } else if (keyword == "segment" && splines) {
            // A segment needs a spline to belong to, so a leading segment is rejected with its
            // line number.
            if (splines->empty()) {
                error = "line " + std::to_string(number) + ": a segment before any spline";
                return false;
            }
            float values[12] = {};
            ok = ReadNumbers(in, values, 12);
            // Segment values go into p0, p1, p2, p3 in text order. Any extra tokens after the
            // twelfth number are ignored.
            splines->back().segments.push_back(
                {Vec3(values[0], values[1], values[2]), Vec3(values[3], values[4], values[5]),
                 Vec3(values[6], values[7], values[8]), Vec3(values[9], values[10], values[11])});
        } else {
            error = "line " + std::to_string(number) + ": unknown keyword \"" + keyword + "\"";
            return false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": too few values for \"" + keyword + "\"";
            return false;
        }
    }
    // Checked after the last line, because the trailer and the splines may appear in either order.
    if (trailer && splines && !splines->empty()) {
        error = "a level with splines has their count in place of the trailer";
        return false;
    }
    return true;
}
