#pragma once
// How an analysis is written: one JSON object (what a front end or a page reads), a readable
// report with Japanese labels, and CSV files of runs and days (RFC 4180, with a header row).

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/analysis/analysis.hpp"

namespace kestrel::analysis {

// The whole analysis as one line of JSON; money in yen and unrounded, shares as fractions.
std::string analysis_json(const Analysis& analysis);

// The readable report, UTF-8, one figure a line, grouped as theory, days and the plan.
void write_report(std::ostream& out, const Analysis& analysis);

// A number with `digits` decimals as the reports show it: "-" when not finite, never "-0".
std::string fixed(double value, int digits);

// A number as CSV and the report write it: the shortest text that reads back as the same
// double, never in exponent form.
std::string plain_number(double value);

// A share in percent as the reports show it (--risk): one decimal, or as many more, up to
// six, as it takes to show it unrounded ("5.0", "0.01").
std::string percent_text(double share);

// An input echoed in JSON, which has no infinite numbers: "Infinity" or "-Infinity" for an
// infinite value (that a rule allows, such as 1e400 stored balls), nothing for a number.
std::optional<std::string> non_finite_json_text(double value);

inline constexpr std::string_view CSV_LINE_END = "\r\n";

// One row per run: run, seed, the six results, then its plan's figures.
void write_runs_csv(std::ostream& out, const Analysis& analysis);

// One row per simulated day, run by run: each run is played again from its seed as the
// analysis plays it (play_runs, RUNS_PER_BATCH side by side), a round of batches at a time on
// the request's threads, so that no day is kept beyond its round. days_done, when given,
// counts the days written.
void write_days_csv(std::ostream& out, const AnalysisRequest& request,
                    std::atomic<std::uint64_t>* days_done = nullptr);

}  // namespace kestrel::analysis
