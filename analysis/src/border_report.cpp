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
    if (params.start_count != 0) {  // only a machine taken part-way to its ceiling
        json["start_count"] = params.start_count;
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
        row.push_back(f.mean_profit_ci95 ? fixed(f.mean_profit_ci95->low, 0) + " ～ " +
                                               fixed(f.mean_profit_ci95->high, 0)
                                         : std::string("-"));
        row.push_back(fixed(f.hourly_profit, 0));
        row.push_back(fixed(f.losing_day_probability * 100, 1) + " %");
        row.push_back(fixed(f.investment_p95, 0));
        row.push_back(fixed(f.bankroll_yen, 0));
        rows.push_back(row);
    }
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
            out << (c > 0 ? "  " : "") << padded_left(cells[c], widths[c]);
        }
        out << "\n";
    };
    write_row(header);
    for (const auto& row : rows) {
        write_row(row);
    }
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

}  // namespace kestrel::analysis
