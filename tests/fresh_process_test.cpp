// SPDX-License-Identifier: MIT
// The state that e keeps between evaluations starts right: the first
// evaluation of a process is the sum.  Each runs in a child of this process,
// which itself never evaluates, so every child starts fresh.

#include "expsum.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void first_evaluation(int x, int n)
{
    const testing::AssertionResult nearest = is_nearest(e(x, n), exact_sum(x, n));
    if (!nearest) {
        std::fprintf(stderr, "e(%d, %d): %s\n", x, n, nearest.message());
        std::_Exit(1);
    }
    std::_Exit(0);
}

// Neither of these settles before its last level: the rest of the series
// stays far above half an ulp of the sum, so every level adds its term.
// Two counts, since state that started at the count of one passes that one.
TEST(FreshProcess, FirstEvaluationIsTheSum)
{
    for (const int n : {7, 8}) {
        EXPECT_EXIT(first_evaluation(3, n), testing::ExitedWithCode(0), "") << "e(3, " << n << ")";
    }
}

}  // namespace
