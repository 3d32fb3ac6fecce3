// Days played once and counted for many points: every point's days are held to the run's own
// days, bit for bit, from the same seed.
#include "kestrel/analysis/day_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundled_machines.hpp"
#include "kestrel/analysis/analysis.hpp"
#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"
#include "machine_fixtures.hpp"
#include "run_records.hpp"

namespace kestrel::analysis {
namespace {

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

using fixtures::RecordDays;
using fixtures::same_bits;

void expect_same_day(const DayRecord& a, const DayRecord& b) {
    EXPECT_TRUE(same_bits(a.spins, b.spins)) << a.spins << " " << b.spins;
    EXPECT_TRUE(same_bits(a.normal_spins, b.normal_spins));
    EXPECT_TRUE(same_bits(a.first_hits, b.first_hits));
    EXPECT_TRUE(same_bits(a.balance, b.balance)) << a.balance << " " << b.balance;
    EXPECT_TRUE(same_bits(a.lowest_balance, b.lowest_balance));
    EXPECT_TRUE(same_bits(a.investment, b.investment));
    EXPECT_TRUE(same_bits(a.profit, b.profit));
}

// Points that share play hours and carry_over share their paths; among them inexact spin costs,
// fractional deltas of both signs and payouts, more points than one block holds.
std::vector<PlayParameters> points_sharing_a_path(PlayParameters base) {
    std::vector<PlayParameters> points;
    const double spin_rates[] = {15, 17.3, 20, 23.7, 1000};
    const double deltas[] = {0, -2.5, 0.3, 10};
    const double payouts[] = {98, 0, 33.3, 200};
    for (double spin_rate : spin_rates) {
        for (double delta : deltas) {
            PlayParameters p = base;
            p.spin_rate = spin_rate;
            p.bonus_ball_delta = delta;
            p.payout_per_round = payouts[points.size() % 4];
            p.exchange_rate = points.size() % 3 == 0 ? 4.0 : 2.7;
            p.stored_balls = points.size() % 2 == 0 ? 0 : 2500;
            points.push_back(p);
        }
    }
    return points;
}

// For every machine, every build of the scan and of the counting (each named when it fails),
// every point's days are the run's days.
TEST(DayPaths, EveryPointCountsTheRunsDaysBitForBit) {
    struct PathCase {
        double play_hours;
        std::int32_t carry_over;
        std::uint32_t seed;
        double start_share = 0;  // days begin this share of the way to the ceiling, if any
    };
    const PathCase cases[] = {{12, 1, 7},         {12, 0, 8},        {0.5, 0, 9},
                              {7.33, 0, 10},      {20, 1, 11},       {12, 1, 12, 0.75},
                              {0.5, 0, 13, 0.99}, {7.33, 0, 14, 0.5}};
    std::vector<Machine> machines = fixtures::fixture_machines();
    machines.push_back(fixtures::bundled_machine("middle-st-ceiling.json"));
    for (const Machine& machine : machines) {
        for (const PathCase& c : cases) {
            PlayParameters base = default_params();
            base.play_hours = c.play_hours;
            base.carry_over = c.carry_over;
            base.days = 25;
            base.start_count = static_cast<std::int32_t>(
                c.start_share * static_cast<double>(machine.ceiling_after));
            const std::vector<PlayParameters> points = points_sharing_a_path(base);

            std::vector<RecordDays> runs(points.size());
            for (std::size_t p = 0; p < points.size(); ++p) {
                RandomSource source;
                seed(source, c.seed);
                play_run(machine, points[p], source, runs[p]);
            }
            std::vector<BallCounting> countings;
            for (const PlayParameters& p : points) {
                countings.push_back(ball_counting(p));
            }
            for (const RunBuild build : RUN_BUILDS) {
                if (!run_build_available(build)) {
                    continue;
                }
                SCOPED_TRACE(machine.design.name + " build " + run_build_name(build) + " hours " +
                             std::to_string(c.play_hours) + " carry_over " +
                             std::to_string(c.carry_over) + " start count " +
                             std::to_string(base.start_count));
                std::vector<DayBalls> balls(points.size());
                RandomSource source;
                seed(source, c.seed);
                DayPath path;
                for (std::int32_t day = 0; day < base.days; ++day) {
                    play_day_path_built_for(build, machine, base, source, path);
                    count_day_balls_built_for(build, path, countings, balls);
                    for (std::size_t p = 0; p < points.size(); ++p) {
                        expect_same_day(path_day_record(path, balls[p], points[p]),
                                        runs[p].days[static_cast<std::size_t>(day)]);
                    }
                }
            }
        }
    }
}

// A run's days played one by one by play_day_path, kept as a stored run.
StoredRun days_one_by_one(const Machine& machine, const PlayParameters& params,
                          RandomSource& source) {
    StoredRun run;
    DayPath path;
    for (std::int32_t day = 0; day < params.days; ++day) {
        play_day_path(machine, params, source, path);
        run.stretches.insert(run.stretches.end(), path.stretches.begin(), path.stretches.end());
        run.day_ends.push_back(run.stretches.size());
        run.days.push_back(DayPath{{}, path.spins, path.normal_spins, path.first_hits, path.cut});
    }
    return run;
}

// A stored run's days, counted several side by side, are what counting each day alone gives,
// bit for bit: for every build, block widths from 1 counting to more than the widest block
// holds, deltas of 0 (bonus stretches skipped) and not, and days that end with no spins.
TEST(DayPaths, AStoredRunCountsEachDayAsTheDayAlone) {
    std::vector<Machine> machines = fixtures::fixture_machines();
    for (const Machine& machine : machines) {
        for (const double play_hours : {12.0, 0.01, 0.0}) {
            PlayParameters params = default_params();
            params.play_hours = play_hours;
            params.carry_over = 0;
            params.days = 23;  // not a multiple of the days counted side by side
            RandomSource source;
            seed(source, 5);
            const StoredRun run = days_one_by_one(machine, params, source);
            const std::vector<PlayParameters> points = points_sharing_a_path(params);
            for (const std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{16},
                                            std::size_t{17}, std::size_t{40}, std::size_t{70}}) {
                for (const bool with_delta : {false, true}) {
                    std::vector<BallCounting> countings;
                    for (std::size_t c = 0; c < count; ++c) {
                        BallCounting counting = ball_counting(points[c % points.size()]);
                        counting.spin_cost += static_cast<double>(c / points.size()) * 0.37;
                        counting.bonus_ball_delta = with_delta ? counting.bonus_ball_delta : 0;
                        countings.push_back(counting);
                    }
                    for (const RunBuild build : RUN_BUILDS) {
                        if (!run_build_available(build)) {
                            continue;
                        }
                        SCOPED_TRACE(machine.design.name + " build " + run_build_name(build) +
                                     " hours " + std::to_string(play_hours) + " countings " +
                                     std::to_string(count) + (with_delta ? " delta" : ""));
                        std::vector<DayBalls> together(run.days.size() * count);
                        count_stored_run_built_for(build, run, countings, together);
                        std::size_t first = 0;
                        for (std::size_t day = 0; day < run.days.size(); ++day) {
                            DayPath alone;
                            alone.stretches.assign(run.stretches.begin() + first,
                                                   run.stretches.begin() + run.day_ends[day]);
                            first = run.day_ends[day];
                            std::vector<DayBalls> balls(count);
                            count_day_balls_built_for(build, alone, countings, balls);
                            for (std::size_t c = 0; c < count; ++c) {
                                const DayBalls& got = together[day * count + c];
                                ASSERT_TRUE(same_bits(got.balance, balls[c].balance) &&
                                            same_bits(got.lowest_balance, balls[c].lowest_balance))
                                    << "day " << day << " counting " << c << ": " << got.balance
                                    << " " << balls[c].balance;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A run's paths played from the marks are its days played one by one: the same figures, the
// same cut states, the same balls for every counting, on every build, and the source left where
// the days leave it (a machine with too many odds for the marks is played day by day).
TEST(DayPaths, ARunsPathsFromTheMarksAreItsDaysOneByOne) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const std::int32_t carry_over : {0, 1}) {
            PlayParameters params = default_params();
            params.play_hours = 3.1;  // many days end inside bonus play
            params.carry_over = carry_over;
            params.days = 40;
            params.start_count = static_cast<std::int32_t>(machine.ceiling_after / 2);
            RandomSource alone_source;
            seed(alone_source, 21);
            const StoredRun alone = days_one_by_one(machine, params, alone_source);
            std::vector<BallCounting> countings;
            for (const PlayParameters& p : points_sharing_a_path(params)) {
                countings.push_back(ball_counting(p));
            }
            std::vector<DayBalls> expected(alone.days.size() * countings.size());
            count_stored_run(alone, countings, expected);
            for (const RunBuild build : RUN_BUILDS) {
                if (!run_build_available(build)) {
                    continue;
                }
                SCOPED_TRACE(machine.design.name + " build " + run_build_name(build) +
                             " carry_over " + std::to_string(carry_over));
                RandomSource source;
                seed(source, 21);
                StoredRun run;
                DaysDone days_done{0};
                play_run_paths_built_for(build, machine, params, source, run, &days_done);
                EXPECT_EQ(days_done.load(), static_cast<std::uint64_t>(params.days));
                EXPECT_EQ(source.index, alone_source.index);
                ASSERT_EQ(run.days.size(), alone.days.size());
                for (std::size_t day = 0; day < run.days.size(); ++day) {
                    const DayPath& got = run.days[day];
                    const DayPath& want = alone.days[day];
                    ASSERT_EQ(got.spins, want.spins) << "day " << day;
                    EXPECT_EQ(got.normal_spins, want.normal_spins);
                    EXPECT_EQ(got.first_hits, want.first_hits);
                    EXPECT_EQ(got.cut.cut, want.cut.cut);
                    EXPECT_EQ(got.cut.mode, want.cut.mode);
                    EXPECT_EQ(got.cut.spins_in_mode, want.cut.spins_in_mode);
                    EXPECT_EQ(got.cut.ceiling_count, want.cut.ceiling_count);
                    EXPECT_EQ(got.cut.in_sequence, want.cut.in_sequence);
                }
                std::vector<DayBalls> balls(expected.size());
                count_stored_run(run, countings, balls);
                for (std::size_t i = 0; i < balls.size(); ++i) {
                    ASSERT_TRUE(same_bits(balls[i].balance, expected[i].balance) &&
                                same_bits(balls[i].lowest_balance, expected[i].lowest_balance))
                        << "day " << i / countings.size() << " counting " << i % countings.size();
                }
            }
        }
    }
}

// The paths an analysis keeps as it plays are the paths of its runs: each run counts as the
// run's own paths count, the analysis's figures are what it gives without keeping, and a
// machine whose runs the marks cannot take keeps nothing (marked incomplete).
TEST(DayPaths, TheAnalysisKeepsThePathsOfItsRuns) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        SCOPED_TRACE(machine.design.name);
        AnalysisRequest request;
        request.machine = &machine;
        request.params = default_params();
        request.params.play_hours = 2.3;
        request.params.carry_over = 0;
        request.params.days = 30;
        request.seed = 99;
        request.runs = 7;
        request.threads = 2;
        StoredPaths kept;
        kept.budget_bytes = std::size_t{1} << 30;
        const Simulation keeping = simulate(request, nullptr, &kept);
        const Simulation plain = simulate(request, nullptr);
        EXPECT_EQ(keeping.profits, plain.profits);
        EXPECT_EQ(keeping.chain_counts, plain.chain_counts);
        if (!detail::markable(machine)) {
            EXPECT_FALSE(kept.complete.load());
            continue;
        }
        ASSERT_TRUE(kept.complete.load());
        std::vector<BallCounting> countings;
        for (const PlayParameters& p : points_sharing_a_path(request.params)) {
            countings.push_back(ball_counting(p));
        }
        for (std::int32_t run = 0; run < request.runs; ++run) {
            RandomSource source;
            seed(source, run_seed(request.seed, run));
            StoredRun own;
            play_run_paths(machine, request.params, source, own);
            const StoredRun& got = kept.runs[static_cast<std::size_t>(run)];
            ASSERT_EQ(got.days.size(), own.days.size()) << "run " << run;
            for (std::size_t day = 0; day < own.days.size(); ++day) {
                EXPECT_EQ(got.days[day].spins, own.days[day].spins);
                EXPECT_EQ(got.days[day].cut.cut, own.days[day].cut.cut);
                EXPECT_EQ(got.days[day].cut.spins_in_mode, own.days[day].cut.spins_in_mode);
            }
            std::vector<DayBalls> want(own.days.size() * countings.size());
            std::vector<DayBalls> have(want.size());
            count_stored_run(own, countings, want);
            count_stored_run(got, countings, have);
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_TRUE(same_bits(have[i].balance, want[i].balance) &&
                            same_bits(have[i].lowest_balance, want[i].lowest_balance))
                    << "run " << run << " day " << i / countings.size();
            }
        }
    }
}

// A day cut off inside bonus play keeps the state the reference walker ends the day in: its
// mode, the spins in it, the ceiling count and whether a sequence was running; a day that ends
// in the cash mode is not cut, and with carry_over 1 no day is.
TEST(DayPaths, CutDaysKeepTheStateTheReferenceWalkerEndsIn) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const std::int32_t carry_over : {0, 1}) {
            for (const bool part_way : {false, true}) {
                PlayParameters params = default_params();
                params.carry_over = carry_over;
                // Days begun near the ceiling reach it within the day's 150 spins.
                params.start_count =
                    part_way ? static_cast<std::int32_t>(machine.ceiling_after * 4 / 5) : 0;
                SCOPED_TRACE(machine.design.name + " carry_over " + std::to_string(carry_over) +
                             " start count " + std::to_string(params.start_count));
                params.play_hours = 0.5;  // 150 spins: many days end inside bonus play
                RandomSource source;
                seed(source, 3);
                RandomSource lots = source;
                RunTotals totals;
                DayPath path;
                std::int32_t cut_days = 0;
                for (int day = 0; day < 400; ++day) {
                    play_day_path(machine, params, source, path);
                    const DayState end = play_day_reference(machine, params, lots, totals);
                    const bool in_bonus = !machine.modes[static_cast<std::size_t>(end.mode)].cash;
                    ASSERT_EQ(path.cut.cut, in_bonus) << "day " << day;
                    if (!path.cut.cut) {
                        continue;
                    }
                    ++cut_days;
                    EXPECT_EQ(path.cut.mode, end.mode);
                    EXPECT_EQ(static_cast<double>(path.cut.spins_in_mode), end.mode_spins);
                    EXPECT_EQ(static_cast<double>(path.cut.ceiling_count), end.ceiling_count);
                    EXPECT_EQ(path.cut.in_sequence, end.chain > 0);
                }
                if (carry_over == 1) {
                    EXPECT_EQ(cut_days, 0);
                } else {
                    EXPECT_GT(cut_days, 20);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrel::analysis
