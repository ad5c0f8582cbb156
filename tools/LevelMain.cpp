// korvanta-level: turns a readable level source into the ".lvl" file the
// engine reads.
#include "LevelWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Exits with 2 for wrong arguments, 1 for a read, parse or write failure, and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvanta-level SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "korvanta-level: cannot read %s\n", argv[1]);
        return 1;
    }
    // The whole source is read into memory before parsing.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LevelFile level;
    std::string error;
    std::vector<LevelSplineRecord> splines;
    // Passing the spline vector makes the parser accept the spline and segment keywords of race
    // levels.
    if (!ParseLevelSource(text, level, error, &splines)) {
        std::fprintf(stderr, "korvanta-level: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string bytes = WriteLevelFile(level, splines);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checking after the write catches both a failed open and a failed write.
    if (!out) {
        std::fprintf(stderr, "korvanta-level: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
