// SPDX-License-Identifier: MIT
// In-process cost of e(x, n): how it grows with the count at the program's
// point, and at a few other points.
#include <benchmark/benchmark.h>

double e(int x, int n);

namespace {

void series(benchmark::State& state)
{
    const auto x = static_cast<int>(state.range(0));
    const auto n = static_cast<int>(state.range(1));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's idiom
        benchmark::DoNotOptimize(e(x, n));
    }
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
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
