#pragma once
// How a border is written: JSON for programs, a readable report with Japanese labels.

#include <iosfwd>
#include <string>

#include "kestrel/analysis/border.hpp"

namespace kestrel::analysis {

// One JSON object on one line: border (or null), border_ci95, border_balls, the gap reasons.
std::string border_json(const BorderRequest& request, const Border& border);
void write_border_report(std::ostream& out, const BorderRequest& request, const Border& border);

}  // namespace kestrel::analysis
