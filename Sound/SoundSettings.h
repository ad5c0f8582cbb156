#pragma once

// Where the audio code reads its settings. The application points these at
// the settings' variables at start-up; until then they point at variables
// of this module holding the defaults.
struct SoundSettings {
    int* channels;
    int* frequency;
    int* bitrate;
    float* soundVolume;
    float* musicVolume;
};

SoundSettings& GetSoundSettings();
