/*
 * Reads, mounts, builds and unpacks the game's pack archives. Each archive is an 8-byte header (a
 * magic word and the directory's byte size), then a scrambled directory tree of nodes, then the
 * data area, where each file is scrambled on its own. PackBuilder collects files into a Folder
 * tree, and Build writes the nodes depth-first while appending file bytes, so file offsets count
 * from the start of the data area. Every reader goes through OpenPackArchive, which checks the
 * header, unscrambles the directory and lets DirectoryParser turn file nodes into absolute
 * PackEntry positions keyed by full path. MountArchives keeps its results in g_archives, which
 * MountedArchives returns and UnmountArchives clears.
 */
#include "Core/PackArchive.h"

#include "Core/PFileFinder.h"
#include "Core/PFileWriter.h"
#include "Core/PLog.h"
#include "Core/PackKey.h"
#include "Core/StringHelpers.h"
#include "Platform/ByteCursor.h"
#include "Platform/System.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The mounted archives, highest number first once MountArchives has run; only MountArchives and
// UnmountArchives change the list.
std::vector<PackArchive> g_archives;

// Walks the directory block; the cursor checks every read against what is left.
class DirectoryParser {
public:
    DirectoryParser(const std::uint8_t* bytes, std::size_t size, std::uint64_t dataStart, std::uint64_t archiveSize,
                    std::unordered_map<std::string, PackEntry>& index, bool keepCase)
        : m_cursor(bytes, size), m_dataStart(dataStart), m_archiveSize(archiveSize), m_index(index),
          m_keepCase(keepCase)
    {
    }

    // Reads one node: a u32 name length, the name, then a u32 offset, size and child count. A
    // folder node's children follow it directly and are read recursively, with the folder's path
    // plus a backslash as their prefix. Any other node is a file at dataStart + offset. The root
    // is read with an empty prefix, so its own name starts every path: root "Data" holding "x.txt"
    // gives "Data\x.txt".
    bool ParseNode(const std::string& prefix, int depth)
    {
        // The root is depth 0, so 65 nested levels (depths 0 to 64) are accepted and a 66th fails.
        if (depth > PACK_MAX_DEPTH)
            return m_cursor.Fail("folders nested too deeply");
        std::uint32_t nameLength = 0;
        if (!m_cursor.Require(4, "directory ends inside a node") || !m_cursor.U32(nameLength))
            return false;
        const std::uint8_t* name = nullptr;
        if (!m_cursor.Require(nameLength, "name length beyond the directory") || !m_cursor.View(name, nameLength))
            return false;
        std::uint32_t offset = 0, size = 0, childCount = 0;
        if (!m_cursor.Require(12, "directory ends inside a node") || !m_cursor.U32(offset) || !m_cursor.U32(size) ||
            !m_cursor.U32(childCount))
            return false;

        const std::string fullPath = prefix + std::string(reinterpret_cast<const char*>(name), nameLength);
        // The builder writes 0xFFFFFFFF for a folder. Any offset of 0x80000000 or more is also
        // read as a folder, so a file's offset must stay below that. With 48 bytes left, a folder
        // may claim at most 3 children.
        if (static_cast<std::int32_t>(offset) < 0) {
            // Every child takes at least a node's four fixed fields.
            if (childCount > m_cursor.Remaining() / 16)
                return m_cursor.Fail("child count beyond the directory");
            const std::string childPrefix = fullPath + "\\";
            for (std::uint32_t i = 0; i < childCount; ++i)
                if (!ParseNode(childPrefix, depth + 1))
                    return false;
            return true;
        }
        const std::uint64_t position = m_dataStart + offset;
        // The bound uses two comparisons so that position + size cannot overflow. In a 100-byte
        // archive with dataStart 40, offset 50 and size 20 give position 90, and 20 > 100 - 90
        // fails.
        if (position > m_archiveSize || size > m_archiveSize - position)
            return m_cursor.Fail("file \"" + fullPath + "\" beyond the end of the archive");
        std::string key = fullPath;
        if (!m_keepCase)
            ToLower(key);
        // Duplicate paths, including paths that differ only in case once lower-cased, keep the
        // later entry.
        m_index[key] = PackEntry{position, size};
        return true;
    }

    const std::string& Error() const { return m_cursor.Reason(); }

private:
    Platform::ByteCursor m_cursor;
    std::uint64_t m_dataStart;
    std::uint64_t m_archiveSize;
    std::unordered_map<std::string, PackEntry>& m_index;
    bool m_keepCase;
};

// Appends the value low byte first, so 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// N of a "game<N>.dat" name, read as atoi reads it (clamped instead of
// overflowing); false for names that are not archives.
bool ArchiveNumber(const std::string& name, std::int32_t& number)
{
    // The digits are whatever lies between "game" and the last four characters: "game12.dat" gives
    // "12", and "game.dat" gives an empty text and so number 0. Both name tests are
    // case-sensitive.
    if (name.size() < 8 || name.compare(0, 4, "game") != 0 || name.compare(name.size() - 3, 3, "dat") != 0)
        return false;
    const std::string digits = name.substr(4, name.size() - 8);
    std::size_t i = 0;
    while (i < digits.size() && (IsSpace(digits[i]) || digits[i] == '\v' || digits[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
        negative = digits[i++] == '-';
    long long value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (digits[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        value = -value;
    number = static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return true;
}

} // namespace

bool ParsePackDirectory(const std::uint8_t* directory, std::size_t size, std::uint64_t dataStart,
                        std::uint64_t archiveSize, std::unordered_map<std::string, PackEntry>& index,
                        std::string& error, bool keepCase)
{
    DirectoryParser parser(directory, size, dataStart, archiveSize, index, keepCase);
    if (parser.ParseNode("", 0))
        return true;
    // Entries from nodes read before the failure would otherwise remain, so clearing keeps the
    // index all-or-nothing.
    index.clear();
    error = parser.Error();
    return false;
}

namespace {

// Reads the directory of an open archive file into `index`.
bool ReadDirectory(const Platform::ReadOnlyFile& file, std::unordered_map<std::string, PackEntry>& index,
                   std::string& error, bool keepCase)
{
    const std::uint64_t archiveSize = file.Size();
    std::uint8_t header[8];
    // The size is checked first, so a short file fails without a read and archiveSize - 8 below
    // cannot wrap.
    if (archiveSize < sizeof header || !file.ReadAt(header, sizeof header, 0)) {
        error = "truncated header";
        return false;
    }
    Platform::ByteCursor cursor(header, sizeof header);
    std::uint32_t magic = 0, directorySize = 0;
    cursor.U32(magic);
    cursor.U32(directorySize);
    if (magic != PACK_ARCHIVE_MAGIC) {
        error = "wrong magic number";
        return false;
    }
    if (directorySize > archiveSize - sizeof header) {
        error = "directory size beyond the file";
        return false;
    }
    std::vector<std::uint8_t> directory(directorySize);
    if (!file.ReadAt(directory.data(), directory.size(), sizeof header)) {
        error = "directory cannot be read";
        return false;
    }
    // Only the directory is unscrambled here; file bytes stay scrambled in the archive, and
    // UnpackArchive unscrambles them one file at a time.
    UnscrambleBlock(directory.data(), directory.size());
    // The data area begins right after the header and the directory, so builder offsets become
    // absolute positions.
    return ParsePackDirectory(directory.data(), directory.size(), sizeof header + std::uint64_t{directorySize},
                              archiveSize, index, error, keepCase);
}

// Opens an archive and reads its directory; the file stays open in `file`
// only when the directory is sound.
HRESULT OpenPackArchive(const std::string& diskPath, Platform::ReadOnlyFile& file,
                        std::unordered_map<std::string, PackEntry>& index, std::string& error, bool keepCase)
{
    index.clear();
    if (!file.Open(diskPath)) {
        error = "cannot be opened";
        return E_FAIL;
    }
    // Both the index and the file are reset, so a failed archive has an empty index and a closed
    // file.
    if (!ReadDirectory(file, index, error, keepCase)) {
        index.clear();
        file.Close();
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT ReadPackArchive(const std::string& diskPath, std::unordered_map<std::string, PackEntry>& index,
                        std::string& error, bool keepCase)
{
    Platform::ReadOnlyFile file;
    return OpenPackArchive(diskPath, file, index, error, keepCase);
}

HRESULT MountArchives()
{
    // The list is built once; mounting again starts it afresh instead of
    // listing every archive twice.
    g_archives.clear();
    CPFileFinder finder("data\\*.*");
    // When the finder finds nothing, nothing is mounted and the result is S_OK.
    if (FAILED(finder.FindFirst()))
        return S_OK;
    HRESULT result = S_OK;
    do {
        if (finder.IsDirectory())
            continue;
        const std::string& name = finder.GetFileName();
        std::int32_t number = 0;
        if (!ArchiveNumber(name, number))
            continue;
        PackArchive archive;
        archive.number = number;
        archive.path = "Data\\" + name;
        std::string error;
        archive.diskPath = Platform::ResolvePath(archive.path);
        // With keepCase false, lookups must use lower-cased paths. A failed archive is still
        // listed with its reason, so callers can report it.
        if (FAILED(OpenPackArchive(archive.diskPath, archive.file, archive.index, error, false))) {
            CPLog::GetInstance()->Write(0, "Archive %s skipped: %s\n", archive.path.c_str(), error.c_str());
            archive.skipReason = error;
            result = E_FAIL;
        }
        g_archives.push_back(std::move(archive));
    } while (finder.FindNext());

    // The finder lists names in order, so archives of equal N stay ordered by name.
    std::stable_sort(g_archives.begin(), g_archives.end(),
                     [](const PackArchive& a, const PackArchive& b) { return a.number > b.number; });
    return result;
}

void UnmountArchives()
{
    g_archives.clear();
}

const std::vector<PackArchive>& MountedArchives()
{
    return g_archives;
}

// Accepts either separator, drops empty parts and compares in lower case. The last part is matched
// against the listed file names, and each earlier part against the listed folder names.
// "Data/Sounds/a.wav" splits into data, sounds, a.wav and is disk-only, while a lone "sounds" is
// not, because a last part is never taken as a folder.
bool IsDiskOnlyPath(const std::string& path)
{
    std::string lower = path;
    std::replace(lower.begin(), lower.end(), '/', '\\');
    ToLower(lower);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= lower.size()) {
        std::size_t end = lower.find('\\', start);
        if (end == std::string::npos)
            end = lower.size();
        if (end > start)
            parts.push_back(lower.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty())
        return false;
    const std::string& fileName = parts.back();
    if (fileName == "config.cfg" || fileName == "actions.cfg" || fileName == "scores.dat")
        return true;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] == "sounds" || parts[i] == "music" || parts[i] == "video" || parts[i] == "saves")
            return true;
    return false;
}

PackBuilder::PackBuilder(const std::string& rootName) : m_rootName(rootName)
{
}

// Empty components are skipped, so "a//b.txt" lands in folder a. Folders are created on first use,
// and a second file under the same path keeps the later bytes.
void PackBuilder::AddFile(const std::string& relativePath, std::vector<std::uint8_t> bytes)
{
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '/', '\\');
    Folder* folder = &m_root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            break;
        if (end > start)
            folder = &folder->folders[path.substr(start, end - start)];
        start = end + 1;
    }
    folder->files[path.substr(start)] = std::move(bytes);
}

// Writes the folder node (offset 0xFFFFFFFF, size 0, child count = subfolders + files), then its
// subfolders, then its files, each in the maps' name order. The parser reads exactly childCount
// nodes after a folder, so the count and the nodes written must agree. A file's offset is
// data.size() before its bytes are appended.
void PackBuilder::WriteFolder(const std::string& name, const Folder& folder, std::vector<std::uint8_t>& directory,
                              std::vector<std::uint8_t>& data) const
{
    PutU32(directory, static_cast<std::uint32_t>(name.size()));
    directory.insert(directory.end(), name.begin(), name.end());
    PutU32(directory, 0xFFFFFFFFu);
    PutU32(directory, 0);
    PutU32(directory, static_cast<std::uint32_t>(folder.folders.size() + folder.files.size()));
    for (const auto& [childName, child] : folder.folders)
        WriteFolder(childName, child, directory, data);
    for (const auto& [fileName, bytes] : folder.files) {
        PutU32(directory, static_cast<std::uint32_t>(fileName.size()));
        directory.insert(directory.end(), fileName.begin(), fileName.end());
        PutU32(directory, static_cast<std::uint32_t>(data.size()));
        PutU32(directory, static_cast<std::uint32_t>(bytes.size()));
        PutU32(directory, 0);
        const std::size_t start = data.size();
        data.insert(data.end(), bytes.begin(), bytes.end());
        // Each file is scrambled as its own block with the key index starting at 0, which is how
        // UnpackArchive unscrambles it.
        ScrambleBlock(data.data() + start, bytes.size());
    }
}

std::vector<std::uint8_t> PackBuilder::Build() const
{
    std::vector<std::uint8_t> directory, data;
    WriteFolder(m_rootName, m_root, directory, data);
    // The directory is scrambled as one block once every node is written, matching the single
    // UnscrambleBlock in ReadDirectory.
    ScrambleBlock(directory.data(), directory.size());
    std::vector<std::uint8_t> archive;
    archive.reserve(8 + directory.size() + data.size());
    PutU32(archive, PACK_ARCHIVE_MAGIC);
    PutU32(archive, static_cast<std::uint32_t>(directory.size()));
    archive.insert(archive.end(), directory.begin(), directory.end());
    archive.insert(archive.end(), data.begin(), data.end());
    return archive;
}

HRESULT PackBuilder::Save(const std::string& diskPath) const
{
    CPFileWriter writer(diskPath, false);
    const std::vector<std::uint8_t> archive = Build();
    writer.Write(archive.data(), static_cast<std::int32_t>(archive.size()));
    return writer.Save();
}

HRESULT PackBuilder::AddFolder(const std::string& diskFolder, std::vector<std::string>& skipped)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(diskFolder, error))
        return E_FAIL;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(diskFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Dot-names are skipped, and the contents of a dot-folder are never entered.
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    if (error)
        return E_FAIL;
    // Sorting fixes the order of `skipped`; the archive's own order comes from the Folder maps.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string relative = fs::relative(file, diskFolder, error).generic_string();
        if (IsDiskOnlyPath(m_rootName + "/" + relative)) {
            skipped.push_back(relative);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened or read stops the walk with E_FAIL, and files added before
        // it stay in the builder.
        if (in.bad() || !in.is_open())
            return E_FAIL;
        AddFile(relative, std::move(bytes));
    }
    return S_OK;
}

HRESULT UnpackArchive(const std::string& archivePath, const std::string& diskFolder, std::string& error)
{
    namespace fs = std::filesystem;
    std::unordered_map<std::string, PackEntry> index;
    Platform::ReadOnlyFile archive;
    // With keepCase true, the names written to disk keep their stored spelling.
    if (FAILED(OpenPackArchive(archivePath, archive, index, error, true)))
        return E_FAIL;
    std::vector<std::pair<std::string, PackEntry>> entries(index.begin(), index.end());
    // Sorting by path gives a fixed write order, whatever order the hash map holds.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, entry] : entries) {
        fs::path target(diskFolder);
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('\\', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(start, end - start);
            // Each backslash part must be a plain name. An empty part, "." or "..", or a part
            // containing "/" stops the whole unpack, so no target can leave diskFolder.
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
                error = "unsafe path \"" + path + "\"";
                return E_FAIL;
            }
            target /= part;
            start = end + 1;
        }
        std::vector<std::uint8_t> bytes(entry.size);
        if (!archive.ReadAt(bytes.data(), bytes.size(), entry.position)) {
            error = "cannot read \"" + path + "\"";
            return E_FAIL;
        }
        UnscrambleBlock(bytes.data(), bytes.size());
        std::error_code fsError;
        // A failed folder creation is not reported here; the ofstream then fails and is reported
        // below.
        fs::create_directories(target.parent_path(), fsError);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checked after close, so a failure while flushing is caught too. Files written before the
        // failure stay on disk.
        if (!out) {
            error = "cannot write \"" + target.string() + "\"";
            return E_FAIL;
        }
    }
    return S_OK;
}
