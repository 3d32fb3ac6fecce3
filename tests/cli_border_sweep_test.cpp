// kestrel-cli border and sweep end to end through the built binary: exit statuses and
// one-line errors, the JSON shapes, the CSV, and a sweep's point against analyze.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;

// Counts line ends, not lines: "a\nb" gives 1. An expected count of 1 therefore also requires the
// closing newline of a one-line message.
std::size_t line_count(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

using Json = nlohmann::json;

// Small plans, so that every case takes a moment.
const std::vector<std::string> SMALL{"--runs", "4", "--days", "40", "--seed", "77"};

// The plan goes behind the subcommand and its options. Its fixed seed 77 makes two calls with
// equal inputs comparable to the last digit, which several tests below rely on.
std::vector<std::string> with_small(std::vector<std::string> args) {
    args.insert(args.end(), SMALL.begin(), SMALL.end());
    return args;
}

TEST(CliBorder, JsonCarriesTheBorderItsIntervalTheBallBorderAndReasonsThatAddUp) {
    const Outcome o = run_cli(with_small({"border", "--json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(line_count(o.out), 1U);
    const Json json = Json::parse(o.out);
    // Only the presence of these keys is checked. This Json type sorts its keys, so their order in
    // the output can't be seen here.
    for (const char* key : {"seed", "runs", "parameters", "outcome", "border", "border_ci95",
                            "border_balls", "mean_profit", "ball_basis_value", "gap_reasons"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_EQ(json["outcome"], "found");
    const double border = json["border"].get<double>();
    EXPECT_GT(border, json["border_balls"].get<double>());
    ASSERT_EQ(json["border_ci95"].size(), 2U);
    // The interval may touch the border but not exclude it, so equality is allowed on both sides.
    EXPECT_LE(json["border_ci95"][0].get<double>(), border);
    EXPECT_GE(json["border_ci95"][1].get<double>(), border);
    // To 0.01.
    EXPECT_NEAR(border * 100, std::round(border * 100), 1e-6);
    const Json& gaps = json["gap_reasons"];
    // Exactly three reasons are required because the sum below names them one by one: a fourth
    // would otherwise be left out of it.
    ASSERT_EQ(gaps.size(), 3U);
    // The reasons explain the whole way from the value counted in balls to the mean profit.
    // Starting at ball_basis_value and adding the three signed gaps has to arrive at mean_profit,
    // with 1e-6 left for rounding.
    const double sum = json["ball_basis_value"].get<double>() +
                       gaps["exchange_loss"].get<double>() + gaps["unused_cash"].get<double>() +
                       gaps["day_end"].get<double>();
    EXPECT_NEAR(sum, json["mean_profit"].get<double>(), 1e-6);
}

TEST(CliBorder, NoBorderIsSaidClearlyWithStatusZeroAndNullInJson) {
    // With a payout of 0 a bonus round returns no balls, so no spin rate can turn the plan
    // profitable and the search has nothing to find. That is a valid answer and not an error,
    // hence status 0.
    Outcome o = run_cli(with_small({"border", "--payout-per-round", "0", "--json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const Json json = Json::parse(o.out);
    // The keys stay in the object and hold null, so a reader can tell a border that doesn't exist
    // from a border of 0.
    EXPECT_TRUE(json["border"].is_null());
    EXPECT_TRUE(json["border_ci95"].is_null());
    EXPECT_TRUE(json["gap_reasons"].is_null());
    EXPECT_EQ(json["outcome"], "losing_everywhere");
    o = run_cli(with_small({"border", "--payout-per-round", "0"}));
    ASSERT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("ボーダー: なし"), std::string::npos) << o.out;
}

TEST(CliBorder, TheSpinRateIsUnusedButStillJudgedByItsRule) {
    // The border is itself a spin rate, the one being searched for, so a given rate can't
    // influence it: 400 and the default must lead to the same result from the same seed.
    const Outcome ignored = run_cli(with_small({"border", "--spin-rate", "400", "--json"}));
    const Outcome plain = run_cli(with_small({"border", "--json"}));
    ASSERT_EQ(ignored.status, 0);
    EXPECT_EQ(Json::parse(ignored.out)["border"], Json::parse(plain.out)["border"]);
    // A rate of 10 breaks the rule for spin rates and is refused with status 1, although the
    // search would not use it.
    const Outcome o = run_cli(with_small({"border", "--spin-rate", "10"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "回転率：１５より大きい数字を半角で入力してください\n");
    EXPECT_EQ(o.out, "");
}

TEST(CliSweep, BadVaryFormsAreUsageErrorsOnOneLine) {
    // A grid includes both ends, so 15:20000:1 has 20000 - 15 + 1 = 19,986 points. In the case
    // with two inputs neither axis is too long by itself; it is the product, 10,200 points, that
    // goes over the limit.
    const std::vector<std::vector<std::string>> cases{
        {"--vary", "foo=1:2:1"},         // unknown input
        {"--vary", "carry-over=0:1:1"},  // an input a sweep does not vary
        {"--vary", "days=1:2:1"},
        {"--vary", "spin-rate=15:25:0"},                                     // step 0
        {"--vary", "spin-rate=15:25:-1"},                                    // step below 0
        {"--vary", "spin-rate=25:15:1"},                                     // FROM > TO
        {"--vary", "spin-rate=15:20000:1"},                                  // 19,986 points
        {"--vary", "spin-rate=15:114:1", "--vary", "stored-balls=0:101:1"},  // 100 x 102
        {"--vary", "spin-rate=15:25"},                                       // malformed
        {"--vary", "spin-rate=15:25:1:2"},
        {"--vary", "spin-rate"},
        {"--vary", "spin-rate=a:b:c"},
        {"--vary", "spin-rate=1e1:20:1"},
        {"--vary", "spin-rate=15:25:0.0000001"},  // more decimals than a grid holds
        {"--vary", "spin-rate=15::1"},
        {"--vary", "spin-rate=15:16:1", "--vary", "spin-rate=17:18:1"},  // twice
        {"--vary", "spin-rate=15:16:1", "--vary", "play-hours=1:2:1", "--vary",
         "stored-balls=0:1:1"},  // three inputs
        {},                      // none
        {"--vary"},              // no value
    };
    for (const auto& args : cases) {
        std::vector<std::string> full{"sweep"};
        full.insert(full.end(), args.begin(), args.end());
        const Outcome o = run_cli(with_small(full));
        // The last argument names the failing case. The empty case needs its own text because
        // back() on an empty vector is undefined.
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args.back());
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(line_count(o.err), 1U) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST(CliSweep, AValueBreakingARuleGetsThatRulesMessageBeforeAnySimulation) {
    // The grid is 3, 4, 5, and only 5 breaks the rule. The message starts with the point at fault,
    // and stdout stays empty: the valid points 3 and 4 give no partial result.
    Outcome o = run_cli(with_small({"sweep", "--vary", "exchange-rate=3:5:1"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "--vary exchange-rate=5: 換金率：0<換金率≦4の数字を半角で入れてください\n");
    EXPECT_EQ(o.out, "");
    // With two inputs the message names both values of the point. The first point, 15 and -1,
    // already breaks the rule, so it is the one reported, here as JSON on stdout.
    o = run_cli(with_small(
        {"sweep", "--vary", "spin-rate=15:16:1", "--vary", "play-hours=-1:1:1", "--json"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(
        Json::parse(o.out)["error"],
        "--vary spin-rate=15, play-hours=-1: 打つ時間：０～２０の間の数字を半角で入力してください");
    // An unwritable CSV is found before any simulation too.
    o = run_cli(
        with_small({"sweep", "--vary", "spin-rate=15:16:1", "--csv", "/nonexistent/x.csv"}));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(line_count(o.err), 1U);
}

TEST(CliSweep, JsonIsAnArrayOfPointsFirstAxisOutermost) {
    const Outcome o = run_cli(with_small(
        {"sweep", "--vary", "spin-rate=18:19:0.5", "--vary", "exchange-rate=3.5:4:0.5", "--json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const Json json = Json::parse(o.out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 6U);
    // Three spin rates times two exchange rates give six points, and the second axis runs fastest:
    // index 3 is spin rate 18.5 with exchange rate 4. Steps of 0.5 are exact in binary, so the
    // values can be compared without a tolerance.
    const double rates[] = {18, 18, 18.5, 18.5, 19, 19};
    for (std::size_t i = 0; i < json.size(); ++i) {
        const Json& point = json[i];
        EXPECT_EQ(point["spin_rate"].get<double>(), rates[i]);
        EXPECT_EQ(point["exchange_rate"].get<double>(), i % 2 == 0 ? 3.5 : 4.0);
        EXPECT_EQ(point["seed"], 77);
        ASSERT_EQ(point["mean_profit_ci95"].size(), 2U);
        for (const char* key :
             {"mean_profit", "hourly_profit", "losing_day_probability", "investment_p95"}) {
            EXPECT_TRUE(point[key].is_number()) << key;
        }
        EXPECT_EQ(point["bankroll_for_risk"]["risk"].get<double>(), 0.05);
        EXPECT_TRUE(point["bankroll_for_risk"]["yen"].is_number());
    }
    // Common random numbers: a better exchange rate or spin rate never earns less.
    EXPECT_LT(json[0]["mean_profit"].get<double>(), json[1]["mean_profit"].get<double>());
    // Points 0 and 1 differ only in the exchange rate, points 0 and 2 only in the spin rate. As
    // all use seed 77, the difference comes from the input and not from other luck, which lets so
    // small a plan show it.
    EXPECT_LT(json[0]["mean_profit"].get<double>(), json[2]["mean_profit"].get<double>());
}

TEST(CliSweep, CsvHasAHeaderAndARowPerPointAndTheTableARowPerPoint) {
    const std::string csv = temp_path("sweep.csv");
    const Outcome o =
        run_cli(with_small({"sweep", "--vary", "bonus-ball-delta=-1:1:0.5", "--csv", csv}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = slurp(csv);
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Splits at \r\n only, so a row ended by a bare \n would stay joined to the next one and spoil
    // the row count.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        rows.push_back(text.substr(start, end - start));
    }
    // After the loop, start is just behind the last \r\n. It equals the text's size only if the
    // final row is terminated too and nothing follows it.
    EXPECT_EQ(start, text.size());
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0],
              "bonus_ball_delta,mean_profit,mean_profit_ci95_low,mean_profit_ci95_high,"
              "hourly_profit,losing_day_probability,investment_p95,bankroll_yen");
    EXPECT_TRUE(rows[1].starts_with("-1,")) << rows[1];
    // The five values are -1, -0.5, 0, 0.5 and 1, so the middle row has to read exactly 0, without
    // a minus sign or a tiny remainder from adding up steps.
    EXPECT_TRUE(rows[3].starts_with("0,")) << rows[3];
    EXPECT_TRUE(rows[5].starts_with("1,")) << rows[5];
    // The table: a header, five points, the plan line and the seed.
    EXPECT_EQ(line_count(o.out), 8U) << o.out;
    EXPECT_NE(o.out.find("シード: 77"), std::string::npos);
    std::remove(csv.c_str());
}

TEST(CliSweep, APointIsAnalyzeWithTheSameInputsAndSeed) {
    // FROM equal to TO is a valid grid of one point. 18.3 has no exact binary form, so the equal
    // results below also need the grid to produce the same double as reading 18.3 directly.
    const Outcome sweep = run_cli(with_small(
        {"sweep", "--vary", "spin-rate=18.3:18.3:1", "--exchange-rate", "3.57", "--json"}));
    const Outcome analyze = run_cli(
        with_small({"analyze", "--spin-rate", "18.3", "--exchange-rate", "3.57", "--json"}));
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(analyze.status, 0) << analyze.err;
    const Json point = Json::parse(sweep.out)[0];
    const Json analysis = Json::parse(analyze.out);
    EXPECT_EQ(point["mean_profit"], analysis["day"]["mean_profit"]);
    EXPECT_EQ(point["mean_profit_ci95"], analysis["day"]["mean_profit_ci95"]);
    EXPECT_EQ(point["hourly_profit"], analysis["day"]["hourly_profit"]);
    EXPECT_EQ(point["losing_day_probability"], analysis["day"]["losing_day_probability"]);
    // The sweep keeps this figure flat in the point, while analyze nests it among the percentiles
    // of the day; the value must be the same.
    EXPECT_EQ(point["investment_p95"], analysis["day"]["investment_percentiles"]["p95"]);
    EXPECT_EQ(point["bankroll_for_risk"], analysis["run"]["bankroll_for_risk"]);
}

}  // namespace
