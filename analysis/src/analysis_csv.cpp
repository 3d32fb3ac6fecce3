/*
 * Writes the runs of an analysis, or the single days of a request, as CSV. The runs come from
 * finished records, while the days are played anew from the run seeds, with each run's rows built
 * as text by a hook. Play goes in rounds: threads fill one string per run, and the calling thread
 * then writes the strings in run order before the next round starts.
 */
#include "kestrel/analysis/analysis_csv.hpp"

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "kestrel/analysis/csv.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/analysis/parallel.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

// Pairs a header name with the member it prints, so header and rows cannot fall out of step.
struct DayColumn {
    std::string_view name;
    double DayRecord::*member;
};

// The order here is the column order after run and day. A new entry appears in the header and in
// every row with no other change.
inline constexpr std::array<DayColumn, 7> DAY_COLUMNS{{
    {"spins", &DayRecord::spins},
    {"normal_spins", &DayRecord::normal_spins},
    {"first_hits", &DayRecord::first_hits},
    {"balance", &DayRecord::balance},
    {"lowest_balance", &DayRecord::lowest_balance},
    {"investment", &DayRecord::investment},
    {"profit", &DayRecord::profit},
}};

// Writes each played day of a run as a row.
struct DayRows {
    std::int32_t run;
    // The run's own slot in write_days_csv's rows, so runs played side by side never append to the
    // same string.
    std::string& rows;
    // Days are numbered from 1, while runs are numbered from 0 as in write_runs_csv.
    std::int32_t next_day = 1;

    void day(const DayRecord& record) {
        rows.append(std::to_string(run)).append(",").append(std::to_string(next_day));
        for (const DayColumn& column : DAY_COLUMNS) {
            rows.append(",").append(plain_number(record.*column.member));
        }
        rows.append(CSV_LINE_END);
        ++next_day;
    }
    // Chains have no column in this table, so the hook does nothing.
    void sequence(double) {}
};

}  // namespace

void write_runs_csv(std::ostream& out, const Analysis& analysis) {
    out << "run,seed";
    for (const ResultField& field : RESULT_FIELDS) {
        out << "," << field.key;
    }
    out << ",total_profit,max_drawdown,bankroll_need,longest_losing_streak" << CSV_LINE_END;
    for (std::size_t run = 0; run < analysis.runs.size(); ++run) {
        const RunRecord& record = analysis.runs[run];
        out << run << "," << record.seed;
        for (const ResultField& field : RESULT_FIELDS) {
            out << "," << record.results.*field.member;
        }
        out << "," << plain_number(record.plan.total_profit) << ","
            << plain_number(record.plan.max_drawdown) << ","
            << plain_number(record.plan.bankroll_need) << "," << record.plan.longest_losing_streak
            << CSV_LINE_END;
    }
}

// Streams the days instead of holding them all: memory is bounded by the text of one round, not by
// the request's number of runs.
void write_days_csv(std::ostream& out, const AnalysisRequest& request,
                    std::atomic<std::uint64_t>* days_done) {
    out << "run,day";
    for (const DayColumn& column : DAY_COLUMNS) {
        out << "," << column.name;
    }
    out << CSV_LINE_END;
    constexpr std::int32_t BATCHES_PER_THREAD = 4;
    // At least one thread, because with 0 the round would hold no runs and the loop below would
    // never advance.
    const unsigned threads = std::max(request.threads, 1U);
    const std::int32_t round = static_cast<std::int32_t>(threads) * BATCHES_PER_THREAD;
    // One string per run of a round. The vector is not resized afterwards, as the hooks keep
    // references to its elements.
    std::vector<std::string> rows(static_cast<std::size_t>(round * RUNS_PER_BATCH));
    for (std::int32_t first = 0; first < request.runs; first += round * RUNS_PER_BATCH) {
        // The last round may be shorter. Strings beyond count still hold the previous round's
        // rows, so the writing loop must stop at count.
        const std::int32_t count = std::min(round * RUNS_PER_BATCH, request.runs - first);
        parallel_for(
            count, RUNS_PER_BATCH, threads, [&](std::int32_t b, std::int32_t runs, unsigned) {
                std::vector<RandomSource> sources(static_cast<std::size_t>(runs));
                std::vector<RunTotals> totals(static_cast<std::size_t>(runs));
                std::vector<DayRows> hooks;
                for (std::int32_t i = 0; i < runs; ++i) {
                    std::string& text = rows[static_cast<std::size_t>(b + i)];
                    // Drops the rows of the round before, which would otherwise be written a
                    // second time.
                    text.clear();
                    // b counts from the start of the round, so the run's number is first + b + i,
                    // while its string is found at b + i.
                    hooks.push_back(DayRows{first + b + i, text});
                    seed(sources[static_cast<std::size_t>(i)],
                         run_seed(request.seed, first + b + i));
                }
                play_runs(*request.machine, request.params, std::span(sources), std::span(totals),
                          std::span(hooks));
                if (days_done != nullptr) {
                    // Progress moves by a whole batch at once, after its runs are played, and not
                    // day by day.
                    days_done->fetch_add(std::uint64_t(runs) * std::uint64_t(request.params.days),
                                         std::memory_order_relaxed);
                }
            });
        // Reached once the round's batches are done. Writing from here alone keeps the rows in run
        // order, whichever thread finished first.
        for (std::int32_t i = 0; i < count; ++i) {
            out << rows[static_cast<std::size_t>(i)];
        }
    }
}

}  // namespace kestrel::analysis
