#pragma once
// A sweep: the day and plan figures a player reads first, for every point of a grid of
// inputs, with common random numbers (every point plays the same seeds, so differences between
// points are not noise). Each point's figures are exactly those `analyze` gives it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/statistics.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

inline constexpr std::size_t MAX_SWEEP_POINTS = 10000;
// The days' profits and investments that one pass keeps for its points, at most.
inline constexpr std::uint64_t SWEEP_PASS_BYTES = std::uint64_t{256} << 20;

struct SweepRequest {
    const Machine* machine = &standard_machine();  // never null
    // The points, each validated. They may differ in any input but carry_over and days.
    std::vector<PlayParameters> points;
    std::uint32_t seed = 0;
    std::int32_t runs = DEFAULT_RUNS;
    double risk = DEFAULT_RISK;
    unsigned threads = 1;
};

struct SweepFigures {
    double mean_profit = 0;
    std::optional<Interval> mean_profit_ci95;  // none for a single day
    double hourly_profit = 0;
    double losing_day_probability = 0;
    double investment_p95 = 0;
    double bankroll_yen = 0;  // for the request's risk, over the plan
};

// Points played in one pass over the days: those that share their play hours, as many as
// SWEEP_PASS_BYTES holds (at least one).
std::vector<std::vector<std::size_t>> sweep_passes(const SweepRequest& request);

// The days a sweep plays, for a progress bar: each pass plays every run's days once.
std::uint64_t sweep_days(const SweepRequest& request);

// One point's days of one run, in day order, as analyze adds them up.
struct PointRun {
    double profit = 0;
    std::int64_t losing_days = 0;
    PlanTracker plan;
};

// What a pass keeps of one point.
struct PointDays {
    std::vector<double> profits;  // run by run, day by day
    std::vector<double> investments;
    std::vector<PointRun> runs;
};

// A pass in parts, for workers that share the runs: the days of runs [first, first + count)
// for each point of the pass, in the pass's order; then a point's figures from its days of
// all runs, joined in run order.
std::vector<PointDays> play_sweep_runs(const SweepRequest& request,
                                       const std::vector<std::size_t>& pass, std::int32_t first,
                                       std::int32_t count,
                                       std::atomic<std::uint64_t>* days_done = nullptr);
SweepFigures point_figures(const PlayParameters& params, double risk, PointDays& days);

// The figures of every point, in the request's order; days_done, when given, counts the
// days played.
std::vector<SweepFigures> sweep(const SweepRequest& request,
                                std::atomic<std::uint64_t>* days_done = nullptr);

}  // namespace kestrel::analysis
