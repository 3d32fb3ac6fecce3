// What the engine reads each box's text as, for the page to show beside the box while the
// player types: the value, how many characters the reading took, and whether anything but
// blanks follows them (that part is never read).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/analysis/number_text.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/text_conversion.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

// The blanks the reading skips before a number.
constexpr bool is_blank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// {"value":…,"read":…,"rest":…} for one box: read is the UTF-16 units the reading took. The
// characters it takes are all ASCII, one byte of the converted text each, so its bytes and
// the box's units are counted alike; rest tells whether anything but blanks follows them.
Json reading_json(const InputField& field, std::u16string_view typed) {
    const std::string bytes = input_text_from_utf16(typed);
    const bool integer = field.integer != nullptr;
    const double value = integer ? static_cast<double>(read_integer(bytes)) : read_real(bytes);
    const std::size_t read = integer ? integer_reading_length(bytes) : real_reading_length(bytes);
    bool rest = false;
    for (std::size_t i = read; i < typed.size() && !rest; ++i) {
        rest = !is_blank(typed[i]);
    }
    const std::optional<std::string> infinite = analysis::non_finite_json_text(value);
    return {{"value", infinite ? Json(*infinite) : Json(value)}, {"read", read}, {"rest", rest}};
}

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The readings of the eight texts as last handed over (kestrel_input_text): a JSON array in
// box order of {"value":…,"read":…,"rest":…}.
KESTREL_WEB_EXPORT const char* kestrel_readings() {
    Json readings = Json::array();
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        readings.push_back(reading_json(INPUT_FIELDS[i], typed_text(i)));
    }
    return set_answer(json_text(readings));
}
