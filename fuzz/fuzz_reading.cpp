// Fuzz target: the reading of the eight input texts and the rules.
//   - read_real and read_integer give, bit for bit, what the C library's strtod and strtoll
//     make of the decimal text at the start (an independent conversion);
//   - every record parse_parameters returns obeys all eight rules and holds the read values;
//   - every failure carries the message of the first rule that failed;
//   - the outcome depends on the texts only: the same from copies held anywhere else.
// Input: the texts separated by TEXT_SEPARATOR (see fuzz_input.hpp); missing ones are empty.
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "fuzz_input.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::fuzz {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of a text, blanks skipped, written for strtod: an optional
// sign, digits with at most one point, and an exponent (its letter e, E, d or D written as
// "e") when digits follow it. Empty when the mantissa has no digit.
std::string decimal_prefix(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
        ++end;
    }
    bool has_digit = false;
    bool has_point = false;
    for (; end < text.size(); ++end) {
        if (is_digit(text[end])) {
            has_digit = true;
        } else if (text[end] == '.' && !has_point) {
            has_point = true;
        } else {
            break;
        }
    }
    if (!has_digit) {
        return {};
    }
    std::string number(text.substr(begin, end - begin));
    if (end < text.size() && std::string_view("eEdD").find(text[end]) != std::string_view::npos) {
        std::size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
            ++digits;
        }
        std::size_t exponent_end = digits;
        while (exponent_end < text.size() && is_digit(text[exponent_end])) {
            ++exponent_end;
        }
        if (exponent_end > digits) {
            number += 'e';
            number.append(text.substr(end + 1, exponent_end - end - 1));
        }
    }
    return number;
}

// The process never sets a locale, so strtod reads a point as the decimal point.
double reference_real(std::string_view text) {
    const std::string number = decimal_prefix(text);
    return number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
}

std::int32_t reference_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.push_back(text[i++]);
    }
    while (i < text.size() && is_digit(text[i])) {
        number.push_back(text[i++]);
    }
    const long long value = std::strtoll(number.c_str(), nullptr, 10);  // saturates
    constexpr long long LOWEST = std::numeric_limits<std::int32_t>::min();
    constexpr long long HIGHEST = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < LOWEST ? LOWEST : value > HIGHEST ? HIGHEST : value);
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The rules, written out here on their own, and their messages.
bool obeys_rule(std::size_t field, double v) {
    switch (field) {
        case 0:
            return v > 0 && v <= 4;
        case 1:
            return v >= 15;
        case 2:
            return v >= 0 && v <= 200;
        case 3:
            return v >= -10 && v <= 10;
        case 4:
            return v > 0 && v <= 20;
        case 5:
            return v >= 0;
        case 6:
            return v >= 0 && v <= 1;
        default:
            return v >= 1 && v <= 1000;
    }
}

constexpr std::size_t FIRST_INTEGER_FIELD = 6;  // carry-over and days are read as integers

static_assert(RULE_MESSAGES.size() == INPUT_COUNT, "one message per input");

std::array<double, INPUT_COUNT> values_of(const PlayParameters& p) {
    return {p.exchange_rate,
            p.spin_rate,
            p.payout_per_round,
            p.bonus_ball_delta,
            p.play_hours,
            p.stored_balls,
            static_cast<double>(p.carry_over),
            static_cast<double>(p.days)};
}

bool same_outcome(const ParseResult& a, const ParseResult& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* failure = std::get_if<ValidationFailure>(&a)) {
        return failure->message == std::get<ValidationFailure>(b).message;
    }
    const auto va = values_of(std::get<PlayParameters>(a));
    const auto vb = values_of(std::get<PlayParameters>(b));
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        if (!same_bits(va[field], vb[field])) {
            return false;
        }
    }
    return true;
}

void check_reading(std::string_view text) {
    const double real = read_real(text);
    const double real_wanted = reference_real(text);
    check(same_bits(real, real_wanted), "read_real differs from strtod", [&] {
        return shown(text) + " read " + std::to_string(real) + ", strtod " +
               std::to_string(real_wanted);
    });
    const std::int32_t integer = read_integer(text);
    check(integer == reference_integer(text), "read_integer differs from strtoll",
          [&] { return shown(text); });
}

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    using namespace kestrel::fuzz;
    std::vector<std::string> pieces = split_texts(data, size);
    pieces.resize(INPUT_COUNT);
    InputTexts texts;
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        texts[field] = pieces[field];
        check_reading(texts[field]);
    }

    const ParseResult result = parse_parameters(texts);
    std::array<double, INPUT_COUNT> read_values{};
    std::size_t first_failed = INPUT_COUNT;
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        read_values[field] = field < FIRST_INTEGER_FIELD
                                 ? read_real(texts[field])
                                 : static_cast<double>(read_integer(texts[field]));
        if (first_failed == INPUT_COUNT && !obeys_rule(field, read_values[field])) {
            first_failed = field;
        }
    }
    if (const auto* failure = std::get_if<ValidationFailure>(&result)) {
        check(first_failed < INPUT_COUNT, "a failure although every rule holds",
              [&] { return std::string(failure->message); });
        check(failure->message == RULE_MESSAGES[first_failed],
              "not the first failed rule's message", [&] {
                  return "field " + std::to_string(first_failed + 1) + ": " +
                         std::string(failure->message);
              });
    } else {
        check(first_failed == INPUT_COUNT, "a record although a rule fails",
              [&] { return "field " + std::to_string(first_failed + 1); });
        const auto values = values_of(std::get<PlayParameters>(result));
        for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
            check(obeys_rule(field, values[field]), "a record breaks a rule",
                  [&] { return "field " + std::to_string(field + 1); });
            check(same_bits(values[field], read_values[field]), "a record differs from reading",
                  [&] { return "field " + std::to_string(field + 1); });
        }
    }

    // The same texts held in allocations of exactly their size, elsewhere in memory: the
    // same outcome, and any read past a text's end is caught by AddressSanitizer.
    std::array<std::unique_ptr<char[]>, INPUT_COUNT> copies;
    InputTexts copied;
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        copies[field] = std::make_unique<char[]>(pieces[field].size());
        std::copy(pieces[field].begin(), pieces[field].end(), copies[field].get());
        copied[field] = std::string_view(copies[field].get(), pieces[field].size());
    }
    check(same_outcome(parse_parameters(copied), result),
          "the outcome depends on more than the texts");
    return 0;
}
