/*
 * Plays a request's runs and turns their days into the figures of an Analysis. simulate sizes the
 * storage for runs times days, then has threads play batches of runs, whose hooks write settled
 * days into their run's slots and add them up per run. Chain counts are gathered per thread and
 * merged once the batches are done. summarize adds the theory and takes the figures that need run
 * and day order before the quantiles that reorder the days. analyze does both steps in one call.
 */
#include "kestrel/analysis/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "kestrel/analysis/parallel.hpp"
#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {

// Adds one settled day to a run's sums. A day counts as losing only below 0, so a day that breaks
// even does not. The shortfall is the lowest balance with its sign turned: a day that sinks to
// -400 adds 400.
void add_day(DaySums& sums, const DayRecord& day) {
    sums.profit = sums.profit + day.profit;
    sums.investment = sums.investment + day.investment;
    sums.normal_spins = sums.normal_spins + day.normal_spins;
    sums.first_hits = sums.first_hits + day.first_hits;
    sums.shortfall = sums.shortfall - day.lowest_balance;
    sums.losing_days += day.profit < 0 ? 1 : 0;
}

namespace {

// What the run shows the analysis as it plays: each settled day and each sequence's chain.
struct AnalysisHooks {
    // Points at this run's first slot in Simulation::profits, not at the start of the whole
    // vector, so next_day can count from 0 in every run. The vector must keep its size while runs
    // are played.
    double* profits;      // this run's days
    double* investments;  // this run's days
    // Shared by the hooks of a batch and by later batches of the same thread. It needs no lock
    // because no other thread is given this vector.
    std::vector<std::uint64_t>& chain_counts;
    // Progress shared by all threads; null when nobody follows it.
    std::atomic<std::uint64_t>* days_done;
    std::size_t next_day = 0;
    PlanTracker plan;
    DaySums sums;

    // Stores the day and then advances, so days must arrive in the order they were played. The
    // plan tracker depends on that order too, since it follows streaks and drawdowns from day to
    // day.
    void day(const DayRecord& record) {
        profits[next_day] = record.profit;
        investments[next_day] = record.investment;
        ++next_day;
        track_day(plan, record.investment, record.profit);
        add_day(sums, record);
        if (days_done != nullptr) {
            // Relaxed order is enough, as the count only shows progress and no other data is read
            // on the strength of it.
            days_done->fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Counts a finished sequence by its chain, with chain k at index k - 1. A chain of 3 on an
    // empty vector grows it to three entries and makes them 0, 0, 1.
    void sequence(double chain) {
        const auto k = static_cast<std::size_t>(chain);
        // A chain of 0 has no entry, and k - 1 would wrap around to the largest index.
        if (k == 0) {
            return;
        }
        if (k > chain_counts.size()) {
            chain_counts.resize(k, 0);
        }
        ++chain_counts[k - 1];
    }
};

// The analysis's hooks, keeping each run's day paths as well for the border search, which then
// counts them instead of playing the same runs again.
struct PathKeepingHooks {
    // Refers to an element of play_batch's hooks vector, which must not grow while this object
    // lives. The day and chain figures thus end up in the same place whether or not paths are
    // kept.
    AnalysisHooks& analysis;
    const Machine& machine;
    StoredRun run;

    void day(const DayRecord& record) { analysis.day(record); }
    void sequence(double chain) { analysis.sequence(chain); }
    void keep_spins(bool cash, std::int64_t spins) {
        analysis::keep_spins(run.stretches, cash, spins);
    }
    void keep_jackpot(std::int32_t band) { analysis::keep_jackpot(machine, run.stretches, band); }
    void keep_day(const detail::DayWalk& walk) { analysis::keep_day(machine, run, walk); }
};

// Runs are played side by side a batch at a time (RUNS_PER_BATCH); a thread takes whole
// batches, and each run of a batch writes only its own records.

void play_batch(const AnalysisRequest& request, std::int32_t first_run, std::int32_t count,
                Simulation& simulation, std::vector<std::uint64_t>& chain_counts,
                std::atomic<std::uint64_t>* days_done, StoredPaths* keep) {
    // Plays runs first_run to first_run + count - 1 together and fills their records. Sources,
    // totals and hooks are parallel vectors: index i in each belongs to run first_run + i.
    std::vector<RandomSource> sources(static_cast<std::size_t>(count));
    std::vector<RunTotals> totals(static_cast<std::size_t>(count));
    std::vector<AnalysisHooks> hooks;
    hooks.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // Days are stored run after run. With 300 days per run, run 9 begins at slot 2700 and ends
        // at 2999, so runs never write to each other's slots.
        const auto first_day =
            static_cast<std::size_t>(first_run + i) * static_cast<std::size_t>(request.params.days);
        hooks.push_back(AnalysisHooks{simulation.profits.data() + first_day,
                                      simulation.investments.data() + first_day, chain_counts,
                                      days_done, 0, PlanTracker{}, DaySums{}});
        // The seed depends on the request's seed and the run's number, not on the batch or thread,
        // so a run draws the same words however the work is shared out.
        seed(sources[static_cast<std::size_t>(i)], run_seed(request.seed, first_run + i));
    }
    // Paths are kept only while the store can still be complete. simulate clears the flag before
    // play for machines whose course cannot be kept, and the plain hooks then avoid that work.
    if (keep != nullptr && keep->complete.load(std::memory_order_relaxed)) {
        std::vector<PathKeepingHooks> keeping;
        keeping.reserve(hooks.size());
        for (AnalysisHooks& run_hooks : hooks) {
            keeping.push_back(PathKeepingHooks{run_hooks, *request.machine, {}});
        }
        play_runs(*request.machine, request.params, std::span(sources), std::span(totals),
                  std::span(keeping));
        for (std::int32_t i = 0; i < count; ++i) {
            keep_run(*keep, first_run + i, keeping[static_cast<std::size_t>(i)].run);
        }
    } else {
        play_runs(*request.machine, request.params, std::span(sources), std::span(totals),
                  std::span(hooks));
    }
    // The records are filled after play_runs, when totals, plans and day sums cover the whole run.
    // The seed is stored as well, so one run can be played again by itself.
    for (std::int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        RunRecord& record = simulation.runs[static_cast<std::size_t>(first_run + i)];
        record.seed = run_seed(request.seed, first_run + i);
        record.results = summarize_run(totals[k], request.params.days);
        record.plan = hooks[k].plan.record;
        record.days = hooks[k].sums;
        record.first_hits = totals[k].first_hits;
        record.bonus_balls = totals[k].bonus_balls;
        record.max_chain = totals[k].max_chain;
    }
}

// Adds counts entry by entry, taking entries missing from the shorter vector as 0: {5, 2} plus {1,
// 0, 1} gives {6, 2, 1}. Threads that met different longest chains can so be merged.
void add_counts(std::vector<std::uint64_t>& sum, const std::vector<std::uint64_t>& counts) {
    if (counts.size() > sum.size()) {
        sum.resize(counts.size(), 0);
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        sum[k] += counts[k];
    }
}

}  // namespace

// Plays all runs of the request and returns their raw records. With keep given, its runs are sized
// here, before the threads start, so that batches can hand over their runs by number.
Simulation simulate(const AnalysisRequest& request, std::atomic<std::uint64_t>* days_done,
                    StoredPaths* keep) {
    const auto runs = static_cast<std::size_t>(request.runs);
    if (keep != nullptr) {
        keep->runs.resize(runs);
        // Only the runs from marks show their course; the others' paths are not kept.
        if (!detail::markable(*request.machine)) {
            keep->complete.store(false, std::memory_order_relaxed);
        }
    }
    const std::size_t days = runs * static_cast<std::size_t>(request.params.days);
    Simulation simulation;
    simulation.runs.resize(runs);
    simulation.profits.resize(days);
    simulation.investments.resize(days);

    // Each run writes only its own records, so the order in which threads take runs changes
    // nothing; chain counts are whole numbers, whose sums do not depend on order.
    std::vector<std::vector<std::uint64_t>> chain_counts(
        threads_for(request.runs, RUNS_PER_BATCH, request.threads));
    // Every thread writes chains to its own vector, chosen by the thread index. The other storage
    // is split by run number and has its final size by now, so the hooks' pointers into it stay
    // valid.
    parallel_for(request.runs, RUNS_PER_BATCH, request.threads,
                 [&](std::int32_t first, std::int32_t count, unsigned thread) {
                     play_batch(request, first, count, simulation, chain_counts[thread], days_done,
                                keep);
                 });
    for (const auto& counts : chain_counts) {
        add_counts(simulation.chain_counts, counts);
    }
    return simulation;
}

namespace {

double mean_of(const std::vector<double>& values, double sum) {
    return sum / static_cast<double>(values.size());
}

// The sample standard deviation around mean, summed in storage order; none for one value.
std::optional<double> sd_of(const std::vector<double>& values, double mean) {
    // The divisor below is the count less one, which would be 0 for a single value.
    if (values.size() < 2) {
        return std::nullopt;
    }
    double squares = 0;
    for (double value : values) {
        squares = squares + (value - mean) * (value - mean);
    }
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// A confidence interval needs a spread, so a missing deviation gives a missing interval instead of
// one of width 0.
std::optional<Interval> interval_of(double mean, std::optional<double> sd, std::size_t count) {
    if (!sd) {
        return std::nullopt;
    }
    return mean_interval(mean, *sd, static_cast<double>(count));
}

// Picks one number from each run, in run order, into a new vector that the caller may sort without
// disturbing the records.
template <class Value>
std::vector<double> run_values(const std::vector<RunRecord>& runs, Value value) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const RunRecord& run : runs) {
        values.push_back(value(run));
    }
    return values;
}

// The running totals of all runs, day by day: the fan of percentiles and the days on which
// a share of runs stands above 0.
void follow_running_totals(const Simulation& simulation, std::int32_t days, RunFigures& figures) {
    const std::size_t runs = simulation.runs.size();
    const auto day_count = static_cast<std::size_t>(days);
    // Position in totals is the run's number and must stay so from day to day. That is why the
    // percentiles sort a copy, whose storage is reused for each day.
    std::vector<double> totals(runs, 0.0);
    std::vector<double> sorted(runs);
    for (auto& fan : figures.cumulative_profit_percentiles) {
        fan.reserve(day_count);
    }
    for (std::size_t day = 0; day < day_count; ++day) {
        std::size_t ahead = 0;
        for (std::size_t run = 0; run < runs; ++run) {
            // Days are stored run by run, so the same day of neighbouring runs lies day_count
            // slots apart.
            totals[run] = totals[run] + simulation.profits[run * day_count + day];
            ahead += totals[run] > 0 ? 1 : 0;
        }
        const double ahead_share = static_cast<double>(ahead) / static_cast<double>(runs);
        for (std::size_t i = 0; i < AHEAD_SHARES.size(); ++i) {
            // Only the first day that reaches a share is kept, even if the share falls below it
            // later. With 4 runs of which 2 stand above 0 after the third day, a share of 0.5 gets
            // the value 3. Shares never reached stay empty.
            if (!figures.days_until_ahead[i] && ahead_share >= AHEAD_SHARES[i].share) {
                figures.days_until_ahead[i] = static_cast<std::int32_t>(day + 1);
            }
        }
        sorted = totals;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < FAN_PERCENTILES.size(); ++i) {
            figures.cumulative_profit_percentiles[i].push_back(
                quantile_of_sorted(sorted, FAN_PERCENTILES[i].share));
        }
    }
}

// Figures that take a whole run as one observation: the interval here rests on the spread of run
// totals, while that of day_sums_figures rests on single days.
RunFigures run_figures(const AnalysisRequest& request, const Simulation& simulation) {
    const std::vector<RunRecord>& runs = simulation.runs;
    RunFigures figures;
    std::vector<double> totals =
        run_values(runs, [](const RunRecord& run) { return run.plan.total_profit; });
    double sum = 0;
    std::size_t behind = 0;
    for (double total : totals) {
        sum = sum + total;
        // A run that ends at exactly 0 is not behind, and follow_running_totals does not count it
        // as ahead either.
        behind += total < 0 ? 1 : 0;
    }
    figures.mean_profit = mean_of(totals, sum);
    figures.mean_profit_ci95 =
        interval_of(figures.mean_profit, sd_of(totals, figures.mean_profit), totals.size());
    figures.behind_probability = static_cast<double>(behind) / static_cast<double>(runs.size());

    std::vector<double> values =
        run_values(runs, [](const RunRecord& run) { return run.plan.max_drawdown; });
    figures.max_drawdown_percentiles = quantiles_of(values, UPPER_PERCENTILES);
    values = run_values(runs, [](const RunRecord& run) { return run.plan.bankroll_need; });
    std::sort(values.begin(), values.end());
    // The bankroll that covers all but the accepted share of runs: a risk of 0.05 reads the 0.95
    // quantile of the runs' needs. The values must be sorted first, as quantile_of_sorted expects.
    figures.bankroll_for_risk = {request.risk, quantile_of_sorted(values, 1 - request.risk)};
    values = run_values(runs, [](const RunRecord& run) {
        return static_cast<double>(run.plan.longest_losing_streak);
    });
    figures.longest_losing_streak_percentiles = quantiles_of(values, UPPER_PERCENTILES);
    values = run_values(runs, [](const RunRecord& run) {
        return static_cast<double>(run.plan.longest_underwater_days);
    });
    figures.longest_underwater_days_percentiles = quantiles_of(values, UPPER_PERCENTILES);

    follow_running_totals(simulation, request.params.days, figures);
    return figures;
}

// The figures of all days before their storage is sorted: sums in run order.
DayFigures day_sums_figures(const AnalysisRequest& request, const Simulation& simulation) {
    DaySums all;
    double first_hits = 0;
    double bonus_balls = 0;
    DayFigures figures;
    // Each run's sums were made by one thread in day order, and adding them in run order fixes the
    // rounding too, so the number of threads does not alter the last digits.
    for (const RunRecord& run : simulation.runs) {
        all.profit = all.profit + run.days.profit;
        all.investment = all.investment + run.days.investment;
        all.normal_spins = all.normal_spins + run.days.normal_spins;
        all.first_hits = all.first_hits + run.days.first_hits;
        all.shortfall = all.shortfall + run.days.shortfall;
        all.losing_days += run.days.losing_days;
        first_hits = first_hits + run.first_hits;
        bonus_balls = bonus_balls + run.bonus_balls;
        figures.max_chain = std::max(figures.max_chain, run.max_chain);
    }
    const auto count = static_cast<double>(simulation.profits.size());
    figures.mean_profit = all.profit / count;
    figures.sd_profit = sd_of(simulation.profits, figures.mean_profit);
    figures.mean_profit_ci95 =
        interval_of(figures.mean_profit, figures.sd_profit, simulation.profits.size());
    figures.losing_day_probability = static_cast<double>(all.losing_days) / count;
    figures.mean_investment = all.investment / count;
    figures.hourly_profit = figures.mean_profit / request.params.play_hours;
    figures.profit_per_normal_spin = all.profit / all.normal_spins;
    figures.mean_normal_spins = all.normal_spins / count;
    figures.mean_first_hits = all.first_hits / count;
    // With no first hit in any run there is nothing to divide by, and the figure keeps its initial
    // value.
    if (first_hits > 0) {
        figures.mean_bonus_balls_per_first_hit = bonus_balls / first_hits;
    }
    // What the normal spins cost in balls: the balls that 1000 yen buys, divided by the spins they
    // give, is the price of one spin.
    const double normal_cost = all.normal_spins * (BALLS_PER_1000_YEN / request.params.spin_rate);
    // The part of that cost that did not come out of the shortfall. A shortfall of 300 balls
    // against a cost of 1000 gives 0.7.
    figures.won_ball_ratio = 1 - all.shortfall / normal_cost;
    return figures;
}

}  // namespace

// Takes the simulation by value because it reorders the days and moves the chain counts and run
// records into the result. A caller that still needs its simulation passes a copy.
Analysis summarize(const AnalysisRequest& request, Simulation simulation) {
    Analysis analysis;
    analysis.request = request;
    const Machine& machine = *request.machine;
    analysis.theory = compute_theory(machine, request.params);

    analysis.day = day_sums_figures(request, simulation);
    analysis.run = run_figures(request, simulation);
    const DayFigures& day = analysis.day;
    // Defined only for a mean profit above 0, as the ratio has no such meaning otherwise. The
    // result is the number of days after which the expected total equals its standard deviation: a
    // deviation of 30000 and a mean of 1500 give 20 squared, or 400 days.
    if (day.sd_profit && day.mean_profit > 0) {
        const double ratio = *day.sd_profit / day.mean_profit;
        analysis.run.n0_days = ratio * ratio;
    }

    // Reordering the days in place: the figures above needed them in run and day order.
    analysis.day.profit_percentiles = quantiles_of(simulation.profits, PROFIT_PERCENTILES);
    // Splits what the histogram's range leaves out evenly between the two tails. A share of 0.98
    // would set the range from the 0.01 to the 0.99 quantile.
    const double outside = (1 - HISTOGRAM_SHARE) / 2;
    analysis.day.profit_histogram =
        empty_histogram(quantile_by_selection(simulation.profits, outside),
                        quantile_by_selection(simulation.profits, 1 - outside));
    count_into(analysis.day.profit_histogram, simulation.profits);
    analysis.day.investment_percentiles = quantiles_of(simulation.investments, UPPER_PERCENTILES);

    // Moved before the fit below, which therefore reads the counts from analysis.day and not from
    // the simulation.
    analysis.day.chain_counts = std::move(simulation.chain_counts);
    // The law is absent when walking the machine exceeds the theory's work cap. The p-value then
    // stays unset, as it does for play without carry_over.
    const std::optional<SequenceLaw> law = sequence_law(machine);
    if (request.params.carry_over != 0 && law) {
        analysis.day.chain_fit_p_value = chain_fit_p_value(analysis.day.chain_counts, *law);
    }
    // Moved last, since the day and run figures above read these records.
    analysis.runs = std::move(simulation.runs);
    return analysis;
}

Analysis analyze(const AnalysisRequest& request, std::atomic<std::uint64_t>* days_done,
                 StoredPaths* keep) {
    return summarize(request, simulate(request, days_done, keep));
}

}  // namespace kestrel::analysis
