// SPDX-License-Identifier: MIT
// A program that compiles cleanly but has a clang-tidy finding (a C-style
// array), which the clang-tidy job must fail.
int main(int argc, char** /*argv*/)
{
    const int counts[2] = {0, 1};
    return counts[argc - 1];
}
