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

// Passes machine files to the simulating commands and compares whole outputs: file against
// built-in machine, start count 0 against none, and one run against its repeat. Exact comparison
// works because every command line in COMMANDS fixes its seed. with() appends the options under
// test to those shared lines, so each option is tried on every command form. Two kinds of failure
// are kept apart: a start count that does not fit the machine exits with 2 and an empty stdout,
// while an unusable machine file exits with 1 and, under --json, prints an error object.
const std::string MACHINES = KESTREL_MACHINES_DIR;

// args is taken by value, so the shared lists in COMMANDS stay as they are. The extra options go
// last, after the command's own.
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
    // The seed is the same as above, so the difference comes from the machine and not from the
    // draws' starting point.
    EXPECT_NE(first.out, run_cli({"--seed", "12345", "--json"}).out);
}

// --start-count 0 is every day's start as before: the outputs byte for byte. Days begun
// part-way to the ceiling play otherwise, every command takes the option, and the JSON says so.
TEST(CliMachine, AStartCountBeginsEveryDayPartWayToTheCeiling) {
    const std::string middle = MACHINES + "/middle-st-ceiling.json";
    for (const auto& args : COMMANDS) {
        SCOPED_TRACE(args.front());
        const Outcome plain = run_cli(with(args, {"--machine", middle}));
        const Outcome zero = run_cli(with(args, {"--machine", middle, "--start-count", "0"}));
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(zero.out, plain.out);
        EXPECT_EQ(zero.err, plain.err);
        // Two zeros must read as the number 0. The built-in machine has no ceiling, yet 0 is
        // accepted there, while the usage error test below expects 1 to be refused.
        const Outcome standard_zero = run_cli(with(args, {"--start-count", "00"}));
        EXPECT_EQ(standard_zero.status, 0) << standard_zero.err;
        EXPECT_EQ(standard_zero.out, run_cli(args).out);
        const Outcome part_way = run_cli(with(args, {"--machine", middle, "--start-count", "900"}));
        ASSERT_EQ(part_way.status, 0) << part_way.err;
        EXPECT_NE(part_way.out, plain.out);
    }
    // Only the count varies between the two calls, so differences in the parsed objects come from
    // the start count.
    const auto analyzed = [&](const std::string& count) {
        return nlohmann::json::parse(
            run_cli({"analyze", "--seed", "3", "--runs", "8", "--days", "50", "--json", "--machine",
                     middle, "--start-count", count})
                .out);
    };
    const auto from_zero = analyzed("0");
    // From 900 there are 50 spins left to the 950th. At 1/319.7 a spin, about (1 - 1/319.7)^50 =
    // 86% of days get there without a hit, against about 5% over the full 950 from count 0.
    const auto near_ceiling = analyzed("900");
    // A start count of 0 leaves the key out altogether, which keeps this JSON the same as without
    // the option.
    EXPECT_FALSE(from_zero.at("parameters").contains("start_count"));
    EXPECT_EQ(near_ceiling.at("parameters").at("start_count"), 900);
    // 50 spins from the ceiling, nearly every day reaches its 1200 spins at 1/319.7.
    EXPECT_GT(near_ceiling.at("theory").at("balls_per_day").get<double>(),
              from_zero.at("theory").at("balls_per_day").get<double>() + 2000);
}

TEST(CliMachine, AStartCountTheCeilingDoesNotAllowIsAUsageError) {
    const std::string middle = MACHINES + "/middle-st-ceiling.json";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Shared tail of the messages for the machine with a ceiling. The largest count is 949, one
    // below the ceiling's 950, so the cases try 950 and -1 just outside both ends, then a fraction
    // and an empty value.
    const std::string range =
        " is not a whole number from 0 to 949 (the ceiling comes after 950 spins)";
    const Case cases[] = {
        {{"--start-count", "1"},
         "--start-count: \"1\": this machine has no ceiling, so every day begins at count 0"},
        {{"--machine", middle, "--start-count", "950"}, "--start-count: \"950\"" + range},
        {{"--machine", middle, "--start-count", "-1"}, "--start-count: \"-1\"" + range},
        {{"--machine", middle, "--start-count", "12.5"}, "--start-count: \"12.5\"" + range},
        {{"--machine", middle, "--start-count", ""}, "--start-count: \"\"" + range},
    };
    for (const Case& c : cases) {
        for (const auto& command : COMMANDS) {
            SCOPED_TRACE(c.args.back() + " " + command.front());
            const Outcome o = run_cli(with(command, c.args));
            EXPECT_EQ(o.status, 2);
            // Stdout stays empty even for the commands that carry --json, unlike the errors for a
            // bad machine file, which also print an object.
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "kestrel-cli: " + c.message + " (see 'kestrel-cli --help')\n");
        }
    }
}

// One bad file: name labels a failure in the trace, text is written to disk as it stands, and
// message must match the rest of the line exactly.
struct BadMachine {
    const char* name;
    std::string text;
    std::string message;  // after "kestrel-cli: FILE: "
};

TEST(CliMachine, AFileThatIsNoMachineStopsEveryCommandWithOneLine) {
    const std::string path = temp_path("machine.json");
    // The position is line:column. In the second line the space is column 1, "name" fills 2 to 7
    // and "x" fills 9 to 11, so 2:11 is the last character of the unexpected string. The other
    // file parses as JSON, so its message names the key instead of a position.
    const std::vector<BadMachine> cases{
        {"bad JSON", "{\"format\": \"kestrel-machine/1\",\n \"name\" \"x\"}",
         "2:11: not JSON: syntax error while parsing object separator - unexpected string literal; "
         "expected ':'"},
        {"an unknown key", "{\"format\": \"kestrel-machine/1\", \"colour\": 1}",
         "colour: is not a key of a machine file here"},
    };
    for (const BadMachine& bad : cases) {
        // Opening the stream truncates the file, so each case replaces the one before at the same
        // path. The temporary closes it before the first command reads it.
        std::ofstream(path, std::ios::binary) << bad.text;
        for (const auto& args : COMMANDS) {
            SCOPED_TRACE(std::string(bad.name) + " " + args.front());
            const Outcome o = run_cli(with(args, {"--machine", path}));
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "kestrel-cli: " + path + ": " + bad.message + "\n");
            // The expected stdout depends on the command's own flags: the first entry of COMMANDS
            // has no --json and must print nothing there.
            const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
            if (json) {
                const auto object = nlohmann::json::parse(o.out);
                // The object carries the stderr line without the program's prefix and the newline.
                EXPECT_EQ(object.at("error"), path + ": " + bad.message);
            } else {
                EXPECT_EQ(o.out, "");
            }
        }
    }
    std::remove(path.c_str());
}

// A machine file saved in another encoding (通常 in Shift_JIS), and a file name that is no
// UTF-8: each still stops the command with its one line, and --json with an object that is
// JSON, its bad bytes written as U+FFFD. Both used to abort the process.
TEST(CliMachine, BytesThatAreNoUtf8StillGetTheirLineAndTheirObject) {
    const std::string shift_jis = temp_path("shift-jis.json");
    std::ofstream(shift_jis, std::ios::binary)
        << "{\"format\": \"kestrel-machine/1\", \"name\": \"\x92\xca\x8f\xed\"}";
    // This test writes no file under this name, so the bad bytes reach the message through the
    // path itself. A hex escape takes in every hex digit after it; the dot ends \xfe here, but a
    // name going on with a letter such as a would be swallowed.
    const std::string no_utf8_name = temp_path("\xff\xfe.json");
    // U+FFFD encoded in UTF-8.
    const std::string REPLACEMENT = "\xef\xbf\xbd";
    for (const std::string& path : {shift_jis, no_utf8_name}) {
        // Entries 1 and 2 are picked because they carry --json; reordering COMMANDS could put a
        // plain text command here, whose empty stdout would fail the line count below.
        for (const auto& args :
             {with(COMMANDS[1], {"--machine", path}), with(COMMANDS[2], {"--machine", path}),
              std::vector<std::string>{"machine", path, "--json"}}) {
            SCOPED_TRACE(path + " " + args.front());
            const Outcome o = run_cli(args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
            ASSERT_EQ(lines_of(o.out).size(), 1U) << o.out;
            // The parser throws on invalid UTF-8, so a raw byte copied into the output would fail
            // the test here, before the search for the replacement character.
            const auto object = nlohmann::json::parse(o.out);
            const std::string error = object.at("error");
            EXPECT_NE(error.find(REPLACEMENT), std::string::npos) << error;
        }
    }
    std::remove(shift_jis.c_str());
}

TEST(CliMachine, AMissingFileOrAFolderIsSaidSo) {
    const Outcome missing = run_cli({"--seed", "1", "--machine", "/no/such/machine.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "kestrel-cli: /no/such/machine.json: cannot be read: No such file or directory\n");
    // A folder exists but is no file to read. The check asks for the path and a single line, and
    // leaves the reason's wording open.
    const Outcome folder = run_cli({"--seed", "1", "--machine", MACHINES});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find(MACHINES + ": "), std::string::npos) << folder.err;
    EXPECT_EQ(lines_of(folder.err).size(), 1U);
}

}  // namespace
