// kestrel-cli compare end to end through the built binary: every row as analyze and border
// find it for the same seed, the bundled machines from any folder, the table's alignment, the
// CSV, and machine files that are no machines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.hpp"

namespace {

using namespace kestrel::cli_process;
using Json = nlohmann::json;

// A path built from this makes the program read that very file, while a bare word such as "loop"
// leaves the lookup to the program. The tests below use both forms on purpose, because each must
// find the same machine.
const std::string MACHINES = KESTREL_MACHINES_DIR;

// Small plans, so that every case takes a moment.
std::vector<std::string> small(std::vector<std::string> args) {
    // The options go after the caller's words, so the command and its files keep their places. The
    // fixed seed is what lets separate runs be compared by exact equality; without it two commands
    // would play different days.
    for (const char* arg : {"--runs", "5", "--days", "30", "--seed", "4242", "--threads", "2"}) {
        args.emplace_back(arg);
    }
    return args;
}

// Terminal columns of a UTF-8 line: two for each character of three bytes or more.
std::size_t columns(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives a character's length: under 0x80 one byte, under 0xE0 two,
        // under 0xF0 three, otherwise four. The text has to be valid UTF-8 read from a character's
        // first byte, since a continuation byte taken for a lead would be counted as a character
        // of its own.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // "機種" is six bytes with leads 0xE6 and 0xE7, so it counts 2 + 2 = 4 columns, while
        // "light-st" is eight bytes and eight columns.
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// A folder of this test's own, emptied first.
std::string fresh_folder(const std::string& name) {
    const std::string path = temp_path(name);
    // Removing a path that does not exist is no error, so a first run works like a later one.
    // Everything below the path goes, so two tests must not share a name.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

void write_file(const std::string& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a program started next can read it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
}

// Every row holds what analyze --machine and border --machine print for the same inputs and
// seed: the same doubles, not close ones.
TEST(CliCompare, EveryRowIsWhatAnalyzeAndBorderFindForThatMachine) {
    // Two machines are given by name and two by path, so both kinds of source go through the
    // comparison.
    const std::vector<std::string> machines{"loop", MACHINES + "/light-st.json",
                                            MACHINES + "/middle-st-ceiling.json", "zero-round"};
    // The --risk pair has to stay last: the border run below drops the final two words because it
    // is called without that option. The 9 hours are repeated as the divisor of the hourly
    // interval, so the two change together.
    const std::vector<std::string> inputs{"--spin-rate",  "19.5", "--play-hours", "9",
                                          "--carry-over", "0",    "--risk",       "0.1"};
    std::vector<std::string> args{"compare", "--json"};
    args.insert(args.end(), machines.begin(), machines.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome compared = run_cli(small(args));
    ASSERT_EQ(compared.status, 0) << compared.err;
    const Json json = Json::parse(compared.out);
    const Json& rows = json["machines"];
    ASSERT_EQ(rows.size(), machines.size());
    EXPECT_EQ(json["seed"], 4242);
    EXPECT_EQ(json["risk"], 0.1);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Json& row = rows[r];
        // Rows come with the best hourly profit first, and equal profits may stand in either
        // order. The command line's order is therefore lost, and a row has to be matched to its
        // machine by its source.
        if (r > 0) {
            EXPECT_GE(rows[r - 1]["hourly_profit"].get<double>(),
                      row["hourly_profit"].get<double>());
        }
        // The source is the word as it was given, a name or a path, so it can be handed straight
        // back to --machine.
        const std::string source = row["source"];
        SCOPED_TRACE(source);
        std::vector<std::string> analyze_args{"analyze", "--json", "--machine", source};
        analyze_args.insert(analyze_args.end(), inputs.begin(), inputs.end());
        const Outcome analyzed = run_cli(small(analyze_args));
        ASSERT_EQ(analyzed.status, 0) << analyzed.err;
        const Json analysis = Json::parse(analyzed.out);
        std::vector<std::string> border_args{"border", "--json", "--machine", source};
        border_args.insert(border_args.end(), inputs.begin(), inputs.end() - 2);  // no --risk
        const Outcome bordered = run_cli(small(border_args));
        ASSERT_EQ(bordered.status, 0) << bordered.err;
        const Json border = Json::parse(bordered.out);

        const Json& day = analysis["day"];
        EXPECT_EQ(row["mean_profit"], day["mean_profit"]);
        EXPECT_EQ(row["mean_profit_ci95"], day["mean_profit_ci95"]);
        EXPECT_EQ(row["hourly_profit"], day["hourly_profit"]);
        // The hourly interval is the day's interval over the 9 hours played: a daily bound of 4500
        // yen would give 500. Equality is exact, so the program must do this same single division;
        // multiplying by a rounded 1/9 could differ in the last bit.
        EXPECT_EQ(row["hourly_profit_ci95"][0].get<double>(),
                  day["mean_profit_ci95"][0].get<double>() / 9);
        EXPECT_EQ(row["hourly_profit_ci95"][1].get<double>(),
                  day["mean_profit_ci95"][1].get<double>() / 9);
        EXPECT_EQ(row["losing_day_probability"], day["losing_day_probability"]);
        EXPECT_EQ(row["bankroll_for_risk"], analysis["run"]["bankroll_for_risk"]);
        EXPECT_EQ(row["border_balls"], analysis["theory"]["border_balls"]);
        EXPECT_EQ(row["continuation_rate"], analysis["theory"]["continuation_rate"]);
        // These are compared as JSON values rather than as numbers, so a null on one side matches
        // only a null on the other.
        EXPECT_EQ(row["border"], border["border"]);
        EXPECT_EQ(row["border_ci95"], border["border_ci95"]);
        EXPECT_EQ(row["border_outcome"], border["outcome"]);
        // The same field was held against analyze above, so this also ties analyze and border to
        // each other.
        EXPECT_EQ(row["border_balls"], border["border_balls"]);
        // The parameters stand once at the top of the comparison, not in each row, so every
        // machine's own analysis must report the same ones.
        EXPECT_EQ(json["parameters"], analysis["parameters"]);
    }
}

TEST(CliCompare, WithoutFilesComparesEveryBundledMachineFromAnyFolder) {
    // Kept in sorted order, because the names found are sorted before they are compared. A machine
    // added to the bundle has to be added here too.
    const std::vector<std::string> bundled{"challenge-rush",    "light-st", "loop",
                                           "middle-st-ceiling", "standard", "zero-round"};
    const std::string elsewhere = fresh_folder("elsewhere");
    // The command runs from an empty folder, so a lookup that depended on the working directory
    // would find no machines.
    const Outcome o = run_cli(small({"compare", "--json"}), "cd " + quoted(elsewhere) + " &&");
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    const Json json = Json::parse(o.out);
    for (const Json& row : json["machines"]) {
        names.push_back(row["name"]);
        EXPECT_EQ(row["source"], row["name"]);
    }
    // The rows are ordered by profit, which says nothing about names; sorting leaves only the
    // question of which machines are there.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, bundled);
    // A bundled machine's name plays it anywhere, as its file does.
    const Outcome by_name = run_cli(small({"analyze", "--json", "--machine", "loop"}),
                                    "cd " + quoted(elsewhere) + " &&");
    const Outcome by_file =
        run_cli(small({"analyze", "--json", "--machine", MACHINES + "/loop.json"}));
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, by_file.out);
}

TEST(CliCompare, TheTableIsAlignedByTerminalColumnsWithJapaneseNames) {
    const std::string folder = fresh_folder("aligned");
    std::string text;
    {
        std::ifstream file(MACHINES + "/loop.json", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The key and value are replaced as text, so the spelling must match the file exactly, with
    // one space after the colon. The assertion below stops the test if the file is ever formatted
    // differently.
    const std::string loop_name = "\"name\": \"loop\"";
    const std::size_t at = text.find(loop_name);
    ASSERT_NE(at, std::string::npos);
    write_file(folder + "/wide.json", text.substr(0, at) + "\"name\": \"確変ループ機\"" +
                                          text.substr(at + loop_name.size()));
    const Outcome o =
        run_cli(small({"compare", "--machines-dir", folder, MACHINES + "/light-st.json"}));
    ASSERT_EQ(o.status, 2) << o.err;  // files and a folder together are refused
    const Outcome table = run_cli(small({"compare", "--machines-dir", folder}));
    ASSERT_EQ(table.status, 0) << table.err;
    // The wide name is 6 characters, 18 bytes and 12 columns, against 8 bytes and 8 columns for
    // light-st. Padding by bytes or by characters would put the two rows out of line, so only this
    // pair shows the alignment.
    const Outcome mixed = run_cli(small({"compare", folder + "/wide.json", "light-st"}));
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    const std::vector<std::string> lines = lines_of(mixed.out);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0].rfind("機種", 0), 0U) << lines[0];
    EXPECT_NE(mixed.out.find("確変ループ機"), std::string::npos);
    EXPECT_NE(mixed.out.find("light-st"), std::string::npos);
    // The two lines after the header must be as wide as the header itself; later lines are not
    // measured.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(columns(lines[i]), columns(lines[0])) << lines[i];
    }
}

TEST(CliCompare, CsvHasAHeaderAndARowPerMachineAndIsWrittenOnlyOnSuccess) {
    const std::string csv = temp_path("compare.csv");
    // A file left by an earlier run would hide a run that writes nothing.
    std::remove(csv.c_str());
    Outcome o = run_cli(small({"compare", "loop", "standard", "--csv", csv}));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> rows = lines_of(slurp(csv));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].rfind("machine,source,mean_profit,mean_profit_ci95_low,", 0), 0U);
    // The split lines keep their carriage return, so the header's last character is the '\r' of
    // the first CRLF. A header "a,b\r" has size 4 and its CRLF is found at 3.
    EXPECT_EQ(slurp(csv).find("\r\n"), rows[0].size() - 1);
    // Removed again so that the failing run below has to leave the path empty, even though its
    // first machine is good.
    std::remove(csv.c_str());
    o = run_cli(small({"compare", "loop", "/no/such/machine.json", "--csv", csv}));
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(std::filesystem::exists(csv));
    // A folder cannot be written as a file. That counts as a bad command line, status 2, unlike
    // the unreadable machine above with status 1.
    o = run_cli(small({"compare", "loop", "--csv", ::testing::TempDir()}));
    EXPECT_EQ(o.status, 2) << o.err;
}

// A machine file that is no machine gets the one line --machine gives it, before anything is
// played; so do folders that hold none.
TEST(CliCompare, MachinesThatCannotBeReadAreRefusedAsMachineRefusesThem) {
    const std::string folder = fresh_folder("broken");
    write_file(folder + "/broken.json", "{\"format\": \"kestrel-machine/1\"");
    // Three different failures: JSON cut off before its closing brace, a path that does not exist,
    // and a bare name that is not bundled.
    for (const std::string& bad : {folder + "/broken.json", std::string("/no/such/machine.json"),
                                   std::string("no-such-machine")}) {
        SCOPED_TRACE(bad);
        const Outcome analyzed = run_cli(small({"analyze", "--machine", bad}));
        // The good machine comes first, so an empty stdout shows that its result is not printed
        // before the bad one is found.
        const Outcome compared = run_cli(small({"compare", "loop", bad}));
        EXPECT_EQ(compared.status, 1);
        EXPECT_EQ(compared.out, "");
        EXPECT_EQ(compared.err, analyzed.err);
        EXPECT_EQ(std::count(compared.err.begin(), compared.err.end(), '\n'), 1);
        // With --json the failure is also an object on stdout, so a script can parse the output
        // whatever the exit status.
        const Outcome json = run_cli(small({"compare", "--json", bad}));
        EXPECT_EQ(json.status, 1);
        EXPECT_TRUE(Json::parse(json.out).contains("error"));
    }
    const Outcome listed = run_cli(small({"compare", "no-such-machine"}));
    EXPECT_NE(listed.err.find("bundled machine: challenge-rush, light-st, loop"), std::string::npos)
        << listed.err;
    Outcome o = run_cli(small({"compare", "--machines-dir", folder}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    const std::string empty = fresh_folder("empty");
    o = run_cli(small({"compare", "--machines-dir", empty}));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("holds no machine files"), std::string::npos) << o.err;
    // A missing folder and an empty one both exit with 1 but have different messages, so the user
    // can tell a mistyped path from a folder without machines.
    o = run_cli(small({"compare", "--machines-dir", empty + "/missing"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot be read"), std::string::npos) << o.err;
    o = run_cli(small({"compare", "--machine", "loop"}));
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--machine is not an option of compare"), std::string::npos) << o.err;
}

}  // namespace

namespace {

// A machine taken part-way: every machine compared begins its days at --start-count, as
// analyze and border --machine do with it; a machine that does not allow the count is named
// and nothing is played.
TEST(CliCompare, StartCountPlaysEveryMachineFromItAndIsCheckedAgainstEach) {
    const std::string ceiling = MACHINES + "/middle-st-ceiling.json";
    const Outcome compared =
        run_cli(small({"compare", "--json", ceiling, "--start-count", "700", "--risk", "0.1"}));
    ASSERT_EQ(compared.status, 0) << compared.err;
    // This copies the row out of the parsed document, which is destroyed at the end of the
    // statement. A reference here would be left dangling.
    const Json row = Json::parse(compared.out)["machines"][0];
    const Outcome analyzed = run_cli(small(
        {"analyze", "--json", "--machine", ceiling, "--start-count", "700", "--risk", "0.1"}));
    ASSERT_EQ(analyzed.status, 0) << analyzed.err;
    const Json analysis = Json::parse(analyzed.out);
    EXPECT_EQ(row["mean_profit"], analysis["day"]["mean_profit"]);
    EXPECT_EQ(row["bankroll_for_risk"], analysis["run"]["bankroll_for_risk"]);
    const Outcome bordered =
        run_cli(small({"border", "--json", "--machine", ceiling, "--start-count", "700"}));
    ASSERT_EQ(bordered.status, 0) << bordered.err;
    EXPECT_EQ(row["border"], Json::parse(bordered.out)["border"]);
    // The count moves the figures: a day begun at 700 is worth more than one begun at 0.
    const Outcome from_zero = run_cli(small({"compare", "--json", ceiling}));
    ASSERT_EQ(from_zero.status, 0) << from_zero.err;
    EXPECT_GT(row["mean_profit"].get<double>(),
              Json::parse(from_zero.out)["machines"][0]["mean_profit"].get<double>());

    // The first machine allows a count of 700, yet the whole comparison is refused because the
    // second does not, and the message says which one it was.
    const Outcome refused = run_cli(small({"compare", ceiling, "loop", "--start-count", "700"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("loop: --start-count: \"700\": this machine has no ceiling"),
              std::string::npos)
        << refused.err;
    // The boundary case: the ceiling comes at 950, so the highest count a day can begin from is
    // one less, 949.
    const Outcome beyond = run_cli(small({"compare", ceiling, "--start-count", "950"}));
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.err.find("is not a whole number from 0 to 949"), std::string::npos)
        << beyond.err;
}

}  // namespace

namespace {

// After "--" every word is a file, even one that looks like an option.
TEST(CliCompare, FilesMayFollowTheEndOfOptions) {
    // The folder is emptied first because copy_file throws when its target already exists, which
    // it would on a second run.
    const std::string odd = fresh_folder("end-of-options") + "/-odd.json";
    std::filesystem::copy_file(MACHINES + "/loop.json", odd);
    // The shared options are added before the "--". Added after it, --runs and the rest would be
    // taken for machine files.
    std::vector<std::string> args = small({"compare", "--json"});
    args.insert(args.end(), {"--", odd});
    const Outcome o = run_cli(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Json::parse(o.out)["machines"][0]["source"], odd);
}

}  // namespace
