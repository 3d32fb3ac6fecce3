#pragma once
// The six results of a run, reduced from its totals, and their texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrel/day.hpp"

namespace kestrel {

// The six results, in display order.
struct RunResults {
    std::int32_t max_chain = 0;
    std::int32_t average_bonus_balls = 0;
    std::int32_t max_win = 0;
    std::int32_t average_investment = 0;
    std::int32_t max_investment = 0;
    std::int32_t average_profit = 0;
};

inline constexpr std::size_t RESULT_COUNT = 6;
using ResultTexts = std::array<std::string, RESULT_COUNT>;

// Truncates toward zero; values beyond the int32 range saturate at its bounds, NaN gives 0.
std::int32_t truncate_to_int32(double value);

// Reduces the run's totals to the six results; days is at least 1.
RunResults summarize_run(const RunTotals& totals, std::int32_t days);

// The six results as plain decimal integers ("%d"), in display order.
ResultTexts format_results(const RunResults& results);

}  // namespace kestrel
