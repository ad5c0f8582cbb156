// Prints the bytes of a local that nothing set: the test build fills such a
// local with one fixed pattern, so a test that reads one fails the same way
// in every run rather than passing on whatever the stack held.
#include <cstddef>
#include <cstdio>

__attribute__((noinline)) static void PrintBytes(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        std::printf("%02x", bytes[i]);
    std::printf("\n");
}

int main()
{
    unsigned char unset[8];
    PrintBytes(unset, sizeof unset);
    return 0;
}
