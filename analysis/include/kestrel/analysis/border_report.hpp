#pragma once
// How a border, a sweep and a comparison of machines are written: JSON for programs, a
// readable report or table with Japanese labels, and CSV (RFC 4180, with a header row).

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/compare.hpp"
#include "kestrel/analysis/sweep.hpp"

namespace kestrel::analysis {

// One JSON object on one line: border (or null), border_ci95, border_balls, the gap reasons.
std::string border_json(const BorderRequest& request, const Border& border);
void write_border_report(std::ostream& out, const BorderRequest& request, const Border& border);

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

// One JSON object: the seed, runs, risk and inputs, then "machines", one object per row.
std::string compare_json(const CompareRequest& request, const std::vector<MachineComparison>& rows);
// A table, one row per machine, aligned by the columns a terminal gives each text.
void write_compare_table(std::ostream& out, const CompareRequest& request,
                         const std::vector<MachineComparison>& rows);
// CSV: machine, source, then the figures under their JSON keys (intervals as _low and _high).
void write_compare_csv(std::ostream& out, const std::vector<MachineComparison>& rows);

}  // namespace kestrel::analysis
