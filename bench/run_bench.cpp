// Speed of a run, per spin, beside the floor of one dependent double addition per spin and
// the straightforward baseline. Read the ns_per_spin counters side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "baseline.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"

namespace {

using namespace kestrel;

constexpr std::uint32_t BENCH_SEED = 20261213U;

// The scans below are timed with the widest build this processor executes, as the runs use it.
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#define KESTREL_SCAN_BUILD_FOR(isa) __attribute__((target(isa), flatten))
#define KESTREL_SCAN_BUILD_PLAIN __attribute__((flatten))
#else
#define KESTREL_SCAN_BUILD_FOR(isa)
#define KESTREL_SCAN_BUILD_PLAIN
#endif

PlayParameters params_for(double play_hours, std::int32_t carry_over, std::int32_t days) {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, play_hours, 2500.0, carry_over, days};
}

const PlayParameters WORST_CASE = params_for(20, 1, 1000);
const PlayParameters DEFAULT_RUN = params_for(12, 1, 1000);

// Spins a run of params from BENCH_SEED plays, counted on the side, outside the timing.
template <class Source>
double spins_of_run(const PlayParameters& params, Source& source) {
    RunTotals totals;
    double spins = 0;
    for (std::int32_t day = 0; day < params.days; ++day) {
        spins += play_day_reference(standard_machine(), params, source, totals).spins;
    }
    return spins;
}

void set_ns_per_spin(benchmark::State& state, double spins_per_iteration) {
    state.counters["time_per_spin"] =
        benchmark::Counter(spins_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    state.counters["spins"] = spins_per_iteration;
}

// Whole runs of params from BENCH_SEED with the given build of the run (play_run's own by
// default).
void run_benchmark(benchmark::State& state, const PlayParameters& params,
                   RunBuild build = widest_run_build()) {
    RandomSource counting;
    seed(counting, BENCH_SEED);
    const double spins = spins_of_run(params, counting);
    for (auto _ : state) {
        RandomSource source;
        seed(source, BENCH_SEED);
        benchmark::DoNotOptimize(play_run_built_for(build, standard_machine(), params, source));
    }
    set_ns_per_spin(state, spins);
}

void BM_WorstCaseRun(benchmark::State& state) {
    run_benchmark(state, WORST_CASE);
}

// The worst case with each build of the run: 0 the x86-64 baseline, 1 AVX2, 2 AVX-512.
void BM_WorstCaseRunBuiltFor(benchmark::State& state) {
    const auto build = static_cast<RunBuild>(state.range(0));
    if (!run_build_available(build)) {
        state.SkipWithError("this build of the run is not available on this processor");
        return;
    }
    run_benchmark(state, WORST_CASE, build);
}

// The same with balls moved on every bonus spin, so that no bonus spin is free of arithmetic.
void BM_WorstCaseRunWithBonusDelta(benchmark::State& state) {
    PlayParameters params = WORST_CASE;
    params.bonus_ball_delta = -2.5;
    run_benchmark(state, params);
}
void BM_DefaultRun(benchmark::State& state) {
    run_benchmark(state, DEFAULT_RUN);
}

// One 12-hour day at a time from a continuing stream, with either carry_over, through the
// same build of the run that users get.
void BM_OneDay(benchmark::State& state) {
    const PlayParameters params = params_for(12, static_cast<std::int32_t>(state.range(0)), 1);
    RandomSource source;
    seed(source, BENCH_SEED);
    std::int64_t days = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(play_run(params, source));
        ++days;
    }
    // The spins of those days, counted afterwards from the same stream.
    RandomSource counting;
    seed(counting, BENCH_SEED);
    RunTotals totals;
    double spins = 0;
    for (std::int64_t day = 0; day < days; ++day) {
        spins += play_day(standard_machine(), params, counting, totals).spins;
    }
    state.counters["time_per_spin"] =
        benchmark::Counter(spins, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The generator alone: one block of 624 words regenerated and tempered per iteration.
void BM_Generator(benchmark::State& state) {
    RandomSource source;
    seed(source, BENCH_SEED);
    for (auto _ : state) {
        regenerate(source);
        benchmark::DoNotOptimize(current_words(source));
        benchmark::ClobberMemory();
    }
    state.counters["words_per_second"] =
        benchmark::Counter(MT_STATE_WORDS, benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: one dependent double subtraction per spin and the lowest-balance minimum.
void BM_Floor(benchmark::State& state) {
    constexpr int SPINS = 1 << 16;
    double cost = 12.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cost);
        double balance = 0;
        double lowest = 0;
        for (int i = 0; i < SPINS; ++i) {
            balance -= cost;
            lowest = std::min(lowest, balance);
        }
        benchmark::DoNotOptimize(balance);
        benchmark::DoNotOptimize(lowest);
    }
    set_ns_per_spin(state, SPINS);
}

// The worst-case run, played by the reference walker fed one std::mt19937 word per spin.
void BM_BaselineWorstCaseRun(benchmark::State& state) {
    bench::Mt19937Lots counting{std::mt19937(BENCH_SEED)};
    const double spins = spins_of_run(WORST_CASE, counting);
    for (auto _ : state) {
        bench::Mt19937Lots source{std::mt19937(BENCH_SEED)};
        RunTotals totals;
        for (std::int32_t day = 0; day < WORST_CASE.days; ++day) {
            record_day(totals, settle_day(play_day_reference(standard_machine(), WORST_CASE, source,
                                                             totals),
                                          WORST_CASE));
        }
        benchmark::DoNotOptimize(summarize_run(totals, WORST_CASE.days));
    }
    set_ns_per_spin(state, spins);
}

// Many runs: RUN_COUNT worst-case runs from consecutive seeds, timed on the wall clock.
constexpr std::size_t RUN_COUNT = 100;

std::vector<RandomSource> seeded_runs() {
    std::vector<RandomSource> sources(RUN_COUNT);
    for (std::size_t run = 0; run < RUN_COUNT; ++run) {
        seed(sources[run], BENCH_SEED + static_cast<std::uint32_t>(run));
    }
    return sources;
}

// The worst case with a spin rate, payout and delta that are not exact in binary: its
// balances leave the grid on which many additions are one multiplication, so each phase's
// spins are added binade by binade.
const PlayParameters INEXACT_WORST_CASE{3.0, 17.3, 97.3, -0.3, 20, 2500.0, 1, 1000};

double spins_of_runs(const PlayParameters& params) {
    double spins = 0;
    for (RandomSource& source : seeded_runs()) {
        spins += spins_of_run(params, source);
    }
    return spins;
}

// Plays the runs split into `threads` equal parts, one std::thread each (none for one part).
void play_runs_on_threads(const PlayParameters& params, std::span<RandomSource> sources,
                          std::span<RunTotals> totals, std::size_t threads) {
    if (threads <= 1) {
        play_runs(standard_machine(), params, sources, totals);
        return;
    }
    std::vector<std::thread> workers;
    const std::size_t share = (sources.size() + threads - 1) / threads;
    for (std::size_t from = 0; from < sources.size(); from += share) {
        const std::size_t count = std::min(share, sources.size() - from);
        workers.emplace_back([&params, sources, totals, from, count] {
            play_runs(standard_machine(), params, sources.subspan(from, count),
                      totals.subspan(from, count));
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// (a) The runs one after another through play_run, on one thread: the reference.
void many_runs_one_by_one(benchmark::State& state, const PlayParameters& params) {
    const double spins = spins_of_runs(params);
    for (auto _ : state) {
        std::vector<RandomSource> sources = seeded_runs();
        for (RandomSource& source : sources) {
            benchmark::DoNotOptimize(play_run(params, source));
        }
    }
    set_ns_per_spin(state, spins);
}

// (b) and (c) The same runs through play_runs, on state.range(0) threads.
void many_runs_from_marks(benchmark::State& state, const PlayParameters& params) {
    const double spins = spins_of_runs(params);
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<RandomSource> sources = seeded_runs();
        std::vector<RunTotals> totals(RUN_COUNT);
        play_runs_on_threads(params, std::span(sources), std::span(totals), threads);
        benchmark::DoNotOptimize(totals.data());
    }
    set_ns_per_spin(state, spins);
}

void BM_ManyRunsOneByOne(benchmark::State& state) {
    many_runs_one_by_one(state, WORST_CASE);
}
void BM_ManyRunsSideBySide(benchmark::State& state) {
    many_runs_from_marks(state, WORST_CASE);
}
void BM_ManyRunsOneByOneInexact(benchmark::State& state) {
    many_runs_one_by_one(state, INEXACT_WORST_CASE);
}
void BM_ManyRunsSideBySideInexact(benchmark::State& state) {
    many_runs_from_marks(state, INEXACT_WORST_CASE);
}

// The same runs side by side with the x86-64 baseline, AVX2 and AVX-512 builds (0, 1, 2).
void BM_ManyRunsSideBySideBuiltFor(benchmark::State& state) {
    const auto build = static_cast<RunBuild>(state.range(0));
    if (!run_build_available(build)) {
        state.SkipWithError("this build of the run is not available on this processor");
        return;
    }
    const double spins = spins_of_runs(WORST_CASE);
    for (auto _ : state) {
        std::vector<RandomSource> sources = seeded_runs();
        std::vector<RunTotals> totals(RUN_COUNT);
        play_runs_built_for(build, standard_machine(), WORST_CASE, std::span(sources),
                            std::span(totals));
        benchmark::DoNotOptimize(totals.data());
    }
    set_ns_per_spin(state, spins);
}

// Where the time of runs from marks goes: the same runs' words generated, marked and
// scanned into phases, with their jackpots and day ends, and no balls at all.
struct NoBalls {
    void normal(detail::SpinCount) {}
    void bonus(detail::SpinCount) {}
    void jackpot(std::int32_t) {}
};

template <RunBuild Build>
inline void scan_runs(std::span<RandomSource> sources, const PlayParameters& params) {
    const Machine& machine = standard_machine();
    const detail::DayLimits limits = detail::day_limits(params);
    NoBalls balls;
    detail::MarkedSource marked;
    const detail::MarkedModes modes = detail::prepare_marks(machine, Build, marked);
    detail::MarksWalker<NoBalls> walker{modes.modes, modes.pair_spins_after_band, marked, balls};
    for (RandomSource& source : sources) {
        detail::SpinCount max_chain = 0;
        detail::start_source(marked, source);
        for (std::int32_t day = 0; day < params.days; ++day) {
            benchmark::DoNotOptimize(detail::walk_day(
                machine, limits, walker,
                [&](detail::SpinCount chain) { max_chain = std::max(max_chain, chain); }));
        }
        detail::finish_source(marked);
        benchmark::DoNotOptimize(max_chain);
    }
}

KESTREL_SCAN_BUILD_FOR("arch=x86-64-v4")
void scan_runs_avx512(std::span<RandomSource> sources, const PlayParameters& params) {
    scan_runs<RunBuild::Avx512>(sources, params);
}
KESTREL_SCAN_BUILD_FOR("arch=x86-64-v3")
void scan_runs_avx2(std::span<RandomSource> sources, const PlayParameters& params) {
    scan_runs<RunBuild::Avx2>(sources, params);
}
KESTREL_SCAN_BUILD_PLAIN
void scan_runs_baseline(std::span<RandomSource> sources, const PlayParameters& params) {
    scan_runs<RunBuild::Baseline>(sources, params);
}

void scan_runs_built_for(RunBuild build, std::span<RandomSource> sources,
                         const PlayParameters& params) {
    switch (build) {
        case RunBuild::Avx512:
            return scan_runs_avx512(sources, params);
        case RunBuild::Avx2:
            return scan_runs_avx2(sources, params);
        case RunBuild::Baseline:
            break;
    }
    scan_runs_baseline(sources, params);
}

void BM_ManyRunsScanOnly(benchmark::State& state) {
    state.SetLabel(run_build_name(widest_run_build()));
    const double spins = spins_of_runs(WORST_CASE);
    for (auto _ : state) {
        std::vector<RandomSource> sources = seeded_runs();
        scan_runs_built_for(widest_run_build(), std::span(sources), WORST_CASE);
    }
    set_ns_per_spin(state, spins);
}

// The machine's limit for one core: each word generated and tested once, nothing else. Whole
// blocks are twisted and tempered, and each word compared with the last jackpot word at
// each of the standard machine's odds into the bitmaps that play_runs reads.
template <RunBuild Build>
inline std::uint64_t generate_and_test_words(RandomSource& source, std::int64_t words) {
    std::uint64_t marked = 0;
    const Machine& machine = standard_machine();
    detail::MarkSet set;
    set.count = static_cast<std::int32_t>(machine.thresholds.size());
    std::copy(machine.thresholds.begin(), machine.thresholds.end(), set.thresholds.begin());
    const detail::MarkBlock mark = detail::mark_block_for(Build, set.count);
    for (std::int64_t done = 0; done < words; done += MT_STATE_WORDS) {
        regenerate(source);
        mark(current_words(source), 0, set);
        marked += set.marks[0][3];
        benchmark::ClobberMemory();
    }
    return marked;
}

KESTREL_SCAN_BUILD_FOR("arch=x86-64-v4")
std::uint64_t generate_and_test_words_avx512(RandomSource& source, std::int64_t words) {
    return generate_and_test_words<RunBuild::Avx512>(source, words);
}
KESTREL_SCAN_BUILD_FOR("arch=x86-64-v3")
std::uint64_t generate_and_test_words_avx2(RandomSource& source, std::int64_t words) {
    return generate_and_test_words<RunBuild::Avx2>(source, words);
}
KESTREL_SCAN_BUILD_PLAIN
std::uint64_t generate_and_test_words_baseline(RandomSource& source, std::int64_t words) {
    return generate_and_test_words<RunBuild::Baseline>(source, words);
}

std::uint64_t generate_and_test_words_built_for(RunBuild build, RandomSource& source,
                                                std::int64_t words) {
    switch (build) {
        case RunBuild::Avx512:
            return generate_and_test_words_avx512(source, words);
        case RunBuild::Avx2:
            return generate_and_test_words_avx2(source, words);
        case RunBuild::Baseline:
            break;
    }
    return generate_and_test_words_baseline(source, words);
}

void BM_WordLimit(benchmark::State& state) {
    state.SetLabel(run_build_name(widest_run_build()));
    constexpr std::int64_t WORDS = 6'000'000 / MT_STATE_WORDS * MT_STATE_WORDS;
    RandomSource source;
    seed(source, BENCH_SEED);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            generate_and_test_words_built_for(widest_run_build(), source, WORDS));
    }
    set_ns_per_spin(state, static_cast<double>(WORDS));
}

BENCHMARK(BM_Floor);
BENCHMARK(BM_Generator);
BENCHMARK(BM_WorstCaseRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCaseRunBuiltFor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCaseRunWithBonusDelta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDay)->Arg(0)->Arg(1);
BENCHMARK(BM_BaselineWorstCaseRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyRunsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManyRunsSideBySide)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManyRunsOneByOneInexact)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManyRunsSideBySideInexact)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ManyRunsSideBySideBuiltFor)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ManyRunsScanOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WordLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
