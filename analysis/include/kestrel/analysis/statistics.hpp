#pragma once
// Statistics over simulated days and runs: quantiles, a player's plan followed day by day,
// the profit histogram and the fit of simulated chains to the chain law.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kestrel/analysis/theory.hpp"

namespace kestrel::analysis {

// A quantile by its JSON name and its share.
struct Percentile {
    std::string_view name;
    double share;
};

inline constexpr std::array<Percentile, 7> PROFIT_PERCENTILES{{
    {"p1", 0.01},
    {"p5", 0.05},
    {"p25", 0.25},
    {"p50", 0.5},
    {"p75", 0.75},
    {"p95", 0.95},
    {"p99", 0.99},
}};
inline constexpr std::array<Percentile, 3> UPPER_PERCENTILES{{
    {"p50", 0.5},
    {"p95", 0.95},
    {"p99", 0.99},
}};
inline constexpr std::array<Percentile, 5> FAN_PERCENTILES{{
    {"p5", 0.05},
    {"p25", 0.25},
    {"p50", 0.5},
    {"p75", 0.75},
    {"p95", 0.95},
}};
inline constexpr std::array<Percentile, 2> AHEAD_SHARES{{{"p84", 0.84}, {"p95", 0.95}}};

// The share of days the profit histogram covers, centred: 0.1 % is left out at each end.
inline constexpr double HISTOGRAM_SHARE = 0.998;
inline constexpr std::size_t HISTOGRAM_MAX_BINS = 100;
// Bins of a chi-square test hold at least this many expected sequences.
inline constexpr double FIT_MIN_EXPECTED = 5;
inline constexpr double CONFIDENCE = 0.95;

// The quantile at share of sorted values (not empty), interpolating linearly between order
// statistics: position share * (n - 1).
double quantile_of_sorted(std::span<const double> sorted, double share);

template <std::size_t N>
std::array<double, N> quantiles_of_sorted(std::span<const double> sorted,
                                          const std::array<Percentile, N>& table) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = quantile_of_sorted(sorted, table[i].share);
    }
    return values;
}

// The quantile at share of values (not empty), as quantile_of_sorted gives it for the values
// sorted, found by selection in linear time: values are reordered, and the order statistics
// below `from` must already be in place (0 for values in any order).
double quantile_by_selection(std::span<double> values, double share, std::size_t from = 0);

// Takes the quantiles of the table from values by selection, reordering them (a quantile is
// the same whichever way its order statistics are found).
template <std::size_t N>
std::array<double, N> quantiles_of(std::vector<double>& values,
                                   const std::array<Percentile, N>& table);

struct Interval {
    double low = 0;
    double high = 0;
};

// The mean's two-sided CONFIDENCE interval by the normal approximation.
Interval mean_interval(double mean, double sd, double count);

// What a plan of days has come to, for one run.
struct PlanRecord {
    double total_profit = 0;
    double max_drawdown = 0;   // largest fall of the running total below its peak (from 0)
    double bankroll_need = 0;  // largest investment of a day less the running total before it
    std::int32_t longest_losing_streak = 0;    // consecutive days with profit below 0
    std::int32_t longest_underwater_days = 0;  // consecutive days below the earlier peak
};

// A plan followed day by day.
struct PlanTracker {
    PlanRecord record;
    double peak = 0;  // the running total's highest point so far, starting at 0
    std::int32_t losing_streak = 0;
    std::int32_t underwater_days = 0;
};

// Inline: the analysis calls it once a day from inside the run, whose loop it must not cost.
inline void track_day(PlanTracker& plan, double investment, double profit) {
    PlanRecord& record = plan.record;
    // The day must pay its investment with the money brought less what the plan has lost.
    record.bankroll_need = std::max(record.bankroll_need, investment - record.total_profit);
    record.total_profit = record.total_profit + profit;
    plan.peak = std::max(plan.peak, record.total_profit);
    record.max_drawdown = std::max(record.max_drawdown, plan.peak - record.total_profit);
    plan.losing_streak = profit < 0 ? plan.losing_streak + 1 : 0;
    record.longest_losing_streak = std::max(record.longest_losing_streak, plan.losing_streak);
    plan.underwater_days = record.total_profit < plan.peak ? plan.underwater_days + 1 : 0;
    record.longest_underwater_days = std::max(record.longest_underwater_days, plan.underwater_days);
}

// Bins of a common width from a round start, about 50 to 100 over the range [low, high].
struct Histogram {
    double bin_start = 0;
    double bin_width = 1;
    std::vector<std::uint64_t> counts;
};

// A width of 1, 2, 2.5 or 5 times a power of ten, at least 1 yen: the smallest that covers
// [low, high] in at most HISTOGRAM_MAX_BINS bins.
Histogram empty_histogram(double low, double high);
// Counts each value into its bin; values outside the bins are left out.
void count_into(Histogram& histogram, std::span<const double> values);

// Chi-square goodness of fit of chain counts ([k - 1] sequences of chain k) to the chain law:
// one bin per chain while every bin and the pooled rest expect at least FIT_MIN_EXPECTED
// sequences. None when not even two bins can be formed.
std::optional<double> chain_fit_p_value(std::span<const std::uint64_t> counts,
                                        const SequenceLaw& law);

}  // namespace kestrel::analysis
