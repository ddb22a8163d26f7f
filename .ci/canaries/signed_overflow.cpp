// SPDX-License-Identifier: MIT
// A signed overflow, which UndefinedBehaviorSanitizer must report.
#include <climits>

int main(int argc, char** /*argv*/)
{
    const int big = INT_MAX - 1 + argc;
    return big + argc;
}
