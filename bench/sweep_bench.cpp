// A sweep's grid points share their days: a 21-point spin-rate sweep (15 to 25 by 0.5) of
// 100 runs x 1000 days beside the analysis of one of its points, on one and two threads, and
// the border search at the defaults. Compare sweep_time_per_point with one point's time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/sweep.hpp"

namespace {

using namespace kestrel;
using namespace kestrel::analysis;

constexpr std::uint32_t BENCH_SEED = 20261213U;
constexpr std::int32_t RUNS = 100;
constexpr int SWEEP_POINTS = 21;

// Filled by position, so the values must keep the order of PlayParameters' fields: here 20 spins
// per 1000 yen, 12 hours a day, carry_over 1 and 1000 days.
PlayParameters defaults() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

void BM_AnalyzeOnePoint(benchmark::State& state) {
    AnalysisRequest request;
    request.params = defaults();
    request.seed = BENCH_SEED;
    request.runs = RUNS;
    request.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyze(request).day.mean_profit);
    }
}

void BM_SpinRateSweep21(benchmark::State& state) {
    SweepRequest request;
    for (int i = 0; i < SWEEP_POINTS; ++i) {
        PlayParameters p = defaults();
        // Runs from 15 at i = 0 through the default 20 at i = 10 to 25 at i = 20; halves are exact
        // in binary, so no point is rounded.
        p.spin_rate = 15 + 0.5 * i;
        request.points.push_back(p);
    }
    request.seed = BENCH_SEED;
    request.runs = RUNS;
    request.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(sweep(request).front().mean_profit);
    }
    // The inverted rate is the time divided by 21 points per iteration: a sweep of 420 ms reads as
    // 20 ms a point, to set beside BM_AnalyzeOnePoint at the same thread count.
    state.counters["time_per_point"] = benchmark::Counter(
        SWEEP_POINTS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BorderAtTheDefaults(benchmark::State& state) {
    BorderRequest request;
    request.params = defaults();
    request.seed = BENCH_SEED;
    request.runs = RUNS;
    request.threads = static_cast<unsigned>(state.range(0));
    // Declared outside the loop so that the last search's count is still there for the counter.
    std::int32_t candidates = 0;
    for (auto _ : state) {
        const Border border = find_border(request);
        candidates = static_cast<std::int32_t>(border.candidates.size());
        benchmark::DoNotOptimize(border.border);
    }
    // Has no rate flags, so it is reported as a plain count, not divided by time.
    state.counters["candidates"] = candidates;
}

// Wall time, because the default CPU time covers the main thread alone and would miss work done on
// other threads.
BENCHMARK(BM_AnalyzeOnePoint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpinRateSweep21)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BorderAtTheDefaults)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
