#include "Platform/Browser.h"

namespace Platform {

namespace {

class NoBrowsers : public IBrowserBackend {
public:
    std::unique_ptr<IBrowserView> Create(IDialog&, int) override { return nullptr; }
};

} // namespace

IBrowserBackend& WebKitBrowserBackend()
{
    static NoBrowsers backend;
    return backend;
}

} // namespace Platform
