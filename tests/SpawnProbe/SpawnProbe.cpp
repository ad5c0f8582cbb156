// Started by the program-start tests: writes its arguments (after the first, the
// output file), one a line, then "fd <n>" for every open descriptor above 2.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string output = argv[1];
    const std::string partial = output + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return 2;
    for (int i = 2; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    const int own = fileno(file);
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int listing = dirfd(folder);
        while (dirent* entry = readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own && fd != listing)
                std::fprintf(file, "fd %d\n", fd);
        }
        closedir(folder);
    }
    std::fclose(file);
    // Whole or not at all, for the test that waits for it.
    return std::rename(partial.c_str(), output.c_str()) == 0 ? 0 : 2;
}
