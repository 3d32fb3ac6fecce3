#pragma once
// How a border is written: JSON for programs, a readable report with Japanese labels.

#include <iosfwd>
#include <string>
#include <string_view>

#include "kestrel/analysis/border.hpp"

namespace kestrel::analysis {

// One JSON object on one line: border (or null), border_ci95, border_balls, the gap reasons.
// The outcome's JSON name: "found", "losing_everywhere" or "winning_everywhere".
std::string_view outcome_key(BorderOutcome outcome);

std::string border_json(const BorderRequest& request, const Border& border);
void write_border_report(std::ostream& out, const BorderRequest& request, const Border& border);

}  // namespace kestrel::analysis
