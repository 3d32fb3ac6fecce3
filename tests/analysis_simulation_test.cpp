// The analysis of many runs: each run is the run of its seed, the thread count changes
// nothing, and the day and plan figures of a small hand-made table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/analysis_csv.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

// Runs the analysis on small plans and checks it from two sides. Requests from short_request go
// through analyze, whose runs must match single simulations of the same seeds and must not depend
// on the thread count. The hand-made table goes straight to summarize, which skips the simulation,
// so its figures can be worked out on paper. The last tests read the written JSON, CSV and number
// texts back and compare them with the values in memory.
AnalysisRequest short_request(std::uint32_t seed, std::int32_t runs, unsigned threads) {
    AnalysisRequest request;
    // The values are matched to the fields by position, so reordering the struct's fields would
    // silently change the plan played here.
    request.params = PlayParameters{3.0, 20.0, 98.0, -1.5, 2.0, 500.0, 1, 40};
    request.seed = seed;
    request.runs = runs;
    request.threads = threads;
    return request;
}

TEST(AnalysisSimulation, EachRunIsTheRunOfItsSeedAcrossTheWrapAround) {
    // Run i has the seed 4294967294 + i in 32 bits, so runs 2 and 3 wrap to the seeds 0 and 1.
    const AnalysisRequest request = short_request(4294967294U, 4, 2);
    const Analysis analysis = analyze(request);
    ASSERT_EQ(analysis.runs.size(), 4U);
    const std::uint32_t seeds[] = {4294967294U, 4294967295U, 0, 1};
    for (std::size_t run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(analysis.runs[run].seed, seeds[run]);
        // A fresh source for each run: reusing one would need seed to reset all of its state.
        RandomSource source;
        seed(source, seeds[run]);
        const RunResults alone = run_simulation(request.params, source);
        const RunResults& within = analysis.runs[run].results;
        // Compared exactly, with no tolerance: the same seed has to give the same draws and the
        // same order of arithmetic, whichever thread played the run.
        EXPECT_EQ(within.max_chain, alone.max_chain);
        EXPECT_EQ(within.average_bonus_balls, alone.average_bonus_balls);
        EXPECT_EQ(within.max_win, alone.max_win);
        EXPECT_EQ(within.average_investment, alone.average_investment);
        EXPECT_EQ(within.max_investment, alone.max_investment);
        EXPECT_EQ(within.average_profit, alone.average_profit);
    }
}

// Collects the CSV in memory so that two analyses can be compared byte for byte.
std::string runs_csv(const Analysis& analysis) {
    std::ostringstream out;
    write_runs_csv(out, analysis);
    return out.str();
}

// No runs is a plain empty simulation, with more threads asked for than there are runs.
TEST(AnalysisSimulation, NoRunsIsAnEmptySimulation) {
    AnalysisRequest request = short_request(1, 0, 4);
    const Simulation simulation = simulate(request, nullptr);
    EXPECT_TRUE(simulation.runs.empty());
    EXPECT_TRUE(simulation.profits.empty());
}

TEST(AnalysisSimulation, EveryFigureIsTheSameForAnyThreadCount) {
    const Analysis one = analyze(short_request(99, 7, 1));
    const std::string json = analysis_json(one);
    // Seven runs do not divide evenly among 2 or 3 threads, and 16 threads are more than there are
    // runs.
    for (unsigned threads : {2U, 3U, 16U}) {
        SCOPED_TRACE(threads);
        const Analysis many = analyze(short_request(99, 7, threads));
        EXPECT_EQ(analysis_json(many), json);
        EXPECT_EQ(runs_csv(many), runs_csv(one));
    }
}

// Three runs of three days, by hand. Running totals: run 0: -1000, 2000, 2500; run 1: -2000,
// -2500, 2500; run 2: 500, 1000, 1500.
Simulation hand_made_table() {
    // Both tables are indexed by run and then by day.
    const double profits[3][3] = {{-1000, 3000, 500}, {-2000, -500, 5000}, {500, 500, 500}};
    const double investments[3][3] = {{2000, 1000, 0}, {3000, 2500, 1000}, {0, 0, 0}};
    Simulation simulation;
    simulation.runs.resize(3);
    for (std::size_t run = 0; run < 3; ++run) {
        // Started afresh for each run, since a plan's running total, streaks and drawdown must not
        // carry over from the run before.
        PlanTracker plan;
        DaySums sums;
        for (std::size_t day = 0; day < 3; ++day) {
            DayRecord record;
            record.normal_spins = 100;
            record.first_hits = 1;
            record.lowest_balance = -50;
            record.investment = investments[run][day];
            record.profit = profits[run][day];
            // Days go in by order of play, because streaks and drawdown depend on that order.
            track_day(plan, record.investment, record.profit);
            add_day(sums, record);
            // The table is flat, one run after another: a day's entry is at run x 3 + day.
            simulation.profits.push_back(record.profit);
            simulation.investments.push_back(record.investment);
        }
        simulation.runs[run].plan = plan.record;
        simulation.runs[run].days = sums;
        simulation.runs[run].first_hits = 3;
        simulation.runs[run].bonus_balls = 3000;
    }
    simulation.chain_counts = {5, 3, 1};
    return simulation;
}

TEST(AnalysisSimulation, FiguresOfAHandMadeTable) {
    AnalysisRequest request = short_request(0, 3, 1);
    request.params.days = 3;
    // A risk of 5 % asks for the bankroll that is enough in 95 % of the runs.
    request.risk = 0.05;
    const Analysis analysis = summarize(request, hand_made_table());
    const DayFigures& day = analysis.day;
    // The runs end at 2500, 2500 and 1500, which makes 6500 over nine days.
    EXPECT_DOUBLE_EQ(day.mean_profit, 6500.0 / 9);
    EXPECT_DOUBLE_EQ(day.losing_day_probability, 3.0 / 9);
    // sorted: -2000 -1000 -500 500 500 500 500 3000 5000; p25 at position 2, p95 at 7.6
    EXPECT_EQ(day.profit_percentiles[2], -500);
    // Percentiles between two positions are interpolated: 7.6 lies between 3000 and 5000, giving
    // 4200.
    EXPECT_DOUBLE_EQ(day.profit_percentiles[5], 3000 + 0.6 * 2000);
    EXPECT_DOUBLE_EQ(day.mean_investment, 9500.0 / 9);
    EXPECT_DOUBLE_EQ(day.hourly_profit, 6500.0 / 9 / 2);
    EXPECT_DOUBLE_EQ(day.profit_per_normal_spin, 6500.0 / 900);
    EXPECT_EQ(day.mean_bonus_balls_per_first_hit, 1000);
    // 50 balls short each day of 100 spins at 12.5 balls
    EXPECT_DOUBLE_EQ(day.won_ball_ratio, 1 - 450.0 / 11250);

    const RunFigures& run = analysis.run;
    EXPECT_DOUBLE_EQ(run.mean_profit, 6500.0 / 3);
    EXPECT_EQ(run.behind_probability, 0);
    // needs 2000, 4500 (day 2 of run 1: 2500 on top of 2000 lost) and 0; the 95 % quantile
    // of 0, 2000, 4500 lies at position 1.9
    EXPECT_DOUBLE_EQ(run.bankroll_for_risk.yen, 2000 + 0.9 * 2500);
    // drawdowns 1000, 2500, 0
    EXPECT_EQ(run.max_drawdown_percentiles[0], 1000);
    // losing streaks 1, 2, 0; underwater runs 1, 2, 0
    EXPECT_EQ(run.longest_losing_streak_percentiles[0], 1);
    EXPECT_EQ(run.longest_underwater_days_percentiles[0], 1);
    // a third of the runs ahead on day 1, two thirds on day 2, all on day 3
    EXPECT_EQ(run.days_until_ahead[0], 3);
    EXPECT_EQ(run.days_until_ahead[1], 3);
    ASSERT_EQ(run.cumulative_profit_percentiles[2].size(), 3U);
    // Medians of the running totals day by day: -1000 is the middle of -2000, -1000 and 500.
    EXPECT_EQ(run.cumulative_profit_percentiles[2][0], -1000);
    EXPECT_EQ(run.cumulative_profit_percentiles[2][1], 1000);
    EXPECT_EQ(run.cumulative_profit_percentiles[2][2], 2500);
    ASSERT_TRUE(run.n0_days.has_value());
    // After n independent days the mean total is n x mean and its spread sqrt(n) x sd; they are
    // equal at n = (sd / mean)^2.
    const double ratio = *day.sd_profit / day.mean_profit;
    EXPECT_DOUBLE_EQ(*run.n0_days, ratio * ratio);
}

TEST(AnalysisSimulation, APlanThatLosesHasNoN0AndNoDayAhead) {
    AnalysisRequest request = short_request(0, 3, 1);
    request.params.days = 3;
    Simulation simulation = hand_made_table();
    for (double& profit : simulation.profits) {
        profit = -std::abs(profit);
    }
    // The day sums were added up before the signs were turned, so they need a losing total of
    // their own.
    for (RunRecord& run : simulation.runs) {
        run.days.profit = -9000;
    }
    const Analysis analysis = summarize(request, std::move(simulation));
    EXPECT_FALSE(analysis.run.n0_days.has_value());
    EXPECT_FALSE(analysis.run.days_until_ahead[0].has_value());
    EXPECT_FALSE(analysis.run.days_until_ahead[1].has_value());
    const auto json = nlohmann::json::parse(analysis_json(analysis));
    // A figure that does not exist is written as null, so a reader can tell it from a value of 0.
    EXPECT_TRUE(json["run"]["n0_days"].is_null());
    EXPECT_TRUE(json["run"]["days_until_ahead"]["p84"].is_null());
}

// The days CSV replays each run from its seed: its days add up to the runs' totals.
TEST(AnalysisSimulation, TheDaysCsvAddsUpToEachRunsTotal) {
    AnalysisRequest request = short_request(5, 3, 2);
    request.params.days = 25;
    const Analysis analysis = analyze(request);
    std::ostringstream out;
    write_days_csv(out, request);
    std::istringstream rows(out.str());
    std::string row;
    std::getline(rows, row);
    // Rows end in CRLF and getline takes only the LF, so the CR stays on each row.
    EXPECT_EQ(row,
              "run,day,spins,normal_spins,first_hits,balance,lowest_balance,investment,"
              "profit\r");
    std::vector<double> totals(3, 0.0);
    int count = 0;
    for (; std::getline(rows, row); ++count) {
        ASSERT_TRUE(row.ends_with('\r'));
        // The run is the first field and counts from 0; stoi stops at the comma after it.
        const auto run = static_cast<std::size_t>(std::stoi(row));
        // Cuts out the second field, the day, which counts from 1: row 25 after the header's first
        // data row is day 1 of run 1.
        EXPECT_EQ(
            row.substr(row.find(',') + 1, row.find(',', row.find(',') + 1) - row.find(',') - 1),
            std::to_string(count % 25 + 1));
        // Profit is the last field, and strtod stops at the trailing CR.
        const double profit = std::strtod(row.c_str() + row.rfind(',') + 1, nullptr);
        totals[run] = totals[run] + profit;
    }
    EXPECT_EQ(count, 75);
    for (std::size_t run = 0; run < 3; ++run) {
        // Exact equality holds because the numbers read back unchanged and are added in the same
        // order of days as in the run itself.
        EXPECT_EQ(totals[run], analysis.runs[run].plan.total_profit) << run;
    }
}

TEST(AnalysisSimulation, NumbersAreWrittenInFullAndReadBackExactly) {
    // The values include ones that default formatting would write with an exponent, up to 1e21 and
    // down to 5e-324, the smallest positive double.
    for (double value : {0.0, -0.0, 1e21, -12.5, 0.1, 123456789.25, 5e-324}) {
        const std::string text = plain_number(value);
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    // Negative zero compares equal to zero, so the loop cannot see a stray minus sign; only the
    // text shows it.
    EXPECT_EQ(plain_number(-0.0), "0");
}

}  // namespace
}  // namespace kestrel::analysis
