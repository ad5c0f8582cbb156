/*
 * Gives one shared SoundSettings whose pointers start at this module's defaults: 2 channels,
 * 22050, 8 bits and half volumes.
 */
#include "Sound/SoundSettings.h"

namespace {
int g_defaultChannels = 2;
int g_defaultFrequency = 22050;
int g_defaultBitrate = 8;
float g_defaultSoundVolume = 0.5f;
float g_defaultMusicVolume = 0.5f;
} // namespace

SoundSettings& GetSoundSettings()
{
    static SoundSettings settings{&g_defaultChannels, &g_defaultFrequency, &g_defaultBitrate, &g_defaultSoundVolume,
                                  &g_defaultMusicVolume};
    return settings;
}
