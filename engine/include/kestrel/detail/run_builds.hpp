#pragma once
// The run's day loop, compiled once per processor family. With GCC on x86-64 each build is
// a function with its own target attribute and flatten, so that the whole day (and any hooks
// a caller passes) is inlined into it and runs with that family's instructions; the run
// picks the widest build the processor can execute. All builds give the same results: the
// arithmetic is the same and no multiply-add is fused.

#include <array>
#include <cstdint>
#include <span>

#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 1
#define KESTREL_WHOLE_RUN_FOR(isa) __attribute__((target(isa), flatten))
#define KESTREL_WHOLE_RUN __attribute__((flatten))
#else
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 0
#endif

namespace kestrel {

// The builds of the run for processor families, all with the same results.
enum class RunBuild { Baseline, Avx2, Avx512 };
inline constexpr std::array<RunBuild, 3> RUN_BUILDS{RunBuild::Baseline, RunBuild::Avx2,
                                                    RunBuild::Avx512};
// Whether build is in this program and this processor can execute it (Baseline always).
bool run_build_available(RunBuild build);
// The widest build available, found once; the run uses it.
RunBuild widest_run_build();

namespace detail {

// Plays, settles and records the days, showing each settled day to hooks; every build of
// the run is this one body.
template <class Hooks>
inline RunTotals play_days(const PlayParameters& params, RandomSource& source, Hooks& hooks) {
    RunTotals totals;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day(params, source, totals, hooks);
        const DaySettlement settlement = settle_day(state, params);
        record_day(totals, settlement);
        hooks.day(day_record(state, settlement));
    }
    return totals;
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
template <class Hooks>
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v4")
RunTotals play_days_avx512(const PlayParameters& params, RandomSource& source, Hooks& hooks) {
    return play_days(params, source, hooks);
}

template <class Hooks>
KESTREL_WHOLE_RUN_FOR("avx2")
RunTotals play_days_avx2(const PlayParameters& params, RandomSource& source, Hooks& hooks) {
    return play_days(params, source, hooks);
}

template <class Hooks>
KESTREL_WHOLE_RUN RunTotals play_days_baseline(const PlayParameters& params, RandomSource& source,
                                               Hooks& hooks) {
    return play_days(params, source, hooks);
}

template <class HooksOf>
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v4")
void play_marked_runs_avx512(const PlayParameters& params, std::span<RandomSource> sources,
                             std::span<RunTotals> totals, HooksOf hooks_of) {
    play_marked_runs(params, sources, totals, hooks_of);
}

template <class HooksOf>
KESTREL_WHOLE_RUN_FOR("avx2")
void play_marked_runs_avx2(const PlayParameters& params, std::span<RandomSource> sources,
                           std::span<RunTotals> totals, HooksOf hooks_of) {
    play_marked_runs(params, sources, totals, hooks_of);
}

template <class HooksOf>
KESTREL_WHOLE_RUN void play_marked_runs_baseline(const PlayParameters& params,
                                                 std::span<RandomSource> sources,
                                                 std::span<RunTotals> totals, HooksOf hooks_of) {
    play_marked_runs(params, sources, totals, hooks_of);
}
#endif

}  // namespace detail

// The run with the given build, which must be available; unbuilt ones fall back to Baseline.
template <class Hooks>
RunTotals play_run_built_for(RunBuild build, const PlayParameters& params, RandomSource& source,
                             Hooks& hooks) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            return detail::play_days_avx512(params, source, hooks);
        case RunBuild::Avx2:
            return detail::play_days_avx2(params, source, hooks);
        case RunBuild::Baseline:
            break;
    }
    return detail::play_days_baseline(params, source, hooks);
#else
    (void)build;
    return detail::play_days(params, source, hooks);
#endif
}

inline RunTotals play_run_built_for(RunBuild build, const PlayParameters& params,
                                    RandomSource& source) {
    NoHooks hooks;
    return play_run_built_for(build, params, source, hooks);
}

// The runs side by side with the given build, which must be available: run r from
// sources[r] into totals[r], shown to hooks_of(r), a reference to that run's hooks.
template <class HooksOf>
void play_runs_built_for(RunBuild build, const PlayParameters& params,
                         std::span<RandomSource> sources, std::span<RunTotals> totals,
                         HooksOf hooks_of) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            return detail::play_marked_runs_avx512(params, sources, totals, hooks_of);
        case RunBuild::Avx2:
            return detail::play_marked_runs_avx2(params, sources, totals, hooks_of);
        case RunBuild::Baseline:
            break;
    }
    detail::play_marked_runs_baseline(params, sources, totals, hooks_of);
#else
    (void)build;
    detail::play_marked_runs(params, sources, totals, hooks_of);
#endif
}

// The same with no hooks.
inline void play_runs_built_for(RunBuild build, const PlayParameters& params,
                                std::span<RandomSource> sources, std::span<RunTotals> totals) {
    NoHooks hooks;
    play_runs_built_for(build, params, sources, totals,
                        [&hooks](std::size_t) -> NoHooks& { return hooks; });
}

}  // namespace kestrel
