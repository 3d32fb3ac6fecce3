#pragma once
// Numbers as the reports, tables and CSV files show them.

#include <optional>
#include <string>

namespace kestrel::analysis {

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

}  // namespace kestrel::analysis
