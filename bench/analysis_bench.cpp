// Speed of the analysis per spin: 100 runs of the worst case (1000 days of 20 hours,
// carry_over 1) through the analysis on one and two threads, beside the same 100 runs played
// by play_run alone with no hooks; the same for inexact inputs players really type; and the
// analysis of each bundled machine on one thread, beside the word limit of run_bench. Read
// time_per_spin side by side (wall time). And the exact worth of taking the bundled ceiling
// machine at every count (kestrel-cli ceiling's theory, at the default inputs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/ceiling.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/run.hpp"

namespace {

using namespace kestrel;

constexpr std::uint32_t BENCH_SEED = 20261213U;
constexpr std::int32_t BENCH_RUNS = 100;

const PlayParameters WORST_CASE{3.0, 20.0, 98.0, 0.0, 20, 2500.0, 1, 1000};
// Inexact inputs players really type: 18.5 spins per 1000 yen, 97.3 balls a round, -0.3 a spin.
const PlayParameters INEXACT{3.0, 18.5, 97.3, -0.3, 20, 2500.0, 1, 1000};

// The bundled machines, read once.
const Machine& bundled_machine(const std::string& name) {
    static std::map<std::string, Machine> machines;
    const auto found = machines.find(name);
    if (found != machines.end()) {
        return found->second;
    }
    std::ifstream file(std::string(KESTREL_MACHINES_DIR) + "/" + name + ".json");
    std::ostringstream text;
    text << file.rdbuf();
    analysis::MachineRead read = analysis::read_machine_text(text.str());
    return machines.emplace(name, read.machine ? std::move(*read.machine) : standard_machine())
        .first->second;
}

// Counts the spins of the days a run plays.
struct SpinCounter {
    double spins = 0;
    void day(const DayRecord& record) { spins += record.spins; }
    void sequence(double) {}
};

// The spins of the 100 runs, counted once outside the timing.
double spins_of_runs(const Machine& machine, const PlayParameters& params) {
    SpinCounter counter;
    for (std::int32_t run = 0; run < BENCH_RUNS; ++run) {
        RandomSource source;
        seed(source, analysis::run_seed(BENCH_SEED, run));
        play_run(machine, params, source, counter);
    }
    return counter.spins;
}

void set_time_per_spin(benchmark::State& state, const Machine& machine = standard_machine(),
                       const PlayParameters& params = WORST_CASE) {
    const double spins = spins_of_runs(machine, params);
    state.counters["time_per_spin"] = benchmark::Counter(
        spins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["spins"] = spins;
}

void BM_PlayRunsAlone(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t run = 0; run < BENCH_RUNS; ++run) {
            RandomSource source;
            seed(source, analysis::run_seed(BENCH_SEED, run));
            benchmark::DoNotOptimize(play_run(standard_machine(), WORST_CASE, source));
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

// The inexact inputs: play_run one run after another, and the analysis on one thread.
void BM_PlayRunsAloneInexact(benchmark::State& state) {
    for (auto _ : state) {
        for (std::int32_t run = 0; run < BENCH_RUNS; ++run) {
            RandomSource source;
            seed(source, analysis::run_seed(BENCH_SEED, run));
            benchmark::DoNotOptimize(play_run(standard_machine(), INEXACT, source));
        }
    }
    set_time_per_spin(state, standard_machine(), INEXACT);
}

void BM_AnalysisInexact(benchmark::State& state) {
    analysis::AnalysisRequest request;
    request.params = INEXACT;
    request.seed = BENCH_SEED;
    request.runs = BENCH_RUNS;
    request.threads = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::analyze(request));
    }
    set_time_per_spin(state, standard_machine(), INEXACT);
}

// Each bundled machine's analysis on one thread, its 100 worst-case runs.
void machine_analysis(benchmark::State& state, const std::string& name) {
    const Machine& machine = bundled_machine(name);
    analysis::AnalysisRequest request;
    request.machine = &machine;
    request.params = WORST_CASE;
    request.seed = BENCH_SEED;
    request.runs = BENCH_RUNS;
    request.threads = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::analyze(request));
    }
    set_time_per_spin(state, machine, WORST_CASE);
}

// Every count of the ceiling in one pass, with the sequence law it stands on.
void BM_CeilingTheory(benchmark::State& state) {
    const Machine& machine = bundled_machine("middle-st-ceiling");
    const PlayParameters defaults{3.0, 20.0, 98.0, 0.0, 12, 2500.0, 1, 1000};
    for (auto _ : state) {
        benchmark::DoNotOptimize(analysis::ceiling_theory(machine, defaults));
    }
}

}  // namespace

BENCHMARK(BM_CeilingTheory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayRunsAloneInexact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisInexact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, standard, std::string("standard"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, light_st, std::string("light-st"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, middle_st_ceiling, std::string("middle-st-ceiling"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, loop, std::string("loop"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, challenge_rush, std::string("challenge-rush"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(machine_analysis, zero_round, std::string("zero-round"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlayRunsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisRunsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analysis)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
