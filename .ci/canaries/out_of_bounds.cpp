// SPDX-License-Identifier: MIT
// A read past the end of a heap block, which AddressSanitizer must report
// (the pointer is read back so that no compile-time size check sees it).
#include <cstddef>
#include <cstdlib>

int main(int argc, char** /*argv*/)
{
    int* volatile values = static_cast<int*>(std::calloc(4, sizeof(int)));
    return values[static_cast<std::size_t>(argc) + 3];
}
