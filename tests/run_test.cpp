#include "kestrel/run.hpp"

#include "kestrel/reference_day.hpp"
#include "machine_fixtures.hpp"
#include "threshold_words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace kestrel {
namespace {

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

DayState day_ending(double lowest_balance, double balance) {
    DayState day;
    day.lowest_balance = lowest_balance;
    day.balance = balance;
    return day;
}

struct SettleCase {
    double lowest_balance;
    double balance;
    double exchange_rate;
    double stored_balls;
    double investment;
    double profit;
};

const SettleCase SETTLE_CASES[] = {
    // 250 balls beyond the stored ones: exactly two units of 125
    {-2750, -300, 3, 2500, 7500 + 1000, 2450 * 3 - 8500},
    // 100.5 beyond: one unit
    {-2600.5, -100, 3, 2500, 7500 + 500, 2500.5 * 3 - 8000},
    // 125 beyond: one unit; 125.5 beyond: two
    {-2625, 0, 3, 2500, 7500 + 500, 2625 * 3 - 8000},
    {-2625.5, 0, 3, 2500, 7500 + 1000, 2625.5 * 3 - 8500},
    // shortfall equal to the stored balls: no cash, profit is balance * rate
    {-2500, 400, 3, 2500, 7500, 1200},
    {-100, 50, 2, 2500, 200, 100},
    // no stored balls: any shortfall costs at least one unit
    {-0.5, -0.5, 3, 0, 500, -500},
    {-125, 200, 3, 0, 500, 325 * 3 - 500},
    {-125.25, 200, 3, 0, 1000, 325.25 * 3 - 1000},
    // never below zero
    {0, 1000, 4, 0, 0, 4000},
    {0, 0, 3, 2500, 0, 0},
    // fractional stored balls
    {-3, -3, 1, 2.5, 2.5 + 500, -502.5},
};

TEST(SettleDay, Table) {
    for (const SettleCase& c : SETTLE_CASES) {
        SCOPED_TRACE("lowest " + std::to_string(c.lowest_balance) + " balance " +
                     std::to_string(c.balance) + " stored " + std::to_string(c.stored_balls));
        PlayParameters params = default_params();
        params.exchange_rate = c.exchange_rate;
        params.stored_balls = c.stored_balls;
        const DaySettlement s = settle_day(day_ending(c.lowest_balance, c.balance), params);
        EXPECT_EQ(s.investment, c.investment);
        EXPECT_EQ(s.profit, c.profit);
    }
}

TEST(SettleDay, EveryDaySettlesAgainstTheFullStoredBalls) {
    const PlayParameters params = default_params();
    RunTotals totals;
    for (int day = 0; day < 2; ++day) {
        record_day(totals, settle_day(day_ending(-2750, -300), params));
    }
    EXPECT_EQ(totals.investment_sum, 2 * 8500);
    EXPECT_EQ(totals.max_investment, 8500);
    EXPECT_EQ(totals.profit_sum, 2 * -1150);
}

TEST(RecordDay, MaximaAreReplacedOnlyByStrictlyLargerValues) {
    RunTotals totals;
    record_day(totals, {100, -50});
    EXPECT_EQ(totals.max_win, 0);  // never below its start at 0
    EXPECT_EQ(totals.max_investment, 100);
    record_day(totals, {40, 30});
    record_day(totals, {70, 20});
    EXPECT_EQ(totals.max_win, 30);
    EXPECT_EQ(totals.max_investment, 100);
    EXPECT_EQ(totals.investment_sum, 210);
    EXPECT_EQ(totals.profit_sum, 0);
    EXPECT_EQ(totals.first_hits, 0);  // day-play fields are untouched
}

struct SummaryCase {
    RunTotals totals;
    std::int32_t days;
    RunResults expected;
};

TEST(SummarizeRun, Table) {
    const SummaryCase cases[] = {
        // truncation toward zero of both signs
        {{0, 0, 0, 0, 0, 12345, -12345}, 10, {0, 0, 0, 1234, 0, -1234}},
        // bonus balls per first hit over the whole run
        {{7, 3, 10000, 1234.9, 9999.9, 0, 0}, 1, {7, 3333, 1234, 0, 9999, 0}},
        {{1, 3, -50, 0, 0, 0, 0}, 1, {1, -16, 0, 0, 0, 0}},
        // no first hit: 0 without dividing
        {{0, 0, -25, 0, 0, 0, 0}, 5, {0, 0, 0, 0, 0, 0}},
        // out of the int32 range: saturated at its bounds
        {{1e12, 1, -1e12, 1e300, 0, 0, -1e300},
         1,
         {2147483647, -2147483647 - 1, 2147483647, 0, 0, -2147483647 - 1}},
    };
    for (const SummaryCase& c : cases) {
        const RunResults r = summarize_run(c.totals, c.days);
        EXPECT_EQ(r.max_chain, c.expected.max_chain);
        EXPECT_EQ(r.average_bonus_balls, c.expected.average_bonus_balls);
        EXPECT_EQ(r.max_win, c.expected.max_win);
        EXPECT_EQ(r.average_investment, c.expected.average_investment);
        EXPECT_EQ(r.max_investment, c.expected.max_investment);
        EXPECT_EQ(r.average_profit, c.expected.average_profit);
    }
}

TEST(TruncateToInt32, SaturatesAndNeverMisbehaves) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    EXPECT_EQ(truncate_to_int32(-1234.5), -1234);
    EXPECT_EQ(truncate_to_int32(1234.5), 1234);
    EXPECT_EQ(truncate_to_int32(-0.9), 0);
    EXPECT_EQ(truncate_to_int32(2147483647.9), 2147483647);
    EXPECT_EQ(truncate_to_int32(2147483648.0), 2147483647);
    EXPECT_EQ(truncate_to_int32(-2147483648.9), -2147483647 - 1);
    EXPECT_EQ(truncate_to_int32(INF), 2147483647);
    EXPECT_EQ(truncate_to_int32(-INF), -2147483647 - 1);
    EXPECT_EQ(truncate_to_int32(std::nan("")), 0);
}

TEST(FormatResults, PlainDecimalIntegersInDisplayOrder) {
    const ResultTexts texts = format_results({12, -16, 0, 1234, 2147483647, -2147483647 - 1});
    const ResultTexts expected{"12", "-16", "0", "1234", "2147483647", "-2147483648"};
    EXPECT_EQ(texts, expected);
}

RunResults run_with_seed(const PlayParameters& params, std::uint32_t value) {
    RandomSource source;
    seed(source, value);
    return run_simulation(params, source);
}

bool same(const RunResults& a, const RunResults& b) {
    return format_results(a) == format_results(b);
}

TEST(RunSimulation, SameSeedAndParametersGiveTheSameResults) {
    PlayParameters params = default_params();
    params.days = 50;
    EXPECT_TRUE(same(run_with_seed(params, 12345), run_with_seed(params, 12345)));
    EXPECT_FALSE(same(run_with_seed(params, 12345), run_with_seed(params, 12346)));
}

TEST(RunSimulation, DaysDrawFromOneContinuousStream) {
    // The run is its days played in order from one seeding, each settled and recorded.
    PlayParameters params = default_params();
    params.days = 3;
    params.carry_over = 0;
    RandomSource source;
    seed(source, 7);
    RunTotals totals;
    for (int day = 0; day < 3; ++day) {
        record_day(totals,
                   settle_day(play_day(standard_machine(), params, source, totals), params));
    }
    EXPECT_TRUE(same(run_with_seed(params, 7), summarize_run(totals, 3)));

    // Reseeding before every day would repeat the first day three times instead.
    RunTotals repeated;
    for (int day = 0; day < 3; ++day) {
        seed(source, 7);
        record_day(repeated,
                   settle_day(play_day(standard_machine(), params, source, repeated), params));
    }
    EXPECT_FALSE(same(run_with_seed(params, 7), summarize_run(repeated, 3)));
}

TEST(RunSimulation, OneDayAveragesEqualThatDay) {
    PlayParameters params = default_params();
    params.days = 1;
    for (std::uint32_t value : {1U, 2U, 3U, 4U, 5U}) {
        const RunResults r = run_with_seed(params, value);
        EXPECT_EQ(r.average_investment, r.max_investment);
        EXPECT_EQ(r.max_win, r.average_profit > 0 ? r.average_profit : 0);
    }
}

TEST(RunSimulation, NoJackpotLeavesChainAndAverageAtZero) {
    PlayParameters params = default_params();
    params.play_hours = 0.001;  // one spin a day
    params.carry_over = 0;
    params.days = 3;
    // Find a seed whose first three words are all no jackpot at normal odds.
    for (std::uint32_t value = 0;; ++value) {
        RandomSource probe;
        seed(probe, value);
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t lot = draw_lot(probe, 99.5);
            any = any || (lot >= 1 && lot <= JACKPOT_LOT_MAX);
        }
        if (!any) {
            const RunResults r = run_with_seed(params, value);
            EXPECT_EQ(r.max_chain, 0);
            EXPECT_EQ(r.average_bonus_balls, 0);
            EXPECT_EQ(r.max_win, 0);              // every day lost one spin's cost
            EXPECT_EQ(r.average_investment, 37);  // 12.5 balls: 2500 stored at 3 yen
            EXPECT_EQ(r.average_profit, -37);
            break;
        }
    }
}

// The expected balls per first hit with payout_per_round 98, bonus_ball_delta 0 and whole
// sequences (carry_over 1), derived on paper:
//   A jackpot's kind has the lot shares 4/100 (15 rounds), 60/100 (6), 7/100 (4), 29/100 (4),
//   so it pays 98 * (0.04*15 + 0.60*6 + 0.07*4 + 0.29*4) = 98 * 5.64 = 552.72 balls on average.
//   After a jackpot of kind K the sequence ends only if the five St spins (each a jackpot with
//   p_st = 100/995) and then the Jitan of L(K) spins (each p = 100/9950) all miss:
//   end(K) = (1 - p_st)^5 * (1 - p)^L(K), with L = 95, 45, 45, 20 for the four kinds.
//   Kinds are independent of the past, so each jackpot continues the sequence with probability
//   c = sum_K share(K) * (1 - end(K)), and a sequence holds 1 / (1 - c) jackpots on average
//   (geometric). By Wald's identity the balls per sequence, that is per first hit, are
//   552.72 / (1 - c), about 1386.
double expected_balls_per_first_hit() {
    const double p_st = 100.0 / 995.0;
    const double p = 100.0 / 9950.0;
    const double shares[] = {0.04, 0.60, 0.07, 0.29};
    const double rounds[] = {15, 6, 4, 4};
    const double jitan[] = {95, 45, 45, 20};
    double balls = 0;
    double continues = 0;
    for (int k = 0; k < 4; ++k) {
        balls += shares[k] * rounds[k] * 98;
        continues += shares[k] * (1 - std::pow(1 - p_st, 5) * std::pow(1 - p, jitan[k]));
    }
    return balls / (1 - continues);
}

TEST(RunSimulation, AverageBonusBallsMatchesThePhaseMachinesExpectation) {
    // 1000 days of 20 hours: about 60,000 sequences; the standard error of the mean is about
    // 1100 / sqrt(60000), under 5 balls, so 25 balls is over five standard errors.
    PlayParameters params = default_params();
    params.play_hours = 20;
    const double expected = expected_balls_per_first_hit();
    EXPECT_NEAR(expected, 1386, 1);
    for (std::uint32_t value : {1U, 2026U}) {
        const RunResults r = run_with_seed(params, value);
        EXPECT_NEAR(r.average_bonus_balls, expected, 25) << "seed " << value;
    }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

struct GoldenRun {
    PlayParameters params;
    std::uint32_t seed_value;
    RunResults expected;
};

// Results of fixed seeds, recorded from the straightforward one-word-per-call implementation;
// any faster generator or day loop must reproduce them exactly.
const GoldenRun GOLDEN_RUNS[] = {
    {{3.0, 20.0, 98.0, 0, 12, 2500, 1, 1000}, 12345, {19, 1391, 91647, 17381, 89000, 7243}},
    {{3.0, 20.0, 98.0, 0, 20, 2500, 1, 1000}, 0, {22, 1384, 102714, 20804, 106500, 13453}},
    {{3.0, 20.0, 98.0, 0, 12, 2500, 0, 1000}, 4294967295U, {23, 1387, 119311, 17051, 95000, 7018}},
    {{4.0, 17.3, 97.5, -2.5, 7.77, 0, 1, 1000}, 777, {19, 1248, 79496, 27243, 82000, -12106}},
    {{3.0, 20.0, 98.0, 0, 0.001, 2500, 0, 1000}, 31337, {1, 490, 1726, 37, 37, -19}},
    {{3.0, 20.0, 0, 10, 12, 2500, 1, 1}, 5, {8, 652, 0, 58500, 58500, -56752}},
    {{3.0, std::numeric_limits<double>::infinity(), 98.0, 0.1, 20,
      std::numeric_limits<double>::infinity(), 0, 1000},
     2026,
     {22, 1381, 239001, 0, 0, 158721}},
};

TEST(RunSimulation, FixedSeedsGiveTheirRecordedResults) {
    for (const GoldenRun& golden : GOLDEN_RUNS) {
        SCOPED_TRACE("seed " + std::to_string(golden.seed_value));
        RandomSource source;
        seed(source, golden.seed_value);
        EXPECT_EQ(format_results(run_simulation(golden.params, source)),
                  format_results(golden.expected));
    }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// The random source drawn one lot per call, through the reference walker's generic path.
struct OneDrawAtATime {
    RandomSource source;
};

std::int32_t draw_lot(OneDrawAtATime& lots, double odds) {
    return kestrel::draw_lot(lots.source, odds);
}

// Every field of two runs' totals, bit for bit.
void expect_same_totals(const RunTotals& a, const RunTotals& b) {
    EXPECT_EQ(a.max_chain, b.max_chain);
    EXPECT_EQ(a.first_hits, b.first_hits);
    EXPECT_EQ(a.bonus_balls, b.bonus_balls);
    EXPECT_EQ(a.max_win, b.max_win);
    EXPECT_EQ(a.max_investment, b.max_investment);
    EXPECT_EQ(a.investment_sum, b.investment_sum);
    EXPECT_EQ(a.profit_sum, b.profit_sum);
}

// Hooks that keep everything a run shows them.
struct Recorder {
    std::vector<DayRecord> days;
    std::vector<double> chains;
    void day(const DayRecord& record) { days.push_back(record); }
    void sequence(double chain) { chains.push_back(chain); }
};

void expect_same_days(const Recorder& seen, const Recorder& expected) {
    ASSERT_EQ(seen.days.size(), expected.days.size());
    for (std::size_t day = 0; day < seen.days.size(); ++day) {
        const DayRecord& a = seen.days[day];
        const DayRecord& b = expected.days[day];
        ASSERT_EQ(a.spins, b.spins) << "day " << day;
        ASSERT_EQ(a.normal_spins, b.normal_spins) << "day " << day;
        ASSERT_EQ(a.first_hits, b.first_hits) << "day " << day;
        ASSERT_EQ(a.balance, b.balance) << "day " << day;
        ASSERT_EQ(a.lowest_balance, b.lowest_balance) << "day " << day;
        ASSERT_EQ(a.investment, b.investment) << "day " << day;
        ASSERT_EQ(a.profit, b.profit) << "day " << day;
    }
    EXPECT_EQ(seen.chains, expected.chains);
}

// A whole run by the reference walker, one draw per spin, showing it to hooks as play_run does.
struct ReferenceRun {
    RunTotals totals;
    Recorder seen;
    std::int32_t index = 0;  // where the source was left
};

ReferenceRun reference_run(const Machine& machine, const PlayParameters& params,
                           const RandomSource& start) {
    ReferenceRun run;
    OneDrawAtATime lots{start};
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day_reference(machine, params, lots, run.totals, run.seen);
        const DaySettlement settlement = settle_day(state, params);
        record_day(run.totals, settlement);
        run.seen.day(day_record(state, settlement));
    }
    run.index = lots.source.index;
    return run;
}

std::string trace_of(const Machine& machine, const PlayParameters& params) {
    return machine.design.name + " hours " + std::to_string(params.play_hours) + " carry_over " +
           std::to_string(params.carry_over) + " payout " +
           std::to_string(params.payout_per_round) + " start count " +
           std::to_string(params.start_count);
}

// Inexact inputs, both carry_over settings, a spin or two a day (days that end inside bonus
// play), and a negative cost (no rule allows it: the lowest balance is then taken after every
// spin).
const PlayParameters WALKER_CASES[] = {
    {2.7, 17.3, 97.3, -0.3, 20, 1234.5, 1, 23},  {2.7, 17.3, 97.3, -0.3, 20, 1234.5, 0, 23},
    {3.3, 21.1, 99.9, 0.7, 9.9, 0, 0, 29},       {3.0, 20.0, 98.0, -0.1, 0.001, 2500, 1, 301},
    {3.0, 20.0, 98.0, 0.1, 0.004, 2500, 0, 301}, {3.0, -17.3, 97.3, -0.3, 3, 0, 1, 11},
};

// The cases above, and for a machine with a ceiling each of them again with every day begun
// part-way to it: one count in, half-way, and one spin short of it.
std::vector<PlayParameters> walker_cases(const Machine& machine) {
    std::vector<PlayParameters> cases(std::begin(WALKER_CASES), std::end(WALKER_CASES));
    if (machine.ceiling_after == 0) {
        return cases;
    }
    const auto after = static_cast<std::int32_t>(machine.ceiling_after);
    for (const std::int32_t count : {1, after / 2, after - 1}) {
        for (PlayParameters params : WALKER_CASES) {
            params.start_count = count;
            cases.push_back(params);
        }
    }
    return cases;
}

// The plain day loop reads the source a block at a time and walks each mode by a scan: for
// every machine, with every build, it plays every day as the reference walker does, bit for
// bit, and leaves the source where it does.
TEST(PlayRun, EveryBuildPlaysEveryMachineAsTheReferenceWalker) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const PlayParameters& params : walker_cases(machine)) {
            RandomSource start;
            seed(start, 4242);
            const ReferenceRun expected = reference_run(machine, params, start);
            for (const RunBuild build : RUN_BUILDS) {
                if (!run_build_available(build)) {
                    continue;
                }
                SCOPED_TRACE(std::string("build ") + run_build_name(build) + " " +
                             trace_of(machine, params));
                RandomSource source = start;
                Recorder seen;
                expect_same_totals(play_run_built_for(build, machine, params, source, seen),
                                   expected.totals);
                EXPECT_EQ(source.index, expected.index);
                expect_same_days(seen, expected.seen);
            }
        }
    }
}

// The day states of the plain loop equal the reference walker's, field by field: where each
// day ended, in which mode, with which counts.
TEST(PlayDay, TheDayLoopEndsEachDayWhereTheReferenceWalkerDoes) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const PlayParameters& params : walker_cases(machine)) {
            SCOPED_TRACE(trace_of(machine, params));
            RandomSource fast;
            seed(fast, 77);
            OneDrawAtATime slow;
            seed(slow.source, 77);
            RunTotals fast_totals;
            RunTotals slow_totals;
            for (int day = 0; day < 60; ++day) {
                const DayState a = play_day(machine, params, fast, fast_totals);
                const DayState b = play_day_reference(machine, params, slow, slow_totals);
                ASSERT_EQ(a.spins, b.spins) << "day " << day;
                ASSERT_EQ(a.mode, b.mode);
                ASSERT_EQ(a.mode_spins, b.mode_spins);
                ASSERT_EQ(a.ceiling_count, b.ceiling_count);
                ASSERT_EQ(a.chain, b.chain);
                ASSERT_EQ(a.balance, b.balance);
                ASSERT_EQ(a.lowest_balance, b.lowest_balance);
                ASSERT_EQ(a.normal_spins, b.normal_spins);
                ASSERT_EQ(a.first_hits, b.first_hits);
                ASSERT_EQ(fast.index, slow.source.index);
            }
            expect_same_totals(fast_totals, slow_totals);
        }
    }
}

// Sources of the runs played side by side, each already some words into its stream (before,
// within and past its first block); the last one never seeded (the default seed).
std::vector<RandomSource> seeded_sources(std::size_t count, std::uint32_t first_seed) {
    std::vector<RandomSource> sources(count);
    for (std::size_t run = 0; run < count; ++run) {
        seed(sources[run], first_seed + static_cast<std::uint32_t>(run) * 7919U);
        for (std::size_t word = 0; word < run * 97 % 1300; ++word) {
            next_word(sources[run]);
        }
    }
    if (count > 1) {
        sources.back() = RandomSource{};
    }
    return sources;
}

// The runs from marks give each run's totals and each hook call bit for bit as the reference
// walker does, for every machine (those with too many odds for the marks go one run at a
// time), every build, inexact inputs and either carry_over; the sources end where the
// reference walker leaves them.
TEST(PlayRuns, EveryBuildPlaysEveryRunOfEveryMachineAsTheReferenceWalker) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const std::size_t run_count : {std::size_t{1}, std::size_t{5}}) {
            for (const PlayParameters& params : walker_cases(machine)) {
                const std::vector<RandomSource> seeded = seeded_sources(run_count, 2718);
                std::vector<ReferenceRun> expected;
                for (std::size_t run = 0; run < run_count; ++run) {
                    expected.push_back(reference_run(machine, params, seeded[run]));
                }
                for (const RunBuild build : RUN_BUILDS) {
                    if (!run_build_available(build)) {
                        continue;
                    }
                    SCOPED_TRACE(std::string("build ") + run_build_name(build) + " runs " +
                                 std::to_string(run_count) + " " + trace_of(machine, params));
                    std::vector<RandomSource> sources = seeded;
                    std::vector<RunTotals> totals(run_count);
                    std::vector<Recorder> seen(run_count);
                    play_runs_built_for(
                        build, machine, params, std::span(sources), std::span(totals),
                        [&seen](std::size_t run) -> Recorder& { return seen[run]; });
                    for (std::size_t run = 0; run < run_count; ++run) {
                        SCOPED_TRACE("run " + std::to_string(run));
                        expect_same_totals(totals[run], expected[run].totals);
                        EXPECT_EQ(sources[run].index, expected[run].index);
                        expect_same_days(seen[run], expected[run].seen);
                    }
                }
            }
        }
    }
}

// The marks that the runs read their jackpots from: every build's marker marks exactly the
// words the portable code does, for up to four thresholds, in either half of the window.
TEST(PlayRuns, JackpotMarksOfEveryBuildEqualThePortableOnes) {
    RandomSource source;
    seed(source, 1234);
    detail::MarkSet set;
    set.thresholds = {last_word_of_lot(99.5, 100), last_word_of_lot(9.95, 100),
                      last_word_of_lot(1.0, 100), last_word_of_lot(100000, 100)};
    for (std::int32_t count = 1; count <= 4; ++count) {
        set.count = count;
        for (int block = 0; block < 20; ++block) {
            regenerate(source);
            for (std::int32_t half = 0; half < 2; ++half) {
                detail::MarkSet expected = set;
                detail::mark_block_portable(current_words(source), half, expected);
                for (const RunBuild build : RUN_BUILDS) {
                    if (!run_build_available(build)) {
                        continue;
                    }
                    detail::MarkSet marked = set;
                    detail::mark_block_for(build, count)(current_words(source), half, marked);
                    ASSERT_EQ(marked.marks, expected.marks)
                        << run_build_name(build) << " block " << block << " count " << count;
                }
            }
        }
    }
}

// The words at, just below and just above each threshold, and both sides of the sign bit.
TEST(PlayRuns, JackpotMarksAtTheThresholdsEqualThePortableOnes) {
    const std::array<std::array<std::uint32_t, 4>, 2> threshold_sets{
        {{last_word_of_lot(99.5, 100), last_word_of_lot(9.95, 100), 0x7FFFFFFFU, 0x80000000U},
         {0U, 0xFFFFFFFFU, 1U, 0xFFFFFFFEU}}};
    for (const auto& thresholds : threshold_sets) {
        const WordBlock words = fixtures::words_at_thresholds(thresholds);
        for (std::int32_t count = 1; count <= 4; ++count) {
            detail::MarkSet set;
            set.thresholds = thresholds;
            set.count = count;
            for (std::int32_t half = 0; half < 2; ++half) {
                detail::MarkSet expected = set;
                detail::mark_block_portable(words.data(), half, expected);
                for (const RunBuild build : RUN_BUILDS) {
                    if (!run_build_available(build)) {
                        continue;
                    }
                    detail::MarkSet marked = set;
                    detail::mark_block_for(build, count)(words.data(), half, marked);
                    ASSERT_EQ(marked.marks, expected.marks)
                        << run_build_name(build) << " count " << count << " half " << half;
                }
            }
        }
    }
}

// The public entries: with and without hooks, the same totals as play_run run by run; the
// golden seeds come out unchanged; no runs play nothing.
TEST(PlayRuns, PublicEntriesGiveWhatPlayRunGives) {
    for (const GoldenRun& golden : GOLDEN_RUNS) {
        std::vector<RandomSource> one(1);
        seed(one[0], golden.seed_value);
        std::vector<RunTotals> totals(1);
        play_runs(standard_machine(), golden.params, std::span(one), std::span(totals));
        EXPECT_EQ(format_results(summarize_run(totals[0], golden.params.days)),
                  format_results(golden.expected))
            << "seed " << golden.seed_value;
    }

    const PlayParameters worst{2.7, 17.3, 97.3, -0.3, 20, 1234.5, 1, 20};
    for (const Machine& machine : fixtures::fixture_machines()) {
        std::vector<RandomSource> seeded = seeded_sources(9, 1);
        std::vector<RandomSource> plain_sources = seeded;
        std::vector<RandomSource> hooked_sources = seeded;
        std::vector<RunTotals> plain(9);
        std::vector<RunTotals> hooked(9);
        std::vector<Recorder> seen(9);
        play_runs(machine, worst, std::span(plain_sources), std::span(plain));
        play_runs(machine, worst, std::span(hooked_sources), std::span(hooked), std::span(seen));
        for (std::size_t run = 0; run < 9; ++run) {
            RandomSource source = seeded[run];
            Recorder expected_seen;
            expect_same_totals(plain[run], play_run(machine, worst, source, expected_seen));
            expect_same_totals(hooked[run], plain[run]);
            EXPECT_EQ(seen[run].days.size(), expected_seen.days.size());
            EXPECT_EQ(seen[run].chains, expected_seen.chains);
        }
    }

    std::vector<RunTotals> none;
    play_runs(standard_machine(), worst, std::span<RandomSource>(), std::span(none));
}

// The hooks see one sequence per first hit on the standard machine (no ceiling: every
// sequence begins with a first hit), each at least one jackpot long, the longest the run's.
TEST(PlayRun, HooksSeeOneSequencePerFirstHit) {
    const PlayParameters params{2.7, 17.3, 97.3, -0.3, 20, 1234.5, 0, 200};
    RandomSource source;
    seed(source, 31337);
    Recorder recorder;
    const RunTotals totals = play_run(standard_machine(), params, source, recorder);
    ASSERT_EQ(static_cast<double>(recorder.chains.size()), totals.first_hits);
    EXPECT_GE(*std::min_element(recorder.chains.begin(), recorder.chains.end()), 1);
    EXPECT_EQ(*std::max_element(recorder.chains.begin(), recorder.chains.end()), totals.max_chain);
}

// With no payout, 12.5 balls a cash spin and one ball gained per bonus spin, a day's balance
// tells its cash and bonus spins apart exactly, a second count of normal_spins.
TEST(PlayRun, NormalSpinsAreTheSpinsThatCostBalls) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const std::int32_t carry_over : {0, 1}) {
            const PlayParameters params{3, 20, 0, 1, 12, 0, carry_over, 100};
            RandomSource source;
            seed(source, 99);
            Recorder recorder;
            play_run(machine, params, source, recorder);
            for (const DayRecord& day : recorder.days) {
                const double bonus_spins = day.spins - day.normal_spins;
                ASSERT_EQ(day.balance, -12.5 * day.normal_spins + bonus_spins)
                    << machine.design.name;
                ASSERT_LE(day.normal_spins, 3600);
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
