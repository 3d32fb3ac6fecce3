#pragma once
// How a border and a sweep are written: JSON for programs, a readable report or table with
// Japanese labels, and the sweep's CSV (RFC 4180, with a header row).

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/sweep.hpp"

namespace kestrel::analysis {

// Columns a terminal gives a UTF-8 text: two for the wide characters of Japanese.
std::size_t display_width(std::string_view text);
// text right-aligned in width columns.
std::string padded_left(const std::string& text, std::size_t width);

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

}  // namespace kestrel::analysis
