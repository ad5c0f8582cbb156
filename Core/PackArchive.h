#pragma once

#include "Platform/ReadOnlyFile.h"
#include "Platform/Result.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

constexpr std::uint32_t PACK_ARCHIVE_MAGIC = 0xAF1627C4u;
// Folders nest far less deeply than this in real data; the cap keeps a
// corrupt directory from recursing without end.
constexpr int PACK_MAX_DEPTH = 64;

// Where a packed file's bytes lie in its archive.
struct PackEntry {
    std::uint64_t position = 0; // absolute, from the archive file's first byte
    std::uint32_t size = 0;
};

// One mounted data\game<N>.dat.
struct PackArchive {
    std::int32_t number = 0;
    std::string path;     // "Data\" + the file's name
    std::string diskPath; // the path resolved on this disk at mount
    // Lower-cased full path ("data\scripts\list.dat") to its bytes.
    std::unordered_map<std::string, PackEntry> index;
    // Open while mounted: a read costs one positioned read, and it reads the
    // file the index was made from even if the path is replaced meanwhile.
    // Closed (with an empty index) for an archive that failed to mount.
    Platform::ReadOnlyFile file;
    // Why the archive was skipped at mount; empty when it mounted.
    std::string skipReason;
};

// Mounts every data\game<N>.dat of the working folder, highest N first
// (equal N by file name), replacing any list mounted before. A corrupt or
// unreadable archive stays listed with an empty index, is reported, and makes
// the result E_FAIL; the others mount.
HRESULT MountArchives();
// Forgets every mounted archive (tests, and mounting a second folder).
void UnmountArchives();
const std::vector<PackArchive>& MountedArchives();

// Reads an archive's directory block (already unscrambled) into `index`,
// by lower-cased full path unless `keepCase` (the packer's unpacking). The
// data area starts at `dataStart` in an archive of `archiveSize` bytes; every
// entry must lie inside it. False with a reason for a corrupt directory.
bool ParsePackDirectory(const std::uint8_t* directory, std::size_t size, std::uint64_t dataStart,
                        std::uint64_t archiveSize, std::unordered_map<std::string, PackEntry>& index,
                        std::string& error, bool keepCase = false);

// Reads one archive file's directory into `index`. E_FAIL with a reason when
// it cannot be opened or is corrupt; `index` is then empty.
HRESULT ReadPackArchive(const std::string& diskPath, std::unordered_map<std::string, PackEntry>& index,
                        std::string& error, bool keepCase = false);

// The files that the game opens from disk only (sounds, music, movies,
// "config.cfg", "Actions.cfg", saves, the score file): never packed. `path`
// is relative to the packed root's parent, with "\" or "/" separators.
bool IsDiskOnlyPath(const std::string& path);

// Writes every file of an archive under `diskFolder`, by the paths it
// stores ("Data\\x.txt" becomes diskFolder/Data/x.txt). Paths that would
// leave the folder make the archive corrupt.
HRESULT UnpackArchive(const std::string& archivePath, const std::string& diskFolder, std::string& error);

// Builds an archive: files under one root folder, nested by their paths.
class PackBuilder {
public:
    // `rootName` is the root folder's name as stored ("Data"), the first
    // component of every path the archive serves.
    explicit PackBuilder(const std::string& rootName);

    // `relativePath` is inside the root, with "\" or "/" separators.
    void AddFile(const std::string& relativePath, std::vector<std::uint8_t> bytes);
    // Adds every file under a disk folder, except dot-names and the files
    // opened from disk only (their paths go to `skipped`). E_FAIL when the
    // folder or a file cannot be read.
    HRESULT AddFolder(const std::string& diskFolder, std::vector<std::string>& skipped);

    // The whole archive file.
    std::vector<std::uint8_t> Build() const;
    HRESULT Save(const std::string& diskPath) const;

private:
    struct Folder {
        std::map<std::string, Folder> folders;
        std::map<std::string, std::vector<std::uint8_t>> files;
    };
    void WriteFolder(const std::string& name, const Folder& folder, std::vector<std::uint8_t>& directory,
                     std::vector<std::uint8_t>& data) const;

    std::string m_rootName;
    Folder m_root;
};
