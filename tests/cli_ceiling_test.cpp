// kestrel-cli ceiling end to end through the built binary: the table, the JSON and the CSV
// agree, any thread count gives the same figures, and a machine without a ceiling or a
// malformed option gets one line and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;
using Json = nlohmann::json;

const std::string MIDDLE = std::string(KESTREL_MACHINES_DIR) + "/middle-st-ceiling.json";

std::vector<std::string> small(std::vector<std::string> args) {
    for (const char* arg : {"--trials", "200", "--seed", "12345"}) {
        args.emplace_back(arg);
    }
    return args;
}

TEST(CliCeiling, TheTableHasARowPerStepAndTheBreakEvenCount) {
    const Outcome o = run_cli(small({"ceiling", MIDDLE}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> lines = lines_of(o.out);
    // The machine, what a taking is, the header, 20 counts (0 to 900 by 50, and 949), the two
    // break-even counts, the trials and the seed.
    ASSERT_EQ(lines.size(), 27U) << o.out;
    EXPECT_EQ(lines[0], "機種: middle-st-ceiling (天井 950 回)");
    EXPECT_NE(lines[22].find("  949  "), std::string::npos) << lines[22];
    EXPECT_EQ(lines[23].rfind("損益分岐カウント (円): ", 0), 0U);
    EXPECT_EQ(lines.back(), "シード: 12345");
}

TEST(CliCeiling, JsonAndCsvCarryTheSameRowsOnAnyThreads) {
    const std::string csv = temp_path("ceiling.csv");
    const Outcome one =
        run_cli(small({"ceiling", MIDDLE, "--json", "--threads", "1", "--step", "100"}));
    const Outcome two = run_cli(
        small({"ceiling", MIDDLE, "--json", "--threads", "2", "--step", "100", "--csv", csv}));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(one.out, two.out);
    const Json json = Json::parse(one.out);
    EXPECT_EQ(json["machine"], "middle-st-ceiling");
    EXPECT_EQ(json["ceiling_after"], 950);
    EXPECT_EQ(json["trials"], 200);
    EXPECT_EQ(json["seed"], 12345);
    const Json& rows = json["rows"];
    ASSERT_EQ(rows.size(), 11U);  // 0 to 900 by 100, and 949
    EXPECT_EQ(rows[1]["count"], 100);
    EXPECT_EQ(rows[10]["count"], 949);
    // Nearer the ceiling a taking is worth more.
    EXPECT_GT(rows[10]["yen"].get<double>(), rows[0]["yen"].get<double>());
    const Json& be = json["break_even_count"];
    ASSERT_TRUE(be.is_number());
    const std::vector<std::string> lines = lines_of(slurp(csv));
    ASSERT_EQ(lines.size(), rows.size() + 1);
    EXPECT_EQ(lines[0].rfind("count,balls,yen,simulated_balls,", 0), 0U);
    EXPECT_EQ(lines[2].rfind("100,", 0), 0U);
    EXPECT_EQ(lines[2].back(), '\r');  // CRLF
    std::remove(csv.c_str());
}

// The inputs are judged as analyze judges them: a text read only in part is warned about,
// unless --quiet.
TEST(CliCeiling, InputsReadInPartAreWarnedAbout) {
    const Outcome warned = run_cli(small({"ceiling", MIDDLE, "--days", "1e3", "--step", "950"}));
    ASSERT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err,
              "kestrel-cli: warning: --days \"1e3\" reads as 1 (the rest is not read)\n");
    const Outcome quiet =
        run_cli(small({"ceiling", MIDDLE, "--days", "1e3", "--step", "950", "--quiet"}));
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, warned.out);
}

TEST(CliCeiling, MisuseGetsOneLineAndItsExitStatus) {
    const std::string standard = std::string(KESTREL_MACHINES_DIR) + "/standard.json";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string see = " (see 'kestrel-cli --help')\n";
    const Case cases[] = {
        {{"ceiling", standard},
         2,
         "kestrel-cli: " + standard + ": this machine has no ceiling" + see},
        {{"ceiling", MIDDLE, "--step", "0"},
         2,
         "kestrel-cli: --step: \"0\" is not a whole number from 1 to 950 (the ceiling's count)" +
             see},
        {{"ceiling", MIDDLE, "--step", "951"},
         2,
         "kestrel-cli: --step: \"951\" is not a whole number from 1 to 950 (the ceiling's count)" +
             see},
        {{"ceiling", MIDDLE, "--trials", "1"},
         2,
         "kestrel-cli: --trials: \"1\" is not a whole number from 2 to 100000000" + see},
        {{"ceiling", MIDDLE, "--threads", "0"},
         2,
         "kestrel-cli: --threads: \"0\" is not a whole number from 1 to 1024" + see},
        {{"ceiling", MIDDLE, "--csv", "/nonexistent/x.csv"},
         2,
         "kestrel-cli: --csv: cannot write to \"/nonexistent/x.csv\"" + see},
        {{"ceiling", "/no/such.json"},
         1,
         "kestrel-cli: /no/such.json: cannot be read: No such file or directory\n"},
        {{"ceiling", MIDDLE, "--spin-rate", "0"}, 1, ""},
        {{"ceiling"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        if (!c.err.empty()) {
            EXPECT_EQ(o.err, c.err);
        }
    }
}

}  // namespace
