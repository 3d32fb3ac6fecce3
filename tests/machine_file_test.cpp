// Machine files: the bundled ones read into the machines they describe, and a file that is
// not a machine is refused with where and what, before anything is played.
#include "kestrel/analysis/machine_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/analysis/theory.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

// Binary mode keeps the bytes as they are on disk, with no newline translation. A path that does
// not open gives an empty text, not an exception, so the failure shows up later, when the text is
// read as a machine.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The directory is listed at run time, so a new .json file there joins the tests that loop over
// this list without being named in them.
std::vector<std::filesystem::path> bundled_machine_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KESTREL_MACHINES_DIR)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // A directory iterator gives its entries in no specified order; sorting makes the tests visit
    // the files in the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MachineFile, TheStandardMachinesFileIsTheBuiltInMachine) {
    const MachineRead read =
        read_machine_text(read_file(std::filesystem::path(KESTREL_MACHINES_DIR) / "standard.json"));
    // ASSERT, not EXPECT, because the next line dereferences read.machine. On failure the message
    // shows the reader's own where and what.
    ASSERT_TRUE(read.machine) << read.error.where << ": " << read.error.what;
    // Compares the design, the machine as its file describes it, with the specification built into
    // the program. A change to either one alone fails here.
    EXPECT_EQ(read.machine->design, standard_machine_spec());
}

// Every bundled machine reads, and every build plays it as the reference walker does.
TEST(MachineFile, EveryBundledMachineReadsAndPlaysAsTheReferenceWalker) {
    const std::vector<std::filesystem::path> files = bundled_machine_files();
    // Without a minimum count, an empty or wrong directory would let the loop below pass with
    // nothing checked.
    ASSERT_GE(files.size(), 6U);
    // Twelve hours a day, carry_over 1, 20 days. Values such as 97.3 and -0.3 have no exact
    // double, so the sums round at each step, and a build that adds in another order can end on
    // different last digits. The exact comparisons below can catch that.
    const PlayParameters params{2.7, 18.5, 97.3, -0.3, 12, 1234.5, 1, 20};
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const MachineRead read = read_machine_text(read_file(path));
        ASSERT_TRUE(read.machine) << read.error.where << ": " << read.error.what;
        const Machine& machine = *read.machine;
        EXPECT_FALSE(machine.design.description.empty());
        // Seeded once and then only copied: the reference walker and each build start from the
        // same state and so meet the same lots. Playing from start itself would advance it for the
        // players that follow.
        RandomSource start;
        seed(start, 1212);
        RandomSource lots = start;
        RunTotals expected;
        // One source runs through the whole loop, so each day goes on drawing where the day before
        // stopped. A build has to use exactly as many draws a day as the reference, or its later
        // days drift apart.
        for (std::int32_t day = 0; day < params.days; ++day) {
            // expected is filled in two steps: play_day_reference adds the day's bonus balls,
            // first hits and longest chain while it plays, then record_day takes in the settled
            // day. The inner call finishes first, because its result is an argument of the outer
            // one.
            record_day(expected,
                       settle_day(play_day_reference(machine, params, lots, expected), params));
        }
        for (const RunBuild build : RUN_BUILDS) {
            // Builds that cannot run on the present computer are skipped, so a pass covers only
            // the builds available there.
            if (!run_build_available(build)) {
                continue;
            }
            RandomSource source = start;
            const RunTotals plain = play_run_built_for(build, machine, params, source);
            // The entry point for several runs is given a batch of one: sources and totals are
            // separate arrays, here with a single element each, and the result must equal that of
            // the single-run call.
            std::vector<RandomSource> sources{start};
            std::vector<RunTotals> marked(1);
            play_runs_built_for(build, machine, params, std::span(sources), std::span(marked));
            // The cast gives both pointers the type const RunTotals*; a braced list of mixed
            // pointer types would not compile in this loop.
            for (const RunTotals* totals : {&plain, static_cast<const RunTotals*>(&marked[0])}) {
                EXPECT_EQ(totals->profit_sum, expected.profit_sum) << run_build_name(build);
                EXPECT_EQ(totals->bonus_balls, expected.bonus_balls) << run_build_name(build);
                EXPECT_EQ(totals->first_hits, expected.first_hits) << run_build_name(build);
                EXPECT_EQ(totals->max_chain, expected.max_chain) << run_build_name(build);
            }
        }
    }
}

// Days are independent (each starts afresh from the cash mode), so the mean of many simulated
// days estimates each of the theory's per-day figures with a standard error from their spread.
struct DayMoments {
    // A double, so that the divisions below are done in floating point.
    double days = 0;
    double sums[3] = {0, 0, 0};  // cash spins, first hits, balance
    double squares[3] = {0, 0, 0};
    void day(const DayRecord& record) {
        // The order here fixes the index of each figure; the array of expected values in the
        // theory test must list the same three in the same order.
        const double values[3] = {record.normal_spins, record.first_hits, record.balance};
        days += 1;
        for (int i = 0; i < 3; ++i) {
            sums[i] += values[i];
            squares[i] += values[i] * values[i];
        }
    }
    // Only whole days are measured, so what is reported for a sequence is ignored.
    void sequence(double) {}
    double mean(int i) const { return sums[i] / days; }
    // The mean of the squares less the square of the mean, over days - 1, is the sample variance
    // divided by the number of days. For the values 1 and 3: mean 2, mean square 5, (5 - 4) / 1 =
    // 1, so the error is 1. At least two days are needed, since one day gives 0 / 0.
    double standard_error(int i) const {
        const double m = mean(i);
        return std::sqrt((squares[i] / days - m * m) / (days - 1));
    }
};

// Every bundled machine's exact per-day theory agrees with a long seeded simulation of its
// days, for both carry_over settings. Tolerance: 4.5 standard errors of the simulated mean,
// for 36 comparisons (about 1 in 20,000 that a correct theory fails one with a given seed,
// and the seeds are fixed); a wrong band, length, limit or ceiling moves a figure by far more.
TEST(MachineFile, EveryBundledMachinesDayTheoryAgreesWithItsSimulation) {
    for (const auto& path : bundled_machine_files()) {
        const MachineRead read = read_machine_text(read_file(path));
        ASSERT_TRUE(read.machine);
        for (const std::int32_t carry_over : {0, 1}) {
            SCOPED_TRACE(path.filename().string() + " carry_over " + std::to_string(carry_over));
            const PlayParameters params{3.0, 18.5, 97.3, -0.3, 6, 2500, carry_over, 1000};
            const Theory theory = compute_theory(*read.machine, params);
            // The per-day figures are compared only when the theory could compute them; otherwise
            // the test stops here.
            ASSERT_TRUE(theory.day_available);
            DayMoments moments;
            // Four runs of 1000 days, seeded 424242 to 424245, go into one set of moments, so each
            // mean rests on 4000 days. Both carry_over settings use the same seeds.
            for (std::uint32_t run = 0; run < 4; ++run) {
                RandomSource source;
                seed(source, 424242 + run);
                play_run(*read.machine, params, source, moments);
            }
            const double expected[3] = {theory.normal_spins_per_day, theory.first_hits_per_day,
                                        theory.balls_per_day};
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(moments.mean(i), expected[i], 4.5 * moments.standard_error(i))
                    << "figure " << i;
            }
        }
    }
}

// A machine file around the given modes, band sets and ceiling.
std::string machine_text(const std::string& modes, const std::string& extra = "") {
    // The start mode is fixed as "n", so modes has to define it. extra lands after the closing
    // brace of modes but inside the outer object, so it must bring its own leading comma.
    return R"({"format": "kestrel-machine/1", "name": "m", "description": "d", "start": "n", )"
           R"("modes": {)" +
           modes + "}" + extra + "}";
}

// Its only band leads to "b", so a text using it also needs a mode of that name.
const std::string CASH =
    R"("n": {"pay": "cash", "odds": 99.5, "bands": [{"lots": [1, 100], "rounds": 10, "to": "b"}]})";
// A jackpot starts "b" again; five spins without one lead back to "n".
const std::string BONUS =
    R"("b": {"pay": "bonus", "odds": 9.95, "spins": 5, "then": "n", "bands": [{"lots": [1, 100], "rounds": 4, "to": "b"}]})";

// where is line:column for text that does not parse, and otherwise a dotted path of keys and band
// indexes counted from 0, such as modes.n.bands.1.lots.
struct BadFile {
    const char* name;
    std::string text;
    std::string where;  // exactly
    std::string what;   // a part of the sentence
};

std::vector<BadFile> bad_files() {
    const std::string good = CASH + ", " + BONUS;
    // Works on a copy, so good stays intact, and changes only the first match: in good that is the
    // cash mode's if both modes contain the text. A from that is not found makes replace throw
    // std::out_of_range, so an edit to CASH or BONUS cannot quietly turn a case into a valid file.
    const auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    return {
        {"not JSON", "{\"format\": \"kestrel-machine/1\",\n  \"name\": }", "2:11", "not JSON"},
        {"cut short", "{\"format\": ", "1:12", "not JSON"},
        {"a number too large", machine_text(replaced(good, "99.5", "1e400")), "1:", "not JSON"},
        {"a duplicate key", machine_text(good, R"(, "name": "again")"), "name", "twice"},
        {"not an object", "[1, 2]", "", "one JSON object"},
        {"a missing key", replaced(machine_text(good), R"("start": "n", )", ""), "start",
         "missing"},
        {"an unknown key", machine_text(good, R"(, "colour": "red")"), "colour", "not a key"},
        {"the wrong format", replaced(machine_text(good), "kestrel-machine/1", "kestrel-machine/2"),
         "format", "kestrel-machine/1"},
        {"a text for a number", machine_text(replaced(good, "99.5", "\"99.5\"")), "modes.n.odds",
         "number"},
        {"odds below 1", machine_text(replaced(good, "99.5", "0.5")), "modes.n.odds",
         "1 to 100000"},
        {"odds above 100000", machine_text(replaced(good, "99.5", "100000.5")), "modes.n.odds",
         "1 to 100000"},
        {"a gap in the lots",
         machine_text(replaced(
             good, R"([{"lots": [1, 100], "rounds": 10, "to": "b"}])",
             R"([{"lots": [1, 4], "rounds": 10, "to": "b"}, {"lots": [6, 100], "rounds": 4, "to": "b"}])")),
         "modes.n.bands.1.lots", "must start at 5"},
        {"lots short of 100",
         machine_text(replaced(good, "[1, 100], \"rounds\": 10", "[1, 99], \"rounds\": 10")),
         "modes.n.bands", "1 to 99, not 1 to 100"},
        {"an unknown mode", machine_text(replaced(good, "\"then\": \"n\"", "\"then\": \"x\"")),
         "modes.b.then", "not a mode"},
        {"two cash modes",
         machine_text(replaced(good,
                               "\"pay\": \"bonus\", \"odds\": 9.95, \"spins\": 5, \"then\": \"n\"",
                               "\"pay\": \"cash\", \"odds\": 9.95")),
         "modes", "exactly one mode pays in cash"},
        {"no cash mode", machine_text(replaced(good, "\"pay\": \"cash\"", "\"pay\": \"bonus\"")),
         "modes", "none does"},
        {"a start that is not the cash mode",
         replaced(machine_text(good), "\"start\": \"n\"", "\"start\": \"b\""), "start",
         "cash mode"},
        {"spins without then", machine_text(replaced(good, ", \"then\": \"n\"", "")), "modes.b",
         "both spins and then"},
        {"rounds above 100", machine_text(replaced(good, "\"rounds\": 4", "\"rounds\": 101")),
         "modes.b.bands.0.rounds", "0 to 100"},
        {"fractional rounds", machine_text(replaced(good, "\"rounds\": 4", "\"rounds\": 2.5")),
         "modes.b.bands.0.rounds", "whole number"},
        {"no spins", machine_text(replaced(good, "\"spins\": 5", "\"spins\": 0")), "modes.b.spins",
         "1 to 100000"},
        {"a ceiling into the cash mode",
         machine_text(good, R"(, "ceiling": {"after": 10, "counts": ["n"], "to": "n"})"),
         "ceiling.to", "bonus mode"},
        {"a ceiling after 0",
         machine_text(good, R"(, "ceiling": {"after": 0, "counts": ["n"], "to": "b"})"),
         "ceiling.after", "1 to 100000"},
        {"no way back to cash",
         machine_text(replaced(replaced(good, ", \"then\": \"n\"", ""), "\"spins\": 5, ", "")),
         "modes.b", "never come back"},
        {"sequences that barely end",
         machine_text(
             CASH +
             R"(, "b": {"pay": "bonus", "odds": 1, "bands": [{"lots": [1, 99], "rounds": 1, "to": "b"}, {"lots": [100, 100], "rounds": 1, "to": "c"}]}, )"
             R"("c": {"pay": "bonus", "odds": 1, "bands": [{"lots": [1, 99], "rounds": 1, "to": "b"}, {"lots": [100, 100], "rounds": 1, "to": "n"}]})"),
         "modes", "at most 1000"},
    };
}

TEST(MachineFile, AFileThatIsNotAMachineSaysWhereAndWhat) {
    for (const BadFile& bad : bad_files()) {
        SCOPED_TRACE(bad.name);
        const MachineRead read = read_machine_text(bad.text);
        // A file that is wrongly accepted ends the whole test here, so the cases after it are not
        // tried; the EXPECT checks below let the loop go on.
        ASSERT_FALSE(read.machine);
        if (bad.where.back() == ':') {
            EXPECT_EQ(read.error.where.rfind(bad.where, 0), 0U) << read.error.where;
        } else {
            EXPECT_EQ(read.error.where, bad.where);
        }
        // Only a fragment of the sentence is required, so the wording around it may change freely.
        EXPECT_NE(read.error.what.find(bad.what), std::string::npos) << read.error.what;
    }
}

TEST(MachineFile, TooManyModesAndTooLongFilesAreRefused) {
    std::string modes = CASH;
    // With "n" and the "b" added below, which the cash mode's band needs, these 64 make 66 modes.
    for (int m = 0; m < 64; ++m) {
        modes +=
            ", \"b" + std::to_string(m) +
            R"(": {"pay": "bonus", "odds": 9.95, "spins": 5, "then": "n", "bands": [{"lots": [1, 100], "rounds": 4, "to": "n"}]})";
    }
    const MachineRead many = read_machine_text(machine_text(
        modes +
        R"(, "b": {"pay": "bonus", "odds": 2, "spins": 1, "then": "n", "bands": [{"lots": [1, 100], "rounds": 4, "to": "n"}]})"));
    ASSERT_FALSE(many.machine);
    EXPECT_NE(many.error.what.find("64"), std::string::npos);

    std::string long_text = machine_text(CASH + ", " + BONUS);
    // Spaces after the opening brace are legal JSON, so the text still describes the same good
    // machine and only its length, now above MAX_MACHINE_FILE_BYTES, is a reason to refuse it.
    long_text.insert(1, std::string(MAX_MACHINE_FILE_BYTES, ' '));
    const MachineRead too_long = read_machine_text(long_text);
    ASSERT_FALSE(too_long.machine);
    EXPECT_NE(too_long.error.what.find("1 MB"), std::string::npos);
}

// Mode and set names may be any non-empty text, Japanese included; a band set is shared.
TEST(MachineFile, NamesAreAnyTextAndBandSetsAreShared) {
    // Both modes give the name of a band set where other files have a list of bands. Lots 1-50
    // lead to the bonus mode and 51-100 back to the cash mode, so the loop can end although
    // neither mode has spins or then.
    const std::string text =
        R"({"format": "kestrel-machine/1", "name": "確変機", "description": "ループ", "start": "通常",)"
        R"( "modes": {"通常": {"pay": "cash", "odds": 319.7, "bands": "初当り"},)"
        R"( "確変": {"pay": "bonus", "odds": 31.97, "bands": "初当り"}},)"
        R"( "band_sets": {"初当り": [{"lots": [1, 50], "rounds": 10, "to": "確変"}, {"lots": [51, 100], "rounds": 10, "to": "通常"}]}})";
    const MachineRead read = read_machine_text(text);
    ASSERT_TRUE(read.machine) << read.error.where << ": " << read.error.what;
    const Machine& machine = *read.machine;
    ASSERT_EQ(machine.modes.size(), 2U);
    // Modes keep the order of the file, so index 1 is the second one written.
    EXPECT_EQ(machine.design.modes[1].name, "確変");
    EXPECT_EQ(machine.design.modes[0].bands, machine.design.modes[1].bands);
    EXPECT_EQ(machine.design.modes[1].band_set, "初当り");
    EXPECT_TRUE(machine.modes[0].cash);
    EXPECT_EQ(machine.modes[1].spins, 0);  // a loop: until its next jackpot
}

TEST(MachineFile, TheErrorLineNamesTheFile) {
    EXPECT_EQ(machine_error_line("m.json", {"modes.st.spins", "must be a whole number"}),
              "m.json: modes.st.spins: must be a whole number");
    // With an empty where, its part of the line and the separator after it are both left out.
    EXPECT_EQ(machine_error_line("m.json", {"", "a machine file is one JSON object"}),
              "m.json: a machine file is one JSON object");
}

}  // namespace
}  // namespace kestrel::analysis
