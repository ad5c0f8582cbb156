#pragma once

#include "Sound/NSound.h"

#include <cstdint>
#include <string>

// The launcher build's sound: a CNSound whose volume can also be set on its
// own, and whose restore of a lost buffer pauses between tries.
class CNRaceSound : public CNSound {
public:
    CNRaceSound(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D);

    // The buffer's volume by the volume law from `v` instead of the master
    // sound volume.
    void SetVolume(float v);

    // Makes the sound loader's sounds CNRaceSound (the launcher build's start-up).
    static void Install();
    static void Uninstall();

protected:
    void OnRestoreTryFailed(HRESULT result) override;
};
