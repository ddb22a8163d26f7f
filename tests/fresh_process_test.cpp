// SPDX-License-Identifier: MIT
// The state that e keeps between evaluations starts right: the first
// evaluation of a process is the sum.  Each runs in a child of this process,
// which itself never evaluates, so every child starts fresh.

#include "expsum.h"
#include "oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void first_evaluation(int x, int n)
{
    const testing::AssertionResult nearest = is_nearest(e(x, n), exact_sum(x, n));
    if (!nearest) {
        (void)std::fprintf(stderr, "e(%d, %d): %s\n", x, n, nearest.message());
        std::_Exit(1);
    }
    std::_Exit(0);
}

// Neither of these settles before its last level: the rest of the series
// stays far above half an ulp of the sum, so every level adds its term.
// Two counts, since state that started at the count of one passes that one.
class FreshProcess : public testing::TestWithParam<int> {};

TEST_P(FreshProcess, FirstEvaluationIsTheSum)
{
    EXPECT_EXIT(first_evaluation(3, GetParam()), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(OfThree, FreshProcess, testing::Values(7, 8),
                         [](const testing::TestParamInfo<int>& count) {
                             return "e3_" + std::to_string(count.param);
                         });

}  // namespace
