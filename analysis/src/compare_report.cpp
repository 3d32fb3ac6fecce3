/*
 * Writes the rows of a machine comparison as one line of JSON, as a text table for reading, or as
 * CSV. The rows are written in the order given, which the table's closing note calls highest
 * hourly profit first, so they must arrive sorted. Figures that may be absent are handled in each
 * form's own way: null in JSON, an empty field in CSV, and a dash or a word in the table.
 */
#include "kestrel/analysis/compare_report.hpp"

#include <ostream>

#include "json_parts.hpp"
#include "kestrel/analysis/border_report.hpp"
#include "kestrel/analysis/csv.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/analysis/text_table.hpp"

namespace kestrel::analysis {
namespace {

// The border's cell: the spin rate, or why there is none.
std::string border_cell(const MachineComparison& row) {
    // Both outcomes without a border return here, so the dereference below is reached for a found
    // border only; a row marked Found must therefore hold a value.
    switch (row.border_outcome) {
        case BorderOutcome::LosingEverywhere:
            return "なし";
        case BorderOutcome::WinningEverywhere:
            return "15 未満";
        case BorderOutcome::Found:
            break;
    }
    return fixed(*row.border, 2);
}

std::string interval_text(const std::optional<Interval>& interval) {
    return interval ? fixed(interval->low, 0) + " ～ " + fixed(interval->high, 0)
                    : std::string("-");
}

std::string csv_number(const std::optional<double>& value) {
    // An empty field keeps an absent figure apart from a real 0.
    return value ? plain_number(*value) : std::string();
}

// A text as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or
// a line break.
std::string csv_field(const std::string& text) {
    // Quoting only where needed leaves plain names as they are. The name A,"B" becomes "A,""B""":
    // the comma is kept inside the outer quotes, and each inner quote is doubled so that it does
    // not end the field.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

}  // namespace

std::string compare_json(const CompareRequest& request,
                         const std::vector<MachineComparison>& rows) {
    Json json = Json::object();
    json["seed"] = request.seed;
    json["runs"] = request.runs;
    json["risk"] = request.risk;
    json["parameters"] = parameters_json(request.params);
    Json machines = Json::array();
    for (const MachineComparison& row : rows) {
        Json machine = Json::object();
        machine["name"] = row.name;
        machine["source"] = row.source;
        machine["mean_profit"] = row.mean_profit;
        // An absent interval still gets its key, so every machine object has the same set of keys.
        machine["mean_profit_ci95"] = optional_interval(row.mean_profit_ci95);
        machine["hourly_profit"] = row.hourly_profit;
        machine["hourly_profit_ci95"] = optional_interval(row.hourly_profit_ci95);
        machine["border_outcome"] = outcome_key(row.border_outcome);
        machine["border"] = optional_number(row.border);
        // Without a border the whole pair is null. With one it is always an array of two, in which
        // either end can be missing by itself, as the two ends are separate optionals.
        machine["border_ci95"] = row.border ? Json::array({optional_number(row.border_ci95_low),
                                                           optional_number(row.border_ci95_high)})
                                            : Json(nullptr);
        machine["losing_day_probability"] = row.losing_day_probability;
        // The risk is repeated beside the yen because the amount means nothing without the
        // probability it was worked out for.
        machine["bankroll_for_risk"] = Json{{"risk", request.risk}, {"yen", row.bankroll_yen}};
        machine["border_balls"] = optional_number(row.border_balls);
        machine["continuation_rate"] = row.continuation_rate;
        machines.push_back(machine);
    }
    json["machines"] = machines;
    // Names come from files: text that is no valid UTF-8 is written with replacements.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_compare_table(std::ostream& out, const CompareRequest& request,
                         const std::vector<MachineComparison>& rows) {
    const std::vector<std::string> header{
        "機種",     "収支(円/日)", "95%信頼区間",  "時給(円)",       "95%信頼区間",
        "ボーダー", "負ける日",    "必要資金(円)", "持ち玉ボーダー", "継続率"};
    std::vector<std::vector<std::string>> cells;
    for (const MachineComparison& row : rows) {
        // The cells follow the header's order by position alone. Rates are held as fractions and
        // shown as percentages: 0.4236 is written as 42.4 %. The bankroll and profits are rounded
        // to whole yen here, while JSON and CSV keep the finer figures.
        cells.push_back({row.name, fixed(row.mean_profit, 0), interval_text(row.mean_profit_ci95),
                         fixed(row.hourly_profit, 0), interval_text(row.hourly_profit_ci95),
                         border_cell(row), fixed(row.losing_day_probability * 100, 1) + " %",
                         fixed(row.bankroll_yen, 0),
                         row.border_balls ? fixed(*row.border_balls, 2) : std::string("-"),
                         fixed(row.continuation_rate * 100, 1) + " %"});
    }
    // The header goes in as the first row, so that the table writer lays it out together with the
    // rows below it.
    cells.insert(cells.begin(), header);
    write_table(out, cells, true);
    out << "時給の高い順。ボーダーは回／千円 (円での損益分岐)、持ち玉ボーダーは理論値\n";
    // The runs and days belong to each machine, not to the whole comparison, and the risk is
    // stated since the bankroll column depends on it.
    out << "試行: 各機種 " << request.runs << " 回 × " << request.params.days
        << " 日 (どの機種も同じシード)、必要資金は資金が尽きる確率 " << percent_text(request.risk)
        << " % で\n";
}

void write_compare_csv(std::ostream& out, const std::vector<MachineComparison>& rows) {
    // These titles must stay in step with the fields written below, 16 in each line. An interval
    // is split into a low and a high column, which are both left empty when there is none.
    out << "machine,source,mean_profit,mean_profit_ci95_low,mean_profit_ci95_high,hourly_profit,"
           "hourly_profit_ci95_low,hourly_profit_ci95_high,border_outcome,border,border_ci95_low,"
           "border_ci95_high,losing_day_probability,bankroll_yen,border_balls,continuation_rate"
        << CSV_LINE_END;
    for (const MachineComparison& row : rows) {
        // Turns an optional interval into an optional end, so that csv_number can treat an absent
        // interval like any other absent figure.
        const auto low = [](const std::optional<Interval>& ci) {
            return ci ? std::optional<double>(ci->low) : std::nullopt;
        };
        const auto high = [](const std::optional<Interval>& ci) {
            return ci ? std::optional<double>(ci->high) : std::nullopt;
        };
        // Only the name and the source are free text and go through csv_field; the other fields
        // are numbers, blanks or the outcome's key.
        out << csv_field(row.name) << "," << csv_field(row.source) << ","
            << plain_number(row.mean_profit) << "," << csv_number(low(row.mean_profit_ci95)) << ","
            << csv_number(high(row.mean_profit_ci95)) << "," << plain_number(row.hourly_profit)
            << "," << csv_number(low(row.hourly_profit_ci95)) << ","
            << csv_number(high(row.hourly_profit_ci95)) << "," << outcome_key(row.border_outcome)
            << "," << csv_number(row.border) << "," << csv_number(row.border_ci95_low) << ","
            << csv_number(row.border_ci95_high) << "," << plain_number(row.losing_day_probability)
            << "," << plain_number(row.bankroll_yen) << "," << csv_number(row.border_balls) << ","
            << plain_number(row.continuation_rate) << CSV_LINE_END;
    }
}

}  // namespace kestrel::analysis
