/*
 * Accepts text as a number only if all of it fits the form, so spaces, stray characters and empty
 * text give nullopt. The skip helpers merely advance a position, and callers detect a missing part
 * by the position not having moved. Whole numbers are computed here against bounds, while
 * parse_decimal checks the form and leaves the value to read_real.
 */
#include "kestrel/analysis/strict_numbers.hpp"

#include "kestrel/parameters.hpp"

namespace kestrel::analysis {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Position after the digits from pos on.
std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t skip_sign(std::string_view text, std::size_t pos) {
    return pos < text.size() && (text[pos] == '+' || text[pos] == '-') ? pos + 1 : pos;
}

}  // namespace

// Both bounds are inclusive. Signs are refused, leading zeros are not: "007" reads as 7.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t low,
                                         std::uint64_t high) {
    if (text.empty() || skip_digits(text, 0) != text.size()) {
        return std::nullopt;
    }
    // Saturates just above high, so any number of digits is read in one pass.
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // With high at 100, "99999" is given up at 999, after three digits.
        if (value > high) {
            return std::nullopt;
        }
    }
    if (value < low) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> parse_seed(std::string_view text) {
    // The upper bound is the largest 32-bit value, so the cast below loses nothing.
    const std::optional<std::uint64_t> value = parse_whole(text, 0, 0xFFFFFFFFULL);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<double> parse_decimal(std::string_view text) {
    std::size_t pos = skip_sign(text, 0);
    const std::size_t integer_end = skip_digits(text, pos);
    // Digits on both sides of the point are counted together, so "5." and ".5" pass but "." and
    // "+" do not.
    std::size_t digits = integer_end - pos;
    pos = integer_end;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        digits += fraction_end - pos - 1;
        pos = fraction_end;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        const std::size_t exponent = skip_sign(text, pos + 1);
        pos = skip_digits(text, exponent);
        // An exponent mark needs at least one digit after its optional sign: "1e" and "1e+" are
        // refused.
        if (pos == exponent) {
            return std::nullopt;
        }
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return read_real(text);
}

}  // namespace kestrel::analysis
