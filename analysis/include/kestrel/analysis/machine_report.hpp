#pragma once
// A machine as `kestrel-cli machine --json` and the page show it: its modes, bands and
// ceiling, and the theory its tables give at the player's payout and bonus ball delta.

#include <string>

#include "kestrel/analysis/theory.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

// One JSON object on one line: name, description, start, modes, ceiling (or null), the two
// inputs the theory depends on, and the theory.
std::string machine_json(const Machine& machine, const Theory& theory,
                         const PlayParameters& params);

}  // namespace kestrel::analysis
