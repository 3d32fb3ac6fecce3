#pragma once
// A machine as data: its modes, the jackpot bands of each mode and its ceiling, as a machine
// file describes them (MachineSpec), compiled once into the flat tables that a day walks
// (Machine). Every rule of the day reads these tables; nothing about a particular machine is
// written into the code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr double SPINS_PER_HOUR = 300;
inline constexpr double BALLS_PER_1000_YEN = 250;
inline constexpr std::int32_t JACKPOT_LOT_MAX = 100;  // lots 1 to 100 are jackpots at any odds

// What a machine may hold.
inline constexpr std::size_t MAX_MODES = 64;
inline constexpr double MIN_ODDS = 1;
inline constexpr double MAX_ODDS = 100000;
inline constexpr std::int32_t MAX_ROUNDS = 100;
inline constexpr std::int64_t MAX_MODE_SPINS = 100000;  // a mode's spins, a ceiling's after

using ModeIndex = std::int32_t;
inline constexpr ModeIndex NO_MODE = -1;

// A spin in a cash mode costs balls; a spin in a bonus mode adds the bonus ball delta.
enum class Pay { Cash, Bonus };

// The lots from the band before's last lot + 1 to last_lot: a jackpot of `rounds` rounds,
// after which play enters mode `to`.
struct BandSpec {
    std::int32_t last_lot = 0;
    std::int32_t rounds = 0;
    ModeIndex to = NO_MODE;

    friend bool operator==(const BandSpec&, const BandSpec&) = default;
};

struct ModeSpec {
    std::string name;
    Pay pay = Pay::Bonus;
    double odds = 0;
    std::int64_t spins = 0;  // spins without a jackpot before `then`; 0: until a jackpot
    ModeIndex then = NO_MODE;
    std::string band_set;  // the name of its band set, or empty for a list of its own
    std::vector<BandSpec> bands;

    friend bool operator==(const ModeSpec&, const ModeSpec&) = default;
};

// After `after` misses in a row in the counted modes, play enters the bonus mode `to`.
struct CeilingSpec {
    std::int64_t after = 0;
    std::vector<ModeIndex> counts;
    ModeIndex to = NO_MODE;

    friend bool operator==(const CeilingSpec&, const CeilingSpec&) = default;
};

struct MachineSpec {
    std::string name;
    std::string description;
    ModeIndex start = 0;
    std::vector<ModeSpec> modes;
    std::optional<CeilingSpec> ceiling;

    friend bool operator==(const MachineSpec&, const MachineSpec&) = default;
};

// A mode's first bands' last words, padded with the largest word: most modes have at most
// SHORT_BAND_COUNT bands, whose band a word falls in three compares tell.
inline constexpr std::size_t SHORT_BAND_COUNT = 4;

// What a day reads of one mode (a whole cache line, so that a mode's place in the table is a
// shift of its index).
struct alignas(64) ModeRule {
    double odds = 0;
    std::uint32_t last_jackpot_word = 0;  // the words up to this one are jackpots at odds
    std::int32_t first_band = 0;          // its bands in the machine's band tables
    std::int32_t band_count = 0;
    std::array<std::uint32_t, SHORT_BAND_COUNT - 1> short_band_last_words{};
    std::int32_t marks = 0;  // which of the machine's jackpot thresholds is its own
    std::int64_t spins = 0;  // 0: until a jackpot
    ModeIndex then = NO_MODE;
    bool cash = false;
    bool counted = false;  // a miss here counts toward the ceiling
};

// A compiled machine: flat tables, read by every walker of the day and by the theory.
struct Machine {
    MachineSpec design;
    ModeIndex start = 0;
    std::vector<ModeRule> modes;
    // Band k of the machine: the last word of its lots at its mode's odds, its rounds and the
    // mode it leads to.
    std::vector<std::uint32_t> band_last_words;
    std::vector<std::int32_t> band_rounds;
    std::vector<ModeIndex> band_to;
    std::int64_t ceiling_after = 0;  // 0: no ceiling
    ModeIndex ceiling_to = NO_MODE;
    // The distinct jackpot thresholds of the modes (their last jackpot words), in the order
    // modes first use them: the runs from marks keep one bitmap for each.
    std::vector<std::uint32_t> thresholds;
};

// The checks that need no theory: names resolve, bands cover the lots 1 to 100, one cash mode
// and it is the start, the limits above; the first fault as a path and a sentence, or none.
struct MachineFault {
    std::string path;  // where, as keys joined by '.', such as "modes.st.spins"
    std::string what;
};
std::optional<MachineFault> check_machine(const MachineSpec& design);

// The tables of a machine that check_machine accepted.
Machine compile_machine(const MachineSpec& design);

// The band of mode `mode` that a jackpot word (at most its last jackpot word) falls in: the
// bands whose last word lies below it, counted without a branch on the word (which band a
// jackpot is, is chance, and a mistaken branch would cost more than the count).
inline std::int32_t band_of_word(const ModeRule& rule, const std::uint32_t* band_last_words,
                                 std::uint32_t word) {
    std::int32_t band = rule.first_band;
    if (rule.band_count <= static_cast<std::int32_t>(SHORT_BAND_COUNT)) [[likely]] {
        for (const std::uint32_t last : rule.short_band_last_words) {
            band += static_cast<std::int32_t>(word > last);
        }
        return band;
    }
    const std::uint32_t* last = band_last_words + rule.first_band;
    for (std::int32_t b = 0; b + 1 < rule.band_count; ++b) {
        band += static_cast<std::int32_t>(word > last[b]);
    }
    return band;
}

inline std::int32_t band_of_word(const Machine& machine, ModeIndex mode, std::uint32_t word) {
    return band_of_word(machine.modes[static_cast<std::size_t>(mode)],
                        machine.band_last_words.data(), word);
}

// The machine that Kestrel plays unless told otherwise: 1 in 99.5, a jackpot pays 15, 6 or
// 4 rounds and starts a St of 5 spins at 1 in 9.95, then a Jitan of 95, 45 or 20 spins.
const MachineSpec& standard_machine_spec();
const Machine& standard_machine();

}  // namespace kestrel
