#pragma once
// How a ceiling table is written: JSON for programs, a readable table with Japanese labels and
// a chart column, and CSV (RFC 4180, with a header row).

#include <iosfwd>
#include <string>

#include "kestrel/analysis/ceiling.hpp"

namespace kestrel::analysis {

// One JSON object on one line: the machine, the inputs that matter, the seed and trials, the
// break-even counts (or null) and one object per row.
std::string ceiling_json(const CeilingRequest& request, const CeilingTable& table);
// The table, the break-even counts and the trials; the machine's name is the front end's to
// write, which knows how to show any text.
void write_ceiling_report(std::ostream& out, const CeilingRequest& request,
                          const CeilingTable& table);
// CSV: count, balls, yen, simulated_balls and its interval, simulated_yen and its interval.
void write_ceiling_csv(std::ostream& out, const CeilingTable& table);

}  // namespace kestrel::analysis
