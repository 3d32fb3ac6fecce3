#pragma once
// One day at any machine, walked straight from the rules: one draw_lot per spin, the mode's
// band found from the lot. Slow and plain on purpose: every fast walker of the day is held
// to this one bit for bit.

#include <cstdint>

#include "kestrel/day.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel {

// The band of mode `mode` that holds a jackpot lot (1 to 100), from the machine's design.
inline std::int32_t band_of_lot(const Machine& machine, ModeIndex mode, std::int32_t lot) {
    const ModeRule& rule = machine.modes[static_cast<std::size_t>(mode)];
    const auto& bands = machine.design.modes[static_cast<std::size_t>(mode)].bands;
    std::int32_t band = 0;
    while (lot > bands[static_cast<std::size_t>(band)].last_lot) {
        ++band;
    }
    return rule.first_band + band;
}

// Plays one whole day of machine from a fresh DayState at the ceiling count
// params.start_count and returns the state it ends in;
// updates max_chain, first_hits and bonus_balls of totals; shows every sequence's end (its
// chain, when play enters the cash mode or the day ends with a chain) to hooks. LotSource is a
// RandomSource or anything with draw_lot(source, odds) found by argument-dependent lookup.
template <class LotSource, class Hooks>
DayState play_day_reference(const Machine& machine, const PlayParameters& params, LotSource& source,
                            RunTotals& totals, Hooks& hooks) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const double delta = params.bonus_ball_delta;
    const double ceiling_after = static_cast<double>(machine.ceiling_after);
    DayState day;
    day.ceiling_count = static_cast<double>(params.start_count);

    // Every entry into a mode first raises the run's longest chain; entering the cash mode
    // ends the sequence.
    const auto enter = [&](ModeIndex next) {
        if (day.chain > totals.max_chain) {
            totals.max_chain = day.chain;
        }
        if (machine.modes[static_cast<std::size_t>(next)].cash) {
            if (day.chain > 0) {
                hooks.sequence(day.chain);
            }
            day.chain = 0;
        }
        day.mode = next;
        day.mode_spins = 0;
    };

    enter(machine.start);
    for (;;) {
        const ModeRule& mode = machine.modes[static_cast<std::size_t>(day.mode)];
        if (mode.cash) {
            if (day.spins >= spin_limit) {
                break;
            }
            day.balance = day.balance - spin_cost;
            day.spins = day.spins + 1;
            day.normal_spins = day.normal_spins + 1;
            if (day.balance < day.lowest_balance) {
                day.lowest_balance = day.balance;
            }
        } else {
            if (mode.spins != 0 && day.mode_spins >= static_cast<double>(mode.spins)) {
                enter(mode.then);
                continue;
            }
            if (params.carry_over == 0 && day.spins > spin_limit) {
                break;
            }
            day.spins = day.spins + 1;
            day.balance = day.balance + delta;
            totals.bonus_balls = totals.bonus_balls + delta;
        }
        day.mode_spins = day.mode_spins + 1;
        const std::int32_t lot = draw_lot(source, mode.odds);
        if (lot >= 1 && lot <= JACKPOT_LOT_MAX) {
            const std::int32_t band = band_of_lot(machine, day.mode, lot);
            const double balls =
                params.payout_per_round *
                static_cast<double>(machine.band_rounds[static_cast<std::size_t>(band)]);
            day.balance = balls + day.balance;
            totals.bonus_balls = balls + totals.bonus_balls;
            if (day.chain == 0) {
                totals.first_hits = totals.first_hits + 1;
                day.first_hits = day.first_hits + 1;
            }
            day.chain = day.chain + 1;
            day.ceiling_count = 0;
            enter(machine.band_to[static_cast<std::size_t>(band)]);
        } else if (mode.counted) {
            day.ceiling_count = day.ceiling_count + 1;
            if (day.ceiling_count == ceiling_after) {
                enter(machine.ceiling_to);
            }
        }
    }
    if (day.chain > 0) {
        hooks.sequence(day.chain);
    }
    return day;
}

template <class LotSource>
DayState play_day_reference(const Machine& machine, const PlayParameters& params, LotSource& source,
                            RunTotals& totals) {
    NoHooks hooks;
    return play_day_reference(machine, params, source, totals, hooks);
}

}  // namespace kestrel
