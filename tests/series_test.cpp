// SPDX-License-Identifier: MIT
// Checks e(x, n) against the oracle of oracle.h: the exact rational sum and
// an exact test that a double is the binary64 nearest to it.

#include "expsum.h"
#include "oracle.h"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case {
    int x;
    int n;
    int expected_class = -1;  // FP_ZERO, FP_SUBNORMAL, ... where the case is about one
    bool tie = false;
};

std::string name(const Case& c)
{
    return "e(" + std::to_string(c.x) + ", " + std::to_string(c.n) + ")";
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << name(c);
}

void check_evaluation(const Case& c, const mpq_class& exact)
{
    const double got = e(c.x, c.n);
    bool tie = false;
    ASSERT_TRUE(is_nearest(got, exact, &tie));
    EXPECT_EQ(tie, c.tie) << "the case is meant " << (c.tie ? "" : "not ") << "to be a tie";
    if (c.expected_class >= 0) {
        EXPECT_EQ(std::fpclassify(got), c.expected_class) << describe(got);
    }
}

// Twice, since the routine keeps state between evaluations.
void check(const Case& c)
{
    SCOPED_TRACE(name(c));
    const mpq_class exact = exact_sum(c.x, c.n);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("evaluation " + std::to_string(round));
        check_evaluation(c, exact);
    }
}

class Nearest : public testing::TestWithParam<Case> {};

TEST_P(Nearest, MatchesExactSum)
{
    check(GetParam());
}

constexpr int huge = FP_INFINITE;
constexpr int zero = FP_ZERO;
constexpr int tiny = FP_SUBNORMAL;
constexpr int normal = FP_NORMAL;

INSTANTIATE_TEST_SUITE_P(
    Cases, Nearest,
    testing::Values(
        // the program's point: small counts, the old overflows at 171 and 237,
        // the program's own count and a deep recursion
        Case{-20, 0}, Case{-20, 1}, Case{-20, 2}, Case{-20, 170}, Case{-20, 171}, Case{-20, 236},
        Case{-20, 237}, Case{-20, 1000, normal}, Case{-20, 20000, normal},
        // every term past the first is zero, or the sum only grows
        Case{0, 0}, Case{0, 1}, Case{0, 20000}, Case{1, 170}, Case{1, 1000}, Case{-1, 1, zero},
        // near the top of the range, in its top binade [2^1023, 2^1024), and
        // past it on both sides, also by so much (beyond 2^3000) that the
        // exponent would not fit its field
        Case{709, 2000, normal}, Case{710, 720, normal}, Case{710, 2000, huge},
        Case{INT_MAX, 41, huge}, Case{INT_MIN, 41, huge}, Case{INT_MIN, 35, normal},
        Case{INT_MAX, 130, huge},
        // the 32-bit extremes at small counts
        Case{INT_MAX, 1}, Case{INT_MAX, 2}, Case{INT_MAX, 5}, Case{INT_MIN, 1}, Case{INT_MIN, 2},
        Case{INT_MIN, 6},
        // subnormal results, rounded once, and tiny sums that round to a signed zero
        Case{-720, 3000, tiny}, Case{-800, 2823, tiny}, Case{-800, 2824, tiny},
        Case{-800, 2825, zero}, Case{-800, 2826, zero},
        // sums between half the least subnormal and the least, rounding up
        // to +-2^-1074: the quotient keeps none of its 56 bits
        Case{-745, 2672, tiny}, Case{-746, 2673, tiny},
        // negative sums far below half the least subnormal: near 2^-1083,
        // where 64 bits would be dropped, and near 2^-1101
        Case{-800, 2829, zero}, Case{-800, 2839, zero},
        // odd 54-bit integers, halfway between two doubles: the even one lies
        // below, above, and (for negative sums) above and below in magnitude
        Case{1 << 27, 2, normal, true}, Case{378087, 3, normal, true},
        Case{-378081, 3, normal, true}, Case{-378084, 3, normal, true},
        // the empty sum
        Case{-20, -1, zero}, Case{5, INT_MIN, zero}),
    [](const testing::TestParamInfo<Case>& param_info) {
        const Case& c = param_info.param;
        std::string text = "x" + std::to_string(c.x) + "_n" + std::to_string(c.n);
        for (char& ch : text) {
            if (ch == '-') {
                ch = 'm';
            }
        }
        return text;
    });

// Every count over a range crosses the point where the rounding settles.
TEST(Nearest, EveryCountUpTo250)
{
    for (const int x : {-50, -20, -7, -2, -1, 1, 3, 20, 50}) {
        for (int n = 0; n <= 250; ++n) {
            const mpq_class exact = exact_sum(x, n);
            ASSERT_TRUE(is_nearest(e(x, n), exact)) << "e(" << x << ", " << n << ")";
        }
    }
}

// Past the point where the terms stop growing, for every small point: a
// rounding settled too early shows here.
TEST(Nearest, EveryPointNearConvergence)
{
    for (int x = -100; x <= 100; ++x) {
        const int magnitude = x < 0 ? -x : x;
        for (const int n : {2 * magnitude + 10, 3 * magnitude + 40}) {
            ASSERT_TRUE(is_nearest(e(x, n), exact_sum(x, n))) << "e(" << x << ", " << n << ")";
        }
    }
}

// Sums far above 2^53, whose rounding depends on bits far below the kept ones.
TEST(Nearest, LargePointsSmallCounts)
{
    std::vector<int> points;
    for (int i = 0; i < 64; ++i) {
        points.push_back(INT_MAX - i);
        points.push_back(INT_MIN + i);
        points.push_back((1 << 24) + 2 * i);
        points.push_back(-(1 << 24) - 2 * i);
    }
    for (const int x : points) {
        for (int n = 0; n <= 8; ++n) {
            ASSERT_TRUE(is_nearest(e(x, n), exact_sum(x, n))) << "e(" << x << ", " << n << ")";
        }
    }
}

// Points of every size, with counts up to well past convergence for the
// small ones.  The engine's output is fixed by the standard, so the cases are
// the same everywhere.
TEST(Nearest, RandomPointsAndCounts)
{
    std::mt19937_64 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases each run
    const auto below = [&random](std::uint64_t bound) { return static_cast<int>(random() % bound); };
    for (int i = 0; i < 2000; ++i) {
        int x = 0;
        int n = 0;
        switch (i % 4) {
        case 0:
            x = below(2001) - 1000;
            n = below(4 * static_cast<std::uint64_t>(std::abs(x)) + 100);
            break;
        case 1:
            x = below(61) - 30;
            n = below(300);
            break;
        case 2:
            x = static_cast<int>(static_cast<std::uint32_t>(random()));
            n = below(60);
            break;
        default:
            x = below(200001) - 100000;
            n = below(60);
            break;
        }
        ASSERT_TRUE(is_nearest(e(x, n), exact_sum(x, n))) << "e(" << x << ", " << n << ")";
    }
}

TEST(Values, SmallSumsAreExact)
{
    EXPECT_EQ(e(-20, 0), 1.0);
    EXPECT_EQ(e(-20, 1), -19.0);
    EXPECT_EQ(e(-20, 2), 181.0);
    EXPECT_EQ(e(0, 1000), 1.0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(e(-1, 1)), std::bit_cast<std::uint64_t>(0.0));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(e(7, -3)), std::bit_cast<std::uint64_t>(0.0));
}

// The program's value, about 2.06e-9, is a finite positive number and no NaN,
// whatever was evaluated before it.
TEST(Values, EvaluationsDoNotInterfere)
{
    const double first = e(-20, 1000);
    const double five = e(-20, 5);
    EXPECT_EQ(e(-20, 5), five);
    EXPECT_EQ(e(3, 7), e(3, 7));
    EXPECT_EQ(e(-20, 1000), first);
    EXPECT_GT(first, 2.0e-9);
    EXPECT_LT(first, 2.1e-9);
    EXPECT_TRUE(is_nearest(five, exact_sum(-20, 5)));
}

// A deep recursion in a thread whose stack is 8 MiB, the usual default
// limit, so that the environment's limit does not decide: 25000 levels,
// 25 times the program's, give the nearest double in every build and on
// every architecture, whose frames differ in size.
TEST(Values, DeepRecursionFitsInEightMebibytes)
{
    struct Evaluation {
        double value = 0;
    } deep;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{8} << 20U), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        static_cast<Evaluation*>(argument)->value = e(-20, 25000);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &deep), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(is_nearest(deep.value, exact_sum(-20, 25000)));
}

// The checker itself: off by one unit in the last place, or the odd side of
// a tie, must be caught.
TEST(Oracle, RejectsNeighbours)
{
    const mpq_class third(1, 3);
    const double nearest = 1.0 / 3.0;
    EXPECT_TRUE(is_nearest(nearest, third));
    EXPECT_FALSE(is_nearest(std::nextafter(nearest, 0.0), third));
    EXPECT_FALSE(is_nearest(std::nextafter(nearest, 1.0), third));
    EXPECT_FALSE(is_nearest(-nearest, third));
    const mpq_class tie = mpq_class(1) + power_of_two(-53);  // between 1 and 1 + 2^-52
    bool on_tie = false;
    EXPECT_TRUE(is_nearest(1.0, tie, &on_tie));
    EXPECT_TRUE(on_tie);
    EXPECT_FALSE(is_nearest(std::nextafter(1.0, 2.0), tie));
    const mpq_class past_max = power_of_two(1024) - power_of_two(970);  // a tie, goes to inf
    EXPECT_TRUE(is_nearest(std::numeric_limits<double>::infinity(), past_max));
    EXPECT_FALSE(is_nearest(std::numeric_limits<double>::max(), past_max));
    EXPECT_TRUE(is_nearest(std::numeric_limits<double>::max(), past_max - power_of_two(900)));
    EXPECT_TRUE(is_nearest(0.0, power_of_two(-1075)));  // a tie, goes to the even zero
    EXPECT_FALSE(is_nearest(0.0, power_of_two(-1075) + power_of_two(-1200)));
    EXPECT_TRUE(is_nearest(-0.0, -power_of_two(-1076)));
    EXPECT_FALSE(is_nearest(0.0, -power_of_two(-1076)));
    // an exact zero is +0
    EXPECT_TRUE(is_nearest(0.0, mpq_class(0)));
    EXPECT_FALSE(is_nearest(-0.0, mpq_class(0)));
}

}  // namespace
