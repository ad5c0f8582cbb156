/*
 * Keeps the process-wide video backend and falls back to FFmpeg's whenever none is installed.
 */
#include "Platform/Video.h"

namespace Platform {

namespace {
IVideoBackend* g_backend = nullptr;
}

IVideoBackend& VideoBackend()
{
    return g_backend ? *g_backend : FfmpegVideoBackend();
}

void SetVideoBackend(IVideoBackend* backend)
{
    g_backend = backend;
}

// Example: 6 decoded samples with 2 channels move over as 3 frames; with no channels nothing moves
// and `decoded` is kept.
std::size_t HandOverSamples(std::vector<std::int16_t>& decoded, int channels, std::vector<std::int16_t>& samples)
{
    if (channels <= 0)
        return 0;
    samples.insert(samples.end(), decoded.begin(), decoded.end());
    const std::size_t frames = decoded.size() / static_cast<std::size_t>(channels);
    decoded.clear();
    return frames;
}

} // namespace Platform
