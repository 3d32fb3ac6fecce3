#pragma once
// How a comparison of machines is written: JSON for programs, a table aligned for a terminal
// with Japanese labels, and CSV (RFC 4180, with a header row).

#include <iosfwd>
#include <string>
#include <vector>

#include "kestrel/analysis/compare.hpp"

namespace kestrel::analysis {

// One JSON object: the seed, runs, risk and inputs, then "machines", one object per row.
std::string compare_json(const CompareRequest& request, const std::vector<MachineComparison>& rows);
// A table, one row per machine, aligned by the columns a terminal gives each text.
void write_compare_table(std::ostream& out, const CompareRequest& request,
                         const std::vector<MachineComparison>& rows);
// CSV: machine, source, then the figures under their JSON keys (intervals as _low and _high).
void write_compare_csv(std::ostream& out, const std::vector<MachineComparison>& rows);

}  // namespace kestrel::analysis
