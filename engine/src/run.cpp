#include "kestrel/run.hpp"

#include <cmath>
#include <limits>

namespace kestrel {

std::int32_t truncate_to_int32(double value) {
    constexpr double LOWEST = std::numeric_limits<std::int32_t>::min();
    constexpr double HIGHEST = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= LOWEST) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= HIGHEST) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

DaySettlement settle_day(const DayState& day, const PlayParameters& params) {
    const double shortfall = -day.lowest_balance;
    DaySettlement settlement;
    if (shortfall > params.stored_balls) {
        // The fewest whole units that cover the balls needed beyond the stored ones.
        const double units = std::ceil((shortfall - params.stored_balls) / CASH_UNIT_BALLS);
        const std::int64_t cash = std::int64_t{truncate_to_int32(units)} * CASH_UNIT_YEN;
        settlement.investment =
            params.stored_balls * params.exchange_rate + static_cast<double>(cash);
    } else {
        settlement.investment = shortfall * params.exchange_rate;
    }
    settlement.profit =
        (day.balance - day.lowest_balance) * params.exchange_rate - settlement.investment;
    return settlement;
}

void record_day(RunTotals& totals, const DaySettlement& settlement) {
    if (settlement.profit > totals.max_win) {
        totals.max_win = settlement.profit;
    }
    if (settlement.investment > totals.max_investment) {
        totals.max_investment = settlement.investment;
    }
    totals.investment_sum = totals.investment_sum + settlement.investment;
    totals.profit_sum = totals.profit_sum + settlement.profit;
}

RunResults summarize_run(const RunTotals& totals, std::int32_t days) {
    const double day_count = static_cast<double>(days);
    RunResults results;
    results.max_chain = truncate_to_int32(totals.max_chain);
    results.average_bonus_balls =
        totals.first_hits != 0 ? truncate_to_int32(totals.bonus_balls / totals.first_hits) : 0;
    results.max_win = truncate_to_int32(totals.max_win);
    results.average_investment = truncate_to_int32(totals.investment_sum / day_count);
    results.max_investment = truncate_to_int32(totals.max_investment);
    results.average_profit = truncate_to_int32(totals.profit_sum / day_count);
    return results;
}

// The run is compiled once per processor family where the platform can choose at load time:
// for the x86-64 baseline, for AVX2 and for AVX-512 (x86-64-v4), whose wider vectors cut the
// cost of preparing the random blocks. All give the same results: the arithmetic is the same
// and no multiply-add is fused. KESTREL_ONE_BUILD_OF_THE_RUN keeps the baseline alone, so
// that a test build can run it on any processor.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(KESTREL_ONE_BUILD_OF_THE_RUN)
#define KESTREL_BUILT_PER_PROCESSOR \
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), flatten))
#else
#define KESTREL_BUILT_PER_PROCESSOR
#endif

KESTREL_BUILT_PER_PROCESSOR RunTotals play_run(const PlayParameters& params, RandomSource& source) {
    RunTotals totals;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day(params, source, totals);
        record_day(totals, settle_day(state, params));
    }
    return totals;
}

RunResults run_simulation(const PlayParameters& params, RandomSource& source) {
    return summarize_run(play_run(params, source), params.days);
}

ResultTexts format_results(const RunResults& results) {
    return {
        std::to_string(results.max_chain),      std::to_string(results.average_bonus_balls),
        std::to_string(results.max_win),        std::to_string(results.average_investment),
        std::to_string(results.max_investment), std::to_string(results.average_profit),
    };
}

}  // namespace kestrel
