#pragma once
// The eight inputs and the six results, each declared once: what every front end, the
// reading, the rules and the writers loop over.

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "kestrel/parameters.hpp"
#include "kestrel/results.hpp"

namespace kestrel {

// A rule: the value must lie above lowest (or at it, when lowest_allowed) and at most highest.
struct RealBounds {
    double lowest;
    bool lowest_allowed;
    double highest;
};

// One input box. Integer fields are read as integers; the rest as reals.
struct InputField {
    std::string_view option;        // command-line option without its dashes, page element id
    std::string_view key;           // JSON key, the record's member name
    std::string_view label;         // shown beside the box (UTF-8)
    std::string_view unit;          // shown after the box
    std::string_view initial_text;  // the box's text at start, the default of a run
    RealBounds bounds;              // the rule the value must pass
    std::string_view message;       // shown when it does not
    double PlayParameters::*real;   // where a real field is read to, or nullptr
    std::int32_t PlayParameters::*integer;  // where an integer field is read to, or nullptr
};

// One result box.
struct ResultField {
    std::string_view key;  // JSON key, the record's member name
    std::string_view label;
    std::string_view unit;
    std::int32_t RunResults::*member;
};

inline constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();

// clang-format off
// In input-box order; the rules are applied in this order and the first failure wins.
inline constexpr std::array<InputField, INPUT_COUNT> INPUT_FIELDS{{
    {"exchange-rate", "exchange_rate", "換金率", "円", "3.0", {0, false, 4},
     "換金率：0<換金率≦4の数字を半角で入れてください", &PlayParameters::exchange_rate, nullptr},
    {"spin-rate", "spin_rate", "回転率", "回／千円", "20.0", {15, true, UNBOUNDED},
     "回転率：１５より大きい数字を半角で入力してください", &PlayParameters::spin_rate, nullptr},
    {"payout-per-round", "payout_per_round", "大当出玉", "玉／１Ｒ", "98.0", {0, true, 200},
     "大当出玉：０～２００の間の数字を半角で入力してください", &PlayParameters::payout_per_round,
     nullptr},
    {"bonus-ball-delta", "bonus_ball_delta", "時短増減", "玉／回転", "0", {-10, true, 10},
     "時短増減：－１０～１０の間の数字を半角で入力してください",
     &PlayParameters::bonus_ball_delta, nullptr},
    {"play-hours", "play_hours", "打つ時間", "時間", "12", {0, false, 20},
     "打つ時間：０～２０の間の数字を半角で入力してください", &PlayParameters::play_hours,
     nullptr},
    {"stored-balls", "stored_balls", "貯玉", "玉使用", "2500", {0, true, UNBOUNDED},
     "貯玉：０以上の整数を半角で入力してください", &PlayParameters::stored_balls, nullptr},
    {"carry-over", "carry_over", "持ち越し", "０:無 １:有", "1", {0, true, 1},
     "持ち越し：０か１を半角で入力してください", nullptr, &PlayParameters::carry_over},
    {"days", "days", "日数", "日", "1000", {1, true, 1000},
     "日数：１～１０００の整数を半角で入力してください", nullptr, &PlayParameters::days},
}};

// In result-box order.
inline constexpr std::array<ResultField, RESULT_COUNT> RESULT_FIELDS{{
    {"max_chain", "最大連チャン", "回", &RunResults::max_chain},
    {"average_bonus_balls", "平均出玉", "玉", &RunResults::average_bonus_balls},
    {"max_win", "最高勝ち額", "円", &RunResults::max_win},
    {"average_investment", "平均投資", "円", &RunResults::average_investment},
    {"max_investment", "最大投資", "円", &RunResults::max_investment},
    {"average_profit", "平均収支", "円", &RunResults::average_profit},
}};
// clang-format on

// The value of a field of a record, as the rules see it (integers convert exactly).
constexpr double field_value(const InputField& field, const PlayParameters& params) {
    return field.real != nullptr ? params.*field.real : static_cast<double>(params.*field.integer);
}

// The eight initial texts, in box order.
constexpr InputTexts initial_texts() {
    InputTexts texts{};
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        texts[i] = INPUT_FIELDS[i].initial_text;
    }
    return texts;
}

}  // namespace kestrel
