#pragma once
// The fixed machine that is simulated.

#include <cstdint>

namespace kestrel {

inline constexpr double NORMAL_ODDS = 99.5;  // jackpot odds 1 in 99.5 in Normal and Jitan
inline constexpr double ST_ODDS = 9.95;      // jackpot odds 1 in 9.95 in St
inline constexpr double SPINS_PER_HOUR = 300;
inline constexpr double BALLS_PER_1000_YEN = 250;
inline constexpr double ST_LENGTH = 5;                // spins of one St without a jackpot
inline constexpr std::int32_t JACKPOT_LOT_MAX = 100;  // lots 1 to 100 are jackpots

}  // namespace kestrel
