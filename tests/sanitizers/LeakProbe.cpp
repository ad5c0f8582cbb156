// Leaks on purpose: LeakSanitizer must turn this run into a failure.
#include <cstdio>

static volatile void* g_sink;

int main()
{
    int* leaked = new int[64];
    leaked[0] = 1;
    g_sink = leaked;
    g_sink = nullptr;
    std::puts("leaked 256 bytes");
    return 0;
}
