#pragma once
// One day at the machine, played spin by spin through Normal, St and Jitan.

#include <array>
#include <cstdint>
#include <optional>

#include "kestrel/parameters.hpp"

namespace kestrel {

inline constexpr double NORMAL_ODDS = 99.5;  // jackpot odds 1 in 99.5 in Normal and Jitan
inline constexpr double ST_ODDS = 9.95;      // jackpot odds 1 in 9.95 in St
inline constexpr double SPINS_PER_HOUR = 300;
inline constexpr double BALLS_PER_1000_YEN = 250;
inline constexpr double ST_LENGTH = 5;                // spins of one St without a jackpot
inline constexpr std::int32_t JACKPOT_LOT_MAX = 100;  // lots 1 to 100 are jackpots

enum class Phase { Normal, St, Jitan };
enum class JackpotKind { R15Long, R6Mid, R4Mid, R4Short };

// What each kind of jackpot pays and how long the Jitan after its St lasts.
struct JackpotBand {
    JackpotKind kind;
    std::int32_t last_lot;  // the band runs from the previous band's last lot + 1 to this one
    double rounds;
    double jitan_length;
};

inline constexpr std::array<JackpotBand, 4> JACKPOT_BANDS{{
    {JackpotKind::R15Long, 4, 15, 95},
    {JackpotKind::R6Mid, 64, 6, 45},
    {JackpotKind::R4Mid, 71, 4, 45},
    {JackpotKind::R4Short, JACKPOT_LOT_MAX, 4, 20},
}};

constexpr const JackpotBand& band_of(JackpotKind kind) {
    return JACKPOT_BANDS[static_cast<std::size_t>(kind)];
}

constexpr bool is_jackpot(std::int32_t lot) {
    return lot >= 1 && lot <= JACKPOT_LOT_MAX;
}

// The kind of jackpot a lot gives, or none for a lot outside 1 to 100.
constexpr std::optional<JackpotKind> classify_lot(std::int32_t lot) {
    if (!is_jackpot(lot)) {
        return std::nullopt;
    }
    for (const JackpotBand& band : JACKPOT_BANDS) {
        if (lot <= band.last_lot) {
            return band.kind;
        }
    }
    return std::nullopt;
}

struct DayState {
    double spins = 0;           // spins this day in all phases
    double st_spins = 0;        // spins in the current St
    double jitan_spins = 0;     // spins in the current Jitan
    double balance = 0;         // balls won minus balls spent since the day began
    double lowest_balance = 0;  // lowest balance right after the cost of a Normal spin
    double chain = 0;           // jackpots in the current sequence
    Phase phase = Phase::Normal;
    std::optional<JackpotKind> last_kind;  // fixes the length of the next Jitan
};

// Accumulators of one run; all start at 0 and none is reset between days.
struct RunTotals {
    double max_chain = 0;    // longest chain of the run (day play)
    double first_hits = 0;   // jackpots won in Normal (day play)
    double bonus_balls = 0;  // jackpot payouts plus bonus_ball_delta per St/Jitan spin (day play)
    double max_win = 0;      // largest day profit, never below 0 (settlement)
    double max_investment = 0;  // largest day investment (settlement)
    double investment_sum = 0;
    double profit_sum = 0;
};

namespace detail {

// Every entry into a phase first raises the run's longest chain.
inline void enter_phase(DayState& day, RunTotals& totals, Phase phase) {
    if (day.chain > totals.max_chain) {
        totals.max_chain = day.chain;
    }
    day.phase = phase;
}

// Pays a jackpot, counts it, and enters a fresh St.
inline void take_jackpot(DayState& day, RunTotals& totals, const PlayParameters& params,
                         std::int32_t lot, bool first_hit) {
    const JackpotKind kind = *classify_lot(lot);
    const double balls = params.payout_per_round * band_of(kind).rounds;
    day.balance = balls + day.balance;
    totals.bonus_balls = balls + totals.bonus_balls;
    day.chain = day.chain + 1;
    if (first_hit) {
        totals.first_hits = totals.first_hits + 1;
    }
    day.last_kind = kind;
    enter_phase(day, totals, Phase::St);
    day.st_spins = 0;
}

// One St or Jitan spin: free of cost, it moves the balance by bonus_ball_delta.
template <class LotSource>
std::int32_t bonus_spin(DayState& day, RunTotals& totals, const PlayParameters& params,
                        LotSource& source, double& phase_spins, double odds) {
    phase_spins = phase_spins + 1;
    day.spins = day.spins + 1;
    day.balance = day.balance + params.bonus_ball_delta;
    totals.bonus_balls = totals.bonus_balls + params.bonus_ball_delta;
    return draw_lot(source, odds);
}

// Plays the bonus sequence that a first hit started, from its first St, until play returns
// to Normal (true) or, with carry_over 0, the day's spin limit cuts it off (false).
template <class LotSource>
bool play_bonus_sequence(DayState& day, RunTotals& totals, const PlayParameters& params,
                         LotSource& source, double spin_limit) {
    const bool cut_at_limit = params.carry_over == 0;
    for (;;) {
        // St: entered by take_jackpot
        bool jackpot = false;
        while (!jackpot && day.st_spins < ST_LENGTH) {
            if (cut_at_limit && day.spins > spin_limit) {
                return false;
            }
            const std::int32_t lot = bonus_spin(day, totals, params, source, day.st_spins, ST_ODDS);
            if (is_jackpot(lot)) {
                take_jackpot(day, totals, params, lot, false);
                jackpot = true;
            }
        }
        if (jackpot) {
            continue;
        }
        enter_phase(day, totals, Phase::Jitan);
        day.jitan_spins = 0;
        const double jitan_length = band_of(*day.last_kind).jitan_length;
        while (!jackpot && day.jitan_spins < jitan_length) {
            if (cut_at_limit && day.spins > spin_limit) {
                return false;
            }
            const std::int32_t lot =
                bonus_spin(day, totals, params, source, day.jitan_spins, NORMAL_ODDS);
            if (is_jackpot(lot)) {
                take_jackpot(day, totals, params, lot, false);
                jackpot = true;
            }
        }
        if (!jackpot) {
            return true;
        }
    }
}

}  // namespace detail

// Plays one whole day from a fresh DayState and returns the state it ends in. Updates
// max_chain, first_hits and bonus_balls of totals; makes exactly one draw_lot per spin.
// LotSource is anything with draw_lot(source, odds) found by argument-dependent lookup.
template <class LotSource>
DayState play_day(const PlayParameters& params, LotSource& source, RunTotals& totals) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    DayState day;
    for (;;) {
        detail::enter_phase(day, totals, Phase::Normal);
        day.chain = 0;
        std::int32_t lot = 0;
        do {
            if (day.spins >= spin_limit) {
                return day;
            }
            day.balance = day.balance - spin_cost;
            day.spins = day.spins + 1;
            if (day.balance < day.lowest_balance) {
                day.lowest_balance = day.balance;
            }
            lot = draw_lot(source, NORMAL_ODDS);
        } while (!is_jackpot(lot));
        detail::take_jackpot(day, totals, params, lot, true);
        if (!detail::play_bonus_sequence(day, totals, params, source, spin_limit)) {
            return day;
        }
    }
}

}  // namespace kestrel
