// Kept apart from the device's file: the window and graphics headers each
// declare their own display mode, so no file includes both.
#include "Platform/Window.h"

namespace Platform {

void* GLWindowNativeHandle(void* window)
{
    return window ? static_cast<IWindow*>(window)->GetNativeWindow() : nullptr;
}

void* GLWindowContext(void* window)
{
    return window ? static_cast<IWindow*>(window)->GetGLContext() : nullptr;
}

} // namespace Platform
