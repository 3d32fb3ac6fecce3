/*
 * Turns missing figures, intervals and the play inputs into JSON values, with null for what is
 * missing.
 */
#include "json_parts.hpp"

#include <string>

#include "kestrel/analysis/number_text.hpp"
#include "kestrel/fields.hpp"

namespace kestrel::analysis {

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_interval(const std::optional<Interval>& interval) {
    return interval ? Json::array({interval->low, interval->high}) : Json(nullptr);
}

Json parameters_json(const PlayParameters& params) {
    Json json = Json::object();
    for (const InputField& field : INPUT_FIELDS) {
        // An input field points at either an integer or a real member; a null integer pointer
        // means the real one is read.
        if (field.integer != nullptr) {
            json[std::string(field.key)] = params.*field.integer;
        } else {
            const double value = params.*field.real;
            // JSON has no infinity and nlohmann would write null, so such a value goes out as
            // text.
            const std::optional<std::string> text = non_finite_json_text(value);
            json[std::string(field.key)] = text ? Json(*text) : Json(value);
        }
    }
    return json;
}

}  // namespace kestrel::analysis
