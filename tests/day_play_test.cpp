#include "kestrel/reference_day.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kestrel {
namespace {

// The standard machine's modes, in the order of its file.
constexpr ModeIndex NORMAL = 0;
constexpr ModeIndex ST95 = 1;
constexpr ModeIndex ST20 = 3;
constexpr ModeIndex JITAN45 = 5;
constexpr double NORMAL_ODDS = 99.5;
constexpr double ST_ODDS = 9.95;

// Lots of each jackpot band, and a lot that is no jackpot at either odds.
constexpr std::int32_t LOT_R15_LONG = 1;   // 15 rounds, Jitan 95
constexpr std::int32_t LOT_R6_MID = 5;     // 6 rounds, Jitan 45
constexpr std::int32_t LOT_R4_MID = 71;    // 4 rounds, Jitan 45
constexpr std::int32_t LOT_R4_SHORT = 72;  // 4 rounds, Jitan 20
constexpr std::int32_t NO_JACKPOT = 101;

// A lot source that gives chosen lots on chosen draws (counted from 1) and no jackpot
// otherwise, and remembers the odds of every draw.
struct ScriptedLots {
    std::map<int, std::int32_t> lots;
    std::vector<double> odds_of_draws;
};

std::int32_t draw_lot(ScriptedLots& script, double odds) {
    script.odds_of_draws.push_back(odds);
    const auto found = script.lots.find(static_cast<int>(script.odds_of_draws.size()));
    return found == script.lots.end() ? NO_JACKPOT : found->second;
}

PlayParameters params_with(double play_hours, std::int32_t carry_over) {
    PlayParameters p;
    p.exchange_rate = 3;
    p.spin_rate = 20;  // 12.5 balls a Normal spin
    p.payout_per_round = 98;
    p.bonus_ball_delta = 0;
    p.play_hours = play_hours;
    p.stored_balls = 2500;
    p.carry_over = carry_over;
    p.days = 1;
    return p;
}

struct Day {
    DayState state;
    RunTotals totals;
    ScriptedLots script;
};

Day play(const PlayParameters& params, std::map<int, std::int32_t> lots) {
    Day day;
    day.script.lots = std::move(lots);
    day.state = play_day_reference(standard_machine(), params, day.script, day.totals);
    return day;
}

TEST(DayPlay, AWholeDayWithoutJackpotSubtractsTheCostOncePerSpin) {
    for (std::int32_t carry_over : {0, 1}) {
        PlayParameters params = params_with(12, carry_over);
        params.spin_rate = 30;  // 8.333... balls: repeated subtraction differs from a product
        const Day day = play(params, {});
        double expected = 0;
        for (int i = 0; i < 3600; ++i) {
            expected = expected - 250.0 / 30.0;
        }
        EXPECT_EQ(day.state.spins, 3600);
        EXPECT_EQ(day.script.odds_of_draws.size(), 3600U);
        EXPECT_EQ(day.state.balance, expected);
        EXPECT_EQ(day.state.lowest_balance, expected);
        EXPECT_NE(expected, -3600 * (250.0 / 30.0));
        EXPECT_EQ(day.state.mode, NORMAL);
        EXPECT_EQ(day.totals.max_chain, 0);
        EXPECT_EQ(day.totals.first_hits, 0);
        EXPECT_EQ(day.totals.bonus_balls, 0);
    }
}

TEST(DayPlay, AFractionalLimitStopsAtTheFirstWholeSpinAboveIt) {
    for (std::int32_t carry_over : {0, 1}) {
        const Day day = play(params_with(0.001, carry_over), {});  // limit 0.3
        EXPECT_EQ(day.state.spins, 1);
        EXPECT_EQ(day.state.balance, -12.5);
    }
}

TEST(DayPlay, JackpotOnTheOnlySpinOfATinyDay) {
    // carry_over 0: the jackpot counts, but no St spin follows since 1 > 0.3.
    Day cut = play(params_with(0.001, 0), {{1, LOT_R15_LONG}});
    EXPECT_EQ(cut.state.spins, 1);
    EXPECT_EQ(cut.state.mode, ST95);
    EXPECT_EQ(cut.state.balance, -12.5 + 1470);
    EXPECT_EQ(cut.state.lowest_balance, -12.5);
    EXPECT_EQ(cut.totals.first_hits, 1);
    EXPECT_EQ(cut.totals.max_chain, 1);
    EXPECT_EQ(cut.totals.bonus_balls, 1470);

    // carry_over 1: St (5) and Jitan (95) are played in full, further jackpots included.
    Day carried = play(params_with(0.001, 1), {{1, LOT_R15_LONG}});
    EXPECT_EQ(carried.state.spins, 1 + 5 + 95);
    EXPECT_EQ(carried.state.mode, NORMAL);
    EXPECT_EQ(carried.state.chain, 0);
    EXPECT_EQ(carried.totals.max_chain, 1);

    Day chained = play(params_with(0.001, 1), {{1, LOT_R15_LONG}, {50, LOT_R6_MID}});
    EXPECT_EQ(chained.state.spins, 50 + 5 + 45);
    EXPECT_EQ(chained.totals.max_chain, 2);
    EXPECT_EQ(chained.totals.first_hits, 1);
    EXPECT_EQ(chained.totals.bonus_balls, 1470 + 588);
}

TEST(DayPlay, JackpotOnTheLastNormalSpinOfTwelveHours) {
    // carry_over 0: one St spin is played (3600 is not above 3600), also if it hits again.
    Day cut = play(params_with(12, 0), {{3600, LOT_R4_SHORT}});
    EXPECT_EQ(cut.state.spins, 3601);
    EXPECT_EQ(cut.state.mode_spins, 1);
    EXPECT_EQ(cut.state.mode, ST20);

    Day cut_again = play(params_with(12, 0), {{3600, LOT_R4_SHORT}, {3601, LOT_R15_LONG}});
    EXPECT_EQ(cut_again.state.spins, 3601);
    EXPECT_EQ(cut_again.state.mode_spins, 0);
    EXPECT_EQ(cut_again.state.mode, ST95);
    EXPECT_EQ(cut_again.totals.max_chain, 2);
    EXPECT_EQ(cut_again.totals.first_hits, 1);
    EXPECT_EQ(cut_again.state.balance, -45000 + 392 + 1470);

    // carry_over 1: the whole sequence is played and the day ends on the return to Normal.
    Day carried = play(params_with(12, 1), {{3600, LOT_R4_SHORT}});
    EXPECT_EQ(carried.state.spins, 3600 + 5 + 20);
    EXPECT_EQ(carried.state.mode, NORMAL);
}

TEST(DayPlay, ACutOffJitanPlaysOneSpinPastTheLimit) {
    // First hit on spin 3590: St spins 3591-3595, then a Jitan cut after spin 3601.
    Day cut = play(params_with(12, 0), {{3590, LOT_R6_MID}});
    EXPECT_EQ(cut.state.spins, 3601);
    EXPECT_EQ(cut.state.mode, JITAN45);
    EXPECT_EQ(cut.state.mode_spins, 6);
    EXPECT_EQ(cut.totals.max_chain, 1);
    EXPECT_EQ(cut.state.balance, -3590 * 12.5 + 588);
}

TEST(DayPlay, StDrawsAtStOddsAndNormalAndJitanAtNormalOdds) {
    Day day = play(params_with(0.001, 1), {{1, LOT_R4_SHORT}});
    ASSERT_EQ(day.script.odds_of_draws.size(), 26U);
    for (std::size_t i = 0; i < 26; ++i) {
        const bool st_spin = i >= 1 && i <= 5;
        EXPECT_EQ(day.script.odds_of_draws[i], st_spin ? ST_ODDS : NORMAL_ODDS) << "draw " << i + 1;
    }
}

TEST(DayPlay, JackpotInStStartsAFreshSt) {
    // R4Short first hit; a jackpot on the fifth St spin gives five more St spins, then the
    // Jitan of the latest kind (R15Long, 95 spins).
    Day day = play(params_with(0.001, 1), {{1, LOT_R4_SHORT}, {6, LOT_R15_LONG}});
    EXPECT_EQ(day.state.spins, 1 + 5 + 5 + 95);
    EXPECT_EQ(day.totals.max_chain, 2);
    for (std::size_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(day.script.odds_of_draws[i], ST_ODDS) << "draw " << i + 1;
    }
    EXPECT_EQ(day.script.odds_of_draws[11], NORMAL_ODDS);
}

TEST(DayPlay, JitanLengthFollowsTheLatestJackpot) {
    struct Case {
        std::int32_t first_hit;
        std::int32_t in_st;
        double spins;
    };
    const Case cases[] = {
        {LOT_R15_LONG, LOT_R4_SHORT, 1 + 1 + 5 + 20},
        {LOT_R4_SHORT, LOT_R15_LONG, 1 + 1 + 5 + 95},
        {LOT_R4_SHORT, LOT_R4_MID, 1 + 1 + 5 + 45},
        {LOT_R4_MID, LOT_R6_MID, 1 + 1 + 5 + 45},
    };
    for (const Case& c : cases) {
        Day day = play(params_with(0.001, 1), {{1, c.first_hit}, {2, c.in_st}});
        EXPECT_EQ(day.state.spins, c.spins) << c.first_hit << " then " << c.in_st;
    }
}

TEST(DayPlay, JackpotOnTheLastJitanSpinLeadsToSt) {
    // R4Short at draw 1: St draws 2-6, Jitan draws 7-26; a jackpot on draw 26 starts a St
    // (draws 27-31) and a new Jitan (32-51).
    Day day = play(params_with(0.001, 1), {{1, LOT_R4_SHORT}, {26, LOT_R4_SHORT}});
    EXPECT_EQ(day.state.spins, 51);
    EXPECT_EQ(day.totals.max_chain, 2);
    EXPECT_EQ(day.script.odds_of_draws[26], ST_ODDS);
}

TEST(DayPlay, ChainCountsJackpotsOfOneSequenceAndFirstHitsOnlyNormalOnes) {
    // Two sequences: chain 3 (first hit, one in St, one in Jitan), then chain 1.
    Day day = play(params_with(1, 1),
                   {{1, LOT_R6_MID}, {3, LOT_R6_MID}, {20, LOT_R6_MID}, {100, LOT_R4_SHORT}});
    EXPECT_EQ(day.totals.max_chain, 3);
    EXPECT_EQ(day.totals.first_hits, 2);
    EXPECT_EQ(day.totals.bonus_balls, 3 * 588 + 392);
    EXPECT_EQ(day.state.chain, 0);
}

TEST(DayPlay, NegativeDeltaReachesLowestBalanceOnlyAfterALaterNormalSpin) {
    PlayParameters params = params_with(0.001, 1);
    params.spin_rate = 250;  // one ball a spin
    params.payout_per_round = 0;
    params.bonus_ball_delta = -10;

    // The day ends on the return to Normal: the bonus-play fall never reaches lowest_balance.
    Day tiny = play(params, {{1, LOT_R4_SHORT}});
    EXPECT_EQ(tiny.state.spins, 26);
    EXPECT_EQ(tiny.state.balance, -1 - 25 * 10);
    EXPECT_EQ(tiny.state.lowest_balance, -1);
    EXPECT_EQ(tiny.totals.bonus_balls, -250);
    EXPECT_EQ(tiny.totals.first_hits, 1);

    // One hour: the next Normal spin takes the fallen balance into lowest_balance.
    params.play_hours = 1;
    Day hour = play(params, {{1, LOT_R4_SHORT}});
    EXPECT_EQ(hour.state.spins, 300);
    EXPECT_EQ(hour.state.balance, -251 - 274);
    EXPECT_EQ(hour.state.lowest_balance, -251 - 274);
}

TEST(DayPlay, BonusBallsAddDeltaPerSpinInOrder) {
    PlayParameters params = params_with(0.001, 1);
    params.bonus_ball_delta = 0.1;
    Day day = play(params, {{1, LOT_R4_SHORT}});
    double bonus = 392;
    double balance = 392 + -12.5;
    for (int i = 0; i < 25; ++i) {
        bonus = bonus + 0.1;
        balance = balance + 0.1;
    }
    EXPECT_EQ(day.totals.bonus_balls, bonus);
    EXPECT_EQ(day.state.balance, balance);
    EXPECT_NE(bonus, 392 + 25 * 0.1);
}

TEST(DayPlay, RunTotalsAccumulateAcrossDays) {
    const PlayParameters params = params_with(0.001, 0);
    RunTotals totals;
    ScriptedLots first{{{1, LOT_R6_MID}}, {}};
    play_day_reference(standard_machine(), params, first, totals);
    ScriptedLots second{{{1, LOT_R4_SHORT}}, {}};
    const DayState day = play_day_reference(standard_machine(), params, second, totals);
    EXPECT_EQ(totals.first_hits, 2);
    EXPECT_EQ(totals.bonus_balls, 588 + 392);
    EXPECT_EQ(totals.max_chain, 1);
    EXPECT_EQ(day.balance, -12.5 + 392);  // the day itself starts afresh
}

// The standard machine's bands, by lot: rounds and the St (and so the Jitan) that follows.
TEST(StandardMachine, BandsByLot) {
    const Machine& machine = standard_machine();
    struct Case {
        std::int32_t lot;
        std::int32_t rounds;
        ModeIndex to;
    };
    const Case cases[] = {{1, 15, ST95}, {4, 15, ST95}, {5, 6, 2},     {64, 6, 2},
                          {65, 4, 2},    {71, 4, 2},    {72, 4, ST20}, {100, 4, ST20}};
    for (const Case& c : cases) {
        for (ModeIndex mode = 0; mode < 7; ++mode) {
            const std::int32_t band = band_of_lot(machine, mode, c.lot);
            EXPECT_EQ(machine.band_rounds[static_cast<std::size_t>(band)], c.rounds) << c.lot;
            EXPECT_EQ(machine.band_to[static_cast<std::size_t>(band)], c.to) << c.lot;
        }
    }
}

}  // namespace
}  // namespace kestrel
