// SPDX-License-Identifier: MIT
// The state that e keeps between evaluations starts right: the first
// evaluation of a process is the sum.  Usage: fresh_process_test X N, which
// evaluates e(X, N) first thing and exits 0 when it is the binary64 nearest
// to the exact sum; ctest runs it as a process of its own for each case.

#include "expsum.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: fresh_process_test X N\n");
        return 2;
    }
    const auto x = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    const auto n = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    const double first = e(x, n);
    const testing::AssertionResult nearest = is_nearest(first, exact_sum(x, n));
    (void)std::printf("first evaluation e(%d, %d) = %a: %s\n", x, n, first,
                      nearest ? "the nearest double to the exact sum" : nearest.message());
    return nearest ? 0 : 1;
}
