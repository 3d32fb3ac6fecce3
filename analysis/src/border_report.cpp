/*
 * Renders a finished border search either as a JSON string or as a text report, computing no new
 * figures. Both depend on whether a border exists: without one the JSON keeps its keys and sets
 * them to null, while the text leaves the breakdown out. The outcome and the border must agree,
 * since the text report dereferences the border whenever the outcome is Found.
 */
#include "kestrel/analysis/border_report.hpp"

#include <ostream>

#include "json_parts.hpp"
#include "kestrel/analysis/number_text.hpp"

namespace kestrel::analysis {
namespace {

// The sign is chosen after rounding, so 0.3 gives "0" without a plus, while 12.4 gives "+12".
std::string signed_yen(double value) {
    const std::string text = fixed(value, 0);
    return text[0] == '-' || text == "0" ? text : "+" + text;
}

// The outside text stands in for an interval end that was not found within the searched rates.
std::string optional_rate(const std::optional<double>& rate, std::string_view outside) {
    return rate ? fixed(*rate, 2) : std::string(outside);
}

}  // namespace

std::string_view outcome_key(BorderOutcome outcome) {
    switch (outcome) {
        case BorderOutcome::LosingEverywhere:
            return "losing_everywhere";
        case BorderOutcome::WinningEverywhere:
            return "winning_everywhere";
        case BorderOutcome::Found:
            break;
    }
    // Found leaves the switch and ends here, so every path returns a key.
    return "found";
}

std::string border_json(const BorderRequest& request, const Border& border) {
    Json json = Json::object();
    json["seed"] = request.seed;
    json["runs"] = request.runs;
    json["parameters"] = parameters_json(request.params);
    json["outcome"] = outcome_key(border.outcome);
    json["border"] = optional_number(border.border);
    // Either end can be absent even when the border exists, so each is converted separately.
    json["border_ci95"] =
        border.border
            ? Json::array({optional_number(border.ci95_low), optional_number(border.ci95_high)})
            : Json(nullptr);
    // This theoretical figure does not depend on the search's outcome, so it is written in every
    // case.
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
        // The next four amounts add up to the mean profit: 1000, -600, -100 and -300 give 0.
        out << "  持ち玉での価値 (連チャンは最後まで): " << signed_yen(border.gaps.ball_basis_value)
            << " 円\n";
        out << "  現金で借りた玉の換金差: " << signed_yen(border.gaps.exchange_loss) << " 円\n";
        out << "  最後の500円の使い残し: " << signed_yen(border.gaps.unused_cash) << " 円\n";
        out << "  閉店での打ち切り (持ち越し無): " << signed_yen(border.gaps.day_end) << " 円\n";
        out << "  平均収支: " << signed_yen(border.mean_profit) << " 円\n";
    }
    out << "試行: " << request.runs << " 回 × " << request.params.days << " 日\n";
}

}  // namespace kestrel::analysis
