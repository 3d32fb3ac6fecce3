// kestrel-cli end to end through the built binary, and its text conversion.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "cli_process.hpp"
#include "kestrel/run.hpp"
#include "kestrel/version.hpp"
#include "many_runs.hpp"
#include "tricky_texts.hpp"
#include "typed_options.hpp"

namespace {

using namespace kestrel::cli_process;

// The tests run the built binary through run_cli of cli_process and judge status, standard output
// and standard error; the last three call functions of kestrel::cli inside the test process
// instead. Status 0 goes with results, 1 with an input that one of the rules refuses, and 2 with a
// command line that cannot be accepted as typed. Runs are compared under a fixed seed, so equal
// output means that two spellings were read as the same values. RULE_CASES is shared by several
// tests, which pick rows by their index.
TEST(Cli, DefaultOutputShowsTheSixResultsWithLabelsAndTheSeed) {
    const Outcome o = run_cli({"--seed", "12345"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> lines = lines_of(o.out);
    ASSERT_EQ(lines.size(), 7U);
    const std::array<std::string, 6> starts{
        "最大連チャン: ", "平均出玉: ", "最高勝ち額: ", "平均投資: ", "最大投資: ", "平均収支: "};
    // Each unit belongs to the label at the same index in starts.
    const std::array<std::string, 6> units{" 回", " 玉", " 円", " 円", " 円", " 円"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(lines[i].starts_with(starts[i])) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(units[i])) << lines[i];
        // The number is what remains between label and unit. All the lengths are in bytes, so the
        // multi-byte Japanese characters need no special care.
        const std::string number =
            lines[i].substr(starts[i].size(), lines[i].size() - starts[i].size() - units[i].size());
        // Needed beside the next check, which an empty text or a lone minus sign would pass.
        EXPECT_NE(number.find_first_of("0123456789"), std::string::npos) << lines[i];
        EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[6], "シード: 12345");
}

TEST(Cli, JsonIsOneLineWithExactlyTheKeysAndMatchesTheEngine) {
    const Outcome first = run_cli({"--seed", "12345", "--json"});
    // The same request with the options in the other order and the seed after an equals sign;
    // neither may change the output.
    const Outcome second = run_cli({"--json", "--seed=12345"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    ASSERT_EQ(lines_of(first.out).size(), 1U);

    // ordered_json keeps the keys as written. Plain nlohmann::json sorts them, and the comparison
    // of key order below would then test nothing.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(first.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
        // A number written as 12.0 fails here, since it parses as a floating-point value.
        EXPECT_TRUE(value.is_number_integer()) << key;
    }
    const std::vector<std::string> expected_keys{
        "seed",           "max_chain",     "average_bonus_balls", "max_win", "average_investment",
        "max_investment", "average_profit"};
    EXPECT_EQ(keys, expected_keys);

    kestrel::RandomSource source;
    kestrel::seed(source, 12345);
    // The command line above gives only the seed, so these must be the values the CLI uses by
    // default. A changed default has to be changed here as well.
    const kestrel::RunResults r =
        kestrel::run_simulation({3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000}, source);
    EXPECT_EQ(json["seed"], 12345);
    EXPECT_EQ(json["max_chain"], r.max_chain);
    EXPECT_EQ(json["average_bonus_balls"], r.average_bonus_balls);
    EXPECT_EQ(json["max_win"], r.max_win);
    EXPECT_EQ(json["average_investment"], r.average_investment);
    EXPECT_EQ(json["max_investment"], r.max_investment);
    EXPECT_EQ(json["average_profit"], r.average_profit);
}

TEST(Cli, WithoutASeedTheClockSeedIsShownAndRepeatsTheRun) {
    const Outcome o = run_cli({"--json", "--days", "20"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json json = nlohmann::json::parse(o.out);
    // The seed is read back as 32 bits unsigned, the same range --seed accepts, so whatever was
    // shown can be typed again.
    const std::string seed = std::to_string(json["seed"].get<std::uint32_t>());
    EXPECT_EQ(run_cli({"--json", "--days", "20", "--seed", seed}).out, o.out);
}

struct RuleCase {
    std::string option;
    std::string text;
    std::string message;
};

// The order of the rows matters: other tests take row 0 for the exchange rate's message and row 7
// for the days' message. A new row belongs at the end, or those indices must follow.
const RuleCase RULE_CASES[] = {
    {"--exchange-rate", "4.5", "換金率：0<換金率≦4の数字を半角で入れてください"},
    {"--spin-rate", "14", "回転率：１５より大きい数字を半角で入力してください"},
    {"--payout-per-round", "201", "大当出玉：０～２００の間の数字を半角で入力してください"},
    {"--bonus-ball-delta", "-10.5", "時短増減：－１０～１０の間の数字を半角で入力してください"},
    {"--play-hours", "３", "打つ時間：０～２０の間の数字を半角で入力してください"},
    {"--stored-balls", "-1", "貯玉：０以上の整数を半角で入力してください"},
    {"--carry-over", "2", "持ち越し：０か１を半角で入力してください"},
    {"--days", "", "日数：１～１０００の整数を半角で入力してください"},
};

TEST(Cli, EveryRulesMessageGoesToStderrWithStatusOne) {
    for (const RuleCase& c : RULE_CASES) {
        SCOPED_TRACE(c.option + " " + c.text);
        const Outcome plain = run_cli({c.option, c.text});
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(plain.err, c.message + "\n");
        EXPECT_EQ(plain.out, "");

        // The equals form covers the other way of giving a value, so a text such as -10.5 is tried
        // both as a word of its own and joined to its option.
        const Outcome json = run_cli({c.option + "=" + c.text, "--json"});
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(json.err, c.message + "\n");
        // The whole object is compared, so a key beside "error" would fail. With --json the
        // message goes to both streams.
        EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json({{"error", c.message}}));
    }
}

TEST(Cli, TwoBadInputsReportOnlyTheFirst) {
    const Outcome o = run_cli({"--days", "0", "--exchange-rate", "0"});
    EXPECT_EQ(o.status, 1);
    // The exchange rate is reported although the days come first on the command line: the order of
    // the rules decides, not the order of typing.
    EXPECT_EQ(o.err, RULE_CASES[0].message + "\n");
}

TEST(Cli, TextsAreJudgedAsTheWindowJudgesThem) {
    // Adds a fixed seed and 30 days, so args must not name --seed, --days or --json: an option
    // given twice is refused. EXPECT is used because ASSERT returns without a value and cannot
    // stand in a lambda that returns a string.
    const auto json_of = [](std::vector<std::string> args) {
        args.insert(args.end(), {"--seed", "99", "--days", "30", "--json"});
        const Outcome o = run_cli(args);
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    };
    // Full-width digits are no digits: "２５００" stored balls read as 0.
    EXPECT_EQ(json_of({"--stored-balls", "２５００"}), json_of({"--stored-balls", "0"}));
    // The number ends at the first character that is not part of it.
    EXPECT_EQ(json_of({"--play-hours", "3.5円"}), json_of({"--play-hours", "3.5"}));
    // Shows that the half hour counts. Without it the comparison above would also hold if the
    // reading stopped at the decimal point.
    EXPECT_NE(json_of({"--play-hours", "3.5"}), json_of({"--play-hours", "3"}));
    EXPECT_EQ(json_of({"--bonus-ball-delta", "-2.5"}), json_of({"--bonus-ball-delta=-2.5"}));
    // The full-width digit reads as 0, which this option allows, so there is a run and no message.
    // For the play hours the same kind of text is refused, as RULE_CASES shows.
    EXPECT_EQ(json_of({"--carry-over", "１"}), json_of({"--carry-over", "0"}));
    // A long text is cut to 254 bytes: 252 blanks and "1e9" leave " 1", one hour.
    EXPECT_EQ(json_of({"--play-hours", std::string(252, ' ') + "1e9"}),
              json_of({"--play-hours", "1"}));
    // Bytes that are not UTF-8 end the number like any other foreign character.
    EXPECT_EQ(json_of({"--play-hours", "2\xff\xfe"}), json_of({"--play-hours", "2"}));
}

// The texts every front end is tested with (tests/tricky_texts.hpp), in the days box: rule 8's
// message where the window shows it, else the run of the days the window reads.
TEST(Cli, TrickyTextsInTheDaysBoxAnswerAsTheWindowDoes) {
    const std::string& days_message = RULE_CASES[7].message;
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        SCOPED_TRACE(t.name);
        const Outcome o = run_cli({"--days", t.utf8, "--seed", "7", "--json"});
        // Zero days in the table marks a text that must be refused. It cannot be mistaken for a
        // reading, because the rule allows only 1 to 1000.
        if (t.days == 0) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, days_message + "\n");
        } else {
            EXPECT_EQ(o.status, 0) << o.err;
            const std::string days = std::to_string(t.days);
            // Only standard output is compared: a text read in part may also put a warning on
            // standard error, which the plain number does not.
            EXPECT_EQ(o.out, run_cli({"--days", days, "--seed", "7", "--json"}).out);
        }
    }
}

TEST(Cli, MalformedCommandLinesExitWithStatusTwo) {
    // A seed is read strictly, unlike the texts of the rules: "12a" is refused here, while "3.5円"
    // as play hours reads as 3.5. 4294967296 is one more than 32 bits hold. A repeated option is
    // refused even when both values are equal.
    const std::vector<std::vector<std::string>> cases{
        {"--frobnicate"},
        {"--days"},
        {"--seed"},
        {"--seed", "-1"},
        {"--seed", "4294967296"},
        {"--seed", "12a"},
        {"--seed", ""},
        {"--seed", "+5"},
        {"--seed", " 5"},
        {"--seed", "99999999999999999999999"},
        {"--days", "10", "--days", "20"},
        {"--seed=1", "--seed=1"},
        {"--json", "--json"},
        {"stray"},
        {"-x"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) {
            // The brackets make an empty argument or a leading blank visible in the trace.
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        const Outcome o = run_cli(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    }
}

// One command per command line: a second name does not switch commands silently.
TEST(Cli, ASecondCommandNameIsAUsageError) {
    // The same name given twice counts as a second command too.
    const std::vector<std::vector<std::string>> cases{
        {"border", "--days", "3", "analyze", "--json"},
        {"analyze", "--days", "2", "border", "--json"},
        {"sweep", "analyze"},
        {"analyze", "analyze"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
        const Outcome o = run_cli(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        EXPECT_NE(o.err.find("one command per command line"), std::string::npos) << o.err;
    }
}

// An option in the wrong place is named as typed, with where it belongs; never by the mark
// that stands for its value while CLI11 parses.
TEST(Cli, AMisplacedOptionIsNamedWithTheCommandsThatTakeIt) {
    // said is a part of the line, looked up with find, so the program's name and the ending may
    // surround it.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--runs", "5"},
         "--runs is not an option of a run without a command; it goes with "
         "analyze, border, sweep or compare"},
        {{"analyze", "--csv", "x"},
         "--csv is not an option of analyze; it goes with sweep, compare, ceiling or journal"},
        {{"border", "--risk", "0.1"},
         "--risk is not an option of border; it goes with analyze, "
         "sweep or compare"},
        {{"--days-csv", "x"},
         "--days-csv is not an option of a run without a command; it goes "
         "with analyze"},
        {{"analyze", "--", "--days", "3"},
         "\"--days\" after --: analyze takes no words other than options"},
        {{"--", "analyze"}, "\"analyze\" after --"},
        {{"--days", "3", "analyze"}, "--days goes after the command name 'analyze'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        // The marks begin with this character, as in "#0", and no case above types one, so finding
        // it would mean that a mark has reached the user.
        EXPECT_EQ(o.err.find("#"), std::string::npos) << o.err;
    }
}

// A text that reads as 0 for want of a number, or only in part, gets one warning line on
// stderr; the results and the status stay those of the reading, and --quiet says nothing.
TEST(Cli, QuietReadingsAreWarnedAbout) {
    // Typed out in full, this is what the doubtful texts below read as: 1 day, carry-over 0 and 2
    // stored balls.
    const Outcome plain = run_cli(
        {"--days", "1", "--carry-over", "0", "--stored-balls", "2", "--seed", "5", "--json"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // The payout of 98 is read whole and must cause no warning, which is why three lines are
    // expected and not four. It leaves the results equal to those of plain, which does not give
    // it.
    const std::vector<std::string> hidden{
        "--days", "1e3",    "--carry-over",       "abc", "--stored-balls", "2,500", "--seed",
        "5",      "--json", "--payout-per-round", "98"};
    const Outcome warned = run_cli(hidden);
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.out, plain.out);
    const std::vector<std::string> lines = lines_of(warned.err);
    ASSERT_EQ(lines.size(), 3U) << warned.err;
    // The warnings follow a fixed order of the options, not the typed one: --days comes first in
    // the arguments and last here.
    EXPECT_NE(lines[0].find("--stored-balls \"2,500\" reads as 2"), std::string::npos);
    EXPECT_NE(lines[1].find("--carry-over \"abc\" reads as 0"), std::string::npos);
    EXPECT_NE(lines[2].find("--days \"1e3\" reads as 1"), std::string::npos);
    std::vector<std::string> quiet = hidden;
    quiet.push_back("--quiet");
    const Outcome silent = run_cli(quiet);
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.out, plain.out);
    EXPECT_EQ(silent.err, "");
    // Where a rule fails, its message alone is the answer.
    const Outcome failed = run_cli({"--days", "0x10"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "日数：１～１０００の整数を半角で入力してください\n");
}

TEST(Cli, SeedBoundsAreAccepted) {
    // Zero is a seed like any other, not a sign that none was given.
    EXPECT_EQ(run_cli({"--seed", "0", "--days", "1"}).status, 0);
    const Outcome top = run_cli({"--seed", "4294967295", "--days", "1", "--json"});
    EXPECT_EQ(top.status, 0);
    // The largest seed must come through the JSON unchanged; in a signed 32-bit number it would
    // turn negative.
    EXPECT_EQ(nlohmann::json::parse(top.out)["seed"], 4294967295U);
}

TEST(Cli, HelpAndVersion) {
    const Outcome help = run_cli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--exchange-rate", "--spin-rate", "--payout-per-round", "--bonus-ball-delta",
          "--play-hours", "--stored-balls", "--carry-over", "--days", "--seed", "--json"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Outcome version = run_cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // The three texts are joined by the compiler, so KESTREL_VERSION has to be a string literal.
    EXPECT_EQ(version.out, "kestrel-cli " KESTREL_VERSION "\n");
}

TEST(Cli, SeedsWithLeadingZerosReadAsTheirValue) {
    const Outcome one = run_cli({"--seed", "1", "--days", "3", "--json"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(run_cli({"--seed", "00000000001", "--days", "3", "--json"}).out, one.out);
    // With the digits added the text has 410 characters, more than the 254 bytes at which a rule's
    // text is cut. A seed is not cut: its value decides, so 4294967295 passes behind the zeros and
    // 4294967296 does not.
    const std::string zeros(400, '0');
    EXPECT_EQ(run_cli({"--seed", zeros + "4294967295", "--days", "1"}).status, 0);
    EXPECT_EQ(run_cli({"--seed", zeros + "4294967296", "--days", "1"}).status, 2);
}

// The problem is named with its control characters escaped, on one line.
TEST(Cli, UsageErrorsEscapeControlCharacters) {
    // The doubled backslashes in shown stand for a visible backslash followed by a letter or hex
    // digits, while args holds the real control characters.
    const struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"--days=1", "--seed=5\n"}, "\"5\\n\""},
        {{"--seed=\x1b[31mX"}, "\\x1b[31mX"},
        {{"--seed", "1\r\t2"}, "1\\r\\t2"},
        {{"--x\x7f\x01"}, "--x\\x7f\\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const Outcome o = run_cli(c.args);
        EXPECT_EQ(o.status, 2);
        // The first case has a line feed inside the seed; printed raw, it would split the message
        // in two.
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        EXPECT_NE(o.err.find(c.shown), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(o.err.find('\r'), std::string::npos);
    }
}

// A bar for work done in passes of unknown number (the border's) shows the pass it is in.
TEST(Cli, AProgressBarShowsItsPass) {
    // With a total of 40 each cell stands for one unit. 41 done is 1 into the second pass, 2.5
    // percent, shown as 2 with one cell. 130 is three full passes and 10 more, so the fourth pass
    // stands at 25 percent. 80 is the end of pass 2, not the start of pass 3: a full pass shows as
    // 100 percent.
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        std::string shown;
    } cases[] = {
        {0, 40, "label [                                        ] 0%"},
        {20, 40, "label [####################                    ] 50%"},
        {40, 40, "label [########################################] 100%"},
        {41, 40, "label (2 回目) [#                                       ] 2%"},
        {80, 40, "label (2 回目) [########################################] 100%"},
        {130, 40, "label (4 回目) [##########                              ] 25%"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        kestrel::cli::draw_progress(err, "label", c.done, c.total);
        // The carriage return comes first and no line end follows, so on a terminal the next
        // drawing goes over this one.
        EXPECT_EQ(err.str(), "\r" + c.shown) << c.done;
    }
}

// Only the marks the set-aside made are replaced: a default text that starts with the mark's
// character, or names no set-aside value, is kept as it is.
TEST(Cli, ADefaultTextLikeAMarkIsKept) {
    kestrel::cli::TypedOptions values;
    std::string like_a_mark = "#abc";
    std::string out_of_range = "#7";
    std::string mark = "#0";
    // texts holds pointers, so restore_values changes these local strings themselves and they must
    // outlive the call.
    values.texts = {&like_a_mark, &out_of_range, &mark};
    kestrel::cli::SetAside aside;
    // One value was set aside, so 0 is the only index with something behind it: "#0" is replaced,
    // "#7" points past the end, and "#abc" has no number.
    aside.values = {"given"};
    kestrel::cli::restore_values(values, aside);
    EXPECT_EQ(like_a_mark, "#abc");
    EXPECT_EQ(out_of_range, "#7");
    EXPECT_EQ(mark, "given");
}

// Tens of thousands of repeats are refused at once: the check is linear in the arguments.
TEST(Cli, AnOptionRepeatedManyTimesIsRefused) {
    const std::vector<std::string> args(40000, "--days=1");
    std::ostringstream out;
    std::ostringstream err;
    // This is the function inside the test process, not the helper of the same name that starts
    // the binary, so the 40000 arguments need not pass through a shell command. It returns the
    // exit status and writes to the two streams given.
    const int status = kestrel::cli::run_cli(args, out, err, [] { return 0U; });
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.str().find("--days given more than once"), std::string::npos) << err.str();
}

}  // namespace
