/*
 * Provides the launcher build's sound type. Install registers a factory with CNSoundCache so that
 * the sound loader builds CNRaceSound objects, and Uninstall clears that factory again. SetVolume
 * sets the buffer's volume through the volume law and logs a failed call. A restore try that fails
 * because the buffer is still lost waits briefly before the next try.
 */
#include "LauncherExtras/NRaceSound.h"

#include "Core/PLog.h"
#include "Sound/NAudio.h"

#include <chrono>
#include <thread>

namespace {

const char kSource[] = "Sound\\NSound";
// Another program holding the device gets this long between tries.
constexpr std::chrono::milliseconds kRestoreWait{10};

CNSound* MakeRaceSound(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D)
{
    return new CNRaceSound(device, path, is3D);
}

} // namespace

CNRaceSound::CNRaceSound(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D)
    : CNSound(device, path, is3D)
{
}

void CNRaceSound::SetVolume(float v)
{
    Platform::ISoundBuffer* buffer = GetBuffer();
    if (!buffer)
        return;
    const HRESULT hr = buffer->SetVolume(VolumeToAttenuation(v));
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
}

void CNRaceSound::OnRestoreTryFailed(HRESULT result)
{
    // Only a lost buffer causes the pause; any other result returns at once.
    if (result == Platform::SOUND_E_BUFFERLOST)
        std::this_thread::sleep_for(kRestoreWait);
}

void CNRaceSound::Install()
{
    CNSoundCache::SetSoundMaker(MakeRaceSound);
}

void CNRaceSound::Uninstall()
{
    CNSoundCache::SetSoundMaker(nullptr);
}
