#pragma once

#include "Platform/Video.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// A movie held in memory: its pictures (4 bytes a pixel, blue, green, red,
// unused, rows top-down) and the sound that comes with each picture.
struct HeadlessMovie {
    VideoFormat format;
    std::vector<std::vector<std::uint8_t>> frames;
    // Interleaved samples decoded with each picture (as many entries as
    // pictures, or none).
    std::vector<std::vector<std::int16_t>> sound;
    // Opening fails with this report when it is not empty.
    std::string openError;
    // After this many pictures the stream ends as damaged (-1: never).
    int damagedAfter = -1;
    std::string damage = "damaged data";
    // What reached the movie.
    int opens = 0;
    int opensWithSound = 0;
    int framesRead = 0;
};

// Serves movies from memory, by the path a caller names exactly as it
// names it ("Data\Video\intro.ogv").
class HeadlessVideo : public IVideoBackend {
public:
    HRESULT OpenVideo(const std::string& systemPath, bool withSound, std::unique_ptr<IVideoStream>& stream,
                      std::string& error) override;

    // A movie of `count` pictures of one colour each (blue, green, red of the
    // i-th picture from `colour(i)`), with `samplesPerFrame` sound frames of
    // value i after picture i when `channels` is not 0.
    static std::shared_ptr<HeadlessMovie> Solid(int width, int height, int count, int channels = 0,
                                                int samplesPerFrame = 0, double frameRate = 25.0);

    std::map<std::string, std::shared_ptr<HeadlessMovie>> movies;
    std::vector<std::string> opened;
};

} // namespace Platform
