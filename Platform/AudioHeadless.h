#pragma once

#include "Platform/Audio.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// What a headless buffer holds; tests read it to see what reached the device.
struct HeadlessSoundBuffer {
    std::uint32_t flags = 0;
    Sound3DAlgorithm algorithm = Sound3DAlgorithm::Default;
    WaveFormat format;
    std::vector<std::uint8_t> data;
    bool alive = true;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    std::uint32_t position = 0;
    std::uint32_t frequency = 0;
    long volume = 0;
    Sound3DParameters parameters3D;
    // Plays that started a stopped buffer, and the frequency at the last one.
    int starts = 0;
    std::uint32_t startFrequency = 0;
    // Restore fails this many more times.
    int restoreFailures = 0;
    int restores = 0;
};

struct HeadlessMusicTrack {
    std::string path;
    bool rendered = false;
    bool running = false;
    bool aborted = false;
    bool alive = true;
    double position = 0.0;
    long volume = 0;
    int runs = 0;
    std::deque<long> events;
};

// A headless sample stream keeps everything written to it.
struct HeadlessSampleStream {
    std::uint32_t channels = 0;
    std::uint32_t frequency = 0;
    std::vector<std::int16_t> samples;
    bool alive = true;
    bool playing = false;
    long volume = 0;
    int plays = 0;
    int stops = 0;
};

// A backend that keeps state instead of making sound. Its buffers play
// nothing: tests end a sound or a track with the Finish calls.
class HeadlessAudio : public IAudioBackend {
public:
    HRESULT CreateSoundDevice(std::unique_ptr<ISoundDevice>& device) override;
    HRESULT CreateMusicStream(std::unique_ptr<IMusicStream>& stream) override;
    HRESULT CreateSampleStream(std::uint32_t channels, std::uint32_t frequency,
                               std::unique_ptr<ISampleStream>& stream) override;

    // A buffer that does not loop reaching its end.
    static void FinishBuffer(HeadlessSoundBuffer& buffer);
    // A running track reaching its end: it posts its completion.
    static void FinishTrack(HeadlessMusicTrack& track);

    // Failures to simulate.
    bool failCreateDevice = false;
    bool failCooperativeLevel = false;
    bool failPrimaryFormat = false;
    bool failCreateListener = false;
    bool failCreateBuffer = false;
    bool failCreateMusicStream = false;
    bool failMusicRun = false;
    bool failCreateSampleStream = false;

    // What reached the device.
    int devicesCreated = 0;
    void* cooperativeWindow = nullptr;
    bool hasPrimaryFormat = false;
    WaveFormat primaryFormat;
    bool listenerCreated = false;
    ListenerParameters listener;
    std::vector<std::shared_ptr<HeadlessSoundBuffer>> buffers;
    std::vector<std::shared_ptr<HeadlessMusicTrack>> tracks;
    std::vector<std::shared_ptr<HeadlessSampleStream>> sampleStreams;
};

} // namespace Platform
