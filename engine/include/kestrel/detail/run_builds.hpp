/*
 * Wraps two shared loops, play_days below and play_marked_runs from marked_runs.hpp, in functions
 * that differ in the instruction set the compiler may use for them. The wrappers only forward
 * their arguments, so a change to the rules of play belongs in the shared bodies and reaches each
 * build. A wrapper with a named architecture must be called only on a processor that supports it,
 * since nothing here checks.
 */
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
// flatten inlines the calls below the wrapper where their bodies are visible, so that the shared
// loop is compiled for isa; a callee left out of line would keep its own target.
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
    // Days run strictly in order because they share one source: each day starts at the word where
    // the day before stopped. With days at 0 the totals come back as initialised.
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
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v3")
RunTotals play_days_avx2(const Machine& machine, const PlayParameters& params, RandomSource& source,
                         Hooks& hooks) {
    return play_days(machine, params, source, hooks);
}

// Names no architecture, so this build uses whatever instruction set the including source is
// compiled for.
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
    // The RunBuild value must agree with the target attribute above, as it is how the shared body
    // learns which build it is in.
    play_marked_runs(machine, RunBuild::Avx512, params, sources, totals, hooks_of);
}

template <class HooksOf>
KESTREL_WHOLE_RUN_FOR("arch=x86-64-v3")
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

}  // namespace kestrel

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#undef KESTREL_WHOLE_RUN_FOR
#undef KESTREL_WHOLE_RUN
#endif
