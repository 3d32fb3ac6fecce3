#pragma once
// The figures of the theory, of a day and of the plan, each declared once, in the order the
// JSON and the report give them: what both writers loop over. A figure that is not one number
// (an interval, percentiles, a histogram, counts) has a row with no member, written by hand,
// under the row's label: the page takes every label from these tables too.

#include <array>
#include <optional>
#include <string_view>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/theory.hpp"

namespace kestrel::analysis {

// How the report shows a figure.
enum class Shown {
    odds,     // a probability as "1/x"
    percent,  // a share as "x.x %"
    decimal,  // the number with the row's digits
    by_hand,  // a line of its own, written by hand
    hidden,   // JSON only
};

template <class Record>
struct Figure {
    std::string_view key;    // JSON key, the record's member name
    std::string_view label;  // the report's label (UTF-8)
    std::string_view unit;   // shown after the value
    Shown shown;
    int digits;                               // decimals shown (odds: of x)
    double Record::*value;                    // a plain number, or nullptr
    std::optional<double> Record::*optional;  // a number that may be missing, or nullptr
};

// clang-format off
inline constexpr std::array<Figure<Theory>, 13> THEORY_FIGURES{{
    {"first_hit_probability", "初当り確率", "", Shown::odds, 2, &Theory::first_hit_probability, nullptr},
    {"st_hit_probability", "ST中の大当り確率", "", Shown::odds, 3, &Theory::st_hit_probability, nullptr},
    {"continuation_rate", "継続率", "", Shown::percent, 1, &Theory::continuation_rate, nullptr},
    {"mean_chain", "平均連チャン", "回", Shown::decimal, 3, &Theory::mean_chain, nullptr},
    {"chain_probabilities", "連チャン数の確率", "", Shown::by_hand, 0, nullptr, nullptr},
    {"mean_rounds_per_first_hit", "初当り1回の平均ラウンド", "R", Shown::decimal, 2,
     &Theory::mean_rounds_per_first_hit, nullptr},
    {"mean_bonus_spins_per_first_hit", "初当り1回の平均ST・時短回転", "回", Shown::decimal, 2,
     &Theory::mean_bonus_spins_per_first_hit, nullptr},
    {"mean_bonus_balls_per_first_hit", "初当り1回の平均出玉", "玉", Shown::decimal, 1,
     &Theory::mean_bonus_balls_per_first_hit, nullptr},
    {"balls_per_normal_spin", "通常1回転の期待差玉", "玉", Shown::decimal, 3,
     &Theory::balls_per_normal_spin, nullptr},
    {"border_balls", "ボーダー (持ち玉)", "回／千円", Shown::decimal, 2, nullptr, &Theory::border_balls},
    {"normal_spins_per_day", "1日の期待通常回転", "回", Shown::decimal, 1,
     &Theory::normal_spins_per_day, nullptr},
    {"first_hits_per_day", "1日の期待初当り", "回", Shown::decimal, 2, &Theory::first_hits_per_day,
     nullptr},
    {"balls_per_day", "1日の期待差玉", "玉", Shown::decimal, 1, &Theory::balls_per_day, nullptr},
}};

inline constexpr std::array<Figure<DayFigures>, 17> DAY_FIGURES{{
    {"mean_profit", "平均収支", "円", Shown::by_hand, 0, &DayFigures::mean_profit, nullptr},
    {"mean_profit_ci95", "平均収支の95%信頼区間", "円", Shown::hidden, 0, nullptr, nullptr},
    {"sd_profit", "収支の標準偏差", "円", Shown::decimal, 0, nullptr, &DayFigures::sd_profit},
    {"profit_percentiles", "収支", "円", Shown::by_hand, 0, nullptr, nullptr},
    {"losing_day_probability", "負ける日の確率", "", Shown::percent, 1,
     &DayFigures::losing_day_probability, nullptr},
    {"mean_investment", "平均投資", "円", Shown::decimal, 0, &DayFigures::mean_investment, nullptr},
    {"investment_percentiles", "投資", "円", Shown::by_hand, 0, nullptr, nullptr},
    {"hourly_profit", "時給", "円", Shown::decimal, 0, &DayFigures::hourly_profit, nullptr},
    {"profit_per_normal_spin", "通常1回転あたり収支", "円", Shown::decimal, 2,
     &DayFigures::profit_per_normal_spin, nullptr},
    {"mean_normal_spins", "平均通常回転", "回", Shown::decimal, 1, &DayFigures::mean_normal_spins,
     nullptr},
    {"mean_first_hits", "平均初当り", "回", Shown::decimal, 2, &DayFigures::mean_first_hits, nullptr},
    {"mean_bonus_balls_per_first_hit", "初当り1回の平均出玉", "玉", Shown::decimal, 1, nullptr,
     &DayFigures::mean_bonus_balls_per_first_hit},
    {"max_chain", "最大連チャン", "回", Shown::decimal, 0, &DayFigures::max_chain, nullptr},
    {"won_ball_ratio", "持ち玉比率", "", Shown::percent, 1, &DayFigures::won_ball_ratio, nullptr},
    {"profit_histogram", "", "", Shown::hidden, 0, nullptr, nullptr},
    {"chain_counts", "", "", Shown::hidden, 0, nullptr, nullptr},
    {"chain_fit_p_value", "連チャン分布の理論との適合 (p値)", "", Shown::decimal, 3, nullptr,
     &DayFigures::chain_fit_p_value},
}};

inline constexpr std::array<Figure<RunFigures>, 10> RUN_FIGURES{{
    {"mean_profit", "合計収支の平均", "円", Shown::by_hand, 0, &RunFigures::mean_profit, nullptr},
    {"mean_profit_ci95", "合計収支の平均の95%信頼区間", "円", Shown::hidden, 0, nullptr, nullptr},
    {"behind_probability", "マイナスで終わる確率", "", Shown::percent, 1,
     &RunFigures::behind_probability, nullptr},
    {"max_drawdown_percentiles", "最大ドローダウン", "円", Shown::by_hand, 0, nullptr, nullptr},
    {"bankroll_for_risk", "必要な資金", "円", Shown::by_hand, 0, nullptr, nullptr},
    {"longest_losing_streak_percentiles", "最長連敗", "日", Shown::by_hand, 0, nullptr, nullptr},
    {"longest_underwater_days_percentiles", "最高値を下回る最長期間", "日", Shown::by_hand, 0, nullptr, nullptr},
    {"n0_days", "N0 (平均が標準偏差を上回る日数)", "日", Shown::decimal, 1, nullptr,
     &RunFigures::n0_days},
    {"days_until_ahead", "プラスになる日", "日目", Shown::by_hand, 0, nullptr, nullptr},
    {"cumulative_profit_percentiles", "累積収支", "円", Shown::by_hand, 0, nullptr, nullptr},
}};
// clang-format on

// The label of the figure `key` of a table, empty for a key that is not there.
template <class Record, std::size_t N>
constexpr std::string_view label_of(const std::array<Figure<Record>, N>& figures,
                                    std::string_view key) {
    for (const Figure<Record>& figure : figures) {
        if (figure.key == key) {
            return figure.label;
        }
    }
    return {};
}

// How every front end labels the seed that a run or an analysis was played from.
inline constexpr std::string_view SEED_LABEL = "シード";

}  // namespace kestrel::analysis
