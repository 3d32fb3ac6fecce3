#pragma once
// What kestrel-cli writes: the one-line usage error, a rule's message, and the six results as
// text or JSON, both from the results table.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "kestrel/analysis/figures.hpp"
#include "kestrel/run.hpp"

namespace kestrel::cli {

inline constexpr std::string_view PROGRAM = "kestrel-cli";
using analysis::SEED_LABEL;

// text with control characters shown as escapes (\n, \t, \r, \x1b ...), so that it stays on
// one line and sends nothing to the terminal.
std::string escape_controls(std::string_view text);

// "kestrel-cli: problem (see 'kestrel-cli --help')" on one line; returns EXIT_USAGE.
int usage_error(std::ostream& err, std::string_view problem);
// A failed rule: its message on err, and with json {"error": message} on out; EXIT_INVALID_INPUT.
int rule_failure(std::ostream& out, std::ostream& err, std::string_view message, bool json);

// A machine file that is not a machine: "kestrel-cli: FILE: WHERE: WHAT" on err, and with json
// {"error": ...} on out; EXIT_INVALID_INPUT.
int machine_failure(std::ostream& out, std::ostream& err, std::string_view line, bool json);
// Flushes out: whether everything written to it has gone out.
bool output_written(std::ostream& out);
// "kestrel-cli: writing to standard output failed" on one line; returns EXIT_FAILED.
int output_failure(std::ostream& err);

void write_results_text(std::ostream& out, const RunResults& results, std::uint32_t seed);
void write_results_json(std::ostream& out, const RunResults& results, std::uint32_t seed);

}  // namespace kestrel::cli
