// A sweep's points against analyze: each point's figures are exactly those analyze gives the
// same inputs and seed, whatever the other points, the passes and the threads.
#include "kestrel/analysis/sweep.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kestrel::analysis {
namespace {

// The base point of the grid: spin rate 20, payout 98 a round, bonus ball delta 0, 12 play hours
// and 60 days a run. The expected passes and the day count in the last test follow from these
// hours and days, so a change here changes them too.
PlayParameters small_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 60};
}

// The comparisons are exact, with no tolerance: a sweep that added the same days in another order
// could differ in the last bits and fail here.
void expect_as_analyze(const SweepFigures& figures, const SweepRequest& request,
                       const PlayParameters& params) {
    AnalysisRequest analysis_request;
    analysis_request.params = params;
    analysis_request.seed = request.seed;
    analysis_request.runs = request.runs;
    analysis_request.risk = request.risk;
    // The grid asks sweep for two threads and analyze gets one, so equal figures also show that
    // the split of the work does not matter.
    analysis_request.threads = 1;
    const Analysis analysis = analyze(analysis_request);
    EXPECT_EQ(figures.mean_profit, analysis.day.mean_profit);
    // Both intervals are optional and are dereferenced below. A failed ASSERT leaves only this
    // helper, so the caller's loop still checks the remaining points.
    ASSERT_TRUE(figures.mean_profit_ci95 && analysis.day.mean_profit_ci95);
    EXPECT_EQ(figures.mean_profit_ci95->low, analysis.day.mean_profit_ci95->low);
    EXPECT_EQ(figures.mean_profit_ci95->high, analysis.day.mean_profit_ci95->high);
    EXPECT_EQ(figures.hourly_profit, analysis.day.hourly_profit);
    EXPECT_EQ(figures.losing_day_probability, analysis.day.losing_day_probability);
    // Entry 1 of the percentile table has to stay the 95 % one for this comparison to mean
    // anything.
    EXPECT_EQ(figures.investment_p95, analysis.day.investment_percentiles[1]);
    EXPECT_EQ(figures.bankroll_yen, analysis.run.bankroll_for_risk.yen);
}

// A grid over every kind of input a sweep varies, play hours included (two paths), with
// inexact values.
SweepRequest mixed_grid() {
    SweepRequest request;
    request.seed = 4242;
    request.runs = 7;
    request.risk = 0.1;
    request.threads = 2;
    const PlayParameters base = small_params();
    // Hours vary in the inner loop, so points 0 and 2 play 12 hours and points 1 and 3 play 4.7.
    // The pass test relies on this order.
    for (double spin_rate : {16.5, 19.3}) {
        for (double hours : {12.0, 4.7}) {
            PlayParameters p = base;
            p.spin_rate = spin_rate;
            p.play_hours = hours;
            request.points.push_back(p);
        }
    }
    // One copy of the base is changed step by step and never reset: point 4 has the new exchange
    // rate, point 5 also has no stored balls, and point 6 has both along with the new payout and
    // delta. All three keep the base's 12 hours.
    PlayParameters p = base;
    p.exchange_rate = 2.56;
    request.points.push_back(p);
    p.stored_balls = 0;
    request.points.push_back(p);
    p.payout_per_round = 140.5;
    p.bonus_ball_delta = -1.5;
    request.points.push_back(p);
    return request;
}

TEST(Sweep, EveryPointIsAnalyzeWithTheSameInputsAndSeed) {
    const SweepRequest request = mixed_grid();
    const std::vector<SweepFigures> figures = sweep(request);
    ASSERT_EQ(figures.size(), request.points.size());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        SCOPED_TRACE(i);
        expect_as_analyze(figures[i], request, request.points[i]);
    }
}

TEST(Sweep, AOnePointGridIsThePlainPointAndThreadsChangeNothing) {
    SweepRequest whole = mixed_grid();
    const std::vector<SweepFigures> all = sweep(whole);
    for (std::size_t i = 0; i < whole.points.size(); ++i) {
        // Seed, runs and risk stay those of the grid; only the neighbouring points and the second
        // thread go away.
        SweepRequest one = whole;
        one.points = {whole.points[i]};
        one.threads = 1;
        const SweepFigures alone = sweep(one)[0];
        EXPECT_EQ(alone.mean_profit, all[i].mean_profit) << i;
        EXPECT_EQ(alone.mean_profit_ci95->low, all[i].mean_profit_ci95->low) << i;
        EXPECT_EQ(alone.investment_p95, all[i].investment_p95) << i;
        EXPECT_EQ(alone.bankroll_yen, all[i].bankroll_yen) << i;
    }
}

// Workers that share the runs: each part's days, joined in run order, give the figures of
// the whole, bit for bit.
TEST(Sweep, RunsPlayedInPartsAndJoinedInRunOrderAreTheWhole) {
    SweepRequest request = mixed_grid();
    const std::vector<SweepFigures> whole = sweep(request);
    for (const std::vector<std::size_t>& pass : sweep_passes(request)) {
        // Entry i collects the days of point pass[i], not of point i: a pass holds indices into
        // request.points.
        std::vector<PointDays> joined(pass.size());
        // Each pair is a first run and a count: runs 0 to 2, run 3 alone, then runs 4 to 6.
        // Together they cover the request's seven runs once each, so they must change along with
        // request.runs.
        for (const auto& [first, count] : {std::pair{0, 3}, {3, 1}, {4, 3}}) {
            std::vector<PointDays> part = play_sweep_runs(request, pass, first, count);
            for (std::size_t i = 0; i < pass.size(); ++i) {
                // The three vectors grow together and in run order. Floating-point sums depend on
                // the order of their terms, so appending the parts in another order could break
                // the exact equality below.
                PointDays& all = joined[i];
                all.profits.insert(all.profits.end(), part[i].profits.begin(),
                                   part[i].profits.end());
                all.investments.insert(all.investments.end(), part[i].investments.begin(),
                                       part[i].investments.end());
                all.runs.insert(all.runs.end(), part[i].runs.begin(), part[i].runs.end());
            }
        }
        for (std::size_t i = 0; i < pass.size(); ++i) {
            const SweepFigures figures =
                point_figures(request.points[pass[i]], request.risk, joined[i]);
            const SweepFigures& expected = whole[pass[i]];
            EXPECT_EQ(figures.mean_profit, expected.mean_profit) << pass[i];
            EXPECT_EQ(figures.mean_profit_ci95->low, expected.mean_profit_ci95->low) << pass[i];
            EXPECT_EQ(figures.investment_p95, expected.investment_p95) << pass[i];
            EXPECT_EQ(figures.bankroll_yen, expected.bankroll_yen) << pass[i];
            EXPECT_EQ(figures.losing_day_probability, expected.losing_day_probability) << pass[i];
        }
    }
}

TEST(Sweep, PassesGroupPointsByPlayHoursWithinTheMemoryForDays) {
    SweepRequest request = mixed_grid();
    const auto passes = sweep_passes(request);
    // Five points share 12 hours and two share 4.7, hence two passes, each listing its points in
    // grid order.
    ASSERT_EQ(passes.size(), 2U);
    EXPECT_EQ(passes[0], (std::vector<std::size_t>{0, 2, 4, 5, 6}));
    EXPECT_EQ(passes[1], (std::vector<std::size_t>{1, 3}));
    // Days are counted once per pass, not per point: 2 * 7 * 60 = 840, where seven separate points
    // would make 2940.
    EXPECT_EQ(sweep_days(request), 2U * 7U * 60U);
    // 10,000 runs of 1000 days fill a pass with one point.
    request.runs = 10000;
    for (PlayParameters& p : request.points) {
        p.days = 1000;
    }
    // Seven passes now instead of two, although the play hours are unchanged: the limit on days
    // splits even points that could share a pass. Only the plan is asked for; these long runs are
    // not played here.
    EXPECT_EQ(sweep_passes(request).size(), request.points.size());
}

}  // namespace
}  // namespace kestrel::analysis
