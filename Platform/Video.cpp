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

} // namespace Platform
