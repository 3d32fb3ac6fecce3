#pragma once
// Strict readings of the texts around the eight inputs: seeds, runs, threads, a risk, as a
// command line or the page gives them (the eight inputs are read by the engine's own rules).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::analysis {

// A whole decimal number from low to high, leading zeros allowed; nothing else.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t low,
                                         std::uint64_t high);
// A seed: a whole number from 0 to 4294967295.
std::optional<std::uint32_t> parse_seed(std::string_view text);
// A plain decimal number ("0.05", "5e-2", "-1"); nothing else.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace kestrel::analysis
