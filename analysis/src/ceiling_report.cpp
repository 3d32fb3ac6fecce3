/*
 * Writes a finished ceiling table in three forms: one line of JSON, a text report with a bar
 * chart, and CSV. The exact and simulated figures are taken from the table as they are, while the
 * machine, inputs, seed and trials come from the request, so the two must belong to the same
 * calculation. JSON and CSV carry both intervals of each row; the text report rounds the figures,
 * shows the yen interval alone and closes with the break-even counts.
 */
#include "kestrel/analysis/ceiling_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

#include "json_parts.hpp"
#include "kestrel/analysis/csv.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/analysis/text_table.hpp"
#include "kestrel/fields.hpp"

namespace kestrel::analysis {
namespace {

// The inputs a taking depends on: the others (hours, carry-over, days) play no part in it.
constexpr std::string_view TAKING_INPUTS[] = {"exchange_rate", "spin_rate", "payout_per_round",
                                              "bonus_ball_delta", "stored_balls"};

Json interval_json(const Interval& interval) {
    return Json::array({interval.low, interval.high});
}

Json count_json(const std::optional<std::int64_t>& count) {
    // A missing count becomes null, which keeps it apart from 0, the answer when every count from
    // the first on pays.
    return count ? Json(*count) : Json(nullptr);
}

// The chart column: a bar of the exact yen, to the left of the axis for a loss and to the
// right for a gain, CHART_HALF_WIDTH marks for the largest.
constexpr int CHART_HALF_WIDTH = 20;

std::string chart_bar(double yen, double largest) {
    // The length is the yen's share of the largest, rounded to whole marks: with a largest of
    // 2000, a yen of -500 gives 500 / 2000 * 20 = 5 marks, so 15 spaces, 5 marks, then the axis. A
    // yen of 10 rounds to no mark. largest must be at least the yen's size, or the padding below
    // would go negative and wrap to a huge length. A largest of 0 would divide by zero, hence the
    // test.
    const int marks =
        largest > 0 ? static_cast<int>(std::lround(std::abs(yen) / largest * CHART_HALF_WIDTH)) : 0;
    std::string bar;
    const int left = yen < 0 ? marks : 0;
    // The left half is padded to its full width even for a gain, so that the axis stands in the
    // same column in every row.
    bar.append(static_cast<std::size_t>(CHART_HALF_WIDTH - left), ' ');
    bar.append(static_cast<std::size_t>(left), '#');
    bar += '|';
    bar.append(static_cast<std::size_t>(yen > 0 ? marks : 0), '#');
    return bar;
}

std::string count_text(const std::optional<std::int64_t>& count) {
    return count ? std::to_string(*count) + " 回" : std::string("なし");
}

}  // namespace

std::string ceiling_json(const CeilingRequest& request, const CeilingTable& table) {
    Json json = Json::object();
    json["machine"] = request.machine->design.name;
    json["ceiling_after"] = request.machine->ceiling_after;
    Json parameters = Json::object();
    for (const InputField& field : INPUT_FIELDS) {
        if (std::find(std::begin(TAKING_INPUTS), std::end(TAKING_INPUTS), field.key) !=
            std::end(TAKING_INPUTS)) {
            const double value = field_value(field, request.params);
            // JSON has no number for infinity or NaN, so a value that has such a text is written
            // as a string instead.
            const std::optional<std::string> text = non_finite_json_text(value);
            parameters[std::string(field.key)] = text ? Json(*text) : Json(value);
        }
    }
    json["parameters"] = parameters;
    json["seed"] = request.seed;
    json["trials"] = request.trials;
    json["break_even_count"] = count_json(table.break_even_count);
    json["break_even_count_balls"] = count_json(table.break_even_count_balls);
    Json rows = Json::array();
    for (const CeilingRow& row : table.rows) {
        rows.push_back(Json{{"count", row.count},
                            {"balls", row.balls},
                            {"yen", row.yen},
                            {"simulated_balls", row.simulated_balls},
                            {"simulated_balls_ci95", interval_json(row.simulated_balls_ci95)},
                            {"simulated_yen", row.simulated_yen},
                            {"simulated_yen_ci95", interval_json(row.simulated_yen_ci95)}});
    }
    json["rows"] = rows;
    // The indent of -1 keeps everything on one line. With the replace handler, bytes that are not
    // valid UTF-8 become replacement characters; the library's default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);  // any machine name
}

void write_ceiling_report(std::ostream& out, const CeilingRequest& request,
                          const CeilingTable& table) {
    out << "天井カウントから打ち始め、その連チャンが終わるか天井のモードが大当りなしで終わるまで:"
           "\n";
    const std::vector<std::string> header{"カウント",        "期待出玉(玉)",
                                          "期待収支(円)",    "シミュレーション(円)",
                                          "95%信頼区間(円)", "期待収支"};
    // The scale has to be known before the first bar is drawn, so the rows are gone through once
    // just for it. It uses sizes without sign, so losses and gains share one scale.
    double largest = 0;
    for (const CeilingRow& row : table.rows) {
        largest = std::max(largest, std::abs(row.yen));
    }
    std::vector<std::vector<std::string>> rows;
    for (const CeilingRow& row : table.rows) {
        rows.push_back(
            {std::to_string(row.count), fixed(row.balls, 1), fixed(row.yen, 0),
             fixed(row.simulated_yen, 0),
             fixed(row.simulated_yen_ci95.low, 0) + " ～ " + fixed(row.simulated_yen_ci95.high, 0),
             chart_bar(row.yen, largest)});
    }
    // Widths are measured as displayed, since the Japanese titles take more bytes than columns.
    // They start from the titles, so a column is never narrower than its heading; each row must
    // have no more cells than the header, as widths is indexed by cell.
    std::vector<std::size_t> widths;
    for (const std::string& title : header) {
        widths.push_back(display_width(title));
    }
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], display_width(row[c]));
        }
    }
    const auto write_row = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // The chart is read from its axis: left-aligned, with no padding after it.
            out << (c > 0 ? "  " : "")
                << (c + 1 == cells.size() ? cells[c] : padded_left(cells[c], widths[c]));
        }
        out << "\n";
    };
    write_row(header);
    for (const auto& row : rows) {
        write_row(row);
    }
    out << "損益分岐カウント (円): " << count_text(table.break_even_count) << "\n";
    out << "損益分岐カウント (持ち玉): " << count_text(table.break_even_count_balls) << "\n";
    // The seed rule told to the reader is the one the simulation follows: with seed 100, the row
    // of count 250 plays seed 350. A change to either must change the other.
    out << "試行: 各カウント " << request.trials << " 回 (カウント c はシード S+c)\n";
}

void write_ceiling_csv(std::ostream& out, const CeilingTable& table) {
    // An interval takes two columns, low before high. The titles and the values below are matched
    // by position alone, so a new column has to be added at the same place in both.
    out << "count,balls,yen,simulated_balls,simulated_balls_ci95_low,simulated_balls_ci95_high,"
           "simulated_yen,simulated_yen_ci95_low,simulated_yen_ci95_high"
        << CSV_LINE_END;
    for (const CeilingRow& row : table.rows) {
        out << row.count << "," << plain_number(row.balls) << "," << plain_number(row.yen) << ","
            << plain_number(row.simulated_balls) << ","
            << plain_number(row.simulated_balls_ci95.low) << ","
            << plain_number(row.simulated_balls_ci95.high) << "," << plain_number(row.simulated_yen)
            << "," << plain_number(row.simulated_yen_ci95.low) << ","
            << plain_number(row.simulated_yen_ci95.high) << CSV_LINE_END;
    }
}

}  // namespace kestrel::analysis
