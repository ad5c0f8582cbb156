/*
 * Checks how the font manager reads "Data/Fonts/fonts.dat" and the .fnt descriptions it names, and
 * how BuildText turns a string into a quad mesh on a game object. FontTest writes five entries,
 * loads them once, and each test then reads the resulting SPFont entries or builds text with them.
 * The entries are two good fonts, one without a file, one with a bad header key and one listed
 * after it. Header writes the four header lines of a .fnt file, and its third key can be replaced
 * to make the header bad.
 */
#include "InterfaceFixture.h"

#include "Game/PGameObject.h"
#include "Render/PEffect.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"

#include <cmath>

namespace {

std::string Header(int width, int height, int x, int y, const char* thirdKey = "x")
{
    return "width\t" + std::to_string(width) + "\nheight\t" + std::to_string(height) + "\n" + thirdKey + "\t" +
           std::to_string(x) + "\ny\t" + std::to_string(y) + "\n";
}

CPRefPtr<CPGameObject> TextObject()
{
    // Builds a game object holding an empty mesh render object, the kind BuildText fills.
    CPRefPtr<CPGameObject> object = new CPGameObject("text");
    object->SetRenderObject(CPRefPtr<CPRenderObject>(new CPRenderObject(object.Get())), RENDER_KIND_MESH);
    return object;
}

CPRenderObject* Mesh(const CPRefPtr<CPGameObject>& object)
{
    // Reads the render object back from the game object, so tests see what BuildText left there.
    return static_cast<CPRenderObject*>(object->GetRenderObjectReference().Get());
}

class FontTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // plain has nothing after its name, while wide is given 2, 3 and 4; the first test reads
        // back the resulting extra, margin and layer.
        Write("Data/Fonts/fonts.dat", "plain\nwide\t2\t3\t4\ngone\nbroken\nafter\n");
        // Cells 0..6: A, B, space, the byte 0xC4, A again, C and D.
        Write("Data/Fonts/plain.fnt", Header(256, 128, 16, 32) + "A\t10\nB\t8\nspace\t5\n\xC4\t9\nA\t12\nC\t6\nD\t7\n");
        Write("Data/Fonts/wide.fnt", Header(128, 128, 16, 16) + "A\t10\n\"\t3\n");
        // This header uses "X" instead of "x" as its third key, which ends loading, so after is
        // never read.
        Write("Data/Fonts/broken.fnt", Header(128, 128, 16, 16, "X") + "A\t10\n");
        Write("Data/Fonts/after.fnt", Header(128, 128, 16, 16) + "A\t10\n");
        m_fonts->LoadFonts();
    }
};

TEST_F(FontTest, LoadFontsStopsAtABadHeaderAndSkipsAMissingFile)
{
    EXPECT_NE(m_fonts->FindFont("plain"), nullptr);
    EXPECT_NE(m_fonts->FindFont("wide"), nullptr);
    EXPECT_EQ(m_fonts->FindFont("gone"), nullptr);
    EXPECT_EQ(m_fonts->FindFont("broken"), nullptr);
    EXPECT_EQ(m_fonts->FindFont("after"), nullptr) << "fonts after a bad header are not loaded";

    const SPFont& plain = *m_fonts->FindFont("plain");
    EXPECT_FLOAT_EQ(plain.extra, 2.0f);
    EXPECT_FLOAT_EQ(plain.margin, 0.0f);
    // The line height is the header's cell height, 32.
    EXPECT_FLOAT_EQ(plain.lineHeight, 32.0f);
    ASSERT_TRUE(plain.material);
    EXPECT_EQ(plain.material->GetLayer(), 201);
    EXPECT_EQ(plain.material->GetEffect()->GetName(), "interface.fx");
    EXPECT_EQ(plain.material->GetTextureBlock()->GetTexture(0)->GetName(), "plain.tga");

    const SPFont& wide = *m_fonts->FindFont("wide");
    EXPECT_FLOAT_EQ(wide.extra, 2.0f);
    EXPECT_FLOAT_EQ(wide.margin, 4.0f);
    EXPECT_EQ(wide.material->GetLayer(), 204);
    // A double quote is an ordinary character in glyph lines.
    EXPECT_FLOAT_EQ(wide.widths[static_cast<unsigned char>('"')], 3.0f + 4 + 2);
}

TEST_F(FontTest, GlyphMetricsFollowTheCellGridAndTheLaterDescription)
{
    const SPFont& plain = *m_fonts->FindFont("plain");
    struct Case {
        unsigned code;
        int cell;
        float width; // w + margin + extra
    };
    // The second "A" (cell 4) replaces the first; byte 0xC4 is a glyph of its own.
    const Case cases[] = {{'A', 4, 14}, {'B', 1, 10}, {' ', 2, 7}, {0xC4, 3, 11}, {'D', 6, 9}, {'E', -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const float* r = plain.rectangles[c.code];
        EXPECT_FLOAT_EQ(plain.widths[c.code], c.width);
        if (c.cell < 0) {
            EXPECT_FLOAT_EQ(r[SPFont::RIGHT], 0.0f);
            continue;
        }
        // There are sixteen cells in a row, so cell 4 gives left 4 * 16 / 256 = 0.25 and top 0,
        // and every row is 32 / 128 = 0.25 tall.
        const float left = static_cast<float>(c.cell % 16) * 16.0f / 256.0f;
        const float top = static_cast<float>(c.cell / 16) * 32.0f / 128.0f;
        EXPECT_FLOAT_EQ(r[SPFont::LEFT], left);
        EXPECT_FLOAT_EQ(r[SPFont::TOP], top);
        // The span is divided by the texture width plus the extra width.
        EXPECT_FLOAT_EQ(r[SPFont::RIGHT], left + c.width / (256.0f + 2.0f));
        EXPECT_FLOAT_EQ(r[SPFont::BOTTOM], top + 0.25f);
    }
}

TEST_F(FontTest, BuildTextBreaksLinesAtCaretsAndOverlapsByExtraAndHalfMargin)
{
    CPRefPtr<CPGameObject> text = TextObject();
    CPRefPtr<CPRenderObject> mesh = m_fonts->BuildText(text, 100, 50, "plain", "AB^CD");
    ASSERT_EQ(mesh.Get(), Mesh(text));
    const auto& v = mesh->GetVertices();
    // Four glyphs give four vertices each, and the caret makes no quad.
    ASSERT_EQ(v.size(), 16u);
    // Quad left and top corners: A (14 wide) advances 12, C advances 6.
    const float expected[4][2] = {{100, 50}, {112, 50}, {100, 82}, {106, 82}};
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_FLOAT_EQ(v[4 * q].position.x, expected[q][0]);
        EXPECT_FLOAT_EQ(v[4 * q].position.y, expected[q][1]);
        EXPECT_FLOAT_EQ(v[4 * q + 2].position.y, expected[q][1] + 32);
    }
    // A's right edge is 100 + 14, two past where B starts, so neighbouring quads overlap by the
    // extra width.
    EXPECT_FLOAT_EQ(v[2].position.x, 114.0f);
    EXPECT_FLOAT_EQ(v[1].uv0.x, m_fonts->FindFont("plain")->rectangles['A'][SPFont::RIGHT]);
    // Each quad is two triangles that share vertices 0 and 2 of its four.
    const std::vector<std::uint16_t> firstQuads = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::vector<std::uint16_t>(mesh->GetIndices().begin(), mesh->GetIndices().begin() + 12), firstQuads);
    EXPECT_EQ(mesh->GetWorldVertices().size(), v.size());
    EXPECT_EQ(mesh->GetMaterial(), m_fonts->FindFont("plain")->material);

    // Extra 2 and margin 4: a glyph of width 10 is 16 wide and advances 12.
    m_fonts->BuildText(text, 0, 0, "wide", "AA");
    EXPECT_FLOAT_EQ(Mesh(text)->GetVertices()[1].position.x, 16.0f);
    // The advance is the width minus the extra minus half the margin: 16 - 2 - 2 = 12.
    EXPECT_FLOAT_EQ(Mesh(text)->GetVertices()[4].position.x, 12.0f);

    // A byte without a glyph draws an empty quad and steps back.
    m_fonts->BuildText(text, 0, 0, "plain", "EA");
    // E's width of 0 minus the extra 2 puts A's quad at -2.
    EXPECT_FLOAT_EQ(Mesh(text)->GetVertices()[4].position.x, -2.0f);
}

TEST_F(FontTest, BuildTextLeavesOtherKindsAloneAndEmptiesForAnUnknownFont)
{
    CPRefPtr<CPGameObject> text = TextObject();
    m_fonts->BuildText(text, 0, 0, "plain", "AB");
    text->SetRenderObject(text->GetRenderObjectReference(), RENDER_KIND_SPRITE);
    // For a sprite kind, BuildText returns false and keeps the two quads from "AB".
    EXPECT_FALSE(m_fonts->BuildText(text, 0, 0, "plain", "A"));
    EXPECT_EQ(Mesh(text)->GetVertices().size(), 8u) << "a sprite's render object is not touched";

    text->SetRenderObject(text->GetRenderObjectReference(), RENDER_KIND_MESH);
    m_fonts->BuildText(text, 0, 0, "plain", "");
    EXPECT_TRUE(Mesh(text)->GetVertices().empty());
    EXPECT_TRUE(Mesh(text)->GetMaterial()) << "an empty text still takes the font's material";

    m_fonts->BuildText(text, 0, 0, "plain", "AB");
    m_log.Clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_fonts->BuildText(text, 0, 0, "nosuchfont", "AB"));
    EXPECT_TRUE(Mesh(text)->GetVertices().empty());
    EXPECT_EQ(m_log.Reports().size(), 1u) << m_log.Text();
    EXPECT_TRUE(m_log.Contains("nosuchfont"));
}

TEST_F(FontTest, ATextLongerThanTheIndicesReachIsCut)
{
    CPRefPtr<CPGameObject> text = TextObject();
    // 20000 glyphs would need 80000 vertices, more than 16-bit indices can address, so the text is
    // cut to kMaxTextLength glyphs.
    m_fonts->BuildText(text, 0, 0, "plain", std::string(20000, 'A'));
    const auto& indices = Mesh(text)->GetIndices();
    ASSERT_EQ(Mesh(text)->GetVertices().size(), 4u * CPFontManager::kMaxTextLength);
    EXPECT_EQ(indices.back(), 4 * CPFontManager::kMaxTextLength - 1) << "the last index has not wrapped";
}

TEST_F(FontTest, AZeroTextureWidthIsTakenAsOneWithAReport)
{
    Write("Data/Fonts/fonts.dat", "flat\n");
    Write("Data/Fonts/flat.fnt", Header(0, 64, 16, 16) + "A\t10\n");
    m_log.Clear();
    m_fonts->LoadFonts();
    const SPFont* flat = m_fonts->FindFont("flat");
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(std::isfinite(flat->rectangles['A'][SPFont::RIGHT]));
    EXPECT_TRUE(m_log.Contains("flat.fnt line 1")) << m_log.Text();
}

} // namespace
