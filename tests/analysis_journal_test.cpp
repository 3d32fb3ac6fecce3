// The session log's reading and the journal's figures: the work done of ten hand-made
// sessions against the machine's value worked out another way (value iteration over its
// tables), the exact variance per normal spin against long seeded simulations of the engine's
// days, the spin rate's interval against Poisson draws of std::mt19937, and every malformed
// log refused at its row and column.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/analysis/journal.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/analysis/session_log.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

// Feeds the log reader, the journal and the spin rate estimates with input whose answer is known
// by a separate route. Log tests pass text to read_session_log and look at the sessions, the kept
// cells or the error. Journal tests load machines from their JSON files and pass compute_journal
// the sessions with a parallel list of machine pointers. The variance tests gather days from
// play_run and turn them into an estimate with its own standard error, which sets the tolerance.
// Seeds are fixed, so a statistical check gives the same outcome each time the code is unchanged.
Machine bundled(const std::string& name) {
    std::ifstream file(std::string(KESTREL_MACHINES_DIR) + "/" + name + ".json");
    std::stringstream text;
    text << file.rdbuf();
    MachineRead read = read_machine_text(text.str());
    EXPECT_TRUE(read.machine) << name << ": " << read.error.what;
    return std::move(*read.machine);
}

// ---- Reading ----------------------------------------------------------------------------

constexpr std::string_view HEADER =
    "date,machine,hours,normal_spins,cash_yen,stored_balls_used,balls_end,exchange_rate,"
    "normal_balls\n";

// The text opens with a UTF-8 byte order mark, mixes CRLF and LF row ends and puts the columns out
// of order. The reader has to drop the mark before it matches the first column name, spin_rate.
TEST(SessionLog, ReadsColumnsInAnyOrderWithQuotesBlankRowsAndDefaults) {
    const std::string text =
        "\xEF\xBB\xBF"
        "spin_rate,machine,date,hours,normal_spins,cash_yen,stored_balls_used,balls_end,"
        "exchange_rate,normal_balls,payout_per_round\r\n"
        ",loop,\"=1+1\",5.5,1000,\"10000\",0,2500,3.57,12500,\r\n"
        ",,,,,,,,,,\r\n"
        "\r\n"
        "20,\"a, b.json\",\"say \"\"hi\"\"\", 6 ,400,0,300,0,4,,97.5\n";
    const SessionLogRead read = read_session_log(text);
    ASSERT_FALSE(read.error) << read.error->what;
    ASSERT_EQ(read.sessions.size(), 2u);
    const Session& first = read.sessions[0];
    // Rows are counted from 1 with the header as row 1, so the first session is in row 2.
    EXPECT_EQ(first.row, 2u);
    EXPECT_EQ(first.date, "=1+1");  // text, never evaluated
    EXPECT_EQ(first.machine, "loop");
    EXPECT_EQ(first.cash_yen, 10000);
    // The two defaults are reached in different ways: payout_per_round has a column with an empty
    // cell here, while bonus_ball_delta has no column at all.
    EXPECT_EQ(first.payout_per_round, DEFAULT_PAYOUT_PER_ROUND);
    EXPECT_EQ(first.bonus_ball_delta, DEFAULT_BONUS_BALL_DELTA);
    // No spin rate is given, so it follows from the balls: 250 x 1000 spins / 12500 balls = 20.
    EXPECT_DOUBLE_EQ(measured_spin_rate(first), 20);
    const Session& second = read.sessions[1];
    // The row of bare commas (3) and the blank row (4) give no session but still count, so the row
    // number matches what an editor shows.
    EXPECT_EQ(second.row, 5u);
    EXPECT_EQ(second.machine, "a, b.json");
    EXPECT_EQ(second.date, "say \"hi\"");
    EXPECT_EQ(second.hours, 6);
    EXPECT_EQ(second.payout_per_round, 97.5);
    EXPECT_FALSE(second.normal_balls);
    // With normal_balls empty the given spin rate supplies the balls: 250 x 400 spins / 20 = 5000.
    EXPECT_DOUBLE_EQ(balls_played(second), 5000);
    EXPECT_DOUBLE_EQ(session_result_yen(second), -1200);  // 0 balls left of 300 stored
}

// The page keeps a log's cells as texts and writes the log back from them: each session's
// cells in the columns' order, unquoted and trimmed, empty where the log has none.
TEST(SessionLog, KeepsEachSessionsCellsInTheColumnsOrderWhenAsked) {
    const std::string text =
        "spin_rate,machine,date,hours,normal_spins,cash_yen,stored_balls_used,balls_end,"
        "exchange_rate,normal_balls,payout_per_round\r\n"
        ",loop,\"=1+1\",5.50,1000,\"10000\",0,2500,3.57,12500,\r\n"
        "\r\n"
        "20,\"a, b.json\",\"say \"\"hi\"\"\", 6 ,400,0,300,0,4,,97.5\n";
    // Cells are kept only on request; without the second argument the list stays empty although
    // the log has sessions.
    EXPECT_TRUE(read_session_log(text).cells.empty());
    const SessionLogRead read = read_session_log(text, true);
    ASSERT_FALSE(read.error) << read.error->what;
    // Cells hold the text as written, not the parsed number: 5.50 keeps its last zero. Defaults
    // are not filled in either, so the first session's payout cell stays empty, and
    // bonus_ball_delta, which has no column in this log, is empty in both.
    const std::vector<SessionCells> expected{
        {"=1+1", "loop", "5.50", "1000", "10000", "0", "2500", "3.57", "12500", "", "", "", ""},
        {"say \"hi\"", "a, b.json", "6", "400", "0", "300", "0", "4", "", "20", "", "97.5", ""}};
    EXPECT_EQ(read.cells, expected);
    std::string header;
    // Joining the names by index pins the order that the cells above rely on; a column moved or
    // added without changing the expected cells shows up here.
    for (std::size_t c = 0; c < SESSION_LOG_COLUMNS; ++c) {
        header += (c == 0 ? "" : ",") + std::string(session_log_column(c));
    }
    EXPECT_EQ(header,
              "date,machine,hours,normal_spins,cash_yen,stored_balls_used,balls_end,"
              "exchange_rate,normal_balls,spin_rate,first_hits,payout_per_round,"
              "bonus_ball_delta");
    // An index one past the last column gives an empty name, so a caller may probe the end.
    EXPECT_EQ(session_log_column(SESSION_LOG_COLUMNS), "");
}

TEST(SessionLog, RefusesEachMalformedLogAtItsRowAndColumn) {
    // A well-formed row, placed before a bad one in the table to show that the error names row 3
    // and not simply the first session row.
    const std::string row = "2026-12-01,standard,5,1000,10000,0,2500,3.57,12500\n";
    // One refused log and where the error must point. Row 0 is used when the fault belongs to the
    // whole file, such as a header with no sessions below it, and an empty column when it belongs
    // to no single cell.
    struct Case {
        std::string text;
        std::size_t row;
        std::string column;
        std::string what;  // a part of the message
    };
    // The cases go from the header to cell counts, number forms, ranges, quoting and encoding.
    // Numbers must be plain digits, so a formula, a thousands comma and 1e4 are all refused. The
    // NUL case passes its length of 3 explicitly, because a string built from the bare literal
    // would end before the NUL and the row would hold nothing to refuse.
    const std::vector<Case> cases{
        {"", 1, "", "no header"},
        {std::string(HEADER), 0, "", "no sessions"},
        {"date,machine,hours\n", 1, "normal_spins", "missing"},
        {std::string(HEADER).insert(0, "date,"), 1, "date", "twice"},
        {"dates," + std::string(HEADER), 1, "dates", "no such column"},
        {std::string(HEADER) + "2026-12-01,standard,5,1000,10000,0,2500,3.57\n", 2, "", "8 cells"},
        {std::string(HEADER) + ",standard,5,1000,10000,0,2500,3.57,12500\n", 2, "date", "empty"},
        {std::string(HEADER) + row + "x,standard,5,=1+1,10000,0,2500,3.57,12500\n", 3,
         "normal_spins", "no plain number"},
        {std::string(HEADER) + "x,standard,5,1000,\"10,000\",0,2500,3.57,12500\n", 2, "cash_yen",
         "no plain number"},
        {std::string(HEADER) + "x,standard,5,1000,1e4,0,2500,3.57,12500\n", 2, "cash_yen",
         "no plain number"},
        {std::string(HEADER) + "x,standard,5,1000.5,0,0,2500,3.57,12500\n", 2, "normal_spins",
         "whole"},
        {std::string(HEADER) + "x,standard,5,0,0,0,2500,3.57,12500\n", 2, "normal_spins", "from 1"},
        {std::string(HEADER) + "x,standard,5,1000,0,0,2500,4.5,12500\n", 2, "exchange_rate",
         "above 0 to 4"},
        {std::string(HEADER) + "x,standard,0,1000,0,0,2500,3,12500\n", 2, "hours", "above 0"},
        {std::string(HEADER) + "x,standard,5,1000,0,0,2500,3,\n", 2, "normal_balls", "spin_rate"},
        {std::string(HEADER) + "x,standard,5,1000,0,0,2500,3,-5\n", 2, "normal_balls", "above 0"},
        {std::string(HEADER) + "x,standard,5,1000,0,0,2500,3,99999999999\n", 2, "normal_balls",
         "to 1000000000"},
        {std::string(HEADER) + "\"x,standard,5,1000,0,0,2500,3,100\n", 2, "", "not closed"},
        {std::string(HEADER) + "x\"y\",standard,5,1000,0,0,2500,3,100\n", 2, "", "quote inside"},
        {std::string(HEADER) + "\"x\"y,standard,5,1000,0,0,2500,3,100\n", 2, "", "after a quoted"},
        {std::string(HEADER) + std::string(2000, 'x') + ",standard,5,1000,0,0,2500,3,100\n", 2, "",
         "longer than 1000 bytes"},
        {std::string(HEADER) + "2026\x82\xA0,standard,5,1000,0,0,2500,3,100\n", 2, "", "not UTF-8"},
        {std::string(HEADER) + "2026\xED\xA0\x80,standard,5,1000,0,0,2500,3,100\n", 2, "",
         "not UTF-8"},
        {"\xFF\xFE"
         "d\0a\0",
         0, "", "UTF-16"},
        {std::string(HEADER) + std::string("x\0y", 3) + ",standard,5,1000,0,0,2500,3,100\n", 2, "",
         "NUL"},
    };
    for (const Case& c : cases) {
        const SessionLogRead read = read_session_log(c.text);
        // The printed text is cut to 200 bytes because one case carries a cell of 2000. The
        // assertion has to stop the test, since the lines below read the error.
        ASSERT_TRUE(read.error) << c.text.substr(0, 200);
        EXPECT_EQ(read.error->row, c.row) << read.error->what;
        EXPECT_EQ(read.error->column, c.column) << read.error->what;
        // Only a fragment of the message is matched, so its wording can change around that
        // fragment.
        EXPECT_NE(read.error->what.find(c.what), std::string::npos) << read.error->what;
        // A refused log gives no sessions at all, not even the good row that stands before the bad
        // one.
        EXPECT_TRUE(read.sessions.empty());
    }
}

TEST(SessionLog, RefusesMoreSessionsThanItHoldsAtTheFirstRowBeyond) {
    std::string text(HEADER);
    const std::string row = "d,standard,5,1000,0,0,2500,3,100\n";
    // The bound is inclusive on purpose: it writes MAX_SESSIONS + 1 rows, one more than fits.
    for (std::size_t i = 0; i <= MAX_SESSIONS; ++i) {
        text += row;
    }
    const SessionLogRead read = read_session_log(text);
    ASSERT_TRUE(read.error);
    // The header is row 1, so session number n stands in row n + 1 and the first one too many in
    // row MAX_SESSIONS + 2.
    EXPECT_EQ(read.error->row, MAX_SESSIONS + 2);
    EXPECT_NE(read.error->what.find("more than"), std::string::npos);
    // The error has no column, so the line goes straight from the row to the message.
    EXPECT_EQ(session_log_error_line("log.csv", *read.error),
              "log.csv: row " + std::to_string(MAX_SESSIONS + 2) + ": more than " +
                  std::to_string(MAX_SESSIONS) + " sessions");
}

// ---- The machine's value, another way ------------------------------------------------------

// The balls from a bonus mode's k-th spin until play is back in the cash mode, by value
// iteration over (mode, spins in it): V = delta + sum_b h_b (payout x rounds_b + V(to_b, 0))
// + miss x V(next). For machines without a ceiling.
double balls_per_first_hit_by_iteration(const Machine& machine, double payout, double delta) {
    const std::size_t modes = machine.modes.size();
    std::vector<std::vector<double>> value(modes);
    for (std::size_t m = 0; m < modes; ++m) {
        // A mode with spins of 0 has no countdown and needs one state; the max gives it that slot,
        // which the sweep then reads as value[m][0].
        value[m].assign(static_cast<std::size_t>(std::max<std::int64_t>(1, machine.modes[m].spins)),
                        0.0);
    }
    // Back in a cash mode the bonus is over and nothing more is won, so its value is 0. This is
    // what ends the recursion.
    const auto at = [&](ModeIndex mode, std::size_t k) {
        return machine.modes[static_cast<std::size_t>(mode)].cash
                   ? 0.0
                   : value[static_cast<std::size_t>(mode)][k];
    };
    // Adds up the hits of one spin: each band's share of the draws times its payout and the value
    // of the mode it leads to. The shares count from 0 within the mode, while the machine's band
    // tables are shared by all modes, hence the first_band offset.
    const auto jackpots = [&](ModeIndex mode, const auto& then) {
        const ModeRule& rule = machine.modes[static_cast<std::size_t>(mode)];
        const std::vector<double> shares = band_word_shares(machine, mode);
        double sum = 0;
        for (std::int32_t b = 0; b < rule.band_count; ++b) {
            const auto band = static_cast<std::size_t>(rule.first_band + b);
            sum += shares[static_cast<std::size_t>(b)] *
                   (payout * machine.band_rounds[band] + then(machine.band_to[band]));
        }
        return sum;
    };
    // The sweep limit only bounds the loop; the normal way out is the change test at its end.
    for (int sweep = 0; sweep < 200000; ++sweep) {
        double change = 0;
        for (std::size_t m = 0; m < modes; ++m) {
            const ModeRule& rule = machine.modes[m];
            if (rule.cash) {
                continue;
            }
            const double miss = miss_word_share(machine, static_cast<ModeIndex>(m));
            // Runs from the last spin down, so value[m][k + 1] is already this sweep's figure when
            // k needs it. Going up would carry news from the end of the countdown back by only one
            // spin a sweep.
            for (std::size_t k = value[m].size(); k-- > 0;) {
                double next = 0;
                // Where a miss leads: a mode without a countdown stays in its one state, the last
                // spin of a countdown moves on to rule.then, and other spins go to the next one.
                if (rule.spins == 0) {
                    next = value[m][0];
                } else if (k + 1 == value[m].size()) {
                    next = at(rule.then, 0);
                } else {
                    next = value[m][k + 1];
                }
                const double updated =
                    delta +
                    jackpots(static_cast<ModeIndex>(m), [&](ModeIndex to) { return at(to, 0); }) +
                    miss * next;
                // The largest change over all states decides when to stop, so one slow mode keeps
                // the sweeps going for the rest.
                change = std::max(change, std::abs(updated - value[m][k]));
                value[m][k] = updated;
            }
        }
        if (change < 1e-12) {
            break;
        }
    }
    // The start mode's hit shares add up to the chance of a hit, not to 1, so the sum is divided
    // by that chance to give the balls per first hit. Delta is not added here: it applies to the
    // spins in bonus modes.
    return jackpots(machine.start, [&](ModeIndex to) { return at(to, 0); }) /
           (1 - miss_word_share(machine, machine.start));
}

TEST(Journal, WorkDoneOfTenSessionsIsTheMachinesValueWorkedOutAnotherWay) {
    const std::vector<std::string> names{"standard", "light-st", "loop", "challenge-rush",
                                         "zero-round"};
    // Filled completely before any address is taken; growing this vector later would leave the
    // pointers in of_session dangling.
    std::vector<Machine> machines;
    for (const std::string& name : names) {
        machines.push_back(bundled(name));
    }
    struct Hand {
        std::size_t machine;
        double spins, balls, cash, exchange, payout, delta;
    };
    // Hand-made: exchange rates from 2.5 to 4, cash or none, the default payout and others.
    const std::vector<Hand> hands{
        {0, 1840, 23000, 12000, 4.0, 98, 0},  {0, 2210, 26000, 0, 3.57, 98, 0},
        {1, 950, 12500, 5000, 2.5, 98, -1.5}, {1, 3100, 41000, 31000, 3.0, 96.5, 0.5},
        {2, 2400, 30000, 8000, 3.33, 98, 0},  {2, 1200, 13500, 13500, 4.0, 90, 0},
        {3, 1777, 21000, 0, 2.8, 98, 0},      {3, 640, 8000, 8000, 3.57, 100, -2},
        {4, 3333, 41111, 20000, 3.0, 98, 0},  {4, 2001, 25252, 500, 4.0, 98, 1},
    };
    std::vector<Session> sessions;
    // Runs parallel to sessions: entry i is the machine that session i was played on.
    std::vector<const Machine*> of_session;
    for (const Hand& hand : hands) {
        Session session;
        session.date = "d";
        session.machine = names[hand.machine];
        session.hours = 8;
        session.normal_spins = hand.spins;
        session.normal_balls = hand.balls;
        session.cash_yen = hand.cash;
        // These two ball counts enter the session's result and so its luck, but the expected work
        // done below does not use them.
        session.stored_balls_used = 1000;
        session.balls_end = 3000;
        session.exchange_rate = hand.exchange;
        session.payout_per_round = hand.payout;
        session.bonus_ball_delta = hand.delta;
        sessions.push_back(session);
        of_session.push_back(&machines[hand.machine]);
    }
    const Journal journal = compute_journal(sessions, of_session);
    double total = 0;
    for (std::size_t i = 0; i < hands.size(); ++i) {
        const Hand& hand = hands[i];
        const Machine& machine = machines[hand.machine];
        // The chance that a normal spin hits, taken as whatever the start mode's miss share leaves
        // over.
        const double p = 1 - miss_word_share(machine, machine.start);
        const double balls = balls_per_first_hit_by_iteration(machine, hand.payout, hand.delta);
        // Spins per 250 balls. The first hand gives 250 x 1840 / 23000 = 20, so a spin costs 250 /
        // 20 = 12.5 balls.
        const double rate = 250 * hand.spins / hand.balls;
        // Expected balls won less balls spent per spin, valued at the exchange rate, less the loss
        // on balls bought at 4 yen and worth less. The third hand buys for 5000 yen at a rate of
        // 2.5, which costs 5000 x (1 - 2.5 / 4) = 1875 yen; at a rate of 4 this term is 0.
        const double expected = hand.spins * hand.exchange * (p * balls - 250 / rate) -
                                hand.cash * (1 - hand.exchange / 4);
        total += expected;
        // The relative part allows for the rounding of both methods, and the small absolute part
        // keeps the tolerance from vanishing when the expected work is close to 0.
        EXPECT_NEAR(journal.sessions[i].work_done_yen, expected, 1e-7 * std::abs(expected) + 1e-6)
            << names[hand.machine] << " session " << i;
        EXPECT_NEAR(journal.sessions[i].cumulative_work_done_yen, total, 1e-7 * std::abs(total))
            << i;
        // Result, work done and luck must fit together: luck is what the work done leaves
        // unexplained.
        EXPECT_DOUBLE_EQ(journal.sessions[i].luck_yen,
                         session_result_yen(sessions[i]) - journal.sessions[i].work_done_yen);
    }
    EXPECT_NEAR(journal.total.work_done_yen, total, 1e-7 * std::abs(total));
    // Ten sessions, two to a machine, make five groups. Group 2 is loop, whose hands are sessions
    // 4 and 5.
    ASSERT_EQ(journal.machines.size(), names.size());
    EXPECT_EQ(journal.machines[2].sessions, 2u);
    EXPECT_DOUBLE_EQ(journal.machines[2].figures.work_done_yen,
                     journal.sessions[4].work_done_yen + journal.sessions[5].work_done_yen);
}

// At an exchange rate of 4 the 15000 yen of cash cost nothing extra, so cash drops out of the
// formula. The session's rate is 250 x 2000 / 25000 = 20, the same as in the parameters given to
// the theory.
TEST(Journal, AtEvenExchangeWorkDoneIsSpinsTimesFourTimesTheValueLessTheCost) {
    const Machine& machine = standard_machine();
    Session session;
    session.normal_spins = 2000;
    session.normal_balls = 25000;
    session.cash_yen = 15000;
    session.exchange_rate = 4;
    PlayParameters params;
    params.payout_per_round = 98;
    params.spin_rate = 20;
    const Theory theory = sequence_theory(machine, params);
    const Machine* machines[] = {&machine};
    const Journal journal = compute_journal(std::span(&session, 1), machines);
    EXPECT_DOUBLE_EQ(
        journal.sessions[0].work_done_yen,
        2000 * 4 *
            (theory.first_hit_probability * theory.mean_bonus_balls_per_first_hit - 250 / 20.0));
}

// ---- Luck's spread against long seeded simulations ---------------------------------------

// The engine's days of 20 hours, carried over: sum (balance - mean x spins)^2 / sum spins
// estimates the variance per normal spin (Wald's identity for independent spins); its
// standard error from the days themselves.
struct VarianceEstimate {
    double variance = 0;
    double standard_error = 0;
};

// Plays the given number of runs on consecutive seeds and pools their days into one ratio.
// Deviations are taken from the theory's mean rather than the sample's, so the estimate also
// depends on sequence_theory being right.
VarianceEstimate simulated_variance(const Machine& machine, double payout, double delta,
                                    std::uint32_t seed, std::uint32_t runs) {
    PlayParameters params;
    params.exchange_rate = 4;
    params.spin_rate = 20;
    params.payout_per_round = payout;
    params.bonus_ball_delta = delta;
    params.play_hours = 20;
    params.carry_over = 1;
    params.days = 1000;
    const double mean = sequence_theory(machine, params).balls_per_normal_spin;
    // Receives what play_run reports: it keeps one squared deviation and one spin count a day, and
    // ignores the sequences.
    struct Days {
        std::vector<double> squares, spins;
        double mean = 0;
        void day(const DayRecord& r) {
            const double off = r.balance - mean * r.normal_spins;
            squares.push_back(off * off);
            spins.push_back(r.normal_spins);
        }
        void sequence(double) {}
    } days;
    days.mean = mean;
    for (std::uint32_t run = 0; run < runs; ++run) {
        RandomSource source;
        // The qualifier is needed because the parameter named seed hides the function of that
        // name.
        kestrel::seed(source, seed + run);
        play_run(machine, params, source, days);
    }
    double squares = 0, spins = 0;
    for (std::size_t d = 0; d < days.squares.size(); ++d) {
        squares += days.squares[d];
        spins += days.spins[d];
    }
    // A ratio of sums, not a mean of daily ratios, so days with more spins weigh more.
    const double ratio = squares / spins;
    double spread = 0;
    for (std::size_t d = 0; d < days.squares.size(); ++d) {
        // How far the day is from what the pooled ratio predicts for its spins. The root of the
        // summed squares over the total spins is the usual standard error of a ratio, with the
        // days taken as independent.
        const double r = days.squares[d] - ratio * days.spins[d];
        spread += r * r;
    }
    return {ratio, std::sqrt(spread) / spins};
}

TEST(Journal, ExactVariancePerSpinAgreesWithLongSeededSimulations) {
    // 20 runs of 1000 days (about 110 million normal spins a machine). The tolerance is four
    // standard errors of the simulated figure, estimated from its own days: a correct variance
    // fails it about once in 16,000 seeds, and the seeds are fixed.
    struct Case {
        std::string machine;
        double payout, delta;
    };
    const std::vector<Case> cases{
        {"standard", 98, 0},        {"standard", 97.3, -2.5}, {"loop", 98, 1.5},
        {"challenge-rush", 98, -1}, {"light-st", 98, 0},
    };
    for (const Case& c : cases) {
        const Machine machine = bundled(c.machine);
        PlayParameters params;
        params.payout_per_round = c.payout;
        params.bonus_ball_delta = c.delta;
        params.spin_rate = 20;
        const auto balls = normal_spin_balls(machine, params);
        // Two layers can be empty, the figures as a whole and the variance within them; both are
        // dereferenced below, so the test must stop here.
        ASSERT_TRUE(balls && balls->variance) << c.machine;
        const VarianceEstimate simulated = simulated_variance(machine, c.payout, c.delta, 777, 20);
        EXPECT_NEAR(*balls->variance, simulated.variance, 4 * simulated.standard_error)
            << c.machine << " delta " << c.delta << ": relative error "
            << simulated.standard_error / simulated.variance;
    }
}

TEST(Journal, ACeilingMachinesVarianceComesFromTheSeededSimulationAndAgreesWithALongerOne) {
    const Machine machine = bundled("middle-st-ceiling");
    PlayParameters params;
    params.payout_per_round = 98;
    params.spin_rate = 20;
    ASSERT_TRUE(normal_spin_balls(machine, params));
    // The figures exist but the variance is empty, which is how normal_spin_balls says that it has
    // no exact one. The value below must then name the simulation as its source.
    EXPECT_FALSE(normal_spin_balls(machine, params)->variance);
    const std::optional<SpinValue> value = spin_value(machine, 98, 0);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->source, VarianceSource::Simulation);
    // Other seeds, twice as many days: within four of their standard errors and the journal's
    // own (its 20 runs' error is about 1.4 times the longer one's).
    const VarianceEstimate longer = simulated_variance(machine, 98, 0, 4242, 40);
    // With s as the longer estimate's error, half the days give an error of s x sqrt(2). The
    // difference of two independent estimates then has s x sqrt(1 + 2), hence the factor sqrt(3).
    EXPECT_NEAR(value->variance, longer.variance, 4 * std::sqrt(3.0) * longer.standard_error);
}

TEST(Journal, SimulatedVarianceOfAMachineWithAnExactOneAgreesWithIt) {
    const Machine& machine = standard_machine();
    PlayParameters params;
    params.payout_per_round = 98;
    params.spin_rate = 20;
    const double exact = *normal_spin_balls(machine, params)->variance;
    const double simulated =
        simulated_spin_variance(machine, 98, 0, SIMULATION_SEED, SIMULATION_RUNS);
    // Run on the journal's own seed and run count, this must meet the same days, and it adds the
    // standard error that the last check needs.
    const VarianceEstimate error =
        simulated_variance(machine, 98, 0, SIMULATION_SEED, SIMULATION_RUNS);
    EXPECT_DOUBLE_EQ(simulated, error.variance);  // the same days
    EXPECT_NEAR(simulated, exact, 4 * error.standard_error);
}

// ---- The spin rate -------------------------------------------------------------------------

TEST(SpinRate, JeffreysIntervalCoversTheTrueRateAboutNinetyFivePerCentOfPoissonDraws) {
    // 4000 sessions of 5000 balls at a true rate of 18 (360 spins expected): the share of
    // intervals holding 18 has a standard error of 0.34 %, so 93.5 % to 96.5 % is over four.
    std::mt19937 generator(2026);
    const double balls = 5000;
    // The mean is 18 / 250 x 5000 = 360 spins.
    std::poisson_distribution<int> spins(18.0 / 250 * balls);
    int covered = 0;
    int above = 0;
    const int sessions = 4000;
    for (int i = 0; i < sessions; ++i) {
        const double n = spins(generator);
        const SpinRateEstimate estimate = estimate_spin_rate(n, balls);
        covered += estimate.low <= 18 && 18 <= estimate.high;
        // The interval leaves equal tails: the true rate is above the low end with probability
        // 0.975 and above the high end with 0.025. This ties probability_above to
        // estimate_spin_rate for each draw.
        EXPECT_NEAR(probability_above(n, balls, estimate.low), 0.975, 1e-9);
        EXPECT_NEAR(probability_above(n, balls, estimate.high), 0.025, 1e-9);
        above += probability_above(n, balls, 18) > 0.5;
    }
    EXPECT_NEAR(covered / double(sessions), 0.95, 0.015);
    // At the true rate the probability should fall on either side of one half equally often. The
    // share's standard error is sqrt(0.25 / 4000), about 0.8 %, so 4 % is about five of them.
    EXPECT_NEAR(above / double(sessions), 0.5, 0.04);
}

TEST(SpinRate, SpinsToConfirmAreTheFewestThatPutTheIntervalOnOneSide) {
    const double border = 18;
    // Rates on both sides of the border, since a rate can be confirmed as worse as well as better.
    for (const double rate : {16.0, 17.5, 18.4, 19.0, 22.0}) {
        const double spins = 500;
        const double balls = 250 * spins / rate;
        const std::optional<double> more = spins_to_confirm(spins, balls, border);
        ASSERT_TRUE(more) << rate;
        // The interval after m more spins at the rate measured so far: the balls grow in
        // proportion, so only the width changes. At a rate of 16 each further spin adds 7812.5 /
        // 500 = 15.625 balls.
        const auto interval = [&](double m) {
            return estimate_spin_rate(spins + m, balls + m * balls / spins);
        };
        const SpinRateEstimate after = interval(*more);
        EXPECT_TRUE(after.low > border || after.high < border) << rate;
        // One spin fewer must still leave the border inside the interval, which proves that the
        // count is the smallest. At 0 there is no smaller count to try.
        if (*more > 0) {
            const SpinRateEstimate before = interval(*more - 1);
            EXPECT_FALSE(before.low > border || before.high < border) << rate;
        }
    }
    // At 25 over 5000 spins the interval already lies above 18, so no more spins are needed. That
    // is an answer of 0, unlike the empty one below, where more spins only narrow the interval
    // around the border.
    EXPECT_EQ(spins_to_confirm(5000, 250 * 5000 / 25.0, 18), 0.0);
    EXPECT_FALSE(spins_to_confirm(500, 250 * 500 / 18.0, 18));  // exactly at the border
}

}  // namespace
}  // namespace kestrel::analysis
