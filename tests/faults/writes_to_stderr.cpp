// SPDX-License-Identifier: MIT
// A fault for the program test to catch: a main that prints the right line
// and exits 0, but also writes a diagnostic to standard error.
#include "expsum.h"

#include <cstdio>

int main()
{
    (void)std::fputs("expsum: a diagnostic\n", stderr);
    const bool failed = std::printf("%lf \n", e(-20, 1000)) < 0 || std::fclose(stdout) != 0;
    return failed ? 1 : 0;
}
