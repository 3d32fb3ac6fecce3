#pragma once
// The run's day loops, compiled once per processor family (see kestrel/run_build.hpp): the
// plain day loop of play_run and the runs from marks of play_runs. Every build is one body.

#include <cstdint>
#include <span>

#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run_build.hpp"

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#define KESTREL_WHOLE_RUN_FOR(isa) __attribute__((target(isa), flatten))
#define KESTREL_WHOLE_RUN __attribute__((flatten))
#endif

namespace kestrel {
namespace detail {

// Plays, settles and records the days, showing each settled day to hooks; every build of
// the run is this one body.
template <class Hooks>
inline RunTotals play_days(const Machine& machine, const PlayParameters& params,
                           RandomSource& source, Hooks& hooks) {
    RunTotals totals;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day(machine, params, source, totals, hooks);
        const DaySettlement settlement = settle_day(state, params);
        record_day(totals, settlement);
        hooks.day(day_record(state, settlement));
    }
    return totals;
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
template <class Hooks>
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v4")
RunTotals play_days_avx512(const Machine& machine, const PlayParameters& params,
                           RandomSource& source, Hooks& hooks) {
    return play_days(machine, params, source, hooks);
}

template <class Hooks>
KESTREL_WHOLE_RUN_FOR("avx2")
RunTotals play_days_avx2(const Machine& machine, const PlayParameters& params, RandomSource& source,
                         Hooks& hooks) {
    return play_days(machine, params, source, hooks);
}

template <class Hooks>
KESTREL_WHOLE_RUN RunTotals play_days_baseline(const Machine& machine, const PlayParameters& params,
                                               RandomSource& source, Hooks& hooks) {
    return play_days(machine, params, source, hooks);
}

template <class HooksOf>
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v4")
void play_marked_runs_avx512(const Machine& machine, const PlayParameters& params,
                             std::span<RandomSource> sources, std::span<RunTotals> totals,
                             HooksOf hooks_of) {
    play_marked_runs(machine, RunBuild::Avx512, params, sources, totals, hooks_of);
}

template <class HooksOf>
KESTREL_WHOLE_RUN_FOR("avx2")
void play_marked_runs_avx2(const Machine& machine, const PlayParameters& params,
                           std::span<RandomSource> sources, std::span<RunTotals> totals,
                           HooksOf hooks_of) {
    play_marked_runs(machine, RunBuild::Avx2, params, sources, totals, hooks_of);
}

template <class HooksOf>
KESTREL_WHOLE_RUN void play_marked_runs_baseline(const Machine& machine,
                                                 const PlayParameters& params,
                                                 std::span<RandomSource> sources,
                                                 std::span<RunTotals> totals, HooksOf hooks_of) {
    play_marked_runs(machine, RunBuild::Baseline, params, sources, totals, hooks_of);
}
#endif

}  // namespace detail

// The run with the given build, which must be available; unbuilt ones fall back to Baseline.
template <class Hooks>
RunTotals play_run_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                             RandomSource& source, Hooks& hooks) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            return detail::play_days_avx512(machine, params, source, hooks);
        case RunBuild::Avx2:
            return detail::play_days_avx2(machine, params, source, hooks);
        case RunBuild::Baseline:
            break;
    }
    return detail::play_days_baseline(machine, params, source, hooks);
#else
    (void)build;
    return detail::play_days(machine, params, source, hooks);
#endif
}

inline RunTotals play_run_built_for(RunBuild build, const Machine& machine,
                                    const PlayParameters& params, RandomSource& source) {
    NoHooks hooks;
    return play_run_built_for(build, machine, params, source, hooks);
}

// The runs with the given build, which must be available: run r from sources[r] into
// totals[r], shown to hooks_of(r), a reference to that run's hooks. From marks when the
// machine is markable, else one run at a time by the day loop.
template <class HooksOf>
void play_runs_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                         std::span<RandomSource> sources, std::span<RunTotals> totals,
                         HooksOf hooks_of) {
    if (!detail::markable(machine)) {
        const std::size_t count = std::min(sources.size(), totals.size());
        for (std::size_t r = 0; r < count; ++r) {
            totals[r] = play_run_built_for(build, machine, params, sources[r], hooks_of(r));
        }
        return;
    }
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            return detail::play_marked_runs_avx512(machine, params, sources, totals, hooks_of);
        case RunBuild::Avx2:
            return detail::play_marked_runs_avx2(machine, params, sources, totals, hooks_of);
        case RunBuild::Baseline:
            break;
    }
    detail::play_marked_runs_baseline(machine, params, sources, totals, hooks_of);
#else
    (void)build;
    detail::play_marked_runs(machine, RunBuild::Baseline, params, sources, totals, hooks_of);
#endif
}

// The same with no hooks.
inline void play_runs_built_for(RunBuild build, const Machine& machine,
                                const PlayParameters& params, std::span<RandomSource> sources,
                                std::span<RunTotals> totals) {
    NoHooks hooks;
    play_runs_built_for(build, machine, params, sources, totals,
                        [&hooks](std::size_t) -> NoHooks& { return hooks; });
}

}  // namespace kestrel

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#undef KESTREL_WHOLE_RUN_FOR
#undef KESTREL_WHOLE_RUN
#endif
