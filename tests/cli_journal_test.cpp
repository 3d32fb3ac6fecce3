// kestrel-cli journal LOG end to end: the example log's figures add up and carry the keys a
// script reads; a malformed log gets one line naming the file, row and column, exit status 1
// and no CSV; the log itself is never written; hostile logs get a defined answer.
#include <gtest/gtest.h>

#include <algorithm>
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

const std::string MACHINES = KESTREL_MACHINES_DIR;
const std::string EXAMPLE = std::string(KESTREL_MACHINES_DIR) + "/../examples/journal.csv";

// An existing file of the same name is replaced, so a test can reuse one name for case after case.
// The stream closes at the end of its statement, and the text is complete on disk before the path
// is returned.
std::string temporary_file(const std::string& name, const std::string& text) {
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The header is row 1 of a log, so the first session is row 2 in the messages and in the CSV. Each
// row the tests write has to fill these nine columns in this order.
const std::string HEADER =
    "date,machine,hours,normal_spins,cash_yen,stored_balls_used,balls_end,exchange_rate,"
    "normal_balls\n";

TEST(CliJournal, TheExampleLogsFiguresAddUpUnderTheirKeys) {
    const std::string csv = temp_path("journal.csv");
    std::remove(csv.c_str());
    const Outcome o = run_cli({"journal", EXAMPLE, "--json", "--csv", csv});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const Json json = Json::parse(o.out);
    // This count, like the machine counts and positions below, belongs to the example log and
    // changes when that log is edited.
    ASSERT_EQ(json["sessions"].size(), 10u);
    double result = 0, work = 0;
    for (const Json& session : json["sessions"]) {
        for (const char* key : {"result_yen", "work_done_yen", "luck_yen", "luck_sd", "spin_rate",
                                "spin_rate_ci95", "above_border_probability"}) {
            EXPECT_TRUE(session.contains(key)) << key;
        }
        // Luck is what is left of the result once the work done is taken away: a result of 1000
        // yen on 1500 of work would be -500 of luck. The tolerance allows for rounding in the
        // sums.
        EXPECT_NEAR(session["luck_yen"].get<double>(),
                    session["result_yen"].get<double>() - session["work_done_yen"].get<double>(),
                    1e-6);
        EXPECT_LE(session["spin_rate_ci95"][0].get<double>(), session["spin_rate"].get<double>());
        EXPECT_GE(session["spin_rate_ci95"][1].get<double>(), session["spin_rate"].get<double>());
        // The sums are built in the order of the sessions, so each cumulative figure must include
        // its own session and nothing after it.
        result += session["result_yen"].get<double>();
        work += session["work_done_yen"].get<double>();
        EXPECT_NEAR(session["cumulative_result_yen"].get<double>(), result, 1e-6);
        EXPECT_NEAR(session["cumulative_work_done_yen"].get<double>(), work, 1e-6);
    }
    EXPECT_NEAR(json["total"]["result_yen"].get<double>(), result, 1e-6);
    EXPECT_NEAR(json["total"]["work_done_yen"].get<double>(), work, 1e-6);
    // 2026-11-02: 4120 balls at 3.57 less 2500 stored balls at 3.57 and 8000 yen.
    EXPECT_NEAR(json["sessions"][0]["result_yen"].get<double>(), 4120 * 3.57 - (2500 * 3.57 + 8000),
                1e-9);
    ASSERT_EQ(json["machines"].size(), 4u);
    EXPECT_EQ(json["machines"][0]["machine"], "standard");
    EXPECT_EQ(json["machines"][0]["sessions"], 5);
    // The example holds machines of both kinds, so the exact variance and the simulated one are
    // each seen once.
    EXPECT_EQ(json["machines"][0]["variance"], "exact");
    EXPECT_EQ(json["machines"][3]["variance"], "simulation");
    EXPECT_TRUE(json["machines"][0].contains("more_spins_to_confirm"));
    // The CSV: a header, ten sessions and the total, CRLF.
    const std::string text = slurp(csv);
    EXPECT_EQ(text.rfind("row,date,machine,normal_spins,spin_rate,", 0), 0u);
    std::size_t lines = 0;
    // The search resumes two bytes on, past the pair just found; starting at the same position
    // would find it for ever.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 12u);
    std::remove(csv.c_str());

    const Outcome report = run_cli({"journal", EXAMPLE});
    ASSERT_EQ(report.status, 0) << report.err;
    for (const char* label :
         {"【セッション】", "【機種ごと】", "【合計】", "仕事量", "運", "95%区間", "ボーダー"}) {
        EXPECT_NE(report.out.find(label), std::string::npos) << label;
    }
}

TEST(CliJournal, AMalformedLogGetsOneLineExit1AndNoCsv) {
    struct Case {
        std::string text;
        std::string line_end;  // what stderr's line ends with, after the file's name
    };
    // The first log has a good session before the bad one, which shows that rows are counted with
    // the header as row 1. In the last, the tab inside the name has to come out as the two
    // characters \t.
    const std::vector<Case> cases{
        {HEADER + "d,standard,5,1000,0,0,2500,3,12500\nd,standard,5,1000,x,0,2500,3,12500\n",
         ": row 3, column cash_yen: \"x\" is no plain number (digits and one point, such as 2500 "
         "or 3.57)\n"},
        {HEADER + "d,nowhere,5,1000,0,0,2500,3,12500\n",
         ": row 2, column machine: no bundled machine is named \"nowhere\" (a machine file is "
         "named by its path, ending in .json)\n"},
        {HEADER + "d,../none.json,5,1000,0,0,2500,3,12500\n",
         "none.json: cannot be read: No such file or directory\n"},
        {HEADER + "d,\"a\tb\",5,1000,0,0,2500,3,12500\n",
         ": row 2, column machine: \"a\\tb\" is neither a bundled machine's name nor a machine "
         "file's path (ending in .json)\n"},
    };
    for (const Case& c : cases) {
        const std::string log = temporary_file("bad.csv", c.text);
        const std::string csv = temp_path("never.csv");
        // Cleared first, so that the file's absence after the run says something about this run.
        std::remove(csv.c_str());
        const Outcome o = run_cli({"journal", log, "--csv", csv});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.out, "");
        // Only the start and the end of the message are fixed. What lies between them, such as the
        // folder put before none.json, is left open.
        EXPECT_EQ(o.err.rfind("kestrel-cli: " + log, 0), 0u) << o.err;
        // The sizes are unsigned, so a message shorter than the expected ending would wrap the
        // subtraction below and make substr throw. The assertion stops the test before that.
        ASSERT_GE(o.err.size(), c.line_end.size()) << o.err;
        EXPECT_EQ(o.err.substr(o.err.size() - c.line_end.size()), c.line_end) << o.err;
        EXPECT_FALSE(std::filesystem::exists(csv));
        EXPECT_EQ(slurp(log), c.text);
        const Outcome json = run_cli({"journal", log, "--json"});
        EXPECT_EQ(json.status, 1);
        EXPECT_TRUE(Json::parse(json.out).contains("error"));
    }
    // A folder given for the plain names is the only place they are looked for.
    const std::string log =
        temporary_file("bad.csv", HEADER + "d,light-st,5,1000,0,0,2500,3,12500\n");
    const std::string empty = temp_path("no-machines");
    std::filesystem::create_directories(empty);
    const Outcome o = run_cli({"journal", log, "--machines", empty});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("column machine: no machine file light-st.json in " + empty),
              std::string::npos)
        << o.err;
    // The same log is accepted once the folder holds light-st.json, so the failure above came from
    // the folder and not from the row.
    EXPECT_EQ(run_cli({"journal", log, "--machines", MACHINES}).status, 0);
    EXPECT_EQ(run_cli({"journal", temp_path("missing.csv")}).status, 1);
    // A folder in place of a log is an unreadable input and exits with 1, while leaving the log
    // out altogether is a malformed command line and exits with 2.
    EXPECT_EQ(run_cli({"journal", MACHINES}).status, 1);
    EXPECT_EQ(run_cli({"journal"}).status, 2);
}

TEST(CliJournal, TheLogIsOnlyReadAndAFormulaStaysText) {
    const std::string text =
        HEADER +
        "=1+1,standard,5,1000,0,0,2500,4,12500\n@SUM(A1),standard,5,1000,0,0,2500,4,12500\n";
    const std::string log = temporary_file("formula.csv", text);
    // The log is named as its own output. The run has to be refused before the file is opened for
    // writing, since opening it would already empty it.
    const Outcome same = run_cli({"journal", log, "--csv", log});
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("the log is only read"), std::string::npos) << same.err;
    EXPECT_EQ(slurp(log), text);

    const std::string csv = temp_path("formula-out.csv");
    const Outcome o = run_cli({"journal", log, "--csv", csv, "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    // JSON gives the cell back unchanged; the apostrophe is added only in the CSV, where a
    // spreadsheet would otherwise take a leading = or @ as a formula.
    EXPECT_EQ(Json::parse(o.out)["sessions"][0]["date"], "=1+1");
    const std::string written = slurp(csv);
    // Beginning the search with the line end ties the match to the start of a row. The leading 2
    // is the session's row in the log, the first below the header.
    EXPECT_NE(written.find("\r\n2,'=1+1,standard,"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\n3,'@SUM(A1),standard,"), std::string::npos) << written;
    EXPECT_EQ(slurp(log), text);
    std::remove(csv.c_str());
}

TEST(CliJournal, HostileLogsGetADefinedAnswer) {
    // A million rows: refused at the first row beyond the limit, quickly.
    std::string rows = HEADER;
    const std::string row = "d,standard,5,1000,0,0,2500,3,12500\n";
    // The text is about 35 MB, a million rows of 35 bytes, and reserving it once avoids copying it
    // again and again as it grows.
    rows.reserve(HEADER.size() + row.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) {
        rows += row;
    }
    const Outcome million = run_cli({"journal", temporary_file("million.csv", rows)});
    EXPECT_EQ(million.status, 1);
    // Session n stands on row n + 1, so the first one over the limit, number 100001, is on row
    // 100002.
    EXPECT_NE(million.err.find("row 100002: more than 100000 sessions"), std::string::npos)
        << million.err;
    rows.clear();
    // clear() alone keeps the memory; this asks for the 35 MB back before the next large text is
    // built.
    rows.shrink_to_fit();
    // A huge cell, a UTF-16 file, a Shift_JIS one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {HEADER + std::string(5000000, '9') + ",standard,5,1000,0,0,2500,3,12500\n",
         "longer than 1000 bytes"},
        {std::string("\xFF\xFE") + "d\0a\0", "UTF-16"},
        {HEADER + "\x93\xFA,standard,5,1000,0,0,2500,3,12500\n", "not UTF-8"},
    };
    // Each text must fail for its own reason, still in a single line, even when the offending cell
    // is five million bytes long.
    for (const auto& [text, what] : cases) {
        const Outcome o = run_cli({"journal", temporary_file("hostile.csv", text)});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(what), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

}  // namespace
