#pragma once
// A complete run: every day played, settled in yen and reduced to six whole numbers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "kestrel/day.hpp"
#include "kestrel/detail/run_builds.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/results.hpp"

namespace kestrel {

// The builds of the run one by one, for the tests and benchmarks that hold every build to
// the plain walk; a caller wants play_run and play_runs, which take the widest.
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

// Plays, settles and records params.days days of machine from one continuous stream of
// source, and returns the run's totals, with the widest build of the run this processor can
// execute. Without a machine, the standard machine.
RunTotals play_run(const Machine& machine, const PlayParameters& params, RandomSource& source);
RunTotals play_run(const PlayParameters& params, RandomSource& source);

// The same, showing the run to hooks as it goes: hooks.day(const DayRecord&) after each day
// is settled, in day order, and hooks.sequence(double chain) at the end of every jackpot
// sequence. Resolved at compile time and inlined into every build of the run, so a caller's
// hooks cost nothing per spin.
template <class Hooks>
RunTotals play_run(const Machine& machine, const PlayParameters& params, RandomSource& source,
                   Hooks& hooks) {
    return play_run_built_for(widest_run_build(), machine, params, source, hooks);
}

// Plays sources.size() independent runs of machine in this thread, with the widest build
// this processor can execute: run r from sources[r], its totals into totals[r], each bit for
// bit what play_run(machine, params, sources[r]) gives. The runs' words are marked in bitmaps
// and each mode's spins are added at once, so that a spin costs a fraction of what it costs
// in play_run (about half in the worst case). totals and sources have the same length (runs
// beyond the shorter are not played).
void play_runs(const Machine& machine, const PlayParameters& params,
               std::span<RandomSource> sources, std::span<RunTotals> totals);

// The same, showing run r to hooks[r] as play_run(machine, params, sources[r], hooks[r])
// would: its days in day order and its sequences' ends.
template <class Hooks>
void play_runs(const Machine& machine, const PlayParameters& params,
               std::span<RandomSource> sources, std::span<RunTotals> totals,
               std::span<Hooks> hooks) {
    const std::size_t count = std::min(sources.size(), hooks.size());
    play_runs_built_for(widest_run_build(), machine, params, sources.first(count), totals,
                        [hooks](std::size_t run) -> Hooks& { return hooks[run]; });
}

// The run reduced to the six results.
RunResults run_simulation(const Machine& machine, const PlayParameters& params,
                          RandomSource& source);
RunResults run_simulation(const PlayParameters& params, RandomSource& source);
}  // namespace kestrel
