#pragma once
// The options every simulating command shares: the eight input texts, the seed, --json; and
// how they become validated parameters and a seed.

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "command.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "typed_options.hpp"

namespace kestrel::cli {

struct PlayOptions {
    std::array<std::string, INPUT_COUNT> texts;  // UTF-8, as typed; the initial texts by default
    std::optional<std::string> seed;
    std::optional<std::string> machine_file;  // the standard machine without one
    std::optional<std::string> start_count;   // the ceiling count each day begins with; 0
    bool json = false;
    bool quiet = false;  // no warnings about how the texts read
    // The command plays machines of its own (no --machine): it checks the start count against
    // each of them with start_count_for, and the parameters' start count stays 0.
    bool machines_of_their_own = false;
};

// Adds "--exchange-rate" ... "--days", "--seed", "--machine" (when with_machine),
// "--start-count", "--json" and "--quiet" to app.
void add_play_options(CLI::App& app, TypedOptions& values, PlayOptions& options,
                      bool with_machine = true);

// The start count a machine allows from the text of --start-count, or the usage error's text:
// 0 without a ceiling, else 0 to one below the ceiling's count.
std::variant<std::int32_t, std::string> start_count_for(const std::string& text,
                                                        const Machine& machine);

// The machine, the parameters and the seed of a command, or the exit status it ends with: a
// malformed seed, and a start count the machine's ceiling does not allow, are usage errors
// (2); a machine file that cannot be read or is not a machine,
// and a text that breaks a rule, show their message (1).
struct PlaySetup {
    std::shared_ptr<const Machine> machine;
    std::optional<PlayParameters> params;
    std::uint32_t seed = 0;
    int status = 0;
};

PlaySetup read_play_options(const PlayOptions& options, const Context& context);

// The texts converted as an input box would hand them to the reading, then the rules.
ParseResult judge_texts(const std::array<std::string, INPUT_COUNT>& texts);
// One line on err for each text that the window would read quietly otherwise than it looks:
// a text without a number (read as 0), or one whose reading stops before its end. The
// reading itself stays as it is.
void warn_about_readings(const std::array<std::string, INPUT_COUNT>& texts, std::ostream& err);

}  // namespace kestrel::cli
