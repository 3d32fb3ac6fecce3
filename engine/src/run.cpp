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

namespace {

// Plays and settles the days; every build of the run below is this one body.
inline RunTotals play_days(const PlayParameters& params, RandomSource& source) {
    RunTotals totals;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day(params, source, totals);
        record_day(totals, settle_day(state, params));
    }
    return totals;
}

}  // namespace

// With GCC on x86-64 the run is compiled once per processor family and play_run picks the
// widest the processor has: wider vectors cut the cost of preparing the random blocks. All
// builds give the same results: the arithmetic is the same and no multiply-add is fused.
// flatten inlines the whole day into each build, so that nothing of it runs in another's.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 1
#define KESTREL_WHOLE_RUN_FOR(isa) __attribute__((target(isa), flatten))
#else
#define KESTREL_RUN_BUILDS_PER_PROCESSOR 0
#endif

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
namespace {

KESTREL_WHOLE_RUN_FOR("arch=x86-64-v4")
RunTotals play_run_avx512(const PlayParameters& params, RandomSource& source) {
    return play_days(params, source);
}

KESTREL_WHOLE_RUN_FOR("avx2")
RunTotals play_run_avx2(const PlayParameters& params, RandomSource& source) {
    return play_days(params, source);
}

__attribute__((flatten)) RunTotals play_run_baseline(const PlayParameters& params,
                                                     RandomSource& source) {
    return play_days(params, source);
}

}  // namespace

bool run_build_available(RunBuild build) {
    __builtin_cpu_init();
    switch (build) {
        case RunBuild::Baseline:
            return true;
        case RunBuild::Avx2:
            return __builtin_cpu_supports("avx2");
        case RunBuild::Avx512:
            return __builtin_cpu_supports("x86-64-v4");
    }
    return false;
}

RunTotals play_run_built_for(RunBuild build, const PlayParameters& params, RandomSource& source) {
    switch (build) {
        case RunBuild::Avx512:
            return play_run_avx512(params, source);
        case RunBuild::Avx2:
            return play_run_avx2(params, source);
        case RunBuild::Baseline:
            break;
    }
    return play_run_baseline(params, source);
}
#else
bool run_build_available(RunBuild build) {
    return build == RunBuild::Baseline;
}

RunTotals play_run_built_for(RunBuild, const PlayParameters& params, RandomSource& source) {
    return play_days(params, source);
}
#endif

RunBuild widest_run_build() {
    for (RunBuild build : {RunBuild::Avx512, RunBuild::Avx2}) {
        if (run_build_available(build)) {
            return build;
        }
    }
    return RunBuild::Baseline;
}

RunTotals play_run(const PlayParameters& params, RandomSource& source) {
    static const RunBuild widest = widest_run_build();
    return play_run_built_for(widest, params, source);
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
