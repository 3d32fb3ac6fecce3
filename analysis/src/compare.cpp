/*
 * Compares machines under the same inputs, seed and number of runs. Each machine is first
 * analyzed, then its border is searched with the paths and theory the analysis left behind, and
 * both results are condensed into one row. The rows are returned by hourly profit, highest first,
 * not in the order of the request.
 */
#include "kestrel/analysis/compare.hpp"

#include <algorithm>

namespace kestrel::analysis {
namespace {

MachineComparison row_of(const Analysis& analysis, const Border& border) {
    const double hours = analysis.request.params.play_hours;
    MachineComparison row;
    row.name = analysis.request.machine->design.name;
    row.mean_profit = analysis.day.mean_profit;
    row.mean_profit_ci95 = analysis.day.mean_profit_ci95;
    row.hourly_profit = analysis.day.hourly_profit;
    if (const std::optional<Interval>& ci = analysis.day.mean_profit_ci95) {
        // Both ends are divided by the same hours, so 8000 to 16000 yen a day over 8 hours becomes
        // 1000 to 2000 an hour. Without a daily interval the hourly one stays empty too.
        row.hourly_profit_ci95 = Interval{ci->low / hours, ci->high / hours};
    }
    row.border_outcome = border.outcome;
    row.border = border.border;
    row.border_ci95_low = border.ci95_low;
    row.border_ci95_high = border.ci95_high;
    row.losing_day_probability = analysis.day.losing_day_probability;
    row.bankroll_yen = analysis.run.bankroll_for_risk.yen;
    row.border_balls = analysis.theory.border_balls;
    row.continuation_rate = analysis.theory.continuation_rate;
    return row;
}

}  // namespace

std::uint64_t compare_days(const CompareRequest& request) {
    // Analysis and border search each report to the same progress count, hence the 2: 3 machines,
    // 1000 runs and 30 days make 180000. The factors are widened first, so that the product is
    // formed in 64 bits.
    return 2 * std::uint64_t(request.machines.size()) * std::uint64_t(request.runs) *
           std::uint64_t(request.params.days);
}

std::vector<MachineComparison> compare_machines(const CompareRequest& request,
                                                std::atomic<std::uint64_t>* days_done) {
    std::vector<MachineComparison> rows;
    for (std::size_t m = 0; m < request.machines.size(); ++m) {
        AnalysisRequest analysis_request;
        analysis_request.machine = request.machines[m];
        analysis_request.params = request.params;
        analysis_request.seed = request.seed;
        analysis_request.runs = request.runs;
        analysis_request.risk = request.risk;
        analysis_request.threads = request.threads;
        BorderRequest border_request = border_request_for(analysis_request);
        // The analysis plays the runs the border search counts: their paths are kept as they
        // are played, and the border's passes count them.
        StoredPaths paths;
        // The budget must be set before the analysis, because a run is kept only if it still fits
        // when it is played.
        paths.budget_bytes = border_request.kept_bytes;
        const Analysis analysis = analyze(analysis_request, days_done, &paths);
        // This points into analysis, which lives until the end of this pass, past the search that
        // reads it.
        border_request.theory = &analysis.theory;  // the same inputs: computed once
        const Border border = find_border(border_request, days_done, &paths);
        rows.push_back(row_of(analysis, border));
        rows.back().source = m < request.sources.size() ? request.sources[m] : rows.back().name;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MachineComparison& a, const MachineComparison& b) {
                         return a.hourly_profit > b.hourly_profit;
                     });
    return rows;
}

}  // namespace kestrel::analysis
