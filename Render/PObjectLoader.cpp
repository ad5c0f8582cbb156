#include "Render/PObjectLoader.h"

namespace {
CPObjectLoader* g_objectLoader = nullptr;
} // namespace

CPObjectLoader::CPObjectLoader()
{
    g_objectLoader = this;
}

CPObjectLoader::~CPObjectLoader()
{
    if (g_objectLoader == this)
        g_objectLoader = nullptr;
}

CPObjectLoader* CPObjectLoader::GetInstance()
{
    return g_objectLoader;
}
