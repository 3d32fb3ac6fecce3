#pragma once
// kestrel-cli: the eight input texts and a seed from the command line, the six results out.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INVALID_INPUT = 1;  // an input broke one of the rules
inline constexpr int EXIT_FAILED = 1;         // output could not be written, or memory ran out
inline constexpr int EXIT_USAGE = 2;          // the command line itself is malformed

// Runs the command line args (UTF-8, without the program name) and returns the exit status.
// clock_seed supplies the seed when --seed is not given.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            std::uint32_t (*clock_seed)());

// Milliseconds of a steady clock, wrapped to 32 bits.
std::uint32_t millisecond_clock();

}  // namespace kestrel::cli
