/*
 * Checks a machine's design and turns it into the flat tables that a run reads. check_machine goes
 * from the list of modes to each mode with its bands, then to the ceiling, and last asks whether
 * play can come back to the cash mode; it returns the first fault it meets, with the path of the
 * value at fault. That last search uses mode numbers as indexes untested, so it must stay behind
 * the other checks. compile_machine reports no faults and needs a design that passes
 * check_machine. The standard machine is written out here as a design and compiled on first use.
 */
#include "kestrel/machine.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kestrel/random_source.hpp"

namespace kestrel {
namespace {

// The index is used untested, so mode must be one of the design's modes.
std::string mode_path(const MachineSpec& design, ModeIndex mode) {
    return "modes." + design.modes[static_cast<std::size_t>(mode)].name;
}

bool valid_mode(const MachineSpec& design, ModeIndex mode) {
    return mode >= 0 && static_cast<std::size_t>(mode) < design.modes.size();
}

// valid_mode stands first, so a number outside the list gives false instead of a read past its
// end.
bool is_bonus_mode(const MachineSpec& design, ModeIndex mode) {
    return valid_mode(design, mode) &&
           design.modes[static_cast<std::size_t>(mode)].pay == Pay::Bonus;
}

bool spins_in_range(std::int64_t spins) {
    return spins >= 1 && spins <= MAX_MODE_SPINS;
}

// A band holds just its last lot and begins one after the band before it. Last lots of 4, 64, 71
// and 100 thus stand for the lots 1-4, 5-64, 65-71 and 72-100.
std::optional<MachineFault> check_bands(const MachineSpec& design, const ModeSpec& mode,
                                        const std::string& path) {
    if (mode.bands.empty()) {
        return MachineFault{path, "has no bands: the bands must cover the lots 1 to 100"};
    }
    std::int32_t covered = 0;
    for (std::size_t b = 0; b < mode.bands.size(); ++b) {
        const BandSpec& band = mode.bands[b];
        const std::string here = path + "." + std::to_string(b);
        // A last lot equal to covered would leave the band empty, and a smaller one would go
        // backwards. After a band ending at 64, the next must end from 65 to 100.
        if (band.last_lot <= covered || band.last_lot > JACKPOT_LOT_MAX) {
            return MachineFault{here + ".lots", "the bands must cover the lots 1 to 100 in order"};
        }
        if (band.rounds < 0 || band.rounds > MAX_ROUNDS) {
            return MachineFault{here + ".rounds", "must be a whole number from 0 to 100"};
        }
        if (!valid_mode(design, band.to)) {
            return MachineFault{here + ".to", "is not a mode of this machine"};
        }
        covered = band.last_lot;
    }
    // The loop lets no band pass 100, so a difference here means that the lots at the end are left
    // out: bands ending at 4 and 64 are reported as covering 1 to 64.
    if (covered != JACKPOT_LOT_MAX) {
        return MachineFault{
            path, "the bands cover the lots 1 to " + std::to_string(covered) + ", not 1 to 100"};
    }
    return std::nullopt;
}

std::optional<MachineFault> check_mode(const MachineSpec& design, const ModeSpec& mode) {
    const std::string path = "modes." + mode.name;
    if (mode.name.empty()) {
        return MachineFault{"modes", "a mode's name must not be empty"};
    }
    // isfinite is needed for NaN, which would pass both comparisons because each of them is false
    // for it.
    if (!std::isfinite(mode.odds) || mode.odds < MIN_ODDS || mode.odds > MAX_ODDS) {
        return MachineFault{path + ".odds", "must be a number from 1 to 100000"};
    }
    // Zero spins and NO_MODE stand for "not given". A negative number of spins counts as given, so
    // the range check below refuses it.
    const bool has_spins = mode.spins != 0;
    const bool has_then = mode.then != NO_MODE;
    if (mode.pay == Pay::Cash && (has_spins || has_then)) {
        return MachineFault{path, "the cash mode lasts until a jackpot: it has no spins or then"};
    }
    // One without the other makes no sense in play: spins alone would end in no mode, and then
    // alone would have no moment to apply.
    if (has_spins != has_then) {
        return MachineFault{path, "a bonus mode has both spins and then, or neither"};
    }
    if (has_spins && !spins_in_range(mode.spins)) {
        return MachineFault{path + ".spins", "must be a whole number from 1 to 100000"};
    }
    if (has_then && !valid_mode(design, mode.then)) {
        return MachineFault{path + ".then", "is not a mode of this machine"};
    }
    // A fault in a shared set is reported where the set is defined, such as
    // "band_sets.jackpots.0.lots", and not under the mode that happened to be checked first.
    const std::string bands_path =
        mode.band_set.empty() ? path + ".bands" : "band_sets." + mode.band_set;
    return check_bands(design, mode, bands_path);
}

std::optional<MachineFault> check_ceiling(const MachineSpec& design, const CeilingSpec& ceiling) {
    if (!spins_in_range(ceiling.after)) {
        return MachineFault{"ceiling.after", "must be a whole number from 1 to 100000"};
    }
    if (ceiling.counts.empty()) {
        return MachineFault{"ceiling.counts", "must name at least one mode"};
    }
    for (ModeIndex mode : ceiling.counts) {
        if (!valid_mode(design, mode)) {
            return MachineFault{"ceiling.counts", "names a mode this machine does not have"};
        }
    }
    // The ceiling must lead to a bonus mode, so the cash mode is refused here although it is a
    // valid mode elsewhere.
    if (!is_bonus_mode(design, ceiling.to)) {
        return MachineFault{"ceiling.to", "must be a bonus mode of this machine"};
    }
    return std::nullopt;
}

// Without a ceiling no mode is counted. A mode named twice in counts is the same as one named
// once.
bool counted_by(const std::optional<CeilingSpec>& ceiling, ModeIndex mode) {
    return ceiling &&
           std::find(ceiling->counts.begin(), ceiling->counts.end(), mode) != ceiling->counts.end();
}

// The first mode from which play can never come back to the cash mode, by any jackpot,
// mode's end or ceiling; none when every mode leads back.
std::optional<ModeIndex> mode_without_way_back(const MachineSpec& design, ModeIndex cash) {
    // Works backwards from the cash mode: a mode is marked once one of its exits leads to a marked
    // mode, and the passes repeat until one marks nothing new. In the standard machine the first
    // pass marks the three jitan modes, whose end leads to normal, the second marks the three st
    // modes through them, and the third changes nothing. Each pass but the last marks at least one
    // mode, so the loop ends.
    const std::size_t count = design.modes.size();
    std::vector<bool> leads_back(count, false);
    leads_back[static_cast<std::size_t>(cash)] = true;
    // NO_MODE is no index into leads_back, so it is ruled out before the lookup.
    const auto reaches = [&](ModeIndex to) {
        return to != NO_MODE && leads_back[static_cast<std::size_t>(to)];
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t m = 0; m < count; ++m) {
            if (leads_back[m]) {
                continue;
            }
            const ModeSpec& mode = design.modes[m];
            bool back = reaches(mode.then);
            for (const BandSpec& band : mode.bands) {
                back = back || reaches(band.to);
            }
            // The ceiling is a way out only of the modes it counts; for the others it must not
            // hide that they are stuck.
            if (counted_by(design.ceiling, static_cast<ModeIndex>(m))) {
                back = back || reaches(design.ceiling->to);
            }
            if (back) {
                leads_back[m] = true;
                changed = true;
            }
        }
    }
    for (std::size_t m = 0; m < count; ++m) {
        if (!leads_back[m]) {
            return static_cast<ModeIndex>(m);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<MachineFault> check_machine(const MachineSpec& design) {
    if (design.modes.empty()) {
        return MachineFault{"modes", "the machine has no modes"};
    }
    if (design.modes.size() > MAX_MODES) {
        return MachineFault{"modes", "a machine has at most 64 modes"};
    }
    // Finds the single cash mode. The search for a way back starts from it, so none and more than
    // one are both faults.
    ModeIndex cash = NO_MODE;
    for (std::size_t m = 0; m < design.modes.size(); ++m) {
        if (design.modes[m].pay != Pay::Cash) {
            continue;
        }
        if (cash != NO_MODE) {
            return MachineFault{"modes", "exactly one mode pays in cash, not more"};
        }
        cash = static_cast<ModeIndex>(m);
    }
    if (cash == NO_MODE) {
        return MachineFault{"modes", "exactly one mode pays in cash, and none does"};
    }
    if (design.start != cash) {
        return MachineFault{"start", "must be the cash mode"};
    }
    // Every then and every band's to is proved valid here, before mode_without_way_back uses them
    // as indexes.
    for (const ModeSpec& mode : design.modes) {
        if (auto fault = check_mode(design, mode)) {
            return fault;
        }
    }
    if (design.ceiling) {
        if (auto fault = check_ceiling(design, *design.ceiling)) {
            return fault;
        }
    }
    if (const auto stuck = mode_without_way_back(design, cash)) {
        return MachineFault{mode_path(design, *stuck), "play can never come back to the cash mode"};
    }
    return std::nullopt;
}

// The bands of all modes lie end to end in three parallel arrays, and each rule keeps where its
// own begin and how many they are. With four bands in each standard mode, st45, the third mode,
// has first_band 8 and band_count 4.
Machine compile_machine(const MachineSpec& design) {
    Machine machine;
    machine.design = design;
    machine.start = design.start;
    for (std::size_t m = 0; m < design.modes.size(); ++m) {
        const ModeSpec& mode = design.modes[m];
        ModeRule rule;
        rule.odds = mode.odds;
        rule.cash = mode.pay == Pay::Cash;
        rule.spins = mode.spins;
        rule.then = mode.then;
        rule.counted = counted_by(design.ceiling, static_cast<ModeIndex>(m));
        // Must be read before this mode's bands are added, while the size is still the position of
        // the first of them.
        rule.first_band = static_cast<std::int32_t>(machine.band_rounds.size());
        rule.band_count = static_cast<std::int32_t>(mode.bands.size());
        for (const BandSpec& band : mode.bands) {
            // The word depends on the mode's odds as well as on the lot, so modes that share a
            // band set still need entries of their own.
            machine.band_last_words.push_back(last_word_of_lot(mode.odds, band.last_lot));
            machine.band_rounds.push_back(band.rounds);
            machine.band_to.push_back(band.to);
        }
        // The last band ends at lot 100, so its last word is also the last that wins a jackpot.
        // back() needs the mode to have at least one band.
        rule.last_jackpot_word = machine.band_last_words.back();
        rule.short_band_last_words.fill(0xFFFFFFFFU);  // no word lies above the largest
        // The mode's last band is not copied and keeps the fill value, as does every unused place.
        // Of four bands at most the first three are copied, and of a single band nothing.
        for (std::size_t b = 0; b + 1 < mode.bands.size() && b < SHORT_BAND_COUNT - 1; ++b) {
            rule.short_band_last_words[b] =
                machine.band_last_words[static_cast<std::size_t>(rule.first_band) + b];
        }
        // Modes with the same last jackpot word share one threshold, which keeps the list short:
        // the standard machine needs one for odds of 99.5 and one for 9.95.
        const auto known =
            std::find(machine.thresholds.begin(), machine.thresholds.end(), rule.last_jackpot_word);
        // Taken before push_back, which may invalidate known. When the word is new, known is the
        // end, and the difference is the very index that the word is about to get.
        rule.marks = static_cast<std::int32_t>(known - machine.thresholds.begin());
        if (known == machine.thresholds.end()) {
            machine.thresholds.push_back(rule.last_jackpot_word);
        }
        machine.modes.push_back(rule);
    }
    if (design.ceiling) {
        machine.ceiling_after = design.ceiling->after;
        machine.ceiling_to = design.ceiling->to;
    }
    return machine;
}

namespace {

// The standard machine's modes, in the order of machines/standard.json.
enum StandardMode : ModeIndex { NORMAL, ST95, ST45, ST20, JITAN95, JITAN45, JITAN20 };

MachineSpec make_standard_machine_spec() {
    constexpr double NORMAL_ODDS = 99.5;
    constexpr double ST_ODDS = 9.95;
    constexpr std::int64_t ST_SPINS = 5;
    // The lots 1-4 pay 15 rounds, 5-64 pay 6, and 65-100 pay 4. The last group is split because
    // 65-71 lead to st45 and 72-100 to st20, which gives the 4, 60 and 36 % of the description.
    const std::vector<BandSpec> jackpots{
        {4, 15, ST95}, {64, 6, ST45}, {71, 4, ST45}, {100, 4, ST20}};
    const std::string set = "jackpots";
    MachineSpec design;
    design.name = "standard";
    design.description =
        "1/99.5 ST machine: every jackpot starts a 5-spin ST at 1/9.95, then a time-shortening "
        "of 95, 45 or 20 spins at 1/99.5. Jackpots pay 15 rounds (4 %), 6 rounds (60 %) or 4 "
        "rounds (36 %).";
    design.start = NORMAL;
    // The order must be that of StandardMode, since start, then and the bands' to are positions in
    // this list.
    design.modes = {
        {"normal", Pay::Cash, NORMAL_ODDS, 0, NO_MODE, set, jackpots},
        {"st95", Pay::Bonus, ST_ODDS, ST_SPINS, JITAN95, set, jackpots},
        {"st45", Pay::Bonus, ST_ODDS, ST_SPINS, JITAN45, set, jackpots},
        {"st20", Pay::Bonus, ST_ODDS, ST_SPINS, JITAN20, set, jackpots},
        {"jitan95", Pay::Bonus, NORMAL_ODDS, 95, NORMAL, set, jackpots},
        {"jitan45", Pay::Bonus, NORMAL_ODDS, 45, NORMAL, set, jackpots},
        {"jitan20", Pay::Bonus, NORMAL_ODDS, 20, NORMAL, set, jackpots},
    };
    return design;
}

}  // namespace

const MachineSpec& standard_machine_spec() {
    static const MachineSpec design = make_standard_machine_spec();
    return design;
}

// The function's static is compiled by the first call, even when several threads make it at once,
// and the reference stays good until the program ends.
const Machine& standard_machine() {
    static const Machine machine = compile_machine(standard_machine_spec());
    return machine;
}

}  // namespace kestrel
