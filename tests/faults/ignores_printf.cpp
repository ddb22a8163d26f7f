// SPDX-License-Identifier: MIT
// A fault for the program test to catch: a main that ignores printf's
// result, so that only the close of standard output can report a failure.
#include "expsum.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main()
{
    (void)std::printf("%lf \n", e(-20, 1000));
    if (std::fclose(stdout) != 0) {
        (void)std::fprintf(stderr, "expsum: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
