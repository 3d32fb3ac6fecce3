#include "kestrel/parameters.hpp"

#include "kestrel/fields.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace kestrel {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_exponent_letter(char c) {
    return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

// Position of the first character after the leading blanks.
std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

// Decimal power of the leading non-zero digit of a mantissa ("0.05" gives -2, "120" gives 2);
// used only to tell an overflow from an underflow, so any huge exponent is fine.
std::int64_t leading_power(std::string_view mantissa) {
    const std::size_t point = mantissa.find('.');
    const std::size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    std::int64_t position = 0;
    for (char c : mantissa) {
        if (c == '.') {
            continue;
        }
        if (c != '0') {
            return static_cast<std::int64_t>(integer_digits) - 1 - position;
        }
        ++position;
    }
    return std::numeric_limits<std::int32_t>::min();  // all zeros: never out of range
}

// The exponent's value, saturated far beyond any double's range.
std::int64_t exponent_value(std::string_view digits, bool negative) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 100000) {
            value = 100000;
        }
    }
    return negative ? -value : value;
}

bool passes(const RealBounds& bounds, double value) {
    const bool above_lowest =
        bounds.lowest_allowed ? value >= bounds.lowest : value > bounds.lowest;
    return above_lowest && value <= bounds.highest;
}

}  // namespace

double read_real(std::string_view text) {
    std::size_t pos = skip_blanks(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t mantissa_begin = pos;
    const std::size_t integer_end = skip_digits(text, pos);
    std::size_t mantissa_end = integer_end;
    if (mantissa_end < text.size() && text[mantissa_end] == '.') {
        mantissa_end = skip_digits(text, mantissa_end + 1);
    }
    const std::size_t digit_count = mantissa_end - mantissa_begin - (mantissa_end > integer_end);
    if (digit_count == 0) {
        return 0.0;
    }
    std::size_t number_end = mantissa_end;
    std::string_view exponent_digits;
    bool exponent_negative = false;
    if (number_end < text.size() && is_exponent_letter(text[number_end])) {
        std::size_t e = number_end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            exponent_negative = text[e] == '-';
            ++e;
        }
        const std::size_t exponent_end = skip_digits(text, e);
        if (exponent_end > e) {
            exponent_digits = text.substr(e, exponent_end - e);
            number_end = exponent_end;
        }
    }

    // The text is now known to be plain decimal; a correctly rounded library routine converts
    // it once the exponent letter is one it knows.
    const std::string_view mantissa = text.substr(mantissa_begin, mantissa_end - mantissa_begin);
    std::string number(text.substr(mantissa_begin, number_end - mantissa_begin));
    if (!exponent_digits.empty()) {
        number[mantissa.size()] = 'e';
    }
    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const std::int64_t power =
            leading_power(mantissa) + exponent_value(exponent_digits, exponent_negative);
        value = power > 0 ? INF : 0.0;
    } else if (result.ec != std::errc{}) {
        value = 0.0;  // cannot happen for a validated decimal text
    }
    return negative ? -value : value;
}

std::int32_t read_integer(std::string_view text) {
    constexpr std::int64_t LIMIT = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::size_t pos = skip_blanks(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::int64_t magnitude = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > LIMIT) {
            magnitude = LIMIT;  // saturated: more digits cannot bring it back in range
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);  // -LIMIT is exactly the lower bound
}

ParseResult parse_parameters(const InputTexts& texts) {
    PlayParameters params;
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        const InputField& field = INPUT_FIELDS[i];
        if (field.real != nullptr) {
            params.*field.real = read_real(texts[i]);
        } else {
            params.*field.integer = read_integer(texts[i]);
        }
    }
    for (const InputField& field : INPUT_FIELDS) {
        if (!passes(field.bounds, field_value(field, params))) {
            return ValidationFailure{field.message};
        }
    }
    return params;
}

std::string_view fit_input_text(std::string_view text) {
    return text.substr(0, MAX_INPUT_BYTES);
}

}  // namespace kestrel
