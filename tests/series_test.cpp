// SPDX-License-Identifier: MIT
// Checks e(x, n) against the oracle of oracle.h: the exact rational sum and
// an exact test that a double is the binary64 nearest to it.

#include "expsum.h"
#include "oracle.h"

#include <gmp.h>
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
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

// The largest block that GMP asks for during e(-20, 20000), the process's
// first evaluation, before any other has grown the integers that e keeps.
std::size_t largest_block_of_first_evaluation = 0;

void* allocate_block(std::size_t size)
{
    largest_block_of_first_evaluation = std::max(largest_block_of_first_evaluation, size);
    void* block = std::malloc(size);
    if (block == nullptr) {
        std::abort();
    }
    return block;
}

void* reallocate_block(void* block, std::size_t /*old_size*/, std::size_t size)
{
    largest_block_of_first_evaluation = std::max(largest_block_of_first_evaluation, size);
    void* const grown = std::realloc(block, size);
    if (grown == nullptr) {
        std::abort();
    }
    return grown;
}

void release_block(void* block, std::size_t /*size*/)
{
    std::free(block);
}

// Runs before the first test of the process, whichever tests are chosen.
class FirstEvaluation : public testing::Environment {
public:
    void SetUp() override
    {
        void* (*old_allocate)(std::size_t) = nullptr;
        void* (*old_reallocate)(void*, std::size_t, std::size_t) = nullptr;
        void (*old_release)(void*, std::size_t) = nullptr;
        mp_get_memory_functions(&old_allocate, &old_reallocate, &old_release);
        mp_set_memory_functions(allocate_block, reallocate_block, release_block);
        e(-20, 20000);
        mp_set_memory_functions(old_allocate, old_reallocate, old_release);
    }
};

testing::Environment* const first_evaluation = testing::AddGlobalTestEnvironment(new FirstEvaluation);

// The work stops where the rounding is decided: at x = -20 it settles near
// count 100, where the integers take some 80 bytes, so none reaches the size
// of 1000!, while going on to the last count would build 20000! (32 KiB).
TEST(Values, WorkStopsWhereTheRoundingSettles)
{
    const mpz_class factorial_1000 = [] {
        mpz_class product = 1;
        for (int k = 2; k <= 1000; ++k) {
            product *= k;
        }
        return product;
    }();
    const std::size_t bound = mpz_sizeinbase(factorial_1000.get_mpz_t(), 256);
    EXPECT_GT(largest_block_of_first_evaluation, 0U);
    EXPECT_LT(largest_block_of_first_evaluation, bound)
        << "e(-20, 20000) asked GMP for " << largest_block_of_first_evaluation << " bytes";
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

// 200000 levels fit in the default 8 MiB stack, given here to a thread of
// its own so that the limit does not depend on the environment's.  That is
// a property of optimised amd64 code, with 32 bytes a level; unoptimised
// code, AddressSanitizer and other ABIs' frames (48 bytes on arm64, 160 at
// least on s390x) take more.
TEST(Values, DeepRecursionFitsInEightMebibytes)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__) || !defined(__x86_64__)
    GTEST_SKIP() << "32-byte levels are a property of optimised amd64 code without AddressSanitizer";
#else
    struct Evaluation {
        double value = 0;
    } deep;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 8 << 20), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        static_cast<Evaluation*>(argument)->value = e(-20, 200000);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &deep), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    // Settled long before: the same value as at the program's count.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(deep.value), std::bit_cast<std::uint64_t>(e(-20, 1000)));
#endif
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
}

}  // namespace
