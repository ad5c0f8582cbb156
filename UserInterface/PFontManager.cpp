/*
 * Reads the font list and each font's .fnt file into SPFont records of per-character texture
 * rectangles and widths, then builds text meshes from them. LoadFonts walks fonts.dat line by
 * line; each line names a font whose file holds four header numbers followed by glyph lines laid
 * out as 10 rows of 16 cells on the texture. BuildText finds a font by name and fills a render
 * object's vertex and index arrays with one quad per character, then copies the vertices to its
 * world vertices. The manager registers itself for GetInstance.
 */
#include "UserInterface/PFontManager.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Game/PGameObject.h"
#include "Platform/Numbers.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"

#include <cstdlib>
#include <set>

using Platform::SceneVertex;

namespace {

CPFontManager* g_fontManager = nullptr;
const char kFontList[] = "Data\\Fonts\\fonts.dat";
const char kFontFolder[] = "Data\\Fonts";
constexpr int kGlyphRows = 10;
constexpr int kGlyphColumns = 16;
// Added to each font's own layer number, with clamping, to choose its material's layer.
constexpr std::int32_t kFontLayer = 201;
// Names already reported as missing, so a text redrawn every frame reports once.
std::set<std::string> g_reportedFonts;

// A header line "<key>\t<number>"; false when the line is missing or its key differs.
bool ReadHeader(CPLineReader& lines, const char* key, const std::string& path, int& value)
{
    std::string line;
    if (!lines.ReadLine(line))
        return false;
    CPTokenizer tokens(line, "\t", true);
    std::string name;
    std::string number;
    tokens.NextToken(name);
    tokens.NextToken(number);
    if (name != key)
        return false;
    // Only the width and height keys get the zero check below.
    value = Platform::ClampedIntFromText(number.c_str());
    // A texture or cell size of 0 would give infinite texture coordinates.
    if (value == 0 && (name == "width" || name == "height")) {
        if (CPLog* log = CPLog::GetInstance())
            log->Write(0, "%s line %d: a texture size of 0 is taken as 1\n", path.c_str(), lines.GetLinesPassed());
        value = 1;
    }
    return true;
}

} // namespace

FontText::FontText()
{
    Init();
}

void FontText::Init()
{
    object.Reset();
    font.clear();
    text.clear();
}

SPFont::SPFont() = default;
SPFont::~SPFont() = default;

CPFontManager::CPFontManager()
{
    g_fontManager = this;
}

CPFontManager::~CPFontManager()
{
    if (g_fontManager == this)
        g_fontManager = nullptr;
}

CPFontManager* CPFontManager::GetInstance()
{
    return g_fontManager;
}

SPFont* CPFontManager::FindFont(const std::string& name) const
{
    const CPRefPtr<SPFont>* found = m_fonts.Find(name);
    return found ? found->Get() : nullptr;
}

void CPFontManager::LoadFonts()
{
    // The launcher draws its texts without the game's fonts.
    if (IsLauncherBuild())
        return;
    CPFileReader list(kFontList, false);
    // Without the list no font is loaded and every lookup finds nothing.
    if (FAILED(list.Load()))
        return;
    CPLineReader listLines(list.GetData(), list.GetSize());
    std::string line;
    while (listLines.ReadLine(line)) {
        CPTokenizer fields(line, "\t", true);
        std::string name;
        std::string extraText;
        std::string layerText;
        std::string marginText;
        fields.NextToken(name);
        // Whether a second field exists decides between its extra width and the default of 2.
        const bool hasExtra = fields.NextToken(extraText);
        fields.NextToken(layerText);
        fields.NextToken(marginText);

        const std::string path = std::string(kFontFolder) + "\\" + name + ".fnt";
        CPFileReader file(path, false);
        // A font whose file cannot be loaded is skipped and the next line of the list is read.
        if (FAILED(file.Load()))
            continue;
        CPLineReader lines(file.GetData(), file.GetSize());
        int width = 0;
        int height = 0;
        int cellWidth = 0;
        int cellHeight = 0;
        // The four headers must come in this order; a bad one ends all loading, and fonts loaded
        // before it stay.
        if (!ReadHeader(lines, "width", path, width) || !ReadHeader(lines, "height", path, height) ||
            !ReadHeader(lines, "x", path, cellWidth) || !ReadHeader(lines, "y", path, cellHeight))
            return;

        CPRefPtr<SPFont> font = new SPFont;
        font->extra = hasExtra ? static_cast<float>(std::atof(extraText.c_str())) : 2.0f;
        font->margin = static_cast<float>(Platform::ClampedIntFromText(marginText.c_str()));
        // The cell's share of the texture: a 16-pixel cell on a 256-pixel texture gives du =
        // 0.0625.
        const float du = static_cast<float>(cellWidth) / static_cast<float>(width);
        const float dv = static_cast<float>(cellHeight) / static_cast<float>(height);
        font->lineHeight = static_cast<float>(cellHeight);
        // The glyph's span is divided by the width plus the extra width; a
        // font whose sum is 0 uses the width alone.
        float divisor = static_cast<float>(width) + font->extra;
        // With width 256 and extra 2 the divisor is 258; the sum is 0 only when extra equals minus
        // the width.
        if (divisor == 0)
            divisor = static_cast<float>(width);

        std::string glyphLine;
        for (int row = 0; row < kGlyphRows; ++row)
            for (int column = 0; column < kGlyphColumns; ++column) {
                // Once the file ends, every remaining cell is skipped and gets no glyph.
                if (!lines.ReadLine(glyphLine))
                    continue;
                CPTokenizer glyphFields(glyphLine, "\t", false);
                std::string character;
                std::string widthText;
                glyphFields.NextToken(character);
                glyphFields.NextToken(widthText);
                // "space" stands for code 32 and an empty field for 0, otherwise the field's first
                // byte is used; a later line with the same byte overwrites the earlier one.
                const unsigned code =
                    character == "space" ? 32u : (character.empty() ? 0u : static_cast<unsigned char>(character[0]));
                const float w = static_cast<float>(std::atof(widthText.c_str()));
                float* rectangle = font->rectangles[code];
                rectangle[SPFont::LEFT] = static_cast<float>(column) * du;
                rectangle[SPFont::TOP] = static_cast<float>(row) * dv;
                // For column 1, du 0.0625, w 10, margin 2, extra 2 and divisor 258: left is 0.0625
                // and right is 0.0625 + 14/258, about 0.1168.
                rectangle[SPFont::RIGHT] = rectangle[SPFont::LEFT] + (w + font->margin + font->extra) / divisor;
                rectangle[SPFont::BOTTOM] = rectangle[SPFont::TOP] + dv;
                // The same sum in pixels is used as the quad's width in BuildText.
                font->widths[code] = w + font->margin + font->extra;
            }

        // Without a material library the font gets no material.
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
            font->material =
                library->GetMaterial(Platform::ClampedSum(kFontLayer, Platform::ClampedIntFromText(layerText.c_str())),
                                     "interface.fx", {name + ".tga"});
        // A name listed twice keeps the later font.
        m_fonts[name] = font;
    }
}

CPRefPtr<CPRenderObject> CPFontManager::BuildText(const CPRefPtr<CPGameObject>& object, float x, float y,
                                                  const std::string& fontName, const std::string& text)
{
    // Only a mesh object gets text; anything else returns an empty pointer and nothing is changed.
    if (!object || object->GetRenderKind() != RENDER_KIND_MESH)
        return {};
    CPRefPtr<CPRenderObject> target = dynamic_cast<CPRenderObject*>(object->GetRenderObjectReference().Get());
    if (!target)
        return {};
    std::vector<SceneVertex>& vertices = target->GetVertices();
    std::vector<std::uint16_t>& indices = target->GetIndices();
    // Cleared before the font lookup, so an unknown font leaves an empty mesh.
    vertices.clear();
    indices.clear();

    const SPFont* font = FindFont(fontName);
    if (!font) {
        // The insert succeeds only the first time, so each missing name is logged once.
        if (g_reportedFonts.insert(fontName).second)
            if (CPLog* log = CPLog::GetInstance())
                log->Write(0, "Font \"%s\" is not in the font list: its texts are not drawn\n", fontName.c_str());
        target->GetWorldVertices().clear();
        return target;
    }
    target->SetMaterial(font->material);

    const std::size_t length = std::min(text.size(), kMaxTextLength);
    const float x0 = x;
    // Each step moves back by this much: width 14, extra 2 and margin 2 advance x by 14 - 3 = 11.
    const float advanceBack = font->extra + font->margin * 0.5f;
    SceneVertex vertex;
    vertex.normal = Vec3(0, 0, -1);
    vertex.diffuse = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char code = static_cast<unsigned char>(text[i]);
        // '^' starts a new line: y moves down one line height, x returns to the start and no quad
        // is made.
        if (code == '^') {
            y += font->lineHeight;
            x = x0;
            continue;
        }
        const float* rectangle = font->rectangles[code];
        const float width = font->widths[code];
        const std::uint16_t n = static_cast<std::uint16_t>(vertices.size());
        // Corners run clockwise from the top left, each holding x, y and the texture coordinates,
        // with y growing by the line height from TOP to BOTTOM.
        const float corners[4][4] = {
            {x, y, rectangle[SPFont::LEFT], rectangle[SPFont::TOP]},
            {x + width, y, rectangle[SPFont::RIGHT], rectangle[SPFont::TOP]},
            {x + width, y + font->lineHeight, rectangle[SPFont::RIGHT], rectangle[SPFont::BOTTOM]},
            {x, y + font->lineHeight, rectangle[SPFont::LEFT], rectangle[SPFont::BOTTOM]}};
        for (const auto& corner : corners) {
            vertex.position = Vec3(corner[0], corner[1], 0);
            vertex.uv0 = Vec2(corner[2], corner[3]);
            vertices.push_back(vertex);
        }
        // Two triangles, 0-1-2 and 0-2-3, share the quad's diagonal.
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<std::uint16_t>(n + k));
        x = x + width - advanceBack;
    }
    // The world vertices get an exact copy of the new positions.
    target->GetWorldVertices() = vertices;
    return target;
}
