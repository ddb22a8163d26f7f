// SPDX-License-Identifier: MIT
// expsum: prints S(-20, 1000), the partial sum of the exponential series,
//
//     S(x, n) = sum of x^k / k!  for k = 0 .. n,
//
// as the binary64 value nearest to the exact rational sum.
//
// Method.  Evaluated in plain binary64 the series fails here: 171! and 20^237
// overflow, and long before that the terms (up to 4.3e7 at x = -20) cancel
// down to 2.06e-9, losing every significant digit.  So the routine works in
// exact integers (GMP).  A recursion descends to the constant term and adds
// one term per level on the way back out, keeping three integers:
//
//     p = x^k,   f = k!,   s = f * S(x, k)    so that   S(x, k) = s / f,
//
// with s(k) = k * s(k-1) + p(k).  A level rounds only where the value is
// read.  The outermost level rounds s / f once, to nearest with ties to
// even, by nearest_double below, and e returns that.  Where a bound on the
// rest of the series applies, a level rounds its sum widened by the bound
// both ways; once both round alike, no further term can change the
// rounding, and the outer levels add nothing more and pass that value out.
// So the work is that of the three integers' updates and a few roundings.
//
// Accuracy.  The result is correctly rounded: the binary64 nearest to the
// exact S(x, n), ties to even, for every 32-bit x and every n >= 0 the stack
// allows; a negative n is the empty sum, +0.  That covers overflow to +-inf,
// subnormal results (rounded once) and results that round to a signed zero.
// The rounding reads its quotient as a 64-bit integer and computes every
// size in 64 bits, so the claim holds alike for 32- and 64-bit limbs and
// either byte order.
//
// Stack.  The work of a level is kept out of e, so a level that only passes
// the value out keeps little more than its return address on the stack.

#include "expsum.h"

#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8,
              "the encoding below is that of IEEE binary64");
static_assert(GMP_NAIL_BITS == 0, "bit_length and low_64_bits read limbs as plain binary digits");
static_assert(GMP_NUMB_BITS == 32 || GMP_NUMB_BITS == 64, "low_64_bits reads whole limbs");

namespace {

constexpr std::int64_t significand_bits = 53;  // with the implicit leading bit
constexpr std::int64_t fraction_bits = significand_bits - 1;  // as stored
constexpr std::int64_t least_subnormal_exponent = -1074;  // its unit is 2^-1074
constexpr std::int64_t infinite_exponent_field = 0x7ff;
// The quotient that nearest_double rounds has this many bits, or one more:
// the significand, a round bit and one more bit, which with the division's
// remainder makes the sticky bit.
constexpr std::int64_t quotient_bits_least = significand_bits + 2;
constexpr std::int64_t uint64_bits = std::numeric_limits<std::uint64_t>::digits;

// Scratch for nearest_double and the settling test; initialised by restart.
mpz_t scratch_quotient;
mpz_t scratch_remainder;
mpz_t scratch_bound;
mpz_t scratch_low;
mpz_t scratch_high;
mpz_t scratch_denominator;

// The number of bits of |z|, 0 for 0: mpz_sizeinbase(z, 2) without a call
// into the library, since the settling test asks at every level.
inline std::int64_t bit_length(mpz_srcptr z)
{
    const std::size_t limbs = mpz_size(z);
    if (limbs == 0) {
        return 0;
    }
    const mp_limb_t top = mpz_getlimbn(z, static_cast<mp_size_t>(limbs - 1));
    return static_cast<std::int64_t>(limbs) * GMP_NUMB_BITS - std::countl_zero(top);
}

// The low 64 bits of |z|: one 64-bit limb or two 32-bit ones, mpz_getlimbn
// giving 0 for a limb past the top.
inline std::uint64_t low_64_bits(mpz_srcptr z)
{
    std::uint64_t bits = mpz_getlimbn(z, 0);
    if constexpr (GMP_NUMB_BITS == 32) {
        bits |= static_cast<std::uint64_t>(mpz_getlimbn(z, 1)) << 32;
    }
    return bits;
}

// The binary64 nearest to num / den (den > 0), ties to even.
//
// With a = |num| of la bits and den of lb bits, a / den lies in
// (2^(la-lb-1), 2^(la-lb+1)), so for shift = 55 - (la - lb)
//     q = floor(a * 2^shift / den)  has 55 or 56 bits,
// and a / den = (q + rho) * 2^-shift with 0 <= rho < 1, rho > 0 exactly when
// the division leaves a remainder ("sticky").  The result keeps the bits of
// q of weight 2^max(E - 52, -1074) and up, E the weight of the leading bit:
// 53 bits for a normal number, fewer for a subnormal one, so it is rounded
// once, at its own precision.  The dropped >= 2 low bits of q, with rho,
// decide the rounding exactly: above half rounds up, below half down, and
// exactly half (no sticky) to the even neighbour.  The kept value times its
// power of two is then exactly representable, or at least 2^1024, which
// nearest rounding makes inf.
double nearest_double(const mpz_t num, const mpz_t den)
{
    const int sign = mpz_sgn(num);
    if (sign == 0) {
        return 0.0;
    }
    mpz_ptr q = scratch_quotient;
    mpz_ptr r = scratch_remainder;
    const std::int64_t shift = quotient_bits_least - (bit_length(num) - bit_length(den));
    bool sticky = false;
    if (shift >= 0) {
        mpz_mul_2exp(r, num, static_cast<mp_bitcnt_t>(shift));
    } else {
        // floor(floor(a / 2^m) / den) = floor(a / (2^m den)); it is exact
        // only if both steps are.
        const auto m = static_cast<mp_bitcnt_t>(-shift);
        sticky = mpz_scan1(num, 0) < m;
        mpz_tdiv_q_2exp(r, num, m);
    }
    mpz_abs(r, r);
    mpz_tdiv_qr(q, r, r, den);
    sticky = sticky || mpz_sgn(r) != 0;

    const std::uint64_t quotient = low_64_bits(q);
    const std::int64_t dropped =
        std::max(bit_length(q) - significand_bits, shift + least_subnormal_exponent);
    if (dropped >= uint64_bits) {
        // Any drop past 56 bits leaves less than half the least subnormal,
        // a signed zero; stopping at 64 keeps the shifts below defined.
        return sign < 0 ? -0.0 : 0.0;
    }
    std::uint64_t kept = quotient >> dropped;
    const std::uint64_t rest = quotient & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1U) != 0))) {
        ++kept;
    }
    // kept * 2^exponent, exponent >= -1074, encodes as (exponent + 1074) * 2^52
    // + kept: for kept >= 2^52 its leading bit lands in the exponent field
    // as the implicit bit, a carry to 2^53 included; for the least exponent
    // kept < 2^52 is the subnormal's own encoding.
    constexpr std::uint64_t infinity_bits = std::uint64_t{infinite_exponent_field} << fraction_bits;
    const std::int64_t exponent_field = dropped - shift - least_subnormal_exponent;
    std::uint64_t bits = infinity_bits;
    if (exponent_field < infinite_exponent_field) {
        bits = std::min(infinity_bits,
                        (static_cast<std::uint64_t>(exponent_field) << fraction_bits) + kept);
    }
    if (sign < 0) {
        bits |= std::uint64_t{1} << (uint64_bits - 1);
    }
    return std::bit_cast<double>(bits);
}

// S(x, m) rounded, if that is the same value for every m >= n, given the
// accumulators of level n: p = x^n, f = n!, S(x, n) = s / f.
//
// The rest of the series, t(n+1) + t(n+2) + ..., with t(k) = x^k / k!: from
// n + 2 >= 2|x| on, |t(k+1) / t(k)| = |x| / (k+1) <= 1/2 for every k > n,
// so the rest is at most B = 2 |t(n+1)| in magnitude, whatever the last
// index.  Rounding is monotonic: if S - B and S + B round alike, so does
// every sum between them.
std::optional<double> settled_rounding(int x, int n, mpz_srcptr p, mpz_srcptr f, mpz_srcptr s)
{
    // Both at most 2^31, so they fit an unsigned long of 32 bits, and twice
    // them a 64-bit integer.
    const auto magnitude_x = static_cast<std::uint64_t>(std::abs(std::int64_t{x}));
    const std::uint64_t next = static_cast<std::uint64_t>(n) + 1;
    if (2 * magnitude_x > next + 1) {
        return std::nullopt;
    }
    // Not worth the exact test while B is not below S * 2^-53 by the sizes.
    const auto bits_x = static_cast<std::int64_t>(std::bit_width(magnitude_x));
    const auto bits_next = static_cast<std::int64_t>(std::bit_width(next));
    if (mpz_sgn(p) != 0 &&
        bit_length(p) + bits_x + 2 + significand_bits > bit_length(s) + bits_next - 1) {
        return std::nullopt;
    }
    // S -+ B = (s (n+1) -+ 2 |x| |p|) / (f (n+1))
    mpz_mul_ui(scratch_bound, p, static_cast<unsigned long>(magnitude_x));
    mpz_abs(scratch_bound, scratch_bound);
    mpz_mul_2exp(scratch_bound, scratch_bound, 1);
    mpz_mul_ui(scratch_low, s, static_cast<unsigned long>(next));
    mpz_add(scratch_high, scratch_low, scratch_bound);
    mpz_sub(scratch_low, scratch_low, scratch_bound);
    mpz_mul_ui(scratch_denominator, f, static_cast<unsigned long>(next));
    const double low = nearest_double(scratch_low, scratch_denominator);
    const double high = nearest_double(scratch_high, scratch_denominator);
    if (std::bit_cast<std::uint64_t>(low) != std::bit_cast<std::uint64_t>(high)) {
        return std::nullopt;
    }
    return low;
}

// Level n of the evaluation: adds t(n) = x^n / n! to the exact sum.  Returns
// the sum rounded only where that value is read: at the outermost level, and
// once the rounding has settled; either ends the evaluation's adding, so it
// sets outermost to -1.  Other levels return 0, which no level reads.  Kept
// out of e so that the recursion's frames stay small.
[[gnu::noinline]] double add_term(int x, int n, int& outermost, mpz_ptr p, mpz_ptr f, mpz_ptr s)
{
    mpz_mul_si(p, p, x);
    mpz_mul_ui(f, f, static_cast<unsigned long>(n));
    mpz_mul_ui(s, s, static_cast<unsigned long>(n));
    mpz_add(s, s, p);

    if (n == outermost) {
        outermost = -1;
        return nearest_double(s, f);
    }
    if (const std::optional<double> settled = settled_rounding(x, n, p, f, s)) {
        outermost = -1;
        return *settled;
    }
    return 0.0;
}

// The level of count 0, where every evaluation sets its accumulators to the
// constant term afresh, so that a second evaluation in the process sums from
// the start again.  The integers are initialised on the first call.
[[gnu::noinline]] void restart(mpz_ptr p, mpz_ptr f, mpz_ptr s)
{
    static bool initialised = false;
    if (!initialised) {
        mpz_inits(p, f, s, scratch_quotient, scratch_remainder, scratch_bound, scratch_low,
                  scratch_high, scratch_denominator, nullptr);
        initialised = true;
    }
    mpz_set_ui(p, 1);
    mpz_set_ui(f, 1);
    mpz_set_ui(s, 1);
}

}  // namespace

double e(int x, int n)
{
    static mpz_t p;
    static mpz_t f;
    static mpz_t s;
    // The count of the level that returns to e's caller while terms are
    // still being added; -1 between evaluations and once the rounding has
    // settled, when the levels above only pass the value out.  Counts differ
    // from level to level, so a level knows it is outermost without keeping
    // a flag in every frame.
    static int outermost = -1;

    if (n < 0) {
        return 0.0;
    }
    if (n == 0) {
        restart(p, f, s);
        return 1.0;
    }
    if (outermost < 0) {
        outermost = n;
    }
    const double below = e(x, n - 1);
    if (outermost < 0) {
        // The rounding has settled below: the value is final, pass it out.
        return below;
    }
    return add_term(x, n, outermost, p, f, s);
}

#ifndef EXPSUM_NO_MAIN
int main()
{
    if (std::printf("%lf \n", e(-20, 1000)) < 0 || std::fclose(stdout) != 0) {
        // Nothing is left to tell if standard error fails as well.
        (void)std::fprintf(stderr, "expsum: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
#endif
