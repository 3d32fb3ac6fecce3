// --machine end to end: the standard machine's file plays exactly what the built-in machine
// plays, another machine plays as its file says, and a file that is no machine stops every
// command before anything is played, with one line that names the file, where and what.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;

const std::string MACHINES = KESTREL_MACHINES_DIR;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every simulating command, briefly.
const std::vector<std::vector<std::string>> COMMANDS = {
    {"--seed", "12345"},
    {"--seed", "7", "--json"},
    {"analyze", "--seed", "3", "--runs", "8", "--days", "50", "--json"},
    {"border", "--seed", "5", "--runs", "4", "--days", "50", "--json"},
    {"sweep", "--seed", "9", "--runs", "3", "--days", "30", "--vary", "spin-rate=18:22:2",
     "--json"},
};

TEST(CliMachine, TheStandardMachinesFileGivesTheBuiltInMachinesOutputsByteForByte) {
    for (const auto& args : COMMANDS) {
        SCOPED_TRACE(args.front());
        const Outcome built_in = run_cli(args);
        const Outcome from_file = run_cli(with(args, {"--machine", MACHINES + "/standard.json"}));
        ASSERT_EQ(built_in.status, 0) << built_in.err;
        EXPECT_EQ(from_file.status, 0) << from_file.err;
        EXPECT_EQ(from_file.out, built_in.out);
        EXPECT_EQ(from_file.err, built_in.err);
    }
}

TEST(CliMachine, AnotherMachinePlaysOtherwiseAndTheSameEveryTime) {
    const std::vector<std::string> args{"--seed", "12345", "--json", "--machine",
                                        MACHINES + "/middle-st-ceiling.json"};
    const Outcome first = run_cli(args);
    const Outcome again = run_cli(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out, run_cli({"--seed", "12345", "--json"}).out);
}

struct BadMachine {
    const char* name;
    std::string text;
    std::string message;  // after "kestrel-cli: FILE: "
};

TEST(CliMachine, AFileThatIsNoMachineStopsEveryCommandWithOneLine) {
    const std::string path = temp_path("machine.json");
    const std::vector<BadMachine> cases{
        {"bad JSON", "{\"format\": \"kestrel-machine/1\",\n \"name\" \"x\"}",
         "2:11: not JSON: syntax error while parsing object separator - unexpected string literal; "
         "expected ':'"},
        {"an unknown key", "{\"format\": \"kestrel-machine/1\", \"colour\": 1}",
         "colour: is not a key of a machine file here"},
    };
    for (const BadMachine& bad : cases) {
        std::ofstream(path, std::ios::binary) << bad.text;
        for (const auto& args : COMMANDS) {
            SCOPED_TRACE(std::string(bad.name) + " " + args.front());
            const Outcome o = run_cli(with(args, {"--machine", path}));
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "kestrel-cli: " + path + ": " + bad.message + "\n");
            const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
            if (json) {
                const auto object = nlohmann::json::parse(o.out);
                EXPECT_EQ(object.at("error"), path + ": " + bad.message);
            } else {
                EXPECT_EQ(o.out, "");
            }
        }
    }
    std::remove(path.c_str());
}

TEST(CliMachine, AMissingFileOrAFolderIsSaidSo) {
    const Outcome missing = run_cli({"--seed", "1", "--machine", "/no/such/machine.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "kestrel-cli: /no/such/machine.json: cannot be read: No such file or directory\n");
    const Outcome folder = run_cli({"--seed", "1", "--machine", MACHINES});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find(MACHINES + ": "), std::string::npos) << folder.err;
    EXPECT_EQ(lines_of(folder.err).size(), 1U);
}

}  // namespace
