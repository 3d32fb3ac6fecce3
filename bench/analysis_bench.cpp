// Speed of the analysis per spin: 100 runs of the worst case (1000 days of 20 hours,
// carry_over 1) through the analysis on one and two threads, beside the same 100 runs played
// by play_run alone with no hooks. Read time_per_spin side by side (wall time).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/run.hpp"

namespace {

using namespace kestrel;

constexpr std::uint32_t BENCH_SEED = 20261213U;
constexpr std::int32_t BENCH_RUNS = 100;

const PlayParameters WORST_CASE{3.0, 20.0, 98.0, 0.0, 20, 2500.0, 1, 1000};

// Counts the spins of the days a run plays.
struct SpinCounter {
    double spins = 0;
    void day(const DayRecord& record) { spins += record.spins; }
    void sequence(double) {}
};

// The spins of the 100 runs, counted once outside the timing.
double spins_of_runs() {
    static const double spins = [] {
        SpinCounter counter;
        for (std::int32_t run = 0; run < BENCH_RUNS; ++run) {
            RandomSource source;
            seed(source, analysis::run_seed(BENCH_SEED, run));
            play_run(standard_machine(), WORST_CASE, source, counter);
        }
        return counter.spins;
    }();
    return spins;
}

void set_time_per_spin(benchmark::State& state) {
    const double spins = spins_of_runs();
    state.counters["time_per_spin"] = benchmark::Counter(
        spins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["spins"] = spins;
}

void BM_PlayRunsAlone(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t run = 0; run < BENCH_RUNS; ++run) {
            RandomSource source;
            seed(source, analysis::run_seed(BENCH_SEED, run));
            benchmark::DoNotOptimize(play_run(WORST_CASE, source));
        }
    }
    set_time_per_spin(state);
}

// The whole analysis: the runs with their hooks, then every figure.
void BM_Analysis(benchmark::State& state) {
    analysis::AnalysisRequest request;
    request.params = WORST_CASE;
    request.seed = BENCH_SEED;
    request.runs = BENCH_RUNS;
    request.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::analyze(request));
    }
    set_time_per_spin(state);
}

// The analysis's runs with their hooks and no figures: what the figures cost is the rest.
void BM_AnalysisRunsOnly(benchmark::State& state) {
    analysis::AnalysisRequest request;
    request.params = WORST_CASE;
    request.seed = BENCH_SEED;
    request.runs = BENCH_RUNS;
    request.threads = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::simulate(request, nullptr));
    }
    set_time_per_spin(state);
}

}  // namespace

BENCHMARK(BM_PlayRunsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisRunsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analysis)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
