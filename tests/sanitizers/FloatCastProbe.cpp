// Converts an out-of-range float to int on purpose: UBSan must stop the run.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const float value = argc > 1 ? std::strtof(argv[1], nullptr) : 3e9f;
    std::printf("%d\n", static_cast<int>(value));
    return 0;
}
