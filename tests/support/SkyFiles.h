/*
 * Builds the text of a sky description file, its weather list, its cloud files and its cloud set
 * files from plain structs with defaults. Each output line is a label followed by its values, and
 * the lines are joined with CRLF. Sky::Text writes a fifteen-line header whose counts come from
 * the vector sizes. It then writes each keyframe's lines, including four per billboard, followed
 * by the billboards and the cloud set names. Tests change fields, or replace header lines through
 * headerOverrides, to get unusual or broken files. Every float goes through Number, so a value
 * survives only to six significant digits.
 */
#pragma once

#include "Platform/Math.h"

#include <cstdio>
#include <string>
#include <vector>

// Writers of the sky's positional text files for tests: one label and its
// values per line. Keyframe values follow from their indices (below), so a
// test can tell what each read value must be.
namespace SkyFiles {

// Every line, including the last, gets its own "\r\n" ending, and an empty vector gives an empty
// string.
inline std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

inline std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Three numbers separated by single spaces, in x, y, z order.
inline std::string Triple(const Vec3& v)
{
    return Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
}

// Written by Sky::Text as axis, half_size, orbit and phase, then the texture count and one texture
// line per name.
struct Billboard {
    Vec3 axis{0, 1, 0};
    float halfSize = 10;
    float radius = 80;
    float phaseDegrees = 0;
    std::vector<std::string> textures{"Data\\Textures\\sun.tga"};
};

// The per-billboard vectors may be shorter than Sky::billboards. Sky::Text fills each missing
// entry with angle 0, effect 0, scale 1 and next 0. The gradient is written as it stands and is
// not checked against Sky::colours.
struct Keyframe {
    float duration = 10;
    float alpha = 255;
    float angleDegrees = 0;
    int greyChannel = 3;
    std::vector<Vec3> gradient;
    Vec3 sun{200, 180, 160};
    Vec3 ambient{60, 60, 70};
    Vec3 sunlit{150, 140, 130};
    Vec3 shade{90, 90, 100};
    Vec3 fog{120, 130, 140};
    int doubling = 0;
    // Per billboard: orbit angle (degrees), effect index, scale, next-texture flag.
    std::vector<float> angles;
    std::vector<int> effects;
    std::vector<float> scales;
    std::vector<int> nextTexture;
};

struct Sky {
    float timeScale = 1;
    int startKeyframe = 0;
    float radius = 100;
    float heightScale = 1;
    int segments = 16;
    Vec3 centre{0, 0, 0};
    std::string texture = "Data\\Textures\\sky.tga";
    std::string effect = "Data\\Effects\\dome.fx";
    int colours = 3;
    std::vector<Keyframe> keyframes;
    std::vector<Billboard> billboards;
    std::string effect0 = "Data\\Effects\\board0.fx";
    std::string effect1 = "Data\\Effects\\board1.fx";
    std::vector<std::string> cloudSets;
    std::string weather = "weather.txt";
    // Replaces header line i (0-based) when not empty, for broken files.
    std::vector<std::pair<int, std::string>> headerOverrides;

    // The header counts are taken from the vector sizes at call time, so adding keyframes or
    // billboards keeps them consistent unless an override replaces them.
    std::string Text() const
    {
        std::vector<std::string> header = {"time_scale " + Number(timeScale),
                                           "start " + std::to_string(startKeyframe),
                                           "radius " + Number(radius),
                                           "height " + Number(heightScale),
                                           "segments " + std::to_string(segments),
                                           "centre " + Triple(centre),
                                           "texture " + texture,
                                           "effect " + effect,
                                           "colours " + std::to_string(colours),
                                           "keyframes " + std::to_string(keyframes.size()),
                                           "billboards " + std::to_string(billboards.size()),
                                           "effect0 " + effect0,
                                           "effect1 " + effect1,
                                           "cloud_sets " + std::to_string(cloudSets.size()),
                                           "weather " + weather};
        // Overrides replace whole lines, labels included, and are applied in vector order, so a
        // later override for the same index wins. This lets a test declare a count that disagrees
        // with the data that follows.
        for (const auto& [index, line] : headerOverrides)
            header[static_cast<std::size_t>(index)] = line;
        // The header is copied first so that the keyframe, billboard and set lines follow it in
        // file order.
        std::vector<std::string> lines = header;
        for (const Keyframe& k : keyframes) {
            lines.push_back("duration " + Number(k.duration));
            lines.push_back("alpha " + Number(k.alpha));
            lines.push_back("angle " + Number(k.angleDegrees));
            lines.push_back("grey " + std::to_string(k.greyChannel));
            for (const Vec3& c : k.gradient)
                lines.push_back("gradient " + Triple(c));
            // The five colour lines always come in this order: sun, ambient, sunlit, shade, fog.
            for (const Vec3* c : {&k.sun, &k.ambient, &k.sunlit, &k.shade, &k.fog})
                lines.push_back("colour " + Triple(*c));
            // Three filler lines with fixed values sit between the colours and the doubling line
            // in every keyframe.
            lines.push_back("spare 1");
            lines.push_back("spare 2");
            lines.push_back("spare 3");
            lines.push_back("doubling " + std::to_string(k.doubling));
            // Each keyframe gets four lines per billboard. With two billboards, eight lines follow
            // its doubling line.
            for (std::size_t i = 0; i < billboards.size(); ++i) {
                lines.push_back("b_angle " + Number(i < k.angles.size() ? k.angles[i] : 0.0f));
                lines.push_back("b_effect " + std::to_string(i < k.effects.size() ? k.effects[i] : 0));
                lines.push_back("b_scale " + Number(i < k.scales.size() ? k.scales[i] : 1.0f));
                lines.push_back("b_next " + std::to_string(i < k.nextTexture.size() ? k.nextTexture[i] : 0));
            }
        }
        // Billboard definitions come after all the keyframes, even though the keyframes already
        // refer to them by position.
        for (const Billboard& b : billboards) {
            lines.push_back("axis " + Triple(b.axis));
            lines.push_back("half_size " + Number(b.halfSize));
            lines.push_back("orbit " + Number(b.radius));
            lines.push_back("phase " + Number(b.phaseDegrees));
            lines.push_back("textures " + std::to_string(b.textures.size()));
            for (const std::string& t : b.textures)
                lines.push_back("texture " + t);
        }
        // Cloud set names close the file, one per line, matching the cloud_sets count in the
        // header.
        for (const std::string& set : cloudSets)
            lines.push_back("set " + set);
        return Join(lines);
    }
};

// A keyframe of `colours` gradient colours: colour m is (base + 10 m, base +
// 10 m + 1, base + 10 m + 2).
inline Keyframe MakeKeyframe(int colours, float base, float duration)
{
    // With colours 3 and base 100, the gradient is (100,101,102), (110,111,112), (120,121,122).
    // The other colours keep the Keyframe defaults.
    Keyframe k;
    k.duration = duration;
    for (int m = 0; m < colours; ++m)
        k.gradient.push_back(Vec3(base + 10.0f * m, base + 10.0f * m + 1, base + 10.0f * m + 2));
    return k;
}

// One weather record. WeatherList writes it as fifteen lines.
struct Weather {
    float fadeTime = 5;
    float duration = 20;
    float spread = 0.5f;
    std::string cloudSet = "set_a.txt";
    int overcast = 0;
    float probability = 1;
};

// A count line comes first. Each record then gives fade, duration, spread and set, eight numbered
// spare lines, overcast, probability and a final spare line, so two records make 1 + 30 lines.
inline std::string WeatherList(const std::vector<Weather>& records)
{
    std::vector<std::string> lines = {"count " + std::to_string(records.size())};
    for (const Weather& w : records) {
        lines.push_back("fade " + Number(w.fadeTime));
        lines.push_back("duration " + Number(w.duration));
        lines.push_back("spread " + Number(w.spread));
        lines.push_back("set " + w.cloudSet);
        for (int i = 1; i <= 8; ++i)
            lines.push_back("spare " + std::to_string(i));
        lines.push_back("overcast " + std::to_string(w.overcast));
        lines.push_back("probability " + Number(w.probability));
        lines.push_back("spare 9");
    }
    return Join(lines);
}

// One particle of a cloud file. It is written as five lines: centre, a cell column and row, roll,
// core index and size.
struct CloudParticleLine {
    Vec3 centre;
    int column = 0, row = 0;
    float roll = 0;
    int core = 0;
    float w = 1, h = 1;
};

// By default the cloud has one core at the origin, no particles and five fixed brightness levels.
struct CloudFile {
    std::vector<Vec3> cores{Vec3(0, 0, 0)};
    std::vector<CloudParticleLine> particles;
    float fadeBTime = 20, fadeATime = 20, brightness = 255;
    float levels[5] = {250, 200, 150, 100, 50};

    // The core count and the cores come first, then the particle count and five lines per
    // particle, then the fade times, the brightness and the five levels.
    std::string Text() const
    {
        std::vector<std::string> lines = {"cores " + std::to_string(cores.size())};
        for (const Vec3& c : cores)
            lines.push_back("core " + Triple(c));
        lines.push_back("particles " + std::to_string(particles.size()));
        for (const CloudParticleLine& p : particles) {
            lines.push_back("centre " + Triple(p.centre));
            lines.push_back("cell " + std::to_string(p.column) + " " + std::to_string(p.row));
            lines.push_back("roll " + Number(p.roll));
            lines.push_back("core " + std::to_string(p.core));
            lines.push_back("size " + Number(p.w) + " " + Number(p.h));
        }
        lines.push_back("fade_b " + Number(fadeBTime));
        lines.push_back("fade_a " + Number(fadeATime));
        lines.push_back("brightness " + Number(brightness));
        for (float level : levels)
            lines.push_back("level " + Number(level));
        return Join(lines);
    }
};

// One cloud placed in a set, named by its cloud file.
struct SetMember {
    std::string cloud;
    Vec3 position;
    float scale = 1;
    float spin = 0;
};

// Six header lines come first: offset, drift, wrap, area centre, half size and member count. Each
// member then adds cloud, position, scale, spin and a spare line.
inline std::string CloudSetFile(const Vec3& offset, float drift, int wrap, const Vec3& areaCentre, float halfSize,
                                const std::vector<SetMember>& members)
{
    std::vector<std::string> lines = {"offset " + Triple(offset),     "drift " + Number(drift),
                                      "wrap " + std::to_string(wrap), "area " + Triple(areaCentre),
                                      "half " + Number(halfSize),     "clouds " + std::to_string(members.size())};
    for (const SetMember& m : members) {
        lines.push_back("cloud " + m.cloud);
        lines.push_back("position " + Triple(m.position));
        lines.push_back("scale " + Number(m.scale));
        lines.push_back("spin " + Number(m.spin));
        lines.push_back("spare 7");
    }
    return Join(lines);
}

} // namespace SkyFiles
