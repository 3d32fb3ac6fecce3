// kestrel-cli machine FILE end to end: its theory is the one analyze prints for the same
// machine and inputs; bad files and inputs get one line and exit 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;
using Json = nlohmann::json;

// Compares the theory that machine prints for the standard file with the theory block that analyze
// prints under the same options, then checks how machine fails. Every run goes through run_cli,
// whose Outcome holds the exit status, stdout and stderr that the checks read. Figures are taken
// from parsed JSON, while the plain text report is searched for two known lines. Failures are run
// with and without --json, because the flag changes what stdout must hold.
const std::string STANDARD = std::string(KESTREL_MACHINES_DIR) + "/standard.json";

// The stream is a temporary that dies at the end of its statement, so the text is flushed and the
// file closed before the path is handed to a run. Binary mode writes the bytes unchanged.
std::string temporary_file(const std::string& name, const std::string& text) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(CliMachine, ItsTheoryIsAnalyzesForTheSameInputs) {
    // One list feeds both commands, so their theories can differ only by how each command computes
    // or prints them.
    const std::vector<std::string> inputs{"--payout-per-round", "97.3", "--bonus-ball-delta",
                                          "-0.3"};
    std::vector<std::string> args{"machine", STANDARD, "--json"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome machine = run_cli(args);
    ASSERT_EQ(machine.status, 0) << machine.err;
    // No machine file is named here, so analyze plays its built-in machine. One run of one day
    // keeps the simulation short, as only the theory block is read.
    std::vector<std::string> analyze_args{"analyze", "--json", "--runs", "1",
                                          "--days",  "1",      "--seed", "1"};
    analyze_args.insert(analyze_args.end(), inputs.begin(), inputs.end());
    const Outcome analyze = run_cli(analyze_args);
    ASSERT_EQ(analyze.status, 0) << analyze.err;
    const Json json = Json::parse(machine.out);
    const Json theory = Json::parse(analyze.out)["theory"];
    EXPECT_EQ(json["name"], "standard");
    EXPECT_EQ(json["modes"].size(), 7U);
    EXPECT_EQ(json["modes"][0]["bands"][1]["lots"], Json::parse("[5, 64]"));
    EXPECT_TRUE(json["ceiling"].is_null());
    EXPECT_EQ(json["parameters"]["payout_per_round"].get<double>(), 97.3);
    // These are compared for exact equality, arrays included, with no rounding margin between the
    // two commands.
    for (const char* key :
         {"first_hit_probability", "continuation_rate", "mean_chain", "chain_probabilities",
          "mean_rounds_per_first_hit", "mean_bonus_spins_per_first_hit",
          "mean_bonus_balls_per_first_hit", "border_balls"}) {
        EXPECT_EQ(json["theory"][key], theory[key]) << key;
    }
    // A and B of the balls per first hit.
    const Json& t = json["theory"];
    // The delta was passed as -0.3, hence the subtraction: 10 rounds and 20 bonus spins would give
    // 973 - 6 = 967 balls. The margin allows for floating-point rounding.
    EXPECT_NEAR(t["mean_bonus_balls_per_first_hit"].get<double>(),
                97.3 * t["mean_rounds_per_first_hit"].get<double>() -
                    0.3 * t["mean_bonus_spins_per_first_hit"].get<double>(),
                1e-9);

    const Outcome text = run_cli({"machine", STANDARD});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("機種: standard\n"), std::string::npos);
    EXPECT_NE(text.out.find("ボーダー (持ち玉): 17.96 回／千円"), std::string::npos);
    EXPECT_EQ(text.err, "");
}

TEST(CliMachine, BadFilesAndInputsGetOneLineAndExit1) {
    const std::string not_json = temporary_file("not-json.json", "{\"format\": ");
    const std::string too_long = temporary_file("too-long.json", std::string(1000001, ' '));
    struct Case {
        std::vector<std::string> args;
        std::string starts;  // of the line on stderr, after "kestrel-cli: " (a file's)
    };
    const Case cases[] = {
        {{"machine", "/no/such/machine.json"}, "/no/such/machine.json: cannot be read"},
        {{"machine", not_json}, not_json + ": 1:"},
        {{"machine", too_long}, too_long + ": "},
        {{"machine", STANDARD, "--payout-per-round", "500"}, ""},
    };
    // An empty starts skips the prefix check, as for the refused payout of 500, where the status
    // and the output are still checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        for (const bool json : {false, true}) {
            std::vector<std::string> args = c.args;
            if (json) {
                args.push_back("--json");
            }
            const Outcome o = run_cli(args);
            EXPECT_EQ(o.status, 1);
            if (!c.starts.empty()) {
                EXPECT_EQ(o.err.find("kestrel-cli: " + c.starts), 0U) << o.err;
            }
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
            if (json) {
                EXPECT_TRUE(Json::parse(o.out).contains("error")) << o.out;
            } else {
                EXPECT_EQ(o.out, "");
            }
        }
    }
    // No file at all is a malformed command line.
    EXPECT_EQ(run_cli({"machine"}).status, 2);
}

}  // namespace
