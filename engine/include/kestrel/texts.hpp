#pragma once
// The texts a user meets in every front end: input defaults and labels, result labels.

#include <array>
#include <string_view>

#include "kestrel/parameters.hpp"
#include "kestrel/run.hpp"

namespace kestrel {

// A field's label and unit as shown beside its box (UTF-8).
struct FieldLabel {
    std::string_view label;
    std::string_view unit;
};

// The initial texts of the eight input boxes, which are the defaults of a run.
inline constexpr std::array<std::string_view, INPUT_COUNT> INPUT_DEFAULTS{
    "3.0", "20.0", "98.0", "0", "12", "2500", "1", "1000",
};

inline constexpr std::array<FieldLabel, INPUT_COUNT> INPUT_LABELS{{
    {"換金率", "円"},
    {"回転率", "回／千円"},
    {"大当出玉", "玉／１Ｒ"},
    {"時短増減", "玉／回転"},
    {"打つ時間", "時間"},
    {"貯玉", "玉使用"},
    {"持ち越し", "０:無 １:有"},
    {"日数", "日"},
}};

inline constexpr std::array<FieldLabel, RESULT_COUNT> RESULT_LABELS{{
    {"最大連チャン", "回"},
    {"平均出玉", "玉"},
    {"最高勝ち額", "円"},
    {"平均投資", "円"},
    {"最大投資", "円"},
    {"平均収支", "円"},
}};

inline constexpr std::string_view MESSAGE_CAPTION = "メッセージ";

}  // namespace kestrel
