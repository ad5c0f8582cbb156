// Overflows a signed int on purpose: UBSan must stop the run.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int value = argc > 1 ? std::atoi(argv[1]) : 2147483647;
    int next = value + 1;
    std::printf("%d\n", next);
    return 0;
}
