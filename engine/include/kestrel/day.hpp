#pragma once
// One day at the machine: the state it ends in, its settlement in yen, and the run's
// accumulators that days add to.

#include <cstdint>

#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel {

struct DayState {
    double spins = 0;           // spins this day in all modes
    double balance = 0;         // balls won minus balls spent since the day began
    double lowest_balance = 0;  // lowest balance right after the cost of a cash spin
    double chain = 0;           // jackpots in the current sequence
    ModeIndex mode = 0;         // the mode play is in
    double mode_spins = 0;      // spins since the mode was entered
    double ceiling_count = 0;   // misses in the counted modes since the last jackpot
    double normal_spins = 0;    // spins this day in the cash mode, the ones that cost balls
    double first_hits = 0;      // jackpots won with chain 0 this day
};

// Accumulators of one run; all start at 0 and none is reset between days.
struct RunTotals {
    double max_chain = 0;       // longest chain of the run (day play)
    double first_hits = 0;      // jackpots won with chain 0 (day play)
    double bonus_balls = 0;     // jackpot payouts plus bonus_ball_delta per bonus spin (day play)
    double max_win = 0;         // largest day profit, never below 0 (settlement)
    double max_investment = 0;  // largest day investment (settlement)
    double investment_sum = 0;
    double profit_sum = 0;
};

// Cash is bought in 500-yen units of 125 balls.
inline constexpr double CASH_UNIT_BALLS = 125.0;
inline constexpr std::int32_t CASH_UNIT_YEN = 500;

// The money result of one day, in yen.
struct DaySettlement {
    double investment = 0;  // stored balls used at exchange_rate, plus the cash spent
    double profit = 0;      // balls in hand at the end at exchange_rate, less investment
};

// What one day came to, as a run's hooks see it after the day is settled.
struct DayRecord {
    double spins = 0;           // all phases
    double normal_spins = 0;    // the spins that cost balls
    double first_hits = 0;      // jackpots won with chain 0
    double balance = 0;         // balls at the end, relative to the start
    double lowest_balance = 0;  // never above 0
    double investment = 0;      // yen
    double profit = 0;          // yen
};

// Settles one day against the full stored balls, then cash in whole units.
DaySettlement settle_day(const DayState& day, const PlayParameters& params);
// Folds one day's settlement into max_win, max_investment and the two sums.
void record_day(RunTotals& totals, const DaySettlement& settlement);

constexpr DayRecord day_record(const DayState& day, const DaySettlement& settlement) {
    return {day.spins,          day.normal_spins,      day.first_hits,   day.balance,
            day.lowest_balance, settlement.investment, settlement.profit};
}

// Hooks that see nothing: the plain run.
struct NoHooks {
    void day(const DayRecord&) {}
    void sequence(double) {}
};

}  // namespace kestrel
