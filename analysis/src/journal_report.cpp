/*
 * Renders a computed journal in three forms: one JSON text, a Japanese report for reading and a
 * CSV table. Each writer walks the sessions by index and takes the figures at the same index of
 * journal.sessions, so both must be in the same order and the journal must have an entry for every
 * session. One helper per form renders a set of figures, which keeps sessions and the total alike
 * within that form, and the machines too where the form has them. The helpers share no state; the
 * stream writers just append to the stream they are given.
 */
#include "kestrel/analysis/journal_report.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <ostream>
#include <string_view>

#include "kestrel/analysis/csv.hpp"
#include "kestrel/analysis/number_text.hpp"

namespace kestrel::analysis {
namespace {

using Json = nlohmann::ordered_json;

// A missing value becomes null and its key stays, so a reader finds the same keys in each set of
// figures and can tell missing from zero.
Json optional_json(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json figures_json(const JournalFigures& figures) {
    // The interval's inner braces hold two numbers, so nlohmann makes an array [low, high] of
    // them. A pair whose first element is a string would be taken for a key and its value instead.
    return Json{{"normal_spins", figures.normal_spins},
                {"balls_played", figures.balls_played},
                {"result_yen", figures.result_yen},
                {"work_done_yen", figures.work_done_yen},
                {"luck_yen", figures.luck_yen},
                {"luck_sd", optional_json(figures.luck_sd)},
                {"result_sd_yen", figures.result_sd_yen},
                {"spin_rate", figures.spin_rate.rate},
                {"spin_rate_ci95", {figures.spin_rate.low, figures.spin_rate.high}},
                {"border", optional_json(figures.border)},
                {"above_border_probability", optional_json(figures.above_border_probability)},
                {"cumulative_result_yen", figures.cumulative_result_yen},
                {"cumulative_work_done_yen", figures.cumulative_work_done_yen}};
}

// Any source other than Exact is reported as "simulation", so a new enumerator would need its own
// case here.
std::string_view source_name(VarianceSource source) {
    return source == VarianceSource::Exact ? "exact" : "simulation";
}

// The figures of a CSV row, after its date and machine.
constexpr std::array<std::string_view, 12> FIGURE_COLUMNS{"normal_spins",
                                                          "spin_rate",
                                                          "spin_rate_ci95_low",
                                                          "spin_rate_ci95_high",
                                                          "border",
                                                          "above_border_probability",
                                                          "result_yen",
                                                          "work_done_yen",
                                                          "luck_yen",
                                                          "luck_sd",
                                                          "cumulative_result_yen",
                                                          "cumulative_work_done_yen"};

// A missing value leaves its cell empty rather than 0; the comma before it is still written, so
// later columns don't shift.
std::string optional_cell(const std::optional<double>& value) {
    return value ? plain_number(*value) : std::string();
}

// A cell quoted when it holds a comma, a quote or a line end; a formula's first character
// made harmless.
std::string text_cell(std::string_view text) {
    // Built by appending: GCC 12 takes an insertion at the front for an overlapping copy.
    std::string cell;
    // front() must not be called on an empty text, hence the empty test first.
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        // The apostrophe goes in before the quoting test below, so it ends up inside the quotes:
        // =a,b becomes "'=a,b" with its quotes.
        cell.push_back('\'');
    }
    cell.append(text);
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (const char c : cell) {
        // A quote inside a quoted cell is doubled, so a"b is written as "a""b".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Writes the rest of a row whose first three cells are already out. The cells must stand in the
// order of FIGURE_COLUMNS: both arrays have 12 entries, but nothing checks that a value sits under
// its own heading.
void write_figures_cells(std::ostream& out, const JournalFigures& figures) {
    // Numbers don't pass through text_cell, which would put an apostrophe before a loss such as
    // -1200 and turn it into text.
    const std::array<std::string, 12> cells{plain_number(figures.normal_spins),
                                            plain_number(figures.spin_rate.rate),
                                            plain_number(figures.spin_rate.low),
                                            plain_number(figures.spin_rate.high),
                                            optional_cell(figures.border),
                                            optional_cell(figures.above_border_probability),
                                            plain_number(figures.result_yen),
                                            plain_number(figures.work_done_yen),
                                            plain_number(figures.luck_yen),
                                            optional_cell(figures.luck_sd),
                                            plain_number(figures.cumulative_result_yen),
                                            plain_number(figures.cumulative_work_done_yen)};
    for (const std::string& cell : cells) {
        // The comma comes before the cell, since the caller leaves the row without a trailing one.
        out << "," << cell;
    }
    out << CSV_LINE_END;
}

// A signed figure and its unit, "+1200 円"; appended piece by piece, as text_cell is.
std::string signed_text(double value, int digits, std::string_view unit) {
    // Only a gain needs a sign added; zero gets none. The sign is chosen from the value before
    // fixed() cuts it to its digits.
    std::string text = value > 0 ? "+" : "";
    text.append(fixed(value, digits)).append(" ").append(unit);
    return text;
}

std::string yen(double value) {
    return signed_text(value, 0, "円");
}

// A missing deviation is shown as "-", without the unit.
std::string sd_text(const std::optional<double>& sd) {
    return sd ? signed_text(*sd, 2, "σ") : std::string("-");
}

std::string rate_text(const JournalFigures& figures) {
    return fixed(figures.spin_rate.rate, 2) + " 回／千円 (95%区間 " +
           fixed(figures.spin_rate.low, 2) + " ～ " + fixed(figures.spin_rate.high, 2) + ")";
}

std::string border_text(const JournalFigures& figures) {
    // Without a border there is nothing to compare the spin rate with, so the probability is left
    // out as well.
    if (!figures.border) {
        return "ボーダー: なし (初当りに価値がない)";
    }
    // The probability is read without a test of its own: figures that have a border must have it
    // too. It is held as a fraction, so 0.873 is shown as 87.3 %.
    return "ボーダー (円): " + fixed(*figures.border, 2) + " 回／千円, 上回る確率 " +
           fixed(*figures.above_border_probability * 100, 1) + " %";
}

// Writes the three lines that sessions, machines and the total share. The cumulative figures are
// not among them; the session loop adds those itself.
void write_figures_lines(std::ostream& out, const JournalFigures& figures,
                         std::string_view indent) {
    out << indent << "回転率: " << rate_text(figures) << "\n";
    out << indent << border_text(figures) << "\n";
    out << indent << "収支: " << yen(figures.result_yen)
        << "  仕事量: " << yen(figures.work_done_yen) << "  運: " << yen(figures.luck_yen) << " ("
        << sd_text(figures.luck_sd) << ")\n";
}

}  // namespace

std::string journal_json(std::span<const Session> sessions, const Journal& journal) {
    Json json;
    // Starting from an array makes an empty journal give [] here; a default Json would be written
    // as null.
    Json rows = Json::array();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        Json row{
            {"row", sessions[i].row}, {"date", sessions[i].date}, {"machine", sessions[i].machine}};
        // update() adds the figures after the row's own keys, and the ordered type keeps that
        // order in the output. A figure with the same key as one of these would overwrite it.
        row.update(figures_json(journal.sessions[i]));
        rows.push_back(row);
    }
    json["sessions"] = rows;
    Json machines = Json::array();
    for (const MachineJournal& entry : journal.machines) {
        Json machine{{"machine", entry.machine},
                     {"sessions", entry.sessions},
                     {"variance", source_name(entry.variance_source)}};
        machine.update(figures_json(entry.figures));
        // Added after the figures because only machines have these two; sessions and the total
        // don't.
        machine["more_spins_to_confirm"] = optional_json(entry.more_spins_to_confirm);
        machine["more_yen_to_confirm"] = optional_json(entry.more_yen_to_confirm);
        machines.push_back(machine);
    }
    json["machines"] = machines;
    json["total"] = figures_json(journal.total);
    // Written on one line, with non-ASCII text left as UTF-8. Invalid UTF-8, say in a machine's
    // name, becomes the replacement character; the default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_journal_report(std::ostream& out, std::span<const Session> sessions,
                          const Journal& journal) {
    out << "【セッション】\n";
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const JournalFigures& figures = journal.sessions[i];
        out << sessions[i].date << "  " << sessions[i].machine << "  通常 "
            << fixed(figures.normal_spins, 0) << " 回\n";
        write_figures_lines(out, figures, "  ");
        // Running sums up to and including this session are shown under sessions only.
        out << "  累計収支: " << yen(figures.cumulative_result_yen)
            << "  累計仕事量: " << yen(figures.cumulative_work_done_yen) << "\n";
    }
    out << "【機種ごと】\n";
    for (const MachineJournal& entry : journal.machines) {
        out << entry.machine << "  " << entry.sessions << " 回, 通常 "
            << fixed(entry.figures.normal_spins, 0) << " 回 (運の標準偏差: "
            << (entry.variance_source == VarianceSource::Exact ? "理論値" : "シミュレーション")
            << ")\n";
        write_figures_lines(out, entry.figures, "  ");
        out << "  ボーダーとの上下が95%で決まるまで: ";
        // The order of the cases matters: the later ones read the border and the spin count, which
        // the first two have shown to be present.
        if (!entry.figures.border) {
            out << "-\n";
        } else if (!entry.more_spins_to_confirm) {
            out << "ボーダーに近すぎて決まらない\n";
        } else if (*entry.more_spins_to_confirm == 0) {
            // Zero spins to go means the interval already lies on one side of the border. With a
            // border of 18, an interval of 18.5 to 20.1 is above, and 15 to 17 is below.
            out << "決まっている ("
                << (entry.figures.spin_rate.low > *entry.figures.border ? "上" : "下") << ")\n";
        } else {
            // The yen figure is read untested, so it must be present whenever the spin count is.
            out << "あと " << fixed(*entry.more_spins_to_confirm, 0) << " 回 (約 "
                << fixed(*entry.more_yen_to_confirm, 0) << " 円)\n";
        }
    }
    out << "【合計】" << sessions.size() << " セッション, 通常 "
        << fixed(journal.total.normal_spins, 0) << " 回\n";
    write_figures_lines(out, journal.total, "  ");
}

void write_journal_csv(std::ostream& out, std::span<const Session> sessions,
                       const Journal& journal) {
    // These three headings match the cells written before write_figures_cells below; the loop adds
    // the other twelve.
    out << "row,date,machine";
    for (std::string_view column : FIGURE_COLUMNS) {
        out << "," << column;
    }
    out << CSV_LINE_END;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        // Date and machine are free text and need quoting; the row number does not.
        out << sessions[i].row << "," << text_cell(sessions[i].date) << ","
            << text_cell(sessions[i].machine);
        write_figures_cells(out, journal.sessions[i]);
    }
    // The total takes the row column and leaves date and machine empty, so its figures fall under
    // the same headings as the sessions'.
    out << "total,,";
    write_figures_cells(out, journal.total);
}

}  // namespace kestrel::analysis
