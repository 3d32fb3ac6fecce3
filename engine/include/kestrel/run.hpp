#pragma once
// A complete run: every day played, settled in yen and reduced to six whole numbers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "kestrel/day.hpp"
#include "kestrel/detail/run_builds.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel {

// The six results, in display order.
struct RunResults {
    std::int32_t max_chain = 0;
    std::int32_t average_bonus_balls = 0;
    std::int32_t max_win = 0;
    std::int32_t average_investment = 0;
    std::int32_t max_investment = 0;
    std::int32_t average_profit = 0;
};

inline constexpr std::size_t RESULT_COUNT = 6;
using ResultTexts = std::array<std::string, RESULT_COUNT>;

// Truncates toward zero; values beyond the int32 range saturate at its bounds, NaN gives 0.
std::int32_t truncate_to_int32(double value);

// Reduces the run's totals to the six results; days is at least 1.
RunResults summarize_run(const RunTotals& totals, std::int32_t days);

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
// The six results as plain decimal integers ("%d"), in display order.
ResultTexts format_results(const RunResults& results);

}  // namespace kestrel
