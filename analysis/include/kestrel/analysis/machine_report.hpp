#pragma once
// A machine as `kestrel-cli machine --json` and the page show it: its modes, bands and
// ceiling, and the theory its tables give at the player's payout and bonus ball delta.

#include <array>
#include <string>
#include <string_view>

#include "kestrel/analysis/theory.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

// The inputs (by option name) that a machine's theory depends on: what a jackpot round pays
// and what a bonus spin adds; the others keep their initial texts.
inline constexpr std::array<std::string_view, 2> THEORY_INPUTS{"payout-per-round",
                                                               "bonus-ball-delta"};

constexpr bool is_theory_input(std::string_view option) {
    for (const std::string_view input : THEORY_INPUTS) {
        if (input == option) {
            return true;
        }
    }
    return false;
}

// One JSON object on one line: name, description, start, modes, ceiling (or null), the two
// inputs the theory depends on, and the theory.
std::string machine_json(const Machine& machine, const Theory& theory,
                         const PlayParameters& params);

}  // namespace kestrel::analysis
