// SPDX-License-Identifier: MIT
// A fault for the hardening test to catch: a program built without the
// project's hardening (tests/CMakeLists.txt undoes it for this target).
#include <cstdio>

int main(int argc, char** /*argv*/)
{
    return std::printf("%d\n", argc) < 0 ? 1 : 0;
}
