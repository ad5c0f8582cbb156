/*
 * Tests file access through a temporary install folder: mounting packed archives under "Data",
 * lookups with backslash paths that ignore letter case, reports on corrupt archives, typed reads,
 * scrambled writes, saves (through links too), the file finder, and packing and unpacking whole
 * folders. Each test builds its files in the fixture's folder, which is the working folder while
 * the test runs. Archives come either from PackBuilder or, for malformed layouts, from NodeBytes
 * and RawArchive, which set every directory byte by hand. MountArchives must run before a Load can
 * see packed files, and the fixture unmounts afterwards so no mount carries into the next test.
 */
#include "Core/PFileFinder.h"
#include "Core/PFileReader.h"
#include "Core/PFileWriter.h"
#include "Core/PLog.h"
#include "Core/PackArchive.h"
#include "Core/PackKey.h"
#include "Core/XmlDocument.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}
std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The result is a std::string so that TempFolder::WriteFile can store it as the file's contents.
std::string ArchiveBytes(const PackBuilder& builder)
{
    return Text(builder.Build());
}

// An archive holding `path` (inside "Data") with `content`.
std::string ArchiveWith(const std::string& path, const std::string& content)
{
    PackBuilder builder("Data");
    builder.AddFile(path, Bytes(content));
    return ArchiveBytes(builder);
}

// Loads `path` through a reader; "<missing>" when the load fails.
std::string Load(const std::string& path)
{
    // With false the reader keeps the bytes as stored; the scrambled-write test shows that true
    // undoes the scrambling.
    CPFileReader reader(path, false);
    if (FAILED(reader.Load()))
        return "<missing>";
    // The string copies the loaded bytes before the reader is destroyed at return, so the result
    // does not depend on the reader's buffer.
    return std::string(reinterpret_cast<const char*>(reader.GetData()), static_cast<std::size_t>(reader.GetSize()));
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted to compare them with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary installation folder as the working folder; archives unmounted after.
class FileAccess : public ::testing::Test {
protected:
    // m_folder is declared before m_cwd, so the folder exists before it becomes the working
    // folder. Destruction runs in reverse, so the old working folder comes back before the folder
    // is removed.
    FileAccess() : m_cwd(m_folder.Path()) {}
    // This body runs before the members are destroyed, so archives are unmounted while their files
    // still exist.
    ~FileAccess() override { UnmountArchives(); }

    TempFolder m_folder;
    ScopedWorkingFolder m_cwd;
};

// Directory node bytes, as they stand before scrambling.
struct NodeBytes {
    std::vector<std::uint8_t> bytes;
    // Writes low byte first: 0x01020304 becomes 04 03 02 01.
    NodeBytes& U32(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    // One directory node: name length, name bytes, then offset, size and child count, each a
    // little-endian u32. The tests give folder nodes offset -1 and size 0, and file nodes an
    // offset into the data block.
    NodeBytes& Node(const std::string& name, std::int32_t offset, std::uint32_t size, std::uint32_t children)
    {
        U32(static_cast<std::uint32_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return U32(static_cast<std::uint32_t>(offset)).U32(size).U32(children);
    }
};

// magic, D, the scrambled directory, then `data` (scrambled as one block).
std::string RawArchive(std::vector<std::uint8_t> directory, std::uint32_t declaredSize, std::string data)
{
    NodeBytes header;
    header.U32(PACK_ARCHIVE_MAGIC).U32(declaredSize);
    ScrambleBlock(directory.data(), directory.size());
    ScrambleBlock(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    return Text(header.bytes) + Text(directory) + data;
}

} // namespace

TEST_F(FileAccess, PackedFolderMountsAndReadsBackByteForByte)
{
    std::string binary;
    // The cast keeps the low byte of i * 7. Since 7 and 256 share no factor, every run of 256
    // values of i covers all 256 byte values; for example, i = 37 gives 259, stored as 3.
    for (int i = 0; i < 5000; ++i) // longer than the key, every byte value
        binary += static_cast<char>(i * 7);
    // Source paths mix "\\" and "/" and letter case; the lookups below show how each one resolves.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Scripts\\List.DAT", "main 3\r\n"},
        {"Textures/Cars/Bike.TGA", binary},
        {"Textures/load.tga", "tga"},
        {"empty.txt", ""},
    };
    PackBuilder builder("Data");
    for (const auto& [path, content] : files)
        builder.AddFile(path, Bytes(content));
    m_folder.WriteFile("Data/game1.dat", ArchiveBytes(builder));

    ASSERT_EQ(MountArchives(), S_OK);
    EXPECT_EQ(Load("Data\\Scripts\\List.DAT"), "main 3\r\n");
    EXPECT_EQ(Load("data\\scripts\\list.dat"), "main 3\r\n");
    EXPECT_EQ(Load("DATA\\TEXTURES\\CARS\\BIKE.tga"), binary);
    EXPECT_EQ(Load("data\\textures\\load.tga"), "tga");
    EXPECT_EQ(Load("Data\\empty.txt"), "");
    EXPECT_EQ(Load("Data/Scripts/List.DAT"), "<missing>"); // archive paths use "\"
    EXPECT_EQ(Load("Data\\Scripts\\other.dat"), "<missing>");
}

TEST_F(FileAccess, HighestNumberWinsAndLooseFilesBeatArchives)
{
    m_folder.WriteFile("Data/game1.dat", ArchiveWith("a.txt", "one"));
    m_folder.WriteFile("Data/game2.dat", ArchiveWith("a.txt", "two"));
    m_folder.WriteFile("Data/game10.dat", ArchiveWith("b.txt", "ten"));
    ASSERT_EQ(MountArchives(), S_OK);

    // Three archives are mounted, and they are listed highest number first.
    ASSERT_EQ(MountedArchives().size(), 3u);
    EXPECT_EQ(MountedArchives()[0].number, 10);
    // game2 comes before game1 in the list, so its "a.txt" hides game1's.
    EXPECT_EQ(Load("Data\\a.txt"), "two");

    // A mounted archive's file stays open: removed or replaced on disk, it
    // still serves the bytes its index was read from.
    std::filesystem::remove(m_folder.Path() + "/Data/game2.dat");
    EXPECT_EQ(Load("Data\\a.txt"), "two");
    // The new file has a longer name and other contents, so its bytes lie at other places. Reading
    // "two" again shows the index from the first mount is still the one in use.
    m_folder.WriteFile("Data/game2.dat", ArchiveWith("a-much-longer-name.txt", "other bytes at other places"));
    EXPECT_EQ(Load("Data\\a.txt"), "two");

    // The loose file's name differs in case from the archive path and is still found, and it is
    // chosen before any archive.
    m_folder.WriteFile("data/A.TXT", "loose");
    EXPECT_EQ(Load("Data\\a.txt"), "loose");
}

TEST_F(FileAccess, OnlyGameNumberDatNamesMountInNumberThenNameOrder)
{
    const std::string archive = ArchiveWith("x.txt", "x");
    // Only names of exactly lowercase "game", a number that may be negative and may have leading
    // zeros, then ".dat" are mounted. "Game1.dat", "game1.DAT", "game1.dat.bak" and "gamedat" are
    // ignored, and "game.dat" counts as number 0.
    for (const char* name : {"Game1.dat", "game1.DAT", "game1.dat.bak", "gamedat", "game7.dat", "game.dat",
                             "game12.dat", "game07.dat", "game-3.dat"})
        m_folder.WriteFile(std::string("Data/") + name, archive);
    // A folder with an archive's name is skipped.
    std::filesystem::create_directories(m_folder.Path() + "/Data/game5.dat");

    ASSERT_EQ(MountArchives(), S_OK);
    std::vector<std::string> mounted;
    for (const PackArchive& a : MountedArchives())
        mounted.push_back(a.path + "=" + std::to_string(a.number));
    // The order is number descending, then name ascending: "game07.dat" and "game7.dat" both have
    // 7, and '0' sorts before '7'.
    EXPECT_EQ(mounted, (std::vector<std::string>{"Data\\game12.dat=12", "Data\\game07.dat=7", "Data\\game7.dat=7",
                                                 "Data\\game.dat=0", "Data\\game-3.dat=-3"}));
}

TEST_F(FileAccess, MountingAgainKeepsOneOpenFilePerArchive)
{
    const auto openFiles = [] {
        // Counts this process's open descriptors, which is Linux only. The iterator opens one
        // descriptor of its own, but it does so in every count, so comparisons still hold.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    m_folder.WriteFile("Data/game1.dat", ArchiveWith("a.txt", "one"));
    m_folder.WriteFile("Data/game2.dat", "not an archive");
    // game2 is not an archive, so mounting reports E_FAIL, but game1 still mounts and serves
    // "a.txt" below.
    ASSERT_EQ(MountArchives(), E_FAIL);
    const auto mounted = openFiles();
    for (int i = 0; i < 5; ++i)
        MountArchives();
    // Mounting again leaves the count unchanged, so each mount releases the files of the one
    // before.
    EXPECT_EQ(openFiles(), mounted);
    EXPECT_EQ(Load("Data\\a.txt"), "one");
    UnmountArchives();
    // Unmounting frees exactly one descriptor: only game1 held its file open, and the failed game2
    // held none.
    EXPECT_EQ(openFiles(), mounted - 1);
}

TEST_F(FileAccess, NoDataFolderMountsNothing)
{
    EXPECT_EQ(MountArchives(), S_OK);
    EXPECT_TRUE(MountedArchives().empty());
}

TEST_F(FileAccess, CorruptArchivesAreSkippedWithAReport)
{
    const std::string data = "0123456789";
    std::string deep;
    {
        // 10000 folder nodes, each with one child, end in one file node; the chain goes deeper
        // than the mount accepts.
        NodeBytes nodes;
        for (int i = 0; i < 10000; ++i)
            nodes.Node("d", -1, 0, 1);
        nodes.Node("f", 0, 1, 0);
        deep = RawArchive(nodes.bytes, static_cast<std::uint32_t>(nodes.bytes.size()), data);
    }
    // extraDeclared adds to the declared directory size, which is how "directory size beyond the
    // file" claims 1000 bytes that are not there.
    auto archive = [&](const NodeBytes& nodes, std::uint32_t extraDeclared = 0) {
        return RawArchive(nodes.bytes, static_cast<std::uint32_t>(nodes.bytes.size()) + extraDeclared, data);
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* report;
    };
    // The header is two u32s, so "truncated header" keeps 6 of its 8 bytes. "node cut short" gives
    // a 4-byte name and then only one of the three u32s that must follow. In "file beyond the
    // end", offset 5 plus size 6 is 11, past the 10 data bytes. In "far beyond", offset 0x7FFFFFFF
    // plus 1 passes the signed 32-bit range and must still be reported as beyond the end.
    const Case cases[] = {
        {"empty file", "", "truncated header"},
        {"truncated header", ArchiveWith("f", "x").substr(0, 6), "truncated header"},
        {"wrong magic", "\x01\x02\x03\x04" + ArchiveWith("f", "x").substr(4), "wrong magic number"},
        {"directory size beyond the file", archive(NodeBytes().Node("Data", -1, 0, 0), 1000),
         "directory size beyond the file"},
        {"name length beyond the directory", archive(NodeBytes().U32(0x7FFFFFF0u).U32(0).U32(0).U32(0)),
         "name length beyond the directory"},
        {"node cut short", archive(NodeBytes().U32(4).U32(0x61746144).U32(0xFFFFFFFFu)),
         "directory ends inside a node"},
        {"child count beyond the directory", archive(NodeBytes().Node("Data", -1, 0, 0xFFFFFFFFu)),
         "child count beyond the directory"},
        {"file beyond the end", archive(NodeBytes().Node("Data", -1, 0, 1).Node("f", 5, 6, 0)),
         "beyond the end of the archive"},
        {"file offset far beyond the end", archive(NodeBytes().Node("Data", -1, 0, 1).Node("f", 0x7FFFFFFF, 1, 0)),
         "beyond the end of the archive"},
        {"deep nesting", deep, "nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // game1 is rewritten on each pass, and game2 holds the case under test.
        m_folder.WriteFile("Data/game1.dat", ArchiveWith("good.txt", "good"));
        m_folder.WriteFile("Data/game2.dat", c.bytes);
        LogCapture log;
        EXPECT_EQ(MountArchives(), E_FAIL);
        EXPECT_TRUE(log.Contains("Data\\game2.dat")) << log.Text();
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
        // The corrupt archive is still listed, first because its number is higher, but with an
        // empty index. The good archive still serves its file.
        ASSERT_EQ(MountedArchives().size(), 2u);
        EXPECT_TRUE(MountedArchives()[0].index.empty());
        EXPECT_EQ(Load("Data\\good.txt"), "good");
        // Unmounting here lets the next case mount afresh.
        UnmountArchives();
    }
}

TEST_F(FileAccess, FileEndingExactlyAtTheArchiveEndIsAccepted)
{
    // Offset 0 with size 10 ends exactly at the tenth data byte. This is the edge case next to
    // "file beyond the end", which ends one byte past.
    const auto directory = NodeBytes().Node("Data", -1, 0, 1).Node("f", 0, 10, 0).bytes;
    m_folder.WriteFile("Data/game1.dat",
                       RawArchive(directory, static_cast<std::uint32_t>(directory.size()), "0123456789"));
    ASSERT_EQ(MountArchives(), S_OK);
    EXPECT_EQ(Load("Data\\f"), "0123456789");
}

TEST_F(FileAccess, TypedReadsAreLittleEndianAndStopAtTheEnd)
{
    NodeBytes bytes;
    float half = 0.5f;
    std::uint32_t halfBits;
    std::memcpy(&halfBits, &half, 4);
    // The file is -2 as a u32, the bits of 0.5f, and a string length of 5 with "ab\0cd", then one
    // lone byte 0x7F.
    bytes.U32(0xFFFFFFFEu).U32(halfBits).U32(5);
    for (char c : std::string("ab\0cd", 5))
        bytes.bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.bytes.push_back(0x7F);
    // The file is written as "data.bin" and opened as "DATA.BIN": loose-file lookup also ignores
    // letter case.
    m_folder.WriteFile("data.bin", Text(bytes.bytes));

    CPFileReader reader("DATA.BIN", false);
    ASSERT_EQ(reader.Load(), S_OK);
    EXPECT_EQ(reader.ReadInt(), -2);
    EXPECT_EQ(reader.ReadFloat(), 0.5f);
    // The string stops at its NUL, but the position moves past all 5 declared bytes: 4 + 4 + 4 + 5
    // = 17.
    EXPECT_EQ(reader.ReadString(), "ab");
    EXPECT_EQ(reader.GetReadPosition(), 17);
    EXPECT_FALSE(reader.ReadPastEnd());

    // One byte left: a typed read gives 0, the position stops at the end.
    EXPECT_EQ(reader.ReadInt(), 0);
    EXPECT_EQ(reader.GetReadPosition(), 18);
    EXPECT_TRUE(reader.ReadPastEnd());
    EXPECT_EQ(reader.ReadString(), "");
    char buffer[3] = {1, 2, 3};
    // A read past the end fills the caller's buffer with zeros, so no leftover values remain.
    reader.Read(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));
}

TEST_F(FileAccess, StringLengthsBeyondTheDataGiveEmptyStrings)
{
    // Each length is larger than the 4 bytes that follow. The string comes back empty and the
    // position goes to the end (8), not past it.
    for (std::uint32_t length : {0xFFFFFFFFu, 0x80000000u, 6u}) {
        SCOPED_TRACE(length);
        m_folder.WriteFile("s.bin", Text(NodeBytes().U32(length).U32(0x64636261).bytes));
        CPFileReader reader("s.bin", false);
        ASSERT_EQ(reader.Load(), S_OK);
        EXPECT_EQ(reader.ReadString(), "");
        EXPECT_EQ(reader.GetReadPosition(), 8);
        EXPECT_TRUE(reader.ReadPastEnd());
    }
}

TEST_F(FileAccess, MissingFileFailsWithEmptyData)
{
    CPFileReader reader("Data\\none.txt", false);
    EXPECT_EQ(reader.Load(), E_FAIL);
    EXPECT_EQ(reader.GetSize(), 0);
}

// With true the writer scrambles on save, and a reader with true unscrambles on load.
TEST_F(FileAccess, ScrambledWriteReadsBackOnlyWithTheFlag)
{
    std::filesystem::create_directories(m_folder.Path() + "/Data");
    CPFileWriter writer("Data\\scores.dat", true);
    writer.WriteInt(7);
    writer.WriteString("rider");
    writer.WriteFloat(1.25f);
    ASSERT_EQ(writer.Save(), S_OK);
    ASSERT_EQ(writer.Save(), S_OK); // the buffer is not scrambled twice

    // The lookup ignores case and separator style here as well, and finds the file written as
    // "Data\\scores.dat".
    CPFileReader plain("data\\SCORES.dat", true);
    ASSERT_EQ(plain.Load(), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(plain.GetData(), plain.GetData() + plain.GetSize()), writer.GetBuffer());
    EXPECT_EQ(plain.ReadInt(), 7);
    EXPECT_EQ(plain.ReadString(), "rider");
    EXPECT_EQ(plain.ReadFloat(), 1.25f);

    CPFileReader raw("Data\\scores.dat", false);
    ASSERT_EQ(raw.Load(), S_OK);
    std::vector<std::uint8_t> expected = writer.GetBuffer();
    // The raw bytes equal one ScrambleBlock pass over the buffer, so a second Save did not add a
    // second pass.
    ScrambleBlock(expected.data(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(raw.GetData(), raw.GetData() + raw.GetSize()), expected);
}

TEST_F(FileAccess, SaveReplacesTheExistingCaseTwinAndLeavesNoTemporaryFile)
{
    m_folder.WriteFile("Config.cfg", "old contents that are longer");
    CPFileWriter writer("config.cfg", false);
    writer.Write("new", 3);
    // Writes with zero or negative lengths add nothing.
    writer.Write("ignored", 0);
    writer.Write("ignored", -4);
    ASSERT_EQ(writer.Save(), S_OK);
    // The existing "Config.cfg" keeps its name and is replaced; no second file appears with the
    // writer's spelling.
    EXPECT_EQ(Listing(m_folder.Path()), std::vector<std::string>{"Config.cfg"});
    // The longer old contents are fully replaced; no tail is left over.
    EXPECT_EQ(m_folder.ReadFile("Config.cfg"), "new");
}

TEST_F(FileAccess, SaveIntoAMissingFolderFails)
{
    CPFileWriter writer("Data\\saves\\save1.sav", false);
    writer.WriteInt(1);
    EXPECT_EQ(writer.Save(), E_FAIL);
    // A failed save creates none of the missing folders.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/Data"));
}

TEST_F(FileAccess, SaveFailsWhenTheTargetCannotBeReplaced)
{
    std::filesystem::create_directories(m_folder.Path() + "/taken/inside");
    // The target is a folder that is not empty, so no file can take its place, and nothing is left
    // next to it.
    CPFileWriter writer("taken", false);
    writer.WriteInt(1);
    EXPECT_EQ(writer.Save(), E_FAIL);
    EXPECT_EQ(Listing(m_folder.Path()), std::vector<std::string>{"taken"});
}

TEST_F(FileAccess, SaveLeavesAFileWithoutWriteBitsUntouchedWhoeverSaves)
{
    // Root may open any file for writing, so the rule is the mode's: no
    // write bit at all, no save (for root as for anyone).
    struct Case {
        mode_t mode;
        bool saves;
    } cases[] = {{0444, false}, {0400, false}, {0000, false}, {0644, true}, {0600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_folder.WriteFile("config.cfg", "old");
        const std::string path = m_folder.Path() + "/config.cfg";
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        CPFileWriter writer("config.cfg", false);
        writer.Write("new", 3);
        EXPECT_EQ(writer.Save(), c.saves ? S_OK : E_FAIL);
        EXPECT_EQ(m_folder.ReadFile("config.cfg"), c.saves ? "new" : "old");
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // A successful save also keeps the file's original mode.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(Listing(m_folder.Path()), std::vector<std::string>{"config.cfg"});
        // The write bit is restored so the next case's WriteFile and the folder's removal can
        // proceed.
        chmod(path.c_str(), 0644);
    }
}

TEST_F(FileAccess, SaveThroughALinkWritesItsTargetAndKeepsTheLink)
{
    namespace fs = std::filesystem;
    const std::string root = m_folder.Path();
    struct Case {
        const char* what;
        std::string linkTo; // from "config.cfg"
        std::string target; // the file that must receive the bytes, under the folder
    } cases[] = {
        {"relative", "settings/real.cfg", "settings/real.cfg"},
        {"absolute", root + "/settings/real.cfg", "settings/real.cfg"},
        {"through a second link", "settings/again.cfg", "settings/real.cfg"},
        {"to a file not made yet", "settings/new.cfg", "settings/new.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the settings folder and the link from nothing.
        fs::remove_all(root + "/settings");
        fs::remove(root + "/config.cfg");
        m_folder.WriteFile("settings/real.cfg", "old");
        // again.cfg is a relative link that resolves inside settings, so "through a second link"
        // must follow two links to reach real.cfg.
        fs::create_symlink("real.cfg", root + "/settings/again.cfg");
        fs::create_symlink(c.linkTo, root + "/config.cfg");
        CPFileWriter writer("config.cfg", false);
        writer.Write("new", 3);
        ASSERT_EQ(writer.Save(), S_OK);
        EXPECT_TRUE(fs::is_symlink(root + "/config.cfg"));
        // The link keeps its own text; only its final target receives the bytes.
        EXPECT_EQ(fs::read_symlink(root + "/config.cfg").string(), c.linkTo);
        EXPECT_EQ(m_folder.ReadFile(c.target), "new");
        EXPECT_EQ(Listing(root), (std::vector<std::string>{"config.cfg", "settings"}));
        for (const auto& entry : fs::directory_iterator(root + "/settings"))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file was left";
    }

    // A link to a read-only file, and a loop of links, save nothing.
    fs::remove(root + "/config.cfg");
    ASSERT_EQ(chmod((root + "/settings/real.cfg").c_str(), 0444), 0);
    fs::create_symlink("settings/real.cfg", root + "/config.cfg");
    CPFileWriter readOnly("config.cfg", false);
    readOnly.Write("new", 3);
    EXPECT_EQ(readOnly.Save(), E_FAIL);
    EXPECT_EQ(m_folder.ReadFile("settings/real.cfg"), "old");
    fs::remove(root + "/config.cfg");
    // config.cfg and loop.cfg point at each other. Saving the same writer again must fail without
    // replacing the link.
    fs::create_symlink("loop.cfg", root + "/config.cfg");
    fs::create_symlink("config.cfg", root + "/loop.cfg");
    EXPECT_EQ(readOnly.Save(), E_FAIL);
    EXPECT_TRUE(fs::is_symlink(root + "/config.cfg"));
}

TEST_F(FileAccess, XmlLoadsThroughTheArchivesAndReportsLikeTheLibrary)
{
    PackBuilder builder("Data");
    builder.AddFile("Descriptions\\Bike.xml", Bytes("<bike mass=\"120\"><wheel name=\"front\"/></bike>"));
    builder.AddFile("Descriptions\\empty.xml", {});
    builder.AddFile("Descriptions\\broken.xml", Bytes("<bike><wheel></bike>"));
    // 22 bytes with a NUL after the first element: parsing stops at the NUL, so "<b/>" and what
    // follows are never seen.
    builder.AddFile("Descriptions\\zero.xml", Bytes(std::string("<a x=\"1\"/>\0<b/>garbage", 22)));
    m_folder.WriteFile("Data/game1.dat", ArchiveBytes(builder));
    ASSERT_EQ(MountArchives(), S_OK);

    TiXmlDocument document;
    // The file is stored as "Bike.xml" and found as "bike.xml", and the document's value is the
    // path as asked.
    ASSERT_TRUE(LoadXmlDocument(document, "Data\\Descriptions\\bike.xml"));
    EXPECT_EQ(std::string(document.Value()), "Data\\Descriptions\\bike.xml");
    const TiXmlElement* bike = document.FirstChildElement("bike");
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(std::string(bike->Attribute("mass")), "120");
    EXPECT_NE(bike->FirstChildElement("wheel"), nullptr);

    EXPECT_TRUE(LoadXmlDocument(document, "Data\\Descriptions\\zero.xml"));
    EXPECT_EQ(document.FirstChildElement("b"), nullptr);

    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\empty.xml"));
    // An empty file fails to load but leaves Error() false and no nodes.
    EXPECT_FALSE(document.Error());
    EXPECT_EQ(document.FirstChild(), nullptr);

    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\broken.xml"));
    EXPECT_TRUE(document.Error());

    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\none.xml"));
    // A missing file reports the library's own error for a file that cannot be opened.
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

TEST_F(FileAccess, FinderListsMatchesAndSkipsDotNames)
{
    m_folder.WriteFile("Data/Levels/b.LVL", "");
    m_folder.WriteFile("Data/Levels/a.lvl", "");
    m_folder.WriteFile("Data/Levels/.a.lvl.tmp", "");
    m_folder.WriteFile("Data/Levels/notes.txt", "");
    std::filesystem::create_directories(m_folder.Path() + "/Data/Levels/sub.lvl");

    // The pattern ignores case, so "b.LVL" matches. The dot-named file and "notes.txt" are left
    // out, and the folder "sub.lvl" matches and is marked as a directory.
    CPFileFinder finder("data\\levels\\*.lvl");
    ASSERT_EQ(finder.FindFirst(), S_OK);
    std::vector<std::string> names;
    do
        names.push_back(finder.GetFileName() + (finder.IsDirectory() ? "/" : ""));
    while (finder.FindNext());
    EXPECT_EQ(names, (std::vector<std::string>{"a.lvl", "b.LVL", "sub.lvl/"}));
    // Once the end is reached, FindNext keeps returning false.
    EXPECT_FALSE(finder.FindNext());

    CPFileFinder none("data\\levels\\*.xyz");
    EXPECT_EQ(none.FindFirst(), E_FAIL);
    CPFileFinder missing("nothere\\*.*");
    EXPECT_EQ(missing.FindFirst(), E_FAIL);
}

TEST(PackArchive, DiskOnlyPathsAreRecognised)
{
    struct Case {
        const char* path;
        bool diskOnly;
    };
    // Sounds, Music, Video and Saves folders under Data, together with config.cfg, Actions.cfg and
    // Scores.dat, are disk-only whatever their case or separators. "Data\\sounds.txt" is not,
    // because only the folder name counts and not a file name that starts with it.
    const Case cases[] = {
        {"Data\\Sounds\\engine.wav", true},
        {"Data/Music/track1.ogg", true},
        {"Data\\VIDEO\\intro.avi", true},
        {"data\\saves\\save1.sav", true},
        {"config.cfg", true},
        {"Data\\Actions.CFG", true},
        {"Data\\Scores.dat", true},
        {"Data\\Scripts\\main.lua", false},
        {"Data\\sounds.txt", false},
        {"Data\\Descriptions\\bike.xml", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDiskOnlyPath(c.path), c.diskOnly) << c.path;
}

TEST_F(FileAccess, PackedFolderRoundTripsAndLeavesDiskOnlyFilesOut)
{
    const std::vector<std::pair<std::string, std::string>> packed = {
        {"Scripts/Main.LUA", "Update()\n"},
        {"Textures/Cars/Red/Body.DDS", std::string(4000, '\xAB')},
        {"levels/Level1.lvl", std::string("\0\1\2", 3)},
        {"empty.txt", ""},
    };
    const std::vector<std::string> diskOnly = {"Sounds/engine.wav", "music/track.ogg", "Saves/save1.sav", "config.cfg",
                                               "Actions.cfg"};
    for (const auto& [path, content] : packed)
        m_folder.WriteFile("source/Data/" + path, content);
    for (const std::string& path : diskOnly)
        m_folder.WriteFile("source/Data/" + path, "disk");
    // The dot-named file is neither packed nor listed as skipped: the index holds exactly the four
    // packed files.
    m_folder.WriteFile("source/Data/.hidden", "x");

    PackBuilder builder("Data");
    std::vector<std::string> skipped;
    // Skipped files are reported relative to the source folder with "/" separators.
    ASSERT_EQ(builder.AddFolder(m_folder.Path() + "/source/Data", skipped), S_OK);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"Actions.cfg", "Saves/save1.sav", "Sounds/engine.wav", "config.cfg",
                                                 "music/track.ogg"}));
    std::filesystem::create_directories(m_folder.Path() + "/Data");
    // The target is given as "data\\game3.dat" and lands in the "Data" folder made above, which is
    // where MountArchives looks.
    ASSERT_EQ(builder.Save("data\\game3.dat"), S_OK);

    ASSERT_EQ(MountArchives(), S_OK);
    for (const auto& [path, content] : packed) {
        std::string systemPath = "DATA\\" + path;
        std::replace(systemPath.begin(), systemPath.end(), '/', '\\');
        EXPECT_EQ(Load(systemPath), content) << systemPath;
    }
    EXPECT_EQ(MountedArchives()[0].index.size(), packed.size());

    std::string error;
    ASSERT_EQ(UnpackArchive(m_folder.Path() + "/Data/game3.dat", m_folder.Path() + "/out", error), S_OK) << error;
    for (const auto& [path, content] : packed)
        EXPECT_EQ(m_folder.ReadFile("out/Data/" + path), content) << path;
    // No disk-only file was packed, so unpacking creates no Sounds folder.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/out/Data/Sounds"));
}

TEST_F(FileAccess, UnpackRefusesPathsThatLeaveTheFolder)
{
    // Each root would place the file outside "out/in", or has no folder at all. Each is refused
    // with an "unsafe path" report, and no file appears where it could have escaped to.
    for (const char* root : {"..", "Data\\..\\..", ""}) {
        SCOPED_TRACE(root);
        PackBuilder builder(root);
        builder.AddFile("evil.txt", Bytes("x"));
        m_folder.WriteFile("evil.dat", ArchiveBytes(builder));
        std::string error;
        EXPECT_EQ(UnpackArchive(m_folder.Path() + "/evil.dat", m_folder.Path() + "/out/in", error), E_FAIL);
        EXPECT_NE(error.find("unsafe path"), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/out/evil.txt"));
        EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/evil.txt"));
    }
}
