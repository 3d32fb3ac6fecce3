#pragma once
// The options every simulating command shares: the eight input texts, the seed, --json; and
// how they become validated parameters and a seed.

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "command.hpp"
#include "kestrel/parameters.hpp"
#include "value_options.hpp"

namespace kestrel::cli {

struct PlayOptions {
    std::array<std::string, INPUT_COUNT> texts;  // UTF-8, as typed; the initial texts by default
    std::optional<std::string> seed;
    bool json = false;
    bool quiet = false;  // no warnings about how the texts read
};

// Adds "--exchange-rate" ... "--days", "--seed", "--json" and "--quiet" to app.
void add_play_options(CLI::App& app, ValueOptions& values, PlayOptions& options);

// The parameters and the seed of a command, or the exit status it ends with: a malformed seed
// is a usage error (2); a text that breaks a rule shows the rule's message (1).
struct PlaySetup {
    std::optional<PlayParameters> params;
    std::uint32_t seed = 0;
    int status = 0;
};

PlaySetup read_play_options(const PlayOptions& options, const Context& context);

// The texts converted as an input box would hand them to the reading, then the rules.
ParseResult judge_texts(const std::array<std::string, INPUT_COUNT>& texts);

}  // namespace kestrel::cli
