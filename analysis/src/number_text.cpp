#include "kestrel/analysis/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Emscripten's libc++ (3.1) has no floating-point to_chars; its C library's snprintf and
// strtod stand in there.
#if defined(__cpp_lib_to_chars) || !defined(__EMSCRIPTEN__)
#define KESTREL_FLOATING_TO_CHARS 1
#else
#define KESTREL_FLOATING_TO_CHARS 0
#endif

namespace kestrel::analysis {
namespace {

// The decimals of the smallest subnormal double, which round-trips with no more.
[[maybe_unused]] constexpr int MAX_FIXED_DECIMALS = 1074;

}  // namespace

std::string percent_text(double share) {
    constexpr int FEWEST_DECIMALS = 1;
    constexpr int MOST_DECIMALS = 6;
    constexpr double UNROUNDED = 1e-9;  // relative: what is left is the binary fraction's
    const double percent = share * 100;
    int decimals = FEWEST_DECIMALS;
    while (decimals < MOST_DECIMALS) {
        const double scale = std::pow(10.0, decimals);
        if (std::fabs(std::round(percent * scale) / scale - percent) <= UNROUNDED * percent) {
            break;
        }
        ++decimals;
    }
    return fixed(percent, decimals);
}

std::optional<std::string> non_finite_json_text(double value) {
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return std::nullopt;
}

std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    std::string text(buffer, result.ptr);
#else
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
#endif
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);  // no "-0"
    }
    return text;
}

std::string plain_number(double value) {
    if (value == 0) {
        return "0";  // also for -0
    }
    char buffer[400];  // the longest fixed double
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
#else
    // The fewest decimals that read back as the same double.
    for (int digits = 0;; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        if (std::strtod(buffer, nullptr) == value || digits >= MAX_FIXED_DECIMALS) {
            return std::string(buffer);
        }
    }
#endif
}

}  // namespace kestrel::analysis

#undef KESTREL_FLOATING_TO_CHARS
