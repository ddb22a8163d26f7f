// SPDX-License-Identifier: MIT
// The data of the README's figure: the partial sums S(-20, k) for k = 0 ..
// 300, three ways, one line per k:
//     k  term_by_term  running_quotient  exact
// term_by_term: in binary64, p = x p, f = k f, s = s + p / f, each rounded,
// as a plain evaluation does it; running_quotient: in binary64, t = t x / k,
// s = s + t; exact: the rational sum in GMP, to 17 significant digits.
// A NaN prints as "nan".
#include <gmp.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

// Only binary64 evaluation gives the binary64 sums (not i386's x87).
static_assert(FLT_EVAL_METHOD == 0, "the binary64 sums need binary64 evaluation");

namespace {

// A NaN's sign differs from one architecture to the next; the data does not.
void print_binary64(double value)
{
    if (std::isnan(value)) {
        (void)std::printf("nan ");
    } else {
        (void)std::printf("%.17g ", value);
    }
}

}  // namespace

int main()
{
    constexpr int x = -20;
    constexpr int last = 300;
    double power = 1.0;
    double factorial = 1.0;
    double term_by_term = 1.0;
    double term = 1.0;
    double running_quotient = 1.0;
    mpq_t exact;
    mpq_t exact_term;
    mpq_t ratio;
    mpf_t decimal;
    mpq_inits(exact, exact_term, ratio, nullptr);
    mpf_init2(decimal, 256);
    mpq_set_ui(exact, 1, 1);
    mpq_set_ui(exact_term, 1, 1);
    for (int k = 0; k <= last; ++k) {
        if (k > 0) {
            power *= x;
            factorial *= k;
            term_by_term += power / factorial;
            term = term * x / k;
            running_quotient += term;
            mpq_set_si(ratio, x, static_cast<unsigned long>(k));
            mpq_canonicalize(ratio);
            mpq_mul(exact_term, exact_term, ratio);
            mpq_add(exact, exact, exact_term);
        }
        mpf_set_q(decimal, exact);
        (void)std::printf("%d ", k);
        print_binary64(term_by_term);
        print_binary64(running_quotient);
        gmp_printf("%.16Fe\n", decimal);
    }
    mpq_clears(exact, exact_term, ratio, nullptr);
    mpf_clear(decimal);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
