// make_movie: the sample game's movie, "Data/Video/intro.ogv".
#include "MovieWriter.h"

#include <cstdio>

// Writes the default MovieSpec colour bars to the given path. An empty returned string means
// success, and any other string is printed with exit code 1.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie <output.ogv>\n");
        return 2;
    }
    const std::string failure = MovieWriter::WriteColourBars(argv[1], MovieWriter::MovieSpec());
    if (!failure.empty()) {
        std::fprintf(stderr, "make_movie: %s: %s\n", argv[1], failure.c_str());
        return 1;
    }
    return 0;
}
