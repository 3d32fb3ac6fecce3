#include "kestrel/parameters.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "kestrel/fields.hpp"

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

// Exponents and digit positions are held saturated at this magnitude. No text in memory can
// hold 2^61 digits, so a saturated value lies beyond every text's digit positions and still
// decides the outcome, and the sum of two saturated values cannot overflow 64 bits.
constexpr std::int64_t POWER_CAP = std::int64_t{1} << 61;

std::int64_t saturate(std::int64_t value) {
    return value > POWER_CAP ? POWER_CAP : value < -POWER_CAP ? -POWER_CAP : value;
}

// The exponent's digits as a value, saturated at POWER_CAP.
std::int64_t exponent_value(std::string_view digits, bool negative) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value > POWER_CAP / 10 ? POWER_CAP : value * 10 + (c - '0');
    }
    value = saturate(value);
    return negative ? -value : value;
}

// A leading digit at this decimal power or above makes a value too large for a double
// (the largest is about 1.8e308); at this one or below, one too small to round up to the
// smallest subnormal (about 4.9e-324), so it reads as 0.
constexpr std::int64_t OVERFLOW_POWER = 309;
constexpr std::int64_t UNDERFLOW_POWER = -325;

// The digits of a mantissa from its first non-zero digit to its last, without the point.
struct Significand {
    std::string digits;          // empty when the mantissa is all zeros
    std::int64_t leading_power;  // decimal power of digits[0]
};

Significand significand_of(std::string_view mantissa) {
    constexpr std::string_view ZERO_OR_POINT = "0.";
    const std::size_t first = mantissa.find_first_not_of(ZERO_OR_POINT);
    if (first == std::string_view::npos) {
        return {{}, 0};
    }
    const std::size_t last = mantissa.find_last_not_of(ZERO_OR_POINT);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // The leading digit's place among the digits, and the digits' count before the point.
    const std::size_t place = first > point ? first - 1 : first;
    Significand result{
        {}, saturate(static_cast<std::int64_t>(point) - 1 - static_cast<std::int64_t>(place))};
    if (first < point && point < last) {
        result.digits.reserve(last - first);
        result.digits.append(mantissa.substr(first, point - first));
        result.digits.append(mantissa.substr(point + 1, last - point));
    } else {
        result.digits.assign(mantissa.substr(first, last - first + 1));
    }
    return result;
}

// The magnitude of a decimal with these digits and its leading digit at power, which lies
// between the two bounds above: "d.ddd" then the exponent, for the correctly rounded
// conversion.
double convert_within_range(const std::string& digits, std::int64_t power) {
    std::string number;
    number.reserve(digits.size() + 8);
    number.push_back(digits[0]);
    number.push_back('.');
    number.append(digits, 1);
    number.push_back('e');
    number.append(std::to_string(power));
    double value = 0.0;
    fast_float::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

bool passes(const RealBounds& bounds, double value) {
    const bool above_lowest =
        bounds.lowest_allowed ? value >= bounds.lowest : value > bounds.lowest;
    return above_lowest && value <= bounds.highest;
}

// Where read_real finds the parts of a number in a text.
struct RealParts {
    bool negative = false;
    std::size_t mantissa_begin = 0;
    std::size_t mantissa_end = 0;
    std::size_t digit_count = 0;  // of the mantissa; none: no number
    std::string_view exponent_digits;
    bool exponent_negative = false;
    std::size_t end = 0;  // after the last byte read
};

RealParts real_parts(std::string_view text) {
    RealParts parts;
    std::size_t pos = skip_blanks(text, 0);
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        parts.negative = text[pos] == '-';
        ++pos;
    }
    parts.mantissa_begin = pos;
    const std::size_t integer_end = skip_digits(text, pos);
    parts.mantissa_end = integer_end;
    if (parts.mantissa_end < text.size() && text[parts.mantissa_end] == '.') {
        parts.mantissa_end = skip_digits(text, parts.mantissa_end + 1);
    }
    parts.digit_count =
        parts.mantissa_end - parts.mantissa_begin - (parts.mantissa_end > integer_end);
    parts.end = parts.mantissa_end;
    // An exponent counts only with at least one digit ("3e+" reads as 3).
    if (parts.mantissa_end < text.size() && is_exponent_letter(text[parts.mantissa_end])) {
        std::size_t e = parts.mantissa_end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            parts.exponent_negative = text[e] == '-';
            ++e;
        }
        const std::size_t exponent_end = skip_digits(text, e);
        parts.exponent_digits = text.substr(e, exponent_end - e);
        if (!parts.exponent_digits.empty()) {
            parts.end = exponent_end;
        }
    }
    return parts;
}

// The end of the digits read_integer reads, and whether there are any.
struct IntegerParts {
    std::size_t digits_begin = 0;
    std::size_t end = 0;
};

IntegerParts integer_parts(std::string_view text) {
    std::size_t pos = skip_blanks(text, 0);
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    return {pos, skip_digits(text, pos)};
}

TextReading reading_of(std::string_view text, bool has_number, std::size_t end) {
    if (text.empty()) {
        return TextReading::Whole;
    }
    if (!has_number) {
        return TextReading::NoNumber;
    }
    return end == text.size() ? TextReading::Whole : TextReading::StopsEarly;
}

}  // namespace

TextReading real_text_reading(std::string_view text) {
    const RealParts parts = real_parts(text);
    return reading_of(text, parts.digit_count > 0, parts.end);
}

TextReading integer_text_reading(std::string_view text) {
    const IntegerParts parts = integer_parts(text);
    return reading_of(text, parts.end > parts.digits_begin, parts.end);
}

std::size_t real_reading_length(std::string_view text) {
    const RealParts parts = real_parts(text);
    return parts.digit_count > 0 ? parts.end : 0;
}

std::size_t integer_reading_length(std::string_view text) {
    const IntegerParts parts = integer_parts(text);
    return parts.end > parts.digits_begin ? parts.end : 0;
}

double read_real(std::string_view text) {
    const RealParts parts = real_parts(text);
    if (parts.digit_count == 0) {
        return 0.0;
    }
    const bool negative = parts.negative;
    const std::size_t mantissa_begin = parts.mantissa_begin;
    const std::size_t mantissa_end = parts.mantissa_end;
    const std::string_view exponent_digits = parts.exponent_digits;
    const bool exponent_negative = parts.exponent_negative;

    // Where the leading digit lands decides between 0, a finite value and an infinity,
    // however long the text; only a finite value is converted.
    const Significand significand =
        significand_of(text.substr(mantissa_begin, mantissa_end - mantissa_begin));
    double value = 0.0;
    if (!significand.digits.empty()) {
        const std::int64_t power =
            significand.leading_power + exponent_value(exponent_digits, exponent_negative);
        if (power >= OVERFLOW_POWER) {
            value = INF;
        } else if (power > UNDERFLOW_POWER) {
            value = convert_within_range(significand.digits, power);
        }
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
