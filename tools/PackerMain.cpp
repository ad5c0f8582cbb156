// korvanta-pack: builds and opens the game's data archives.
//
//   korvanta-pack pack <folder> <archive>     the folder becomes the archive's root
//                                             ("Data" serves "Data\..." paths)
//   korvanta-pack unpack <archive> <folder>   writes every packed file under the folder
//   korvanta-pack check <game folder> <folder>
//                                             mounts the game folder's archives and reads
//                                             every packable file of the folder through
//                                             them, comparing the bytes
#include "Core/PFileReader.h"
#include "Core/PackArchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: korvanta-pack pack <folder> <archive>\n"
                         "       korvanta-pack unpack <archive> <folder>\n"
                         "       korvanta-pack check <game folder> <folder>\n");
    return 2;
}

// The archive root is the folder's own name. A trailing separator leaves an empty filename, so the
// parent is taken instead: "Data/" gives "Data".
std::string RootName(const std::string& folder)
{
    fs::path path = fs::absolute(folder).lexically_normal();
    if (path.filename().empty())
        path = path.parent_path();
    return path.filename().string();
}

int Pack(const std::string& folder, const std::string& archivePath)
{
    // Files the builder will not pack are only listed, and do not fail the run.
    PackBuilder builder(RootName(folder));
    std::vector<std::string> skipped;
    if (FAILED(builder.AddFolder(folder, skipped))) {
        std::fprintf(stderr, "korvanta-pack: cannot read the folder %s\n", folder.c_str());
        return 1;
    }
    for (const std::string& path : skipped)
        std::printf("not packed (opened from disk only): %s\n", path.c_str());
    if (FAILED(builder.Save(archivePath))) {
        std::fprintf(stderr, "korvanta-pack: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    return 0;
}

int Unpack(const std::string& archivePath, const std::string& folder)
{
    std::string error;
    if (FAILED(UnpackArchive(archivePath, folder, error))) {
        std::fprintf(stderr, "korvanta-pack: %s: %s\n", archivePath.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int Check(const std::string& gameFolder, const std::string& folder)
{
    const std::string root = RootName(folder);
    const fs::path source = fs::absolute(folder);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(source))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), source).generic_string());
    // The sorted order makes the checks, and the first failure reported, the same on every run.
    std::sort(files.begin(), files.end());

    // The archives are mounted only after the working directory becomes the game folder.
    fs::current_path(gameFolder);
    if (FAILED(MountArchives())) {
        std::fprintf(stderr, "korvanta-pack: an archive of %s failed to mount\n", gameFolder.c_str());
        return 1;
    }
    int checked = 0;
    for (const std::string& relative : files) {
        std::string systemPath = root + "/" + relative;
        // Disk-only paths and any file or folder whose name starts with a dot are skipped, since
        // they are not expected in the archives.
        if (IsDiskOnlyPath(systemPath) || relative[0] == '.' || relative.find("/.") != std::string::npos)
            continue;
        std::replace(systemPath.begin(), systemPath.end(), '/', '\\');
        std::ifstream in(source / relative, std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CPFileReader reader(systemPath, false);
        // The read fails if the file will not load or its bytes differ from the file on disk.
        if (FAILED(reader.Load()) || std::string(reinterpret_cast<const char*>(reader.GetData()),
                                                 static_cast<std::size_t>(reader.GetSize())) != expected) {
            std::fprintf(stderr, "korvanta-pack: %s does not read back\n", systemPath.c_str());
            return 1;
        }
        ++checked;
    }
    std::printf("%d files read back through the archives\n", checked);
    // A folder where nothing was checked (empty, or everything skipped) also fails with 1.
    return checked > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Every command takes exactly two arguments. A wrong count or an unknown command prints the
    // usage and exits with 2.
    if (argc != 4)
        return Usage();
    const std::string command = argv[1];
    if (command == "pack")
        return Pack(argv[2], argv[3]);
    if (command == "unpack")
        return Unpack(argv[2], argv[3]);
    if (command == "check")
        return Check(argv[2], argv[3]);
    return Usage();
}
