#pragma once

#include "Platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

// A music file decoded piece by piece into interleaved 16-bit stereo.
class IMusicDecoder {
public:
    virtual ~IMusicDecoder() = default;
    virtual std::uint32_t Frequency() const = 0;
    // Decodes up to `frames` stereo frames; 0 at the end of the track.
    virtual std::size_t Read(std::int16_t* samples, std::size_t frames) = 0;
    virtual bool Seek(double seconds) = 0;
};

// Opens a WAVE (8 or 16-bit PCM, mono or stereo) or Ogg Vorbis file from
// disk, told apart by their first bytes.
HRESULT OpenMusicDecoder(const std::string& systemPath, std::unique_ptr<IMusicDecoder>& decoder);

} // namespace Platform
