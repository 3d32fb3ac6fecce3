#pragma once
// What every command of kestrel-cli shares: where it writes, the clock it seeds from, and the
// shape of a command (its CLI11 app and its action).

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>

#include "typed_options.hpp"

namespace kestrel::cli {

struct Context {
    std::ostream& out;
    std::ostream& err;
    std::uint32_t (*clock_seed)();
};

// A command: the CLI11 app that holds its options, and what it does once they are parsed
// (returns the exit status).
struct Command {
    CLI::App* app = nullptr;
    std::function<int(const Context&)> action;
};

// The run of the six results: the default command, whose options sit on the program's app.
Command add_run_command(CLI::App& program, TypedOptions& values);
// kestrel-cli analyze: many seeded runs reduced to figures beside the exact theory.
Command add_analyze_command(CLI::App& program, TypedOptions& values);
// kestrel-cli border: the break-even spin rate in yen, with common random numbers.
Command add_border_command(CLI::App& program, TypedOptions& values);
// kestrel-cli sweep: the main figures over a grid of one or two inputs.
Command add_sweep_command(CLI::App& program, TypedOptions& values);
// kestrel-cli ceiling FILE: a taking's worth at every count toward the ceiling.
Command add_ceiling_command(CLI::App& program, TypedOptions& values);
// kestrel-cli compare [FILE...]: machines side by side for the same inputs and seeds.
Command add_compare_command(CLI::App& program, TypedOptions& values);
// kestrel-cli machine FILE: a machine file's modes and the theory of its tables.
Command add_machine_command(CLI::App& program, TypedOptions& values);
// kestrel-cli journal LOG: a player's sessions, their work done, luck and spin rate.
Command add_journal_command(CLI::App& program, TypedOptions& values);

}  // namespace kestrel::cli
