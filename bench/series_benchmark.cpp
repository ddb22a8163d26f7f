// SPDX-License-Identifier: MIT
// In-process cost of e(x, n): how it grows with the count at the program's
// point, at a few other points, and at large points beside the bare updates
// of its three exact accumulators, the least any exact evaluation does.
#include "expsum.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

namespace {

void series(benchmark::State& state)
{
    const auto x = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's idiom
        benchmark::DoNotOptimize(e(x, n));
    }
}

// p = x p, f = k f, s = k s + p for k = 1 .. n, nothing else.  The integers
// keep their storage from run to run, as the routine's do.
void bare_updates(benchmark::State& state)
{
    const auto x = static_cast<long>(state.range(0));
    const auto n = static_cast<unsigned long>(state.range(1));
    mpz_t p;
    mpz_t f;
    mpz_t s;
    mpz_inits(p, f, s, nullptr);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's idiom
        mpz_set_ui(p, 1);
        mpz_set_ui(f, 1);
        mpz_set_ui(s, 1);
        for (unsigned long k = 1; k <= n; ++k) {
            mpz_mul_si(p, p, x);
            mpz_mul_ui(f, f, k);
            mpz_mul_ui(s, s, k);
            mpz_add(s, s, p);
        }
        benchmark::DoNotOptimize(mpz_sgn(s));
        benchmark::ClobberMemory();
    }
    mpz_clears(p, f, s, nullptr);
}

BENCHMARK(series)
    ->ArgNames({"x", "n"})
    ->Args({-20, 10})
    ->Args({-20, 100})
    ->Args({-20, 1000})
    ->Args({-20, 10000})
    ->Args({-20, 20000})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({-100, 1000})
    ->Args({700, 1000})
    ->Args({-3000, 9000})
    ->Args({-10000, 29000})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(bare_updates)
    ->ArgNames({"x", "n"})
    ->Args({-3000, 9000})
    ->Args({-10000, 29000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
