#pragma once
// Small machines that reach every rule of the day: loops, ceilings that count bonus modes too,
// pairs of bonus modes, 0-round jackpots, a mode that re-enters itself, more distinct odds
// than the runs from marks take. Each is a MachineSpec, as a machine file would give it.

#include <string>
#include <utility>
#include <vector>

#include "kestrel/machine.hpp"

namespace kestrel::fixtures {

inline ModeSpec cash_mode(double odds, std::vector<BandSpec> bands) {
    return {"cash", Pay::Cash, odds, 0, NO_MODE, "", std::move(bands)};
}

inline ModeSpec bonus_mode(std::string name, double odds, std::int64_t spins, ModeIndex then,
                           std::vector<BandSpec> bands) {
    return {std::move(name), Pay::Bonus, odds, spins, then, "", std::move(bands)};
}

// A loop until a jackpot; 35 % of its jackpots end in a short time-shortening.
inline MachineSpec loop_machine() {
    MachineSpec design;
    design.name = "loop";
    design.modes = {cash_mode(319.7, {{60, 10, 1}, {100, 10, 2}}),
                    bonus_mode("loop", 31.97, 0, NO_MODE, {{65, 10, 1}, {100, 4, 2}}),
                    bonus_mode("jitan", 319.7, 100, 0, {{60, 10, 1}, {100, 10, 2}})};
    return design;
}

// An ST with a ceiling after 40 cash spins, which also counts the time-shortening's misses.
inline MachineSpec ceiling_machine() {
    MachineSpec design;
    design.name = "ceiling";
    design.modes = {cash_mode(60.5, {{50, 3, 1}, {100, 3, 2}}),
                    bonus_mode("st", 19.9, 30, 0, {{70, 10, 1}, {100, 3, 1}}),
                    bonus_mode("jitan", 60.5, 10, 0, {{50, 3, 1}, {100, 3, 2}}),
                    bonus_mode("ceiling", 60.5, 25, 0, {{50, 3, 1}, {100, 3, 2}})};
    design.ceiling = CeilingSpec{40, {0, 2}, 3};
    return design;
}

// A few-spin challenge into a short rush, 0-round jackpots among them.
inline MachineSpec rush_machine() {
    MachineSpec design;
    design.name = "rush";
    design.modes = {cash_mode(99.9, {{10, 0, 1}, {100, 3, 1}}),
                    bonus_mode("challenge", 4.0, 3, 0, {{100, 10, 2}}),
                    bonus_mode("rush", 3.3, 4, 3, {{20, 0, 2}, {100, 3, 2}}),
                    bonus_mode("after", 99.9, 60, 0, {{100, 3, 1}})};
    return design;
}

// Five distinct odds (more than the marks take), a mode that re-enters itself, and a ceiling
// whose mode is counted too.
inline MachineSpec many_odds_machine() {
    MachineSpec design;
    design.name = "many odds";
    design.modes = {cash_mode(49.5, {{30, 4, 1}, {100, 2, 3}}),
                    bonus_mode("a", 9.1, 2, 2, {{100, 5, 1}}),
                    bonus_mode("b", 13.7, 3, 1, {{50, 1, 2}, {100, 0, 4}}),
                    bonus_mode("c", 21.3, 4, 3, {{100, 2, 1}}),
                    bonus_mode("d", 77.7, 0, NO_MODE, {{20, 1, 4}, {100, 1, 0}})};
    design.ceiling = CeilingSpec{30, {0, 4}, 3};
    return design;
}

// Every fixture, the standard machine first.
inline std::vector<Machine> fixture_machines() {
    std::vector<Machine> machines{standard_machine()};
    for (const MachineSpec& design :
         {loop_machine(), ceiling_machine(), rush_machine(), many_odds_machine()}) {
        machines.push_back(compile_machine(design));
    }
    return machines;
}

}  // namespace kestrel::fixtures
