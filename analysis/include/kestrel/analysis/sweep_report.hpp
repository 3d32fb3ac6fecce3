#pragma once
// How a sweep is written: JSON for programs, a table with Japanese labels, and CSV.

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kestrel/analysis/sweep.hpp"

namespace kestrel::analysis {

// The inputs a sweep varies, as indexes into INPUT_FIELDS.
using SweepAxes = std::span<const std::size_t>;

// A JSON array with one object per point: the varied inputs under their JSON keys, the seed,
// then the figures.
std::string sweep_json(const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures);
// A table, one row per point.
void write_sweep_table(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures);
// CSV: the varied inputs' JSON keys, then mean_profit, mean_profit_ci95_low,
// mean_profit_ci95_high, hourly_profit, losing_day_probability, investment_p95, bankroll_yen.
void write_sweep_csv(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                     const std::vector<SweepFigures>& figures);

}  // namespace kestrel::analysis
