// Writes the sample game's sounds and music track:
//   make_sounds <sounds folder> <music folder>
#include "SoundSynth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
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

    bool ok = true;
    ok &= WriteFile(sounds / "engine.wav", Wave(sixteen, EncodePcm(EngineHum(rate, 1.0f), 16)));
    ok &= WriteFile(sounds / "boost.wav", Wave(eight, EncodePcm(Boost(rate, 0.6f), 8)));
    ok &= WriteFile(sounds / "pickup.wav", Wave(eight, EncodePcm(Pickup(rate, 0.25f), 8)));
    ok &= WriteFile(sounds / "crash.wav", Wave(sixteen, EncodePcm(Crash(rate, 0.8f), 16)));
    // The motorbike's own set: its engine loop (pitched by its speed), the
    // cheer for a flip and the nitro of its boost.
    ok &= WriteFile(sounds / "main.wav", Wave(sixteen, EncodePcm(EngineHum(rate, 1.0f), 16)));
    ok &= WriteFile(sounds / "cheer.wav", Wave(sixteen, EncodePcm(Cheer(rate, 1.2f), 16)));
    ok &= WriteFile(sounds / "nitro.wav", Wave(eight, EncodePcm(Boost(rate, 0.4f), 8)));
    // The race car's skid (a falling screech) and its crash ("slam"); its
    // engine and nitro are the motorbike's main.wav and nitro.wav.
    ok &= WriteFile(sounds / "vizg.wav", Wave(eight, EncodePcm(Sweep(rate, 0.6f, 1800.0, 1200.0), 8)));
    ok &= WriteFile(sounds / "slam.wav", Wave(sixteen, EncodePcm(Crash(rate, 0.5f), 16)));
    // The pickups' own sounds, and the bolt's crackle.
    ok &= WriteFile(sounds / "chik.wav", Wave(eight, EncodePcm(Ratchet(rate, 0.3f), 8)));
    ok &= WriteFile(sounds / "bonus_fast.wav", Wave(eight, EncodePcm(Sweep(rate, 0.35f, 440.0, 1320.0), 8)));
    ok &= WriteFile(sounds / "bonus_slow.wav", Wave(eight, EncodePcm(Sweep(rate, 0.45f, 880.0, 220.0), 8)));
    ok &= WriteFile(sounds / "bonus_plus.wav", Wave(eight, EncodePcm(Chime(rate, 0.5f), 8)));
    // The race's ability loss (a falling chime) and the gloom's entry (a long
    // low sweep).
    ok &= WriteFile(sounds / "bonus_minus.wav", Wave(eight, EncodePcm(Sweep(rate, 0.4f, 660.0, 330.0), 8)));
    ok &= WriteFile(sounds / "enter_sumrak.wav", Wave(sixteen, EncodePcm(Sweep(rate, 1.2f, 220.0, 55.0), 16)));
    ok &= WriteFile(sounds / "morvane.wav", Wave(sixteen, EncodePcm(Crackle(rate, 1.0f), 16)));
    // The rider's weapon change: a click up to the next gun, a dull drop when
    // there is no other gun to change to.
    ok &= WriteFile(sounds / "change_weapon.wav", Wave(eight, EncodePcm(Sweep(rate, 0.12f, 660.0, 990.0), 8)));
    ok &= WriteFile(sounds / "undo_weapon.wav", Wave(eight, EncodePcm(Sweep(rate, 0.15f, 330.0, 165.0), 8)));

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
