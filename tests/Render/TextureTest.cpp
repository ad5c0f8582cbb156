/*
 * Exercises the texture manager on a started renderer, using files each test writes. It covers
 * which file a name is read from, the error.tga substitute, the options that may follow a name,
 * the sharing of texture blocks and the empty video placeholder. FreshLibrary replaces the
 * material library, so a test can ask again with nothing registered. Textures are stored under the
 * full name requested, options included.
 */
#include "RenderFixture.h"

#include "Platform/Image.h"
#include "Render/PTexture.h"

#include <cstdio>
#include <map>

using namespace Platform;

class TextureTest : public RenderTest {
protected:
    void SetUp() override { ASSERT_TRUE(StartRenderer()); }

    CPTextureManager* Textures() const { return m_library->GetTextureManager(); }

    // Starts over with no texture registered.
    void FreshLibrary()
    {
        // The old library is released and collected before the new one is made, so nothing it
        // registered carries over.
        m_library.reset();
        CollectGarbage();
        m_library = std::make_unique<CPMaterialLibrary>();
    }
};

TEST_F(TextureTest, NameIsProbedAsGivenThenJpgThenPngOnDiskAndInArchives)
{
    struct Case {
        const char* name;
        std::vector<std::string> disk;   // files under Data/Textures
        std::vector<std::string> packed; // files under Data/Textures inside the archive
        const char* expectedPath;
        int expectedWidth;
    };
    // Each file's width tells which one was read.
    const std::map<std::string, int> widths = {{"rock.tga", 2}, {"rock.jpg", 4}, {"rock.png", 8}, {"error.tga", 16}};
    const std::vector<Case> cases = {
        {"the name itself first", {"rock.tga", "rock.jpg", "rock.png"}, {}, "data\\textures\\rock.tga", 2},
        {"jpg when the name is missing", {"rock.jpg", "rock.png"}, {}, "data\\textures\\rock.jpg", 4},
        {"png from an archive", {}, {"rock.png"}, "data\\textures\\rock.png", 8},
        {"the name in an archive beats a loose jpg", {"rock.jpg"}, {"rock.tga"}, "data\\textures\\rock.tga", 2},
        {"a jpg only in an archive", {"rock.png"}, {"rock.jpg"}, "data\\textures\\rock.jpg", 4},
        {"nothing anywhere gives error.tga", {}, {}, "data\\textures\\error.tga", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder as the working folder, with any archives from the previous
        // case unmounted.
        TempFolder folder;
        ScopedWorkingFolder working(folder.Path());
        UnmountArchives();
        // error.tga is written in every case, so the last case has something to fall back to.
        folder.WriteFile("Data/Textures/error.tga", MakeTga(widths.at("error.tga"), 1, 0xFFFF00FFu));
        for (const std::string& file : c.disk)
            folder.WriteFile("Data/Textures/" + file, MakeTga(widths.at(file), 1, 0xFF808080u));
        if (!c.packed.empty()) {
            PackBuilder builder("Data");
            for (const std::string& file : c.packed) {
                const std::string bytes = MakeTga(widths.at(file), 1, 0xFF808080u);
                // Paths inside the pack are relative to its Data root, so these files land under
                // Data/Textures.
                builder.AddFile("Textures/" + file, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            }
            ASSERT_EQ(builder.Save(folder.Path() + "/Data/game1.dat"), S_OK);
            // The archives are mounted only after game1.dat is saved, and only when the case packs
            // files.
            ASSERT_EQ(MountArchives(), S_OK);
        }
        FreshLibrary();

        // The request is always rock.tga. The order is the name itself on disk or in an archive,
        // then .jpg, then .png, then error.tga; the fourth case shows the name in an archive is
        // tried before a loose jpg.
        CPRefPtr<CPTexture> texture = Textures()->GetTexture("rock.tga");
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetSourcePath(), c.expectedPath);
        EXPECT_EQ(texture->GetWidth(), RoundUpToPowerOfTwo(c.expectedWidth));
        EXPECT_NE(texture->GetTexture(), nullptr);
        // Asked again, the same object, substitute or not.
        EXPECT_EQ(Textures()->GetTexture("rock.tga"), texture);
        texture.Reset();
        FreshLibrary();
        // Unmounted before the TempFolder goes out of scope at the end of the iteration.
        UnmountArchives();
    }
}

TEST_F(TextureTest, SubstituteIsKeptUnderTheRequestedName)
{
    Write("Data/Textures/error.tga", MakeTga(4, 4, 0xFFFF00FFu));
    Write("Data/Textures/broken.tga", "not an image");
    LogCapture log;
    CPRefPtr<CPTexture> broken = Textures()->GetTexture("broken.tga");
    // The failed decode is logged; the substitute it gets is named error.tga but is stored under
    // broken.tga.
    EXPECT_TRUE(log.Contains("DXError if Render\\PTexture"));
    EXPECT_EQ(broken->GetName(), "error.tga");
    EXPECT_EQ(Textures()->GetTexture("broken.tga"), broken);
    // The substitute under one name is not the texture of "error.tga" itself.
    EXPECT_NE(Textures()->GetTexture("error.tga"), broken);

    // Without error.tga the substitute has no device texture, and binding it is harmless.
    std::remove((m_folder.Path() + "/Data/Textures/error.tga").c_str());
    // error.tga has been removed as well, so this substitute has nothing to load.
    CPRefPtr<CPTexture> empty = Textures()->GetTexture("missing.tga");
    EXPECT_EQ(empty->GetBaseTexture(), nullptr);
}

TEST_F(TextureTest, OptionsMipLevelsCubeAndDetailLevel)
{
    Write("Data/Textures/rock.tga", MakeTga(8, 8, 0xFF808080u));
    struct Case {
        const char* name;
        int texlod;
        bool cube;
        int levels;
        int lod;
    };
    // Worked for 8 by 8: the full chain is 8, 4, 2, 1, so 4 levels. g_texlod sets the LOD, except
    // that nomip and cube keep it at 0, and an unknown option is ignored.
    const std::vector<Case> cases = {
        {"rock.tga", -1, false, 4, 0},    {"rock.tga", 1, false, 4, 1},         {"rock.tga,nomip", 1, false, 1, 0},
        {"rock.tga,cube", 1, true, 4, 0}, {"rock.tga,unknown", 2, false, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " texlod " + std::to_string(c.texlod));
        g_texlod = c.texlod;
        FreshLibrary();
        CPRefPtr<CPTexture> texture = Textures()->GetTexture(c.name);
        // The name keeps its options, so rock.tga and rock.tga,nomip are separate entries (checked
        // at the end).
        EXPECT_EQ(texture->GetName(), c.name);
        EXPECT_EQ(texture->IsCube(), c.cube);
        IBaseTexture* base = texture->GetBaseTexture();
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->GetType(), c.cube ? ResourceType::CubeTexture : ResourceType::Texture);
        EXPECT_EQ(base->GetLevelCount(), c.levels);
        EXPECT_EQ(base->GetLOD(), c.lod);
        EXPECT_EQ(texture->GetWidth(), 8);
    }
    FreshLibrary();
    EXPECT_NE(Textures()->GetTexture("rock.tga"), Textures()->GetTexture("rock.tga,nomip"));
}

TEST_F(TextureTest, BlocksAreSharedForTheSameTexturesInOrder)
{
    Write("Data/Textures/a.tga", MakeTga(2, 2, 0xFF0000FFu));
    Write("Data/Textures/b.tga", MakeTga(2, 2, 0xFF00FF00u));
    const std::size_t before = Textures()->BlockCount();
    // Blocks are looked up by the ordered list of names, so the same list returns the same block
    // and the reversed list a different one.
    CPRefPtr<CPTextureBlock> ab = Textures()->CreateTextureBlock({"a.tga", "b.tga"});
    CPRefPtr<CPTextureBlock> ba = Textures()->CreateTextureBlock({"b.tga", "a.tga"});
    EXPECT_EQ(Textures()->CreateTextureBlock({"a.tga", "b.tga"}), ab);
    EXPECT_NE(ba, ab);
    EXPECT_NE(Textures()->CreateTextureBlock({"a.tga"}), ab);
    ASSERT_EQ(ab->GetCount(), 2);
    EXPECT_EQ(ab->GetTexture(0)->GetName(), "a.tga");
    // The same texture object is shared by both blocks.
    EXPECT_EQ(ab->GetTexture(1), ba->GetTexture(0));

    // A block that goes leaves the list, and its textures leave the map.
    ab.Reset();
    ba.Reset();
    CollectGarbage();
    // Once both blocks are released and collected, the block list is back to its earlier size.
    EXPECT_EQ(Textures()->BlockCount(), before);
    const std::size_t textures = Textures()->TextureCount();
    CPRefPtr<CPTexture> a = Textures()->GetTexture("a.tga");
    // a.tga left the map with its blocks, so asking for it again adds an entry.
    EXPECT_EQ(Textures()->TextureCount(), textures + 1);
}

TEST_F(TextureTest, VideoIsTheEmptyPlaceholder)
{
    Write("Data/Textures/video", MakeTga(2, 2, 0xFF0000FFu));
    // Both names give the placeholder, even though a file called video exists on disk.
    for (const char* name : {"video", "video1"}) {
        CPRefPtr<CPTexture> video = Textures()->GetTexture(name);
        EXPECT_EQ(video->GetName(), name);
        EXPECT_EQ(video->GetBaseTexture(), nullptr);
        EXPECT_TRUE(video->GetSourcePath().empty());
    }
}
