#pragma once

#include "Platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The video module: a movie file read picture by picture, with its sound
// decoded along the way. Movies are Theora pictures with Vorbis sound in an
// Ogg file; anything else is refused when the file is opened, before a
// player changes anything of its own.
namespace Platform {

struct VideoFormat {
    int width = 0;
    int height = 0;
    // Pictures per second as the file states it (0 when it states none).
    double frameRate = 0.0;
    // Sound samples come with the pictures only for a movie opened with its
    // sound that holds a sound stream: 16-bit, interleaved, 1 or 2 channels.
    bool hasSound = false;
    int channels = 0;
    int frequency = 0;
};

enum class VideoRead {
    // A new picture is in FramePixels.
    Frame,
    // No further picture: the end of the stream, or damage that ended it
    // (Error then says what was wrong).
    End,
};

class IVideoStream {
public:
    virtual ~IVideoStream() = default;

    virtual const VideoFormat& Format() const = 0;
    // Decodes up to the next picture. Sound decoded on the way waits in the
    // stream until TakeSamples.
    virtual VideoRead ReadFrame() = 0;
    // The last picture read: width x height pixels, 4 bytes each in the order
    // blue, green, red, unused, rows top-down without padding. It stays valid
    // until the next ReadFrame or Rewind.
    virtual const std::uint8_t* FramePixels() const = 0;
    // When the last picture is to be shown, in seconds from the start.
    virtual double FrameTime() const = 0;
    // Appends the sound decoded so far to `samples` and forgets it; returns
    // the frames (samples per channel) appended.
    virtual std::size_t TakeSamples(std::vector<std::int16_t>& samples) = 0;
    // Back to the first picture; false when the file cannot be read again.
    virtual bool Rewind() = 0;
    // Why the stream ended early; empty at a clean end.
    virtual const std::string& Error() const = 0;
};

class IVideoBackend {
public:
    virtual ~IVideoBackend() = default;
    // Opens a movie from disk. `systemPath` is written as the system writes
    // paths ("Data\Video\intro.ogv"). On failure `error` says why and no
    // stream is made.
    virtual HRESULT OpenVideo(const std::string& systemPath, bool withSound, std::unique_ptr<IVideoStream>& stream,
                              std::string& error) = 0;
};

// The backend the engine uses: FFmpeg's decoders unless one was installed.
IVideoBackend& VideoBackend();
// Installs a backend for the whole process; null restores FFmpeg's. The
// caller keeps ownership and must restore before the backend dies.
void SetVideoBackend(IVideoBackend* backend);

IVideoBackend& FfmpegVideoBackend();

// How a stream hands over what it has decoded: appends `decoded` to `samples`,
// empties it and returns the frames moved (nothing without channels).
std::size_t HandOverSamples(std::vector<std::int16_t>& decoded, int channels, std::vector<std::int16_t>& samples);

} // namespace Platform
