#pragma once
// A complete run: every day played, settled in yen and reduced to six whole numbers.

#include <array>
#include <cstdint>
#include <string>

#include "kestrel/day_play.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel {

// Cash is bought in 500-yen units of 125 balls.
inline constexpr double CASH_UNIT_BALLS = 125.0;
inline constexpr std::int32_t CASH_UNIT_YEN = 500;

// The money result of one day, in yen.
struct DaySettlement {
    double investment = 0;  // stored balls used at exchange_rate, plus the cash spent
    double profit = 0;      // balls in hand at the end at exchange_rate, less investment
};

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

// Settles one day against the full stored balls, then cash in whole units.
DaySettlement settle_day(const DayState& day, const PlayParameters& params);
// Folds one day's settlement into max_win, max_investment and the two sums.
void record_day(RunTotals& totals, const DaySettlement& settlement);
// Reduces the run's totals to the six results; days is at least 1.
RunResults summarize_run(const RunTotals& totals, std::int32_t days);
// Plays, settles and records params.days days from one continuous stream of source, and
// returns the run's totals, with the widest build of the run this processor can execute.
RunTotals play_run(const PlayParameters& params, RandomSource& source);

// The builds of the run for processor families, all with the same results.
enum class RunBuild { Baseline, Avx2, Avx512 };
inline constexpr std::array<RunBuild, 3> RUN_BUILDS{RunBuild::Baseline, RunBuild::Avx2,
                                                    RunBuild::Avx512};
// Whether build is in this program and this processor can execute it (Baseline always).
bool run_build_available(RunBuild build);
// The widest build available; play_run uses it.
RunBuild widest_run_build();
// play_run with the given build, which must be available; unbuilt ones fall back to Baseline.
RunTotals play_run_built_for(RunBuild build, const PlayParameters& params, RandomSource& source);
// The same, reduced to the six results.
RunResults run_simulation(const PlayParameters& params, RandomSource& source);
// The six results as plain decimal integers ("%d"), in display order.
ResultTexts format_results(const RunResults& results);

}  // namespace kestrel
