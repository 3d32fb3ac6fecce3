#pragma once
// The fixed machine that is simulated: its odds, its jackpot bands and its phases.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrel {

inline constexpr double NORMAL_ODDS = 99.5;  // jackpot odds 1 in 99.5 in Normal and Jitan
inline constexpr double ST_ODDS = 9.95;      // jackpot odds 1 in 9.95 in St
inline constexpr double SPINS_PER_HOUR = 300;
inline constexpr double BALLS_PER_1000_YEN = 250;
inline constexpr double ST_LENGTH = 5;                // spins of one St without a jackpot
inline constexpr std::int32_t JACKPOT_LOT_MAX = 100;  // lots 1 to 100 are jackpots

enum class Phase { Normal, St, Jitan };
enum class JackpotKind { R15Long, R6Mid, R4Mid, R4Short };

// What each kind of jackpot pays and how long the Jitan after its St lasts.
struct JackpotBand {
    JackpotKind kind;
    std::int32_t last_lot;  // the band runs from the previous band's last lot + 1 to this one
    double rounds;
    double jitan_length;
};

inline constexpr std::array<JackpotBand, 4> JACKPOT_BANDS{{
    {JackpotKind::R15Long, 4, 15, 95},
    {JackpotKind::R6Mid, 64, 6, 45},
    {JackpotKind::R4Mid, 71, 4, 45},
    {JackpotKind::R4Short, JACKPOT_LOT_MAX, 4, 20},
}};

constexpr const JackpotBand& band_of(JackpotKind kind) {
    return JACKPOT_BANDS[static_cast<std::size_t>(kind)];
}

constexpr bool is_jackpot(std::int32_t lot) {
    return lot >= 1 && lot <= JACKPOT_LOT_MAX;
}

// The kind of jackpot a lot gives, or none for a lot outside 1 to 100.
constexpr std::optional<JackpotKind> classify_lot(std::int32_t lot) {
    if (!is_jackpot(lot)) {
        return std::nullopt;
    }
    for (const JackpotBand& band : JACKPOT_BANDS) {
        if (lot <= band.last_lot) {
            return band.kind;
        }
    }
    return std::nullopt;
}

}  // namespace kestrel
