// Fuzz target: session logs. Any bytes give sessions or one message naming a row and a column,
// never a crash, a hang or a sanitizer report; a cell is read as text or a plain number, never
// evaluated; written back from their cells, as the page exports them, they read the same.
// Sessions that are read get a journal on the standard machine whose figures are
// finite where they exist, whose totals add up, and whose CSV leaves no cell a spreadsheet
// would take for a formula.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/analysis/journal.hpp"
#include "kestrel/analysis/journal_report.hpp"
#include "kestrel/analysis/session_log.hpp"

namespace kestrel::fuzz {
namespace {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_journal: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

void check_figures(const analysis::JournalFigures& f) {
    check(std::isfinite(f.result_yen) && std::isfinite(f.work_done_yen) &&
              std::isfinite(f.luck_yen) && std::isfinite(f.result_sd_yen),
          "a figure is not finite");
    check(f.spin_rate.rate > 0 && std::isfinite(f.spin_rate.rate), "no spin rate");
    check(f.spin_rate.low <= f.spin_rate.rate && f.spin_rate.rate <= f.spin_rate.high,
          "the spin rate lies outside its interval");
    if (f.above_border_probability) {
        check(*f.above_border_probability >= 0 && *f.above_border_probability <= 1,
              "a probability outside 0 to 1");
    }
    check(!f.luck_sd || !std::isnan(*f.luck_sd), "luck in sd is NaN");
}

// Every text cell of the CSV (outside quotes: a quoted cell holds what the reader gave it)
// starts with something other than a formula's first character.
void check_csv(const std::string& csv) {
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= csv.size(); ++i) {
        if (i < csv.size() && csv[i] == '"') {
            quoted = !quoted;
        }
        if (i == csv.size() || (!quoted && (csv[i] == ',' || csv[i] == '\n'))) {
            std::string_view cell(csv.data() + start, i - start);
            if (cell.starts_with('"')) {
                cell.remove_prefix(1);
            }
            const bool number = !cell.empty() && cell[0] == '-' && cell.size() > 1 &&
                                cell[1] >= '0' && cell[1] <= '9';
            check(cell.empty() || number ||
                      std::string_view("=+-@\t").find(cell[0]) == std::string_view::npos,
                  "a CSV cell starts like a formula");
            start = i + 1;
        }
    }
}

// The log written back from its cells as the page writes it: a header of the columns, then a
// row per session, a cell quoted when it holds a comma, a quote or a line end.
std::string written_back(const std::vector<analysis::SessionCells>& rows) {
    const auto cell = [](std::string_view text) {
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            return std::string(text);
        }
        std::string quoted = "\"";
        for (const char c : text) {
            quoted.append(c == '"' ? "\"\"" : std::string(1, c));
        }
        return quoted.append("\"");
    };
    std::string log;
    for (std::size_t c = 0; c < analysis::SESSION_LOG_COLUMNS; ++c) {
        log.append(c > 0 ? "," : "").append(analysis::session_log_column(c));
    }
    log.append("\n");
    for (const analysis::SessionCells& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            log.append(c > 0 ? "," : "").append(cell(row[c]));
        }
        log.append("\n");
    }
    return log;
}

bool same_numbers(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Every field but the row, which blank rows of the first log may move.
bool same_session(const analysis::Session& a, const analysis::Session& b) {
    return a.date == b.date && a.machine == b.machine && a.hours == b.hours &&
           a.normal_spins == b.normal_spins && a.cash_yen == b.cash_yen &&
           a.stored_balls_used == b.stored_balls_used && a.balls_end == b.balls_end &&
           a.exchange_rate == b.exchange_rate && same_numbers(a.normal_balls, b.normal_balls) &&
           same_numbers(a.spin_rate, b.spin_rate) && same_numbers(a.first_hits, b.first_hits) &&
           a.payout_per_round == b.payout_per_round && a.bonus_ball_delta == b.bonus_ball_delta;
}

// A log read with its cells, written back as the page writes it, reads as the same sessions.
void check_round_trip(std::string_view text, const std::vector<analysis::Session>& sessions) {
    const analysis::SessionLogRead kept = analysis::read_session_log(text, true);
    check(!kept.error && kept.sessions.size() == sessions.size() &&
              kept.cells.size() == sessions.size(),
          "keeping the cells reads another log");
    const analysis::SessionLogRead again = analysis::read_session_log(written_back(kept.cells));
    check(!again.error && again.sessions.size() == sessions.size(),
          "the log written back from its cells is refused or loses sessions");
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        check(same_session(sessions[i], again.sessions[i]),
              "the log written back from its cells reads as other sessions");
    }
}

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    using namespace kestrel::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const analysis::SessionLogRead read = analysis::read_session_log(text);
    if (read.error) {
        check(read.sessions.empty(), "sessions beside an error");
        const std::string line = analysis::session_log_error_line("log.csv", *read.error);
        check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
              "an error of more than one line");
        check(!read.error->what.empty(), "an error without a message");
        return 0;
    }
    check(!read.sessions.empty(), "neither sessions nor an error");
    std::size_t row = 1;
    for (const analysis::Session& session : read.sessions) {
        check(session.row > row, "rows out of order");
        row = session.row;
        check(session.normal_spins >= 1 && analysis::balls_played(session) > 0 &&
                  std::isfinite(analysis::balls_played(session)),
              "a session without spins or balls");
    }
    check_round_trip(text, read.sessions);
    std::vector<const Machine*> machines(read.sessions.size(), &standard_machine());
    const analysis::Journal journal = analysis::compute_journal(read.sessions, machines);
    double result = 0;
    double work = 0;
    for (const analysis::JournalFigures& figures : journal.sessions) {
        check_figures(figures);
        result = result + figures.result_yen;
        work = work + figures.work_done_yen;
        check(figures.cumulative_result_yen == result && figures.cumulative_work_done_yen == work,
              "the cumulative figures are not the sums so far");
    }
    check_figures(journal.total);
    check(journal.total.result_yen == result && journal.total.work_done_yen == work,
          "the total is not the sessions' sum");
    for (const analysis::MachineJournal& entry : journal.machines) {
        check_figures(entry.figures);
    }
    std::ostringstream csv;
    analysis::write_journal_csv(csv, read.sessions, journal);
    check_csv(csv.str());
    std::ostringstream report;
    analysis::write_journal_report(report, read.sessions, journal);
    (void)analysis::journal_json(read.sessions, journal);
    return 0;
}
