#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writers of sound files for the sample game and the tests.
namespace SoundSynth {

struct WaveSpec {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 8;
};

// A chunk: id, little-endian size, the body and a pad byte for an odd size.
std::string Chunk(const char* id, const std::string& body);
// The 16-byte format record of a format.
std::string FormatRecord(const WaveSpec& format);
// "RIFF", the size of what follows, the form type and the chunks.
std::string Riff(const char* formType, const std::string& chunks);
// A complete WAVE file of raw sample bytes.
std::string Wave(const WaveSpec& format, const std::string& samples);

// Interleaved samples in [-1, 1] as 8-bit (unsigned) or 16-bit sample bytes.
std::string EncodePcm(const std::vector<float>& samples, std::uint16_t bits);

// Ogg Vorbis of interleaved samples in [-1, 1]; empty on failure.
std::string EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate);

// Sounds of the sample game, mono, `rate` samples per second.
std::vector<float> EngineHum(int rate, float seconds);
std::vector<float> Boost(int rate, float seconds);
std::vector<float> Pickup(int rate, float seconds);
std::vector<float> Crash(int rate, float seconds);
// A crowd's cheer: noise swelling under a rising three-note call.
std::vector<float> Cheer(int rate, float seconds);
// A tone gliding from one pitch to another (the boost and slowing pickups).
std::vector<float> Sweep(int rate, float seconds, double from, double to);
// Two bell-like notes, the second a fifth above the first (ability plus).
std::vector<float> Chime(int rate, float seconds);
// A quick ratchet of clicks (the repair).
std::vector<float> Ratchet(int rate, float seconds);
// An electric crackle: bursts of buzzing noise (the bolt).
std::vector<float> Crackle(int rate, float seconds);
// A short stereo tune, interleaved.
std::vector<float> Tune(int rate, float seconds);

} // namespace SoundSynth
