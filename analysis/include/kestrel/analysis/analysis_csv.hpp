#pragma once
// An analysis's CSV files: one row per run, one row per simulated day.

#include <atomic>
#include <cstdint>
#include <iosfwd>

#include "kestrel/analysis/analysis.hpp"

namespace kestrel::analysis {

// One row per run: run, seed, the six results, then its plan's figures.
void write_runs_csv(std::ostream& out, const Analysis& analysis);

// One row per simulated day, run by run: each run is played again from its seed as the
// analysis plays it (play_runs, RUNS_PER_BATCH side by side), a round of batches at a time on
// the request's threads, so that no day is kept beyond its round. days_done, when given,
// counts the days written.
void write_days_csv(std::ostream& out, const AnalysisRequest& request,
                    std::atomic<std::uint64_t>* days_done = nullptr);

}  // namespace kestrel::analysis
