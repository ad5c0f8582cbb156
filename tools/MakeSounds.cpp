// Writes the sample game's sounds and music track:
//   make_sounds <sounds folder> <music folder>
#include "SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The sample's mix at Sound 100%: the engine's hum and two effects at their
// loudest together still stay under full scale.
constexpr float kHumPeak = 0.3f;
constexpr float kEffectPeak = 0.3f;

// A sound scaled so that its loudest sample reaches `peak`.
std::vector<float> AtPeak(std::vector<float> samples, float peak)
{
    float loudest = 0.0f;
    for (float sample : samples)
        loudest = std::max(loudest, std::fabs(sample));
    if (loudest > 0.0f)
        for (float& sample : samples)
            sample *= peak / loudest;
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sounds <sounds folder> <music folder>\n");
        return 2;
    }
    const std::filesystem::path sounds(argv[1]);
    const std::filesystem::path music(argv[2]);
    std::filesystem::create_directories(sounds);
    std::filesystem::create_directories(music);

    using namespace SoundSynth;
    const int rate = 22050;
    WaveSpec eight;
    eight.rate = rate;
    eight.bits = 8;
    WaveSpec sixteen = eight;
    sixteen.bits = 16;

    // The sounds of the ride at the mix's levels (the volume setting scales
    // them all alike).
    const auto effect = [](const WaveSpec& format, std::vector<float> samples) {
        return Wave(format, EncodePcm(AtPeak(std::move(samples), kEffectPeak), format.bits));
    };
    const std::string hum = Wave(sixteen, EncodePcm(AtPeak(EngineHum(rate, 1.0f), kHumPeak), 16));

    bool ok = true;
    ok &= WriteFile(sounds / "engine.wav", hum);
    ok &= WriteFile(sounds / "boost.wav", effect(eight, Boost(rate, 0.6f)));
    ok &= WriteFile(sounds / "pickup.wav", effect(eight, Pickup(rate, 0.25f)));
    ok &= WriteFile(sounds / "crash.wav", effect(sixteen, Crash(rate, 0.8f)));
    // The motorbike's own set: its engine loop (pitched by its speed), the
    // cheer for a flip and the nitro of its boost.
    ok &= WriteFile(sounds / "main.wav", hum);
    ok &= WriteFile(sounds / "cheer.wav", effect(sixteen, Cheer(rate, 1.2f)));
    ok &= WriteFile(sounds / "nitro.wav", effect(eight, Boost(rate, 0.4f)));
    // The race car's skid (a falling screech) and its crash ("slam"); its
    // engine and nitro are the motorbike's main.wav and nitro.wav.
    ok &= WriteFile(sounds / "vizg.wav", effect(eight, Sweep(rate, 0.6f, 1800.0, 1200.0)));
    ok &= WriteFile(sounds / "slam.wav", effect(sixteen, Crash(rate, 0.5f)));
    // The pickups' own sounds, and the bolt's crackle.
    ok &= WriteFile(sounds / "chik.wav", effect(eight, Ratchet(rate, 0.3f)));
    ok &= WriteFile(sounds / "bonus_fast.wav", effect(eight, Sweep(rate, 0.35f, 440.0, 1320.0)));
    ok &= WriteFile(sounds / "bonus_slow.wav", effect(eight, Sweep(rate, 0.45f, 880.0, 220.0)));
    ok &= WriteFile(sounds / "bonus_plus.wav", effect(eight, Chime(rate, 0.5f)));
    // The race's ability loss (a falling chime) and the gloom's entry (a long
    // low sweep).
    ok &= WriteFile(sounds / "bonus_minus.wav", effect(eight, Sweep(rate, 0.4f, 660.0, 330.0)));
    ok &= WriteFile(sounds / "enter_sumrak.wav", effect(sixteen, Sweep(rate, 1.2f, 220.0, 55.0)));
    ok &= WriteFile(sounds / "morvane.wav", effect(sixteen, Crackle(rate, 1.0f)));
    // The rider's weapon change: a click up to the next gun, a dull drop when
    // there is no other gun to change to.
    ok &= WriteFile(sounds / "change_weapon.wav", effect(eight, Sweep(rate, 0.12f, 660.0, 990.0)));
    ok &= WriteFile(sounds / "undo_weapon.wav", effect(eight, Sweep(rate, 0.15f, 330.0, 165.0)));

    const std::string track = EncodeOggVorbis(Tune(rate, 6.0f), 2, rate);
    ok &= !track.empty() && WriteFile(music / "theme.ogg", track);
    // The results' jingle, played once (its end tells "main" with "stop_music").
    const std::string jingle = EncodeOggVorbis(Tune(rate, 2.0f), 2, rate);
    ok &= !jingle.empty() && WriteFile(music / "jingle.ogg", jingle);
    if (!ok) {
        std::fprintf(stderr, "make_sounds: could not write the sounds\n");
        return 1;
    }
    return 0;
}
