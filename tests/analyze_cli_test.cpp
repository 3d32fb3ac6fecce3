// kestrel-cli analyze end to end through the built binary: statuses, the report, the JSON's
// keys and shapes, the CSV files, and runs that are the runs of their seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;

// The iteration follows the order in which the keys stand in the output, because ordered_json
// keeps it; plain nlohmann::json would sort them by name. Comparing the result with a full list
// therefore catches a missing key, an extra one and a changed order alike.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// 4 runs of 30 days make 120 simulated days. The tests below count on these numbers: 4 data rows
// in the runs CSV, 120 in the days CSV, 30 values in a percentile curve. Change the plan and those
// expectations have to follow.
const std::vector<std::string> SHORT_PLAN{"analyze", "--days", "30", "--play-hours",
                                          "3",       "--runs", "4"};

// A CSV row's cells (none of these rows quotes a cell), without the line's \r.
std::vector<std::string> cells_of(std::string row) {
    if (!row.empty() && row.back() == '\r') {
        row.pop_back();
    }
    std::vector<std::string> cells;
    std::istringstream stream(row);
    // An empty cell between two commas is kept, but one after a final comma is lost: "a,,b" gives
    // three cells and "a,b," gives two. Reading the last column through back() therefore needs
    // that column to be filled.
    for (std::string cell; std::getline(stream, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

// The first list is taken by value, so the shared SHORT_PLAN stays as it is. The extra options
// land at the end, which keeps the subcommand in first place.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(AnalyzeCli, TheReportShowsTheThreeGroupsAndTheSeed) {
    const Outcome o = run_cli(with(SHORT_PLAN, {"--seed", "12345"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");  // no progress bar when stderr is no terminal
    EXPECT_NE(o.out.find("【理論値】"), std::string::npos);
    EXPECT_NE(o.out.find("【1日ごと】"), std::string::npos);
    EXPECT_NE(o.out.find("【計画全体】"), std::string::npos);
    // The seed closes the report, so a line added after it fails here, even if the seed is still
    // printed.
    EXPECT_EQ(lines_of(o.out).back(), "シード: 12345");
}

// Key lists are compared whole, level by level. Adding, renaming or moving a key in the output
// needs the same change here, and it also changes what readers of the JSON receive.
TEST(AnalyzeCli, JsonCarriesEveryKeyInItsShape) {
    const Outcome o = run_cli(with(SHORT_PLAN, {"--seed", "3", "--json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The whole document has to fit on one line, so pretty-printed JSON fails here although it
    // would parse below.
    ASSERT_EQ(lines_of(o.out).size(), 1U);
    const auto json = nlohmann::ordered_json::parse(o.out);
    EXPECT_EQ(keys_of(json),
              (std::vector<std::string>{"seed", "runs", "parameters", "theory", "day", "run"}));
    EXPECT_EQ(json["seed"], 3);
    EXPECT_EQ(json["runs"], 4);
    EXPECT_EQ(json["parameters"]["days"], 30);
    EXPECT_EQ(json["parameters"]["play_hours"], 3.0);

    const auto& theory = json["theory"];
    EXPECT_EQ(
        keys_of(theory),
        (std::vector<std::string>{
            "first_hit_probability", "st_hit_probability", "continuation_rate", "mean_chain",
            "chain_probabilities", "mean_rounds_per_first_hit", "mean_bonus_spins_per_first_hit",
            "mean_bonus_balls_per_first_hit", "balls_per_normal_spin", "border_balls",
            "normal_spins_per_day", "first_hits_per_day", "balls_per_day"}));
    EXPECT_EQ(theory["chain_probabilities"].size(), 30U);

    const auto& day = json["day"];
    EXPECT_EQ(keys_of(day),
              (std::vector<std::string>{
                  "mean_profit", "mean_profit_ci95", "sd_profit", "profit_percentiles",
                  "losing_day_probability", "mean_investment", "investment_percentiles",
                  "hourly_profit", "profit_per_normal_spin", "mean_normal_spins", "mean_first_hits",
                  "mean_bonus_balls_per_first_hit", "max_chain", "won_ball_ratio",
                  "profit_histogram", "chain_counts", "chain_fit_p_value"}));
    EXPECT_EQ(day["mean_profit_ci95"].size(), 2U);
    EXPECT_EQ(keys_of(day["profit_percentiles"]),
              (std::vector<std::string>{"p1", "p5", "p25", "p50", "p75", "p95", "p99"}));
    EXPECT_EQ(keys_of(day["investment_percentiles"]),
              (std::vector<std::string>{"p50", "p95", "p99"}));
    const auto& histogram = day["profit_histogram"];
    EXPECT_EQ(keys_of(histogram), (std::vector<std::string>{"bin_start", "bin_width", "counts"}));
    // The bin count may move with the spread of the profits, so a range is checked instead of one
    // number: 40 to 100 bins, both ends included.
    EXPECT_GE(histogram["counts"].size(), 40U);
    EXPECT_LE(histogram["counts"].size(), 100U);
    // Adds up the days in the bins. The bound below leaves room for two of the 120 days to lie
    // outside the histogram.
    std::uint64_t counted = 0;
    for (const auto& count : histogram["counts"]) {
        counted += count.get<std::uint64_t>();
    }
    EXPECT_GE(counted, 118U);  // 99.8 % of the 120 days and more
    EXPECT_TRUE(day["chain_counts"].is_array());
    EXPECT_TRUE(day["chain_fit_p_value"].is_number());

    const auto& run = json["run"];
    EXPECT_EQ(keys_of(run),
              (std::vector<std::string>{"mean_profit", "mean_profit_ci95", "behind_probability",
                                        "max_drawdown_percentiles", "bankroll_for_risk",
                                        "longest_losing_streak_percentiles",
                                        "longest_underwater_days_percentiles", "n0_days",
                                        "days_until_ahead", "cumulative_profit_percentiles"}));
    EXPECT_EQ(keys_of(run["bankroll_for_risk"]), (std::vector<std::string>{"risk", "yen"}));
    // No --risk is passed in this test, so 0.05 is the default, echoed next to the bankroll that
    // belongs to it.
    EXPECT_EQ(run["bankroll_for_risk"]["risk"], 0.05);
    EXPECT_EQ(keys_of(run["days_until_ahead"]), (std::vector<std::string>{"p84", "p95"}));
    const auto& fan = run["cumulative_profit_percentiles"];
    EXPECT_EQ(keys_of(fan), (std::vector<std::string>{"p5", "p25", "p50", "p75", "p95"}));
    // Each percentile is a curve over the plan with one value per day, hence 30 values. The key is
    // added to the message to tell which curve has the wrong length.
    for (const auto& item : fan.items()) {
        EXPECT_EQ(item.value().size(), 30U) << item.key();
    }
}

// Run i of analyze is exactly kestrel-cli --seed S+i, across the wrap-around of the seed.
TEST(AnalyzeCli, EachRunOfTheRunsCsvIsTheRunOfItsSeed) {
    const std::string runs_path = temp_path("runs.csv");
    // The first seed is 2^32 - 2, two steps before the end of the 32-bit range, so four runs cover
    // both sides of the wrap-around.
    const Outcome o = run_cli(with(SHORT_PLAN, {"--seed", "4294967294", "--runs-csv", runs_path}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> rows = lines_of(slurp(runs_path));
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0],
              "run,seed,max_chain,average_bonus_balls,max_win,average_investment,"
              "max_investment,average_profit,total_profit,max_drawdown,bankroll_need,"
              "longest_losing_streak\r");
    // The seeds are (4294967294 + run) mod 2^32: run 1 gets the largest 32-bit value, run 2 starts
    // again at 0 and run 3 gets 1. They are kept as text because they go both into the arguments
    // and into the expected row.
    const std::string seeds[] = {"4294967294", "4294967295", "0", "1"};
    for (std::size_t run = 0; run < 4; ++run) {
        // Without the analyze subcommand the program simulates a single plan. Days and play hours
        // must equal those of SHORT_PLAN, or the two sides would simulate different plans from the
        // same seed.
        const Outcome alone =
            run_cli({"--days", "30", "--play-hours", "3", "--seed", seeds[run], "--json"});
        ASSERT_EQ(alone.status, 0);
        const auto json = nlohmann::ordered_json::parse(alone.out);
        std::string expected = std::to_string(run) + "," + seeds[run];
        // These keys stand in the order of the CSV columns after run and seed. The row is compared
        // as text, so a column moved in the header has to move here too.
        for (const char* key : {"max_chain", "average_bonus_balls", "max_win", "average_investment",
                                "max_investment", "average_profit"}) {
            // The figures are read as integers, so their text has no decimal point, which is how
            // the CSV must write them to match.
            expected += "," + std::to_string(json[key].get<std::int64_t>());
        }
        // The comma after the prefix makes the last number match in full: without it an expected
        // average_profit of 12 would also accept 123. The columns from total_profit on are not
        // compared here.
        EXPECT_TRUE(rows[run + 1].starts_with(expected + ",")) << rows[run + 1];
        EXPECT_TRUE(rows[run + 1].ends_with("\r"));
    }
}

TEST(AnalyzeCli, TheThreadCountChangesNothing) {
    const std::vector<std::string> args = with(SHORT_PLAN, {"--seed", "8"});
    // The outputs are compared as complete text, so even a last digit that depends on how the runs
    // were shared out among threads, for instance through another order of floating-point
    // additions, fails the test.
    const Outcome one = run_cli(with(args, {"--threads", "1", "--json"}));
    const Outcome three = run_cli(with(args, {"--threads", "3", "--json"}));
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.out, three.out);
}

TEST(AnalyzeCli, TheDaysCsvHasARowPerDay) {
    const std::string days_path = temp_path("days.csv");
    const Outcome o = run_cli(with(SHORT_PLAN, {"--seed", "1", "--days-csv", days_path}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> rows = lines_of(slurp(days_path));
    // One header and 4 * 30 day rows, 121 lines in all.
    ASSERT_EQ(rows.size(), 1U + 4 * 30);
    EXPECT_EQ(rows[0],
              "run,day,spins,normal_spins,first_hits,balance,lowest_balance,investment,profit\r");
    // Runs are numbered from 0 but days from 1, and the rows go run by run, so the file starts at
    // run 0, day 1 and ends at run 3, day 30.
    EXPECT_TRUE(rows[1].starts_with("0,1,"));
    EXPECT_TRUE(rows.back().starts_with("3,30,"));
}

// The days CSV comes from the runs the figures come from: each run's days, added in order,
// give its total profit in the runs CSV bit for bit. The inputs reach the repeated additions'
// corners (a delta far below a ball, balances on powers of two), where a replay by another
// path than the analysis's would show other days.
TEST(AnalyzeCli, TheDaysCsvAddsUpToEachRunsTotalProfit) {
    const std::string runs_path = temp_path("sums_runs.csv");
    const std::string days_path = temp_path("sums_days.csv");
    const Outcome o = run_cli({"analyze", "--runs",
                               "20",      "--seed",
                               "77",      "--exchange-rate",
                               "3",       "--spin-rate",
                               "125",     "--payout-per-round",
                               "43",      "--bonus-ball-delta",
                               "-2e-14",  "--play-hours",
                               "0.0034",  "--stored-balls",
                               "2500",    "--carry-over",
                               "1",       "--days",
                               "1000",    "--runs-csv",
                               runs_path, "--days-csv",
                               days_path});
    ASSERT_EQ(o.status, 0) << o.err;
    // One running sum per run, indexed by the run number in the first cell of a day row.
    std::vector<double> day_sums(20, 0.0);
    const std::vector<std::string> days = lines_of(slurp(days_path));
    ASSERT_EQ(days.size(), 1U + 20 * 1000);
    for (std::size_t i = 1; i < days.size(); ++i) {
        const std::vector<std::string> cells = cells_of(days[i]);
        // at() throws on a run number of 20 or more, where plain indexing would write past the
        // vector.
        double& sum = day_sums.at(std::stoul(cells[0]));
        // Floating-point addition depends on its order, so the profits are added in the order of
        // the rows, day 1 first. Sorting them or adding them in groups could change the last bits
        // and break the exact comparison below.
        sum = sum + std::strtod(cells.back().c_str(), nullptr);  // profit, the last column
    }
    const std::vector<std::string> runs = lines_of(slurp(runs_path));
    ASSERT_EQ(runs.size(), 1U + 20);
    const std::vector<std::string> header = cells_of(runs[0]);
    // The column is looked up by name, so it may move within the header. A missing name gives
    // header.size(), which the assertion below stops before it is used as an index.
    const auto total = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), "total_profit") - header.begin());
    ASSERT_LT(total, header.size());
    for (std::size_t r = 0; r < 20; ++r) {
        const std::vector<std::string> cells = cells_of(runs[r + 1]);
        // Exact equality is intended, with no tolerance. It holds only if both files write their
        // doubles with enough digits to read back as the same value.
        EXPECT_EQ(std::strtod(cells[total].c_str(), nullptr), day_sums[r]) << "run " << r;
    }
}

TEST(AnalyzeCli, MalformedOptionsExitWithStatusTwoOnOneLine) {
    // The risk has to lie strictly between 0 and 1, so both ends are refused. "nan" needs a case
    // of its own, because NaN compares false with everything and slips through a check such as
    // risk <= 0 || risk >= 1. The seed 4294967296 is 2^32, one above the largest accepted.
    const std::vector<std::vector<std::string>> cases{
        {"--runs", "0"},
        {"--runs", "10001"},
        {"--runs", "5x"},
        {"--runs", ""},
        {"--risk", "1"},
        {"--risk", "0"},
        {"--risk", "-0.5"},
        {"--risk", "nan"},
        {"--risk", "abc"},
        {"--threads", "0"},
        {"--threads", "-1"},
        {"--seed", "4294967296"},
        {"--runs-csv", "/nonexistent-folder/runs.csv"},
        {"--days-csv", ""},
        {"--runs", "3", "--runs", "4"},
        {"--unknown"},
    };
    for (const auto& extra : cases) {
        // The option and its first value name the failing case. The size check is needed for
        // --unknown, which has no second element.
        SCOPED_TRACE(extra[0] + (extra.size() > 1 ? " " + extra[1] : ""));
        const Outcome o = run_cli(with(SHORT_PLAN, extra));
        // Status 2 stands for a command line that can't be used, while a readable value that
        // breaks a rule of the simulation gives 1, as the last test shows.
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
    }
}

// An unwritable path is found before any simulation: 10000 runs of 1000 days would take
// minutes, the refusal comes at once.
TEST(AnalyzeCli, AnUnwritablePathIsFoundBeforeSimulating) {
    const Outcome o = run_cli({"analyze", "--runs", "10000", "--seed", "1", "--days-csv",
                               "/nonexistent-folder/days.csv", "--play-hours", "20"});
    EXPECT_EQ(o.status, 2);
    // The message has to name the option at fault, since --runs-csv takes a path as well.
    EXPECT_NE(o.err.find("--days-csv"), std::string::npos);
}

// A small risk is shown as given, not rounded to 0.0 %; an infinite input that a rule allows
// is echoed in the JSON as a text, not as null (which reads as missing).
TEST(AnalyzeCli, TheRiskAndAnInfiniteInputAreShownAsGiven) {
    // 0.0001 is 0.01 %, which one decimal place would turn into 0.0 %.
    const Outcome report = run_cli(with(SHORT_PLAN, {"--seed", "1", "--risk", "0.0001"}));
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("資金が尽きる確率 0.01 %"), std::string::npos) << report.out;
    for (const char* command : {"analyze", "border"}) {
        SCOPED_TRACE(command);
        // 1e400 is beyond the largest double, about 1.8e308, so it is read as infinity. Both
        // commands are run because each prints the parameters in its JSON.
        const Outcome o = run_cli({command, "--runs", "2", "--days", "2", "--seed", "1",
                                   "--stored-balls", "1e400", "--json"});
        ASSERT_EQ(o.status, 0) << o.err;
        // JSON has no number for infinity, and nlohmann::json writes a non-finite double as null,
        // so the program has to put the text there itself.
        EXPECT_EQ(nlohmann::json::parse(o.out)["parameters"]["stored_balls"], "Infinity");
    }
}

TEST(AnalyzeCli, ABrokenRuleExitsWithStatusOneAndItsMessage) {
    const Outcome o = run_cli({"analyze", "--days", "0"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "日数：１～１０００の整数を半角で入力してください\n");
    // With --json the error moves from stderr to an object on stdout, while the exit status stays
    // 1. A script can thus parse stdout in both outcomes.
    const Outcome json = run_cli(with(SHORT_PLAN, {"--spin-rate", "14", "--json"}));
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(json.out)["error"],
              "回転率：１５より大きい数字を半角で入力してください");
}

}  // namespace
