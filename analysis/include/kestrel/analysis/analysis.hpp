#pragma once
// The analysis of a machine for a player: many seeded runs of the plan, played by the
// engine's run on several threads, reduced to figures beside the exact theory.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrel/analysis/day_paths.hpp"
#include "kestrel/analysis/statistics.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {

inline constexpr std::int32_t MIN_RUNS = 1;
inline constexpr std::int32_t MAX_RUNS = 10000;
inline constexpr std::int32_t DEFAULT_RUNS = 100;
inline constexpr double DEFAULT_RISK = 0.05;

struct AnalysisRequest {
    const Machine* machine = &standard_machine();  // never null
    PlayParameters params;
    std::uint32_t seed = 0;
    std::int32_t runs = DEFAULT_RUNS;
    double risk = DEFAULT_RISK;  // strictly between 0 and 1
    unsigned threads = 1;        // at least 1; the figures are the same for any count
};

// Run i plays from seed (seed + i) mod 2^32: the run that kestrel-cli --seed plays alone.
constexpr std::uint32_t run_seed(std::uint32_t seed, std::int32_t run) {
    return seed + static_cast<std::uint32_t>(run);
}

// Sums over one run's days, in day order.
struct DaySums {
    double profit = 0;
    double investment = 0;
    double normal_spins = 0;
    double first_hits = 0;
    double shortfall = 0;  // the balls each day had to buy or take from the stored ones
    std::int64_t losing_days = 0;
};

void add_day(DaySums& sums, const DayRecord& day);

// What one run came to.
struct RunRecord {
    std::uint32_t seed = 0;
    RunResults results;  // the six results, exactly as kestrel-cli --seed prints them
    PlanRecord plan;
    DaySums days;
    double first_hits = 0;
    double bonus_balls = 0;
    double max_chain = 0;
};

// Everything kept of the simulated runs: 16 bytes per day (its profit and investment, run by
// run and day by day), a record per run, and the count of sequences by chain length.
struct Simulation {
    std::vector<RunRecord> runs;
    std::vector<double> profits;
    std::vector<double> investments;
    std::vector<std::uint64_t> chain_counts;  // [k - 1]: sequences of chain k
};

// Plays the request's runs, each on the thread that takes it next; days_done, when given,
// counts the days played as they are played. keep, when given, keeps the runs' day paths as
// play_paths would keep them (while they fit its budget, and only for machines whose runs are
// played from marks: else it is marked incomplete).
Simulation simulate(const AnalysisRequest& request, std::atomic<std::uint64_t>* days_done,
                    StoredPaths* keep = nullptr);

// The runs that play_runs plays side by side in one thread, here and wherever runs are played
// again (the days CSV).
inline constexpr std::int32_t RUNS_PER_BATCH = 8;

struct DayFigures {
    double mean_profit = 0;
    std::optional<Interval> mean_profit_ci95;  // none for a single day
    std::optional<double> sd_profit;           // none for a single day
    std::array<double, PROFIT_PERCENTILES.size()> profit_percentiles{};
    double losing_day_probability = 0;
    double mean_investment = 0;
    std::array<double, UPPER_PERCENTILES.size()> investment_percentiles{};
    double hourly_profit = 0;
    double profit_per_normal_spin = 0;
    double mean_normal_spins = 0;
    double mean_first_hits = 0;
    std::optional<double> mean_bonus_balls_per_first_hit;  // none without a first hit
    double max_chain = 0;
    double won_ball_ratio = 0;
    Histogram profit_histogram;
    std::vector<std::uint64_t> chain_counts;
    // With carry_over 0 the day's end cuts sequences short, which the chain law does not
    // describe: no test then.
    std::optional<double> chain_fit_p_value;
};

// The money to bring so that it runs out over the plan with probability `risk`.
struct Bankroll {
    double risk = 0;
    double yen = 0;
};

struct RunFigures {
    double mean_profit = 0;
    std::optional<Interval> mean_profit_ci95;  // none for a single run
    double behind_probability = 0;
    std::array<double, UPPER_PERCENTILES.size()> max_drawdown_percentiles{};
    Bankroll bankroll_for_risk;
    std::array<double, UPPER_PERCENTILES.size()> longest_losing_streak_percentiles{};
    std::array<double, UPPER_PERCENTILES.size()> longest_underwater_days_percentiles{};
    std::optional<double> n0_days;
    std::array<std::optional<std::int32_t>, AHEAD_SHARES.size()> days_until_ahead{};
    std::array<std::vector<double>, FAN_PERCENTILES.size()> cumulative_profit_percentiles;
};

struct Analysis {
    AnalysisRequest request;
    Theory theory;
    DayFigures day;
    RunFigures run;
    std::vector<RunRecord> runs;
};

// Reduces a simulation to the figures; takes its storage (sorting the days in place).
Analysis summarize(const AnalysisRequest& request, Simulation simulation);

// simulate, then summarize.
Analysis analyze(const AnalysisRequest& request, std::atomic<std::uint64_t>* days_done = nullptr,
                 StoredPaths* keep = nullptr);

}  // namespace kestrel::analysis
