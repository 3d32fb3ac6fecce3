/*
 * Plays parameter points over shared random days and reduces each point to its figures. sweep gets
 * groups of points from sweep_passes, plays each group once through play_sweep_runs and passes
 * every point's days to point_figures. Within a pass the points share the day paths, and points
 * that count balls alike share that counting too. Passes hold indices into request.points, which
 * is how figures end up in request order whatever the order of passes.
 */
#include "kestrel/analysis/sweep.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "kestrel/analysis/day_paths.hpp"

namespace kestrel::analysis {
namespace {

constexpr std::uint64_t BYTES_PER_DAY = 2 * sizeof(double);  // profit and investment

// The balls a point counts: points that differ only in the exchange rate or the stored
// balls count the same balls.
bool same_counting(const PlayParameters& a, const PlayParameters& b) {
    return a.spin_rate == b.spin_rate && a.payout_per_round == b.payout_per_round &&
           a.bonus_ball_delta == b.bonus_ball_delta;
}

}  // namespace

// The figures exactly as analyze computes them: sums in run and day order, the spread around
// the mean in storage order, quantiles of sorted values.
SweepFigures point_figures(const PlayParameters& params, double risk, PointDays& days) {
    double profit = 0;
    std::int64_t losing_days = 0;
    // One bankroll need per run, while profits and investments hold one value per day.
    std::vector<double> needs;
    needs.reserve(days.runs.size());
    for (const PointRun& run : days.runs) {
        profit = profit + run.profit;
        losing_days += run.losing_days;
        needs.push_back(run.plan.record.bankroll_need);
    }
    const auto count = static_cast<double>(days.profits.size());
    SweepFigures figures;
    figures.mean_profit = profit / count;
    // The sample deviation divides by n - 1, so a single day has none and the interval stays
    // unset.
    if (days.profits.size() >= 2) {
        double squares = 0;
        for (double value : days.profits) {
            squares = squares + (value - figures.mean_profit) * (value - figures.mean_profit);
        }
        const double sd = std::sqrt(squares / static_cast<double>(days.profits.size() - 1));
        figures.mean_profit_ci95 = mean_interval(figures.mean_profit, sd, count);
    }
    figures.hourly_profit = figures.mean_profit / params.play_hours;
    figures.losing_day_probability = static_cast<double>(losing_days) / count;
    // Sorts the caller's data in place: from here on an investment no longer shares its slot with
    // the profit of the same day.
    std::sort(days.investments.begin(), days.investments.end());
    figures.investment_p95 = quantile_of_sorted(days.investments, UPPER_PERCENTILES[1].share);
    std::sort(needs.begin(), needs.end());
    // The bankroll that covers all but a share risk of the runs: a risk of 0.05 takes the 95 %
    // quantile of their needs.
    figures.bankroll_yen = quantile_of_sorted(needs, 1 - risk);
    return figures;
}

// Plays count runs starting at run first and returns one PointDays per entry of pass, in that
// order. The pass must not be empty, and its points must agree in play hours and days, because the
// paths are played with the parameters of its first point.
std::vector<PointDays> play_sweep_runs(const SweepRequest& request,
                                       const std::vector<std::size_t>& pass, std::int32_t first,
                                       std::int32_t count, std::atomic<std::uint64_t>* days_done) {
    const auto runs = static_cast<std::size_t>(std::max(count, 0));
    const PlayParameters& path_params = request.points[pass.front()];
    const auto days_per_run = static_cast<std::size_t>(path_params.days);

    // One counting per distinct way of counting balls.
    std::vector<BallCounting> countings;
    // Index into countings for each position in pass. If the second of three points differs from
    // the first only in exchange rate and the third in spin rate, this becomes 0, 0, 1 and two
    // countings are made.
    std::vector<std::size_t> counting_of;
    std::vector<std::size_t> counted_by;  // a point of each counting
    for (std::size_t point : pass) {
        const PlayParameters& params = request.points[point];
        std::size_t c = 0;
        while (c < counted_by.size() && !same_counting(request.points[counted_by[c]], params)) {
            ++c;
        }
        if (c == counted_by.size()) {
            counted_by.push_back(point);
            countings.push_back(ball_counting(params));
        }
        counting_of.push_back(c);
    }

    std::vector<PointDays> points(pass.size());
    for (PointDays& days : points) {
        // Everything gets its full size before play starts, so on_day only writes to existing
        // elements and different runs never touch the same one.
        days.profits.resize(runs * days_per_run);
        days.investments.resize(runs * days_per_run);
        days.runs.resize(runs);
    }
    auto on_day = [&](std::int32_t run, std::int32_t day, const DayPath& path,
                      std::span<const DayBalls> balls) {
        // Days are stored run after run: with 10 days per run, day 3 of run 2 goes to slot 23.
        // Here run counts from 0 within this call, not from first.
        const std::size_t slot =
            static_cast<std::size_t>(run) * days_per_run + static_cast<std::size_t>(day);
        for (std::size_t i = 0; i < pass.size(); ++i) {
            // The path is the same for every point; only the ball counting and the point's own
            // parameters change the record.
            const DayRecord record =
                path_day_record(path, balls[counting_of[i]], request.points[pass[i]]);
            PointDays& days = points[i];
            days.profits[slot] = record.profit;
            days.investments[slot] = record.investment;
            PointRun& point_run = days.runs[static_cast<std::size_t>(run)];
            // These totals build up in place, so the days of one run must arrive one after
            // another.
            point_run.profit = point_run.profit + record.profit;
            // A day that breaks even is not a losing day.
            point_run.losing_days += record.profit < 0 ? 1 : 0;
            track_day(point_run.plan, record.investment, record.profit);
        }
    };
    // Run first + i plays from seed + first + i, as it does among all the runs.
    play_paths(*request.machine, path_params, request.seed + static_cast<std::uint32_t>(first),
               count, request.threads, countings, on_day, days_done);
    return points;
}

// Splits the points so that the stored days of one pass stay within SWEEP_PASS_BYTES, unless a
// single point already exceeds it. At 16 bytes a day, 1000 runs of 365 days take 5.84 million
// bytes per point. Runs and days must be above zero since they divide the budget, and the first
// point's days stand for those of all points.
std::vector<std::vector<std::size_t>> sweep_passes(const SweepRequest& request) {
    const std::uint64_t days_per_point =
        static_cast<std::uint64_t>(request.runs) *
        static_cast<std::uint64_t>(request.points.empty() ? 1 : request.points[0].days);
    const std::size_t per_pass = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, SWEEP_PASS_BYTES / (days_per_point * BYTES_PER_DAY)));
    std::vector<std::vector<std::size_t>> passes;
    std::vector<bool> placed(request.points.size(), false);
    // Play hours of 10, 12, 10, 10 with two points per pass give the passes {0, 2}, {3} and {1}.
    for (std::size_t first = 0; first < request.points.size(); ++first) {
        if (placed[first]) {
            continue;
        }
        // Every point with these play hours, in order, a pass at a time.
        std::vector<std::size_t> group;
        for (std::size_t p = first; p < request.points.size(); ++p) {
            // The comparison is exact, so hours that differ by a rounding error end up in separate
            // passes.
            if (!placed[p] && request.points[p].play_hours == request.points[first].play_hours) {
                group.push_back(p);
                placed[p] = true;
            }
        }
        for (std::size_t start = 0; start < group.size(); start += per_pass) {
            const std::size_t end = std::min(group.size(), start + per_pass);
            passes.emplace_back(group.begin() + static_cast<std::ptrdiff_t>(start),
                                group.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return passes;
}

// Days are counted once per pass, not per point, since a pass plays its paths once for all its
// points. Three passes of 100 runs over 30 days make 9000 days, however many points they hold.
std::uint64_t sweep_days(const SweepRequest& request) {
    if (request.points.empty()) {
        return 0;
    }
    return sweep_passes(request).size() * static_cast<std::uint64_t>(request.runs) *
           static_cast<std::uint64_t>(request.points[0].days);
}

std::vector<SweepFigures> sweep(const SweepRequest& request,
                                std::atomic<std::uint64_t>* days_done) {
    std::vector<SweepFigures> figures(request.points.size());
    for (const std::vector<std::size_t>& pass : sweep_passes(request)) {
        // Declared inside the loop so that one pass's days are freed before the next is played;
        // the memory limit relies on this.
        std::vector<PointDays> points = play_sweep_runs(request, pass, 0, request.runs, days_done);
        for (std::size_t i = 0; i < pass.size(); ++i) {
            figures[pass[i]] = point_figures(request.points[pass[i]], request.risk, points[i]);
        }
    }
    return figures;
}

}  // namespace kestrel::analysis
