#pragma once
// How an analysis is written: one JSON object (what a front end or a page reads) and a readable
// report with Japanese labels.

#include <iosfwd>
#include <string>

#include "kestrel/analysis/analysis.hpp"

namespace kestrel::analysis {

// The whole analysis as one line of JSON; money in yen and unrounded, shares as fractions.
std::string analysis_json(const Analysis& analysis);

// The readable report, UTF-8, one figure a line, grouped as theory, days and the plan.
void write_report(std::ostream& out, const Analysis& analysis);

}  // namespace kestrel::analysis
