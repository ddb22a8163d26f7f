// SPDX-License-Identifier: MIT
// An oracle for e(x, n) that shares no code with it: the exact rational sum,
// formed by Horner's rule from the highest term down, and an exact test that
// a double is the binary64 nearest to a rational (the even one on a tie).
#ifndef EXPSUM_TESTS_ORACLE_H
#define EXPSUM_TESTS_ORACLE_H

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

// No test skips when it runs, which ctest would count as passed: one that
// cannot apply to a build is disabled when configuring.
#undef GTEST_SKIP
#define GTEST_SKIP() static_assert(false, "disable the test when configuring instead")

// n! S(x, n) = c0 + x (c1 + x (c2 + ... + x cn)), with ck = n! / k!.
inline mpq_class exact_sum(int x, int n)
{
    if (n < 0) {
        return 0;
    }
    mpz_class numerator = 0;
    mpz_class coefficient = 1;  // n! / k!
    mpz_class factorial = 1;
    for (int k = n; k >= 0; --k) {
        numerator = numerator * x + coefficient;
        if (k == 0) {
            factorial = coefficient;
        }
        coefficient *= k;
    }
    mpq_class sum(numerator, factorial);
    sum.canonicalize();
    return sum;
}

inline mpq_class power_of_two(int exponent)
{
    mpq_class result = 1;
    if (exponent >= 0) {
        mpz_mul_2exp(result.get_num_mpz_t(), result.get_num_mpz_t(), static_cast<mp_bitcnt_t>(exponent));
    } else {
        mpz_mul_2exp(result.get_den_mpz_t(), result.get_den_mpz_t(), static_cast<mp_bitcnt_t>(-exponent));
    }
    return result;
}

inline std::string describe(double d)
{
    std::ostringstream text;
    text << std::hexfloat << d << " (bits " << std::hex << std::bit_cast<std::uint64_t>(d) << ")";
    return text.str();
}

// Whether d is the binary64 nearest to v, ties to even; sets *tie when v lies
// exactly halfway between d and a neighbour.
inline testing::AssertionResult is_nearest(double d, const mpq_class& v, bool* tie = nullptr)
{
    const bool negative = sgn(v) < 0;
    if (tie != nullptr) {
        *tie = false;
    }
    if (std::isnan(d)) {
        return testing::AssertionFailure() << "got NaN";
    }
    if (std::signbit(d) != negative) {
        return testing::AssertionFailure() << "sign of " << describe(d) << " is wrong for "
                                           << v.get_d();
    }
    const mpq_class magnitude = abs(v);
    // The neighbours, with 2^1024 standing past the largest finite value.
    const auto exact = [](double a) { return std::isinf(a) ? power_of_two(1024) : mpq_class(a); };
    const double a = std::fabs(d);
    mpq_class low_boundary = 0;
    if (a > 0) {
        low_boundary = (exact(a) + exact(std::nextafter(a, 0.0))) / 2;
    }
    std::optional<mpq_class> high_boundary;
    if (!std::isinf(a)) {
        high_boundary = (exact(a) + exact(std::nextafter(a, std::numeric_limits<double>::infinity()))) / 2;
    }
    const bool even = (std::bit_cast<std::uint64_t>(a) & 1U) == 0 || std::isinf(a);
    const bool below = magnitude < low_boundary || (magnitude == low_boundary && !even && a > 0);
    const bool above = high_boundary && (magnitude > *high_boundary ||
                                         (magnitude == *high_boundary && !even));
    if (below || above) {
        return testing::AssertionFailure() << describe(d) << " is not nearest to " << v.get_d()
                                           << " = " << v.get_str();
    }
    if (tie != nullptr) {
        *tie = (a > 0 && magnitude == low_boundary) || (high_boundary && magnitude == *high_boundary);
    }
    return testing::AssertionSuccess();
}

#endif
