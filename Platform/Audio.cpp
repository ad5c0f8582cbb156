/*
 * Checks wave formats, buffer descriptions and stream shapes against what every backend plays,
 * converts hundredths of a decibel to linear gain, and holds the one process-wide backend, which
 * is OpenAL until another is installed.
 */
#include "Platform/Audio.h"

#include <cmath>

namespace Platform {

namespace {
IAudioBackend* g_backend = nullptr;
}

bool IsPlayableFormat(const WaveFormat& format)
{
    if (format.formatTag != WAVE_FORMAT_PCM)
        return false;
    if (format.channels != 1 && format.channels != 2)
        return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        return false;
    if (format.samplesPerSec < SOUND_FREQUENCY_MIN || format.samplesPerSec > SOUND_FREQUENCY_MAX)
        return false;
    // Example: stereo at 16 bits needs a blockAlign of 2 * 16 / 8 = 4 bytes.
    return format.blockAlign == format.channels * format.bitsPerSample / 8;
}

HRESULT ValidateBufferDesc(const SoundBufferDesc& desc)
{
    if (!desc.format || !IsPlayableFormat(*desc.format))
        return E_INVALIDARG;
    if (desc.bytes < 4 || desc.bytes > 0x0FFFFFFFu)
        return E_INVALIDARG;
    if ((desc.flags & SOUND_CTRL_3D) && desc.format->channels != 1)
        return E_INVALIDARG;
    return S_OK;
}

bool IsPlayableStream(std::uint32_t channels, std::uint32_t frequency)
{
    return (channels == 1 || channels == 2) && frequency >= SOUND_FREQUENCY_MIN && frequency <= SOUND_FREQUENCY_MAX;
}

float VolumeToGain(long hundredthsOfDecibel)
{
    // Example: -2000 gives 0.1, 0 gives 1, and the minimum -10000 gives 0.00001.
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredthsOfDecibel) / 2000.0));
}

IAudioBackend& AudioBackend()
{
    // Looked up on each call, so an installed backend takes effect at once.
    return g_backend ? *g_backend : OpenAlAudioBackend();
}

void SetAudioBackend(IAudioBackend* backend)
{
    g_backend = backend;
}

} // namespace Platform
