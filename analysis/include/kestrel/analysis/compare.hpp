#pragma once
// Machines side by side for one player: each machine's analysis and border for the same
// inputs and seeds, as `analyze` and `border` find them, in the order of its hourly profit.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/statistics.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

struct CompareRequest {
    std::vector<const Machine*> machines;  // none null
    std::vector<std::string> sources;      // where each came from: a file or a bundled name
    PlayParameters params;
    std::uint32_t seed = 0;
    std::int32_t runs = DEFAULT_RUNS;
    double risk = DEFAULT_RISK;
    unsigned threads = 1;
};

// One machine's row: the figures of its analysis and of its border.
struct MachineComparison {
    std::string name;    // the machine's own name
    std::string source;  // the request's source for it
    double mean_profit = 0;
    std::optional<Interval> mean_profit_ci95;
    double hourly_profit = 0;
    std::optional<Interval> hourly_profit_ci95;  // the day's interval over the play hours
    BorderOutcome border_outcome = BorderOutcome::Found;
    std::optional<double> border;
    std::optional<double> border_ci95_low;
    std::optional<double> border_ci95_high;
    double losing_day_probability = 0;
    double bankroll_yen = 0;
    std::optional<double> border_balls;
    double continuation_rate = 0;
};

// The days a comparison plays, for a progress bar: each machine's runs twice (its analysis,
// then its border's days).
std::uint64_t compare_days(const CompareRequest& request);

// Every machine's row, the highest hourly profit first (equal ones in the request's order).
// days_done, when given, counts the days played.
std::vector<MachineComparison> compare_machines(const CompareRequest& request,
                                                std::atomic<std::uint64_t>* days_done = nullptr);

}  // namespace kestrel::analysis
