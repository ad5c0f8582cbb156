/*
 * Checks two things in the launcher build's texture loading: which file a texture name resolves
 * to, and how lower mip levels are filtered. Each test writes TGA files into the fixture's folder
 * and asks the material library's texture manager for a texture. It then checks the texture's
 * source path, or locks a mip level and reads its texels. SetUp writes error.tga before the
 * renderer starts, and that file is what a name with no usable file resolves to.
 */
#include "Render/RenderFixture.h"

#include "Core/BuildProfile.h"
#include "Render/PTexture.h"

#include <cstring>

using namespace Platform;

namespace {

// An uncompressed 32-bit top-down TGA whose columns take `column` grey values
// in turn, left to right.
std::string ColumnTga(int width, int height, const std::vector<std::uint8_t>& column)
{
    // The image is made blank and every texel is then overwritten; 18 skips the TGA file header,
    // and each texel is 4 bytes.
    std::string bytes = MakeTga(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Columns repeat the pattern: with {0, 0, 255, 255}, x 5 takes column[1], which is 0.
            const std::uint8_t v = column[static_cast<std::size_t>(x) % column.size()];
            const char texel[4] = {static_cast<char>(v), static_cast<char>(v), static_cast<char>(v), '\xFF'};
            // Texel (x, y) starts at 18 + 4 * (y * width + x), so (1, 2) in a 4-wide image starts
            // at byte 54.
            std::memcpy(&bytes[18 + 4 * static_cast<std::size_t>(y * width + x)], texel, 4);
        }
    return bytes;
}

class LauncherTexture : public RenderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(IsLauncherBuild());
        Write("Data/Textures/error.tga", MakeTga(16, 1, 0xFFFF00FFu));
        UseAdapter();
        ASSERT_TRUE(StartRenderer());
    }
};

TEST_F(LauncherTexture, NameIsProbedAsGivenThenJpgButNeverPng)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* expectedPath;
    } cases[] = {
        {"the name itself", {"rock.tga", "rock.jpg"}, "data\\textures\\rock.tga"},
        {"jpg when the name is missing", {"rock.jpg", "rock.png"}, "data\\textures\\rock.jpg"},
        {"a png alone gives error.tga", {"rock.png"}, "data\\textures\\error.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three candidates are removed so that files from an earlier case cannot change which
        // file this case finds.
        for (const char* name : {"rock.tga", "rock.jpg", "rock.png"})
            std::remove((m_folder.Path() + "/Data/Textures/" + name).c_str());
        for (const std::string& file : c.files)
            Write("Data/Textures/" + file, MakeTga(2, 2, 0xFF808080u));
        // The old library goes and garbage is collected before a new one is made, so the lookup
        // probes the folder again instead of reusing the previous case's texture.
        m_library.reset();
        CollectGarbage();
        m_library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPTexture> texture = m_library->GetTextureManager()->GetTexture("rock.tga");
        EXPECT_EQ(texture->GetSourcePath(), c.expectedPath);
    }
}

TEST_F(LauncherTexture, MipLevelsAreMadeWithTheTriangleFilter)
{
    // Columns 0, 0, 255, 255: a 2x2 box would give 0 and 255 at the next
    // level; the tent (1, 3, 3, 1) / 8 over clamped edges gives 32 and 223.
    Write("Data/Textures/edge.tga", ColumnTga(4, 4, {0, 0, 255, 255}));
    CPRefPtr<CPTexture> texture = m_library->GetTextureManager()->GetTexture("edge.tga");
    auto* levels = static_cast<ITexture*>(texture->GetBaseTexture());
    ASSERT_NE(levels, nullptr);
    // A 4 x 4 image gives levels of 4, 2 and 1 texels a side.
    ASSERT_EQ(levels->GetLevelCount(), 3);
    LockedRect locked;
    ASSERT_EQ(levels->LockRect(1, locked, 0), S_OK);
    for (int y = 0; y < 2; ++y) {
        // Pitch is in bytes, so the row is offset as bytes before being read as 32-bit texels.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) + y * locked.pitch);
        EXPECT_EQ(row[0], 0xFF202020u) << "row " << y;
        EXPECT_EQ(row[1], 0xFFDFDFDFu) << "row " << y;
    }
    levels->UnlockRect(1);
}

} // namespace
