#include "kestrel/analysis/border_report.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "kestrel/analysis/report.hpp"
#include "kestrel/fields.hpp"

namespace kestrel::analysis {
namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

double input_value(const PlayParameters& params, std::size_t field) {
    return field_value(INPUT_FIELDS[field], params);
}

Json parameters_json(const PlayParameters& params) {
    Json json = Json::object();
    for (std::size_t i = 0; i < INPUT_FIELDS.size(); ++i) {
        const InputField& field = INPUT_FIELDS[i];
        if (field.integer != nullptr) {
            json[std::string(field.key)] = params.*field.integer;
        } else {
            const double value = params.*field.real;
            const std::optional<std::string> text = non_finite_json_text(value);
            json[std::string(field.key)] = text ? Json(*text) : Json(value);
        }
    }
    return json;
}

std::string signed_yen(double value) {
    const std::string text = fixed(value, 0);
    return text[0] == '-' || text == "0" ? text : "+" + text;
}

std::string optional_rate(const std::optional<double>& rate, std::string_view outside) {
    return rate ? fixed(*rate, 2) : std::string(outside);
}

// Columns a terminal gives a UTF-8 text: two for the wide characters of Japanese.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

std::string padded_left(const std::string& text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(width > used ? width - used : 0, ' ') + text;
}

std::string padded_right(const std::string& text, std::size_t width) {
    const std::size_t used = display_width(text);
    return text + std::string(width > used ? width - used : 0, ' ');
}

// A table's header and rows, each column as wide as its widest cell: the first column
// aligned left when first_left, every other one right.
void write_table(std::ostream& out, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows, bool first_left) {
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
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            line += (c > 0 ? "  " : "");
            line += c == 0 && first_left ? padded_right(cells[c], widths[c])
                                         : padded_left(cells[c], widths[c]);
        }
        // No spaces at a line's end: a left-aligned last column would leave some.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    };
    write_row(header);
    for (const auto& row : rows) {
        write_row(row);
    }
}

std::string interval_text(const std::optional<Interval>& interval) {
    return interval ? fixed(interval->low, 0) + " ～ " + fixed(interval->high, 0)
                    : std::string("-");
}

constexpr std::string_view outcome_key(BorderOutcome outcome) {
    switch (outcome) {
        case BorderOutcome::LosingEverywhere:
            return "losing_everywhere";
        case BorderOutcome::WinningEverywhere:
            return "winning_everywhere";
        case BorderOutcome::Found:
            break;
    }
    return "found";
}

}  // namespace

std::string border_json(const BorderRequest& request, const Border& border) {
    Json json = Json::object();
    json["seed"] = request.seed;
    json["runs"] = request.runs;
    json["parameters"] = parameters_json(request.params);
    json["outcome"] = outcome_key(border.outcome);
    json["border"] = optional_number(border.border);
    json["border_ci95"] =
        border.border
            ? Json::array({optional_number(border.ci95_low), optional_number(border.ci95_high)})
            : Json(nullptr);
    json["border_balls"] = optional_number(border.border_balls);
    if (border.border) {
        json["mean_profit"] = border.mean_profit;
        json["ball_basis_value"] = border.gaps.ball_basis_value;
        json["gap_reasons"] = Json{{"exchange_loss", border.gaps.exchange_loss},
                                   {"unused_cash", border.gaps.unused_cash},
                                   {"day_end", border.gaps.day_end}};
    } else {
        json["mean_profit"] = nullptr;
        json["ball_basis_value"] = nullptr;
        json["gap_reasons"] = nullptr;
    }
    return json.dump();
}

void write_border_report(std::ostream& out, const BorderRequest& request, const Border& border) {
    const std::string unit = " 回／千円";
    switch (border.outcome) {
        case BorderOutcome::LosingEverywhere:
            out << "ボーダー: なし (回転率 15～1000 のどこでも平均収支がマイナス)\n";
            break;
        case BorderOutcome::WinningEverywhere:
            out << "ボーダー: なし (回転率 15 でも平均収支がプラス: ボーダーは 15 未満)\n";
            break;
        case BorderOutcome::Found:
            out << "ボーダー: " << fixed(*border.border, 2) << unit << " (95%区間 "
                << optional_rate(border.ci95_low, "15 未満") << " ～ "
                << optional_rate(border.ci95_high, "1000 超") << ")\n";
            break;
    }
    out << "持ち玉ボーダー (理論値): "
        << (border.border_balls ? fixed(*border.border_balls, 2) + unit : std::string("-")) << "\n";
    if (border.border) {
        out << "ボーダーでの1日あたりの内訳:\n";
        out << "  持ち玉での価値 (連チャンは最後まで): " << signed_yen(border.gaps.ball_basis_value)
            << " 円\n";
        out << "  現金で借りた玉の換金差: " << signed_yen(border.gaps.exchange_loss) << " 円\n";
        out << "  最後の500円の使い残し: " << signed_yen(border.gaps.unused_cash) << " 円\n";
        out << "  閉店での打ち切り (持ち越し無): " << signed_yen(border.gaps.day_end) << " 円\n";
        out << "  平均収支: " << signed_yen(border.mean_profit) << " 円\n";
    }
    out << "試行: " << request.runs << " 回 × " << request.params.days << " 日\n";
}

std::string sweep_json(const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures) {
    Json json = Json::array();
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        Json point = Json::object();
        for (std::size_t field : axes) {
            point[std::string(INPUT_FIELDS[field].key)] = input_value(request.points[p], field);
        }
        point["seed"] = request.seed;
        point["runs"] = request.runs;
        point["mean_profit"] = f.mean_profit;
        point["mean_profit_ci95"] =
            f.mean_profit_ci95 ? Json::array({f.mean_profit_ci95->low, f.mean_profit_ci95->high})
                               : Json(nullptr);
        point["hourly_profit"] = f.hourly_profit;
        point["losing_day_probability"] = f.losing_day_probability;
        point["investment_p95"] = f.investment_p95;
        point["bankroll_for_risk"] = Json{{"risk", request.risk}, {"yen", f.bankroll_yen}};
        json.push_back(point);
    }
    return json.dump();
}

void write_sweep_table(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures) {
    std::vector<std::string> header;
    for (std::size_t field : axes) {
        header.emplace_back(INPUT_FIELDS[field].label);
    }
    for (const char* title : {"平均収支(円/日)", "95%信頼区間(円)", "時給(円)", "負ける日",
                              "投資95%(円)", "必要資金(円)"}) {
        header.emplace_back(title);
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        std::vector<std::string> row;
        for (std::size_t field : axes) {
            row.push_back(plain_number(input_value(request.points[p], field)));
        }
        row.push_back(fixed(f.mean_profit, 0));
        row.push_back(interval_text(f.mean_profit_ci95));
        row.push_back(fixed(f.hourly_profit, 0));
        row.push_back(fixed(f.losing_day_probability * 100, 1) + " %");
        row.push_back(fixed(f.investment_p95, 0));
        row.push_back(fixed(f.bankroll_yen, 0));
        rows.push_back(row);
    }
    write_table(out, header, rows, false);
    out << "試行: " << request.runs << " 回 × "
        << (request.points.empty() ? 0 : request.points[0].days)
        << " 日 (どの点も同じ乱数)、必要資金は資金が尽きる確率 " << percent_text(request.risk)
        << " % で\n";
}

void write_sweep_csv(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                     const std::vector<SweepFigures>& figures) {
    for (std::size_t field : axes) {
        out << INPUT_FIELDS[field].key << ",";
    }
    out << "mean_profit,mean_profit_ci95_low,mean_profit_ci95_high,hourly_profit,"
           "losing_day_probability,investment_p95,bankroll_yen"
        << CSV_LINE_END;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        for (std::size_t field : axes) {
            out << plain_number(input_value(request.points[p], field)) << ",";
        }
        out << plain_number(f.mean_profit) << ","
            << (f.mean_profit_ci95 ? plain_number(f.mean_profit_ci95->low) : "") << ","
            << (f.mean_profit_ci95 ? plain_number(f.mean_profit_ci95->high) : "") << ","
            << plain_number(f.hourly_profit) << "," << plain_number(f.losing_day_probability) << ","
            << plain_number(f.investment_p95) << "," << plain_number(f.bankroll_yen)
            << CSV_LINE_END;
    }
}

namespace {

Json interval_json(const std::optional<Interval>& interval) {
    return interval ? Json::array({interval->low, interval->high}) : Json(nullptr);
}

// The border's cell: the spin rate, or why there is none.
std::string border_cell(const MachineComparison& row) {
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

std::string csv_number(const std::optional<double>& value) {
    return value ? plain_number(*value) : std::string();
}

// A text as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or
// a line break.
std::string csv_field(const std::string& text) {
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
        machine["mean_profit_ci95"] = interval_json(row.mean_profit_ci95);
        machine["hourly_profit"] = row.hourly_profit;
        machine["hourly_profit_ci95"] = interval_json(row.hourly_profit_ci95);
        machine["border_outcome"] = outcome_key(row.border_outcome);
        machine["border"] = optional_number(row.border);
        machine["border_ci95"] = row.border ? Json::array({optional_number(row.border_ci95_low),
                                                           optional_number(row.border_ci95_high)})
                                            : Json(nullptr);
        machine["losing_day_probability"] = row.losing_day_probability;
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
        cells.push_back({row.name, fixed(row.mean_profit, 0), interval_text(row.mean_profit_ci95),
                         fixed(row.hourly_profit, 0), interval_text(row.hourly_profit_ci95),
                         border_cell(row), fixed(row.losing_day_probability * 100, 1) + " %",
                         fixed(row.bankroll_yen, 0),
                         row.border_balls ? fixed(*row.border_balls, 2) : std::string("-"),
                         fixed(row.continuation_rate * 100, 1) + " %"});
    }
    write_table(out, header, cells, true);
    out << "時給の高い順。ボーダーは回／千円 (円での損益分岐)、持ち玉ボーダーは理論値\n";
    out << "試行: 各機種 " << request.runs << " 回 × " << request.params.days
        << " 日 (どの機種も同じシード)、必要資金は資金が尽きる確率 " << percent_text(request.risk)
        << " % で\n";
}

void write_compare_csv(std::ostream& out, const std::vector<MachineComparison>& rows) {
    out << "machine,source,mean_profit,mean_profit_ci95_low,mean_profit_ci95_high,hourly_profit,"
           "hourly_profit_ci95_low,hourly_profit_ci95_high,border_outcome,border,border_ci95_low,"
           "border_ci95_high,losing_day_probability,bankroll_yen,border_balls,continuation_rate"
        << CSV_LINE_END;
    for (const MachineComparison& row : rows) {
        const auto low = [](const std::optional<Interval>& ci) {
            return ci ? std::optional<double>(ci->low) : std::nullopt;
        };
        const auto high = [](const std::optional<Interval>& ci) {
            return ci ? std::optional<double>(ci->high) : std::nullopt;
        };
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
