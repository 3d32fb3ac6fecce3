// What the engine reads each box's text as, for the page to show beside the box while the
// player types: the value, how many characters the reading took, and whether anything but
// blanks follows them (that part is never read).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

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

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_exponent_letter(char c) {
    return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

// How many bytes of text the engine's read_real (or read_integer) takes: leading blanks, a
// sign, the digits (with a point and an exponent of at least one digit for a real). 0 when
// it finds no digit, and the text reads as 0.
std::size_t read_extent(std::string_view text, bool integer) {
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    const std::size_t integer_begin = pos;
    pos = skip_digits(text, pos);
    std::size_t digits = pos - integer_begin;
    if (!integer && pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_begin = pos + 1;
        const std::size_t fraction_end = skip_digits(text, fraction_begin);
        digits += fraction_end - fraction_begin;
        pos = digits > 0 ? fraction_end : pos;
    }
    if (digits == 0) {
        return 0;
    }
    if (!integer && pos < text.size() && is_exponent_letter(text[pos])) {
        std::size_t e = pos + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        const std::size_t exponent_end = skip_digits(text, e);
        if (exponent_end > e) {
            pos = exponent_end;
        }
    }
    return pos;
}

// A double that JSON.parse gives back exactly; an infinity as the string "Infinity".
std::string number_json(double value) {
    if (value - value != 0) {
        return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    }
    std::array<char, 32> digits{};
    std::snprintf(digits.data(), digits.size(), "%.17g", value);
    return digits.data();
}

// {"value":…,"read":…,"rest":…} for one box: read is the UTF-16 units the reading took. The
// characters it takes are all ASCII, one byte of the converted text each, so its bytes and
// the box's units are counted alike; rest tells whether anything but blanks follows them.
std::string reading_json(const InputField& field, std::u16string_view typed) {
    const std::string bytes = input_text_from_utf16(typed);
    const bool integer = field.integer != nullptr;
    const double value = integer ? static_cast<double>(read_integer(bytes)) : read_real(bytes);
    const std::size_t read = read_extent(bytes, integer);
    bool rest = false;
    for (std::size_t i = read; i < typed.size() && !rest; ++i) {
        rest = !is_blank(typed[i]);
    }
    return "{\"value\":" + number_json(value) + ",\"read\":" + std::to_string(read) +
           ",\"rest\":" + (rest ? "true" : "false") + "}";
}

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The readings of the eight texts as last handed over (kestrel_input_text): a JSON array in
// box order of {"value":…,"read":…,"rest":…}.
KESTREL_WEB_EXPORT const char* kestrel_readings() {
    std::string json = "[";
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        json += (i == 0 ? "" : ",") + reading_json(INPUT_FIELDS[i], typed_text(i));
    }
    json += "]";
    return set_answer(std::move(json));
}
