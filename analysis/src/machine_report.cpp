/*
 * Writes a compiled machine, the two play inputs shown with it and its theoretical figures as one
 * JSON text. Modes refer to each other by index inside the machine; the helpers turn these indices
 * back into names, much as a machine file has them. What the machine doesn't have, such as a
 * ceiling or a spin limit, is written as null, so its key is still there.
 */
#include "kestrel/analysis/machine_report.hpp"

#include <cstddef>
#include <cstdint>

#include "json_parts.hpp"

namespace kestrel::analysis {
namespace {

// The index is not checked, so it must belong to a mode of this machine; NO_MODE must not come
// here.
std::string mode_name(const Machine& machine, ModeIndex mode) {
    return machine.design.modes[static_cast<std::size_t>(mode)].name;
}

// A band's lots: from the band before's last lot + 1 to its own.
Json lots_json(const ModeSpec& mode, std::size_t band) {
    // With last lots 60 and 100, the bands give [1, 60] and [61, 100].
    const std::int32_t first = band == 0 ? 1 : mode.bands[band - 1].last_lot + 1;
    return Json::array({first, mode.bands[band].last_lot});
}

Json modes_json(const Machine& machine) {
    Json modes = Json::array();
    for (const ModeSpec& mode : machine.design.modes) {
        Json bands = Json::array();
        for (std::size_t b = 0; b < mode.bands.size(); ++b) {
            bands.push_back(Json{{"lots", lots_json(mode, b)},
                                 {"rounds", mode.bands[b].rounds},
                                 {"to", mode_name(machine, mode.bands[b].to)}});
        }
        // A mode with 0 spins has no limit, and both spins and then become null. Its next mode is
        // not looked up, because it may be NO_MODE.
        modes.push_back(
            Json{{"name", mode.name},
                 {"pay", mode.pay == Pay::Cash ? "cash" : "bonus"},
                 {"odds", mode.odds},
                 {"spins", mode.spins != 0 ? Json(mode.spins) : Json(nullptr)},
                 {"then", mode.spins != 0 ? Json(mode_name(machine, mode.then)) : Json(nullptr)},
                 {"bands", bands}});
    }
    return modes;
}

Json ceiling_json(const Machine& machine) {
    const auto& ceiling = machine.design.ceiling;
    if (!ceiling) {
        // Becomes a JSON null, not an empty object.
        return nullptr;
    }
    Json counts = Json::array();
    for (ModeIndex mode : ceiling->counts) {
        counts.push_back(mode_name(machine, mode));
    }
    return Json{
        {"after", ceiling->after}, {"counts", counts}, {"to", mode_name(machine, ceiling->to)}};
}

Json theory_json(const Theory& theory) {
    // border_balls is the one figure here that may be missing, and is then null.
    return Json{{"first_hit_probability", theory.first_hit_probability},
                {"continuation_rate", theory.continuation_rate},
                {"chain_probabilities", theory.chain_probabilities},
                {"mean_chain", theory.mean_chain},
                {"mean_rounds_per_first_hit", theory.mean_rounds_per_first_hit},
                {"mean_bonus_spins_per_first_hit", theory.mean_bonus_spins_per_first_hit},
                {"mean_bonus_balls_per_first_hit", theory.mean_bonus_balls_per_first_hit},
                {"cash_spins_per_first_hit", theory.cash_spins_per_first_hit},
                {"border_balls", optional_number(theory.border_balls)}};
}

}  // namespace

std::string machine_json(const Machine& machine, const Theory& theory,
                         const PlayParameters& params) {
    Json json;
    json["name"] = machine.design.name;
    json["description"] = machine.design.description;
    json["start"] = mode_name(machine, machine.start);
    json["modes"] = modes_json(machine);
    json["ceiling"] = ceiling_json(machine);
    json["parameters"] = Json{{"payout_per_round", params.payout_per_round},
                              {"bonus_ball_delta", params.bonus_ball_delta}};
    json["theory"] = theory_json(theory);
    // On one line, with UTF-8 kept. Invalid bytes in a name or description are replaced, where the
    // default would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrel::analysis
