#pragma once

#include <array>
#include <cstdint>
#include <string>

// Writes movies as the launcher build plays them: Theora pictures and Vorbis
// sound in an Ogg file, through FFmpeg's encoders, byte for byte the same on
// every run.
namespace MovieWriter {

struct MovieSpec {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    int frames = 100;
    // Sound: a sine tone, mono. No sound stream when `tone` is 0.
    double tone = 440.0;
    int frequency = 22050;
    // The sound's encoder: "libvorbis"; another (such as "flac") writes a
    // movie the players must refuse.
    std::string soundEncoder = "libvorbis";
    // An Ogg Skeleton track beside the pictures and sound: metadata (a head
    // and one bone per stream), no codec.
    bool skeleton = false;
};

// The bars from left to right, each width / 8 wide: white, yellow, cyan,
// green, magenta, red, blue, black (red, green, blue of each).
constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars = {{
    {255, 255, 255},
    {255, 255, 0},
    {0, 255, 255},
    {0, 255, 0},
    {255, 0, 255},
    {255, 0, 0},
    {0, 0, 255},
    {0, 0, 0},
}};

// Colour bars over the whole picture, but for a square of 16 x 16 in the
// bottom rows, in the colours opposite the bars', that moves 8 pixels to the
// right with each picture (so no two pictures in a row are alike).
// Returns an empty string on success, else what failed.
std::string WriteColourBars(const std::string& path, const MovieSpec& movieSpec);

} // namespace MovieWriter
