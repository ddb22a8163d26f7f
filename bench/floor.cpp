// SPDX-License-Identifier: MIT
// The floor for the whole-process benchmark: start-up and one write of the
// same line, with nothing computed.
#include <cstdio>

int main()
{
    return std::fputs("0.000000 \n", stdout) < 0 || std::fclose(stdout) != 0 ? 1 : 0;
}
