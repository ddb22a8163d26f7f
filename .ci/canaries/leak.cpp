// SPDX-License-Identifier: MIT
// A block lost, which valgrind must report as definitely lost.
#include <cstdlib>

int main()
{
    void* volatile block = std::malloc(64);
    block = nullptr;
    return block == nullptr ? 0 : 1;
}
