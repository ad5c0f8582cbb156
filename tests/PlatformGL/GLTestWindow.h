#pragma once

// An SDL window made for OpenGL, as the window module's IWindow (null when
// no GL window can be made here).
namespace GLTest {

void* CreateWindow(int width, int height);
void DestroyWindow(void* window);

} // namespace GLTest
