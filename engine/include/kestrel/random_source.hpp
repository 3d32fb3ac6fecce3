#pragma once
// The MT19937 random source (the 2002 reference generator) and the lot drawn for one spin.

#include <array>
#include <cstdint>

#include "kestrel/machine.hpp"

namespace kestrel {

inline constexpr int MT_STATE_WORDS = 624;
inline constexpr int MT_MIDDLE = 397;
inline constexpr std::uint32_t MT_DEFAULT_SEED = 5489U;
// index values with a meaning of their own
inline constexpr std::int32_t MT_NEEDS_REGENERATION = 624;
inline constexpr std::int32_t MT_NEVER_SEEDED = 625;

struct RandomSource {
    std::array<std::uint32_t, MT_STATE_WORDS> state{};
    std::int32_t index = MT_NEVER_SEEDED;  // next word to hand out; 624 regenerate; 625 unseeded
    // The tempered output of the current state, so that a word is handed out by one load.
    std::array<std::uint32_t, MT_STATE_WORDS> words{};
};

// Restarts the sequence from value (the reference's init_genrand).
void seed(RandomSource& source, std::uint32_t value);
// Twists all 624 words of state into the next block, tempers it into words, sets index to 0.
void regenerate(RandomSource& source);
// Makes words[index] the next word: seeds an unseeded source, regenerates a used-up block.
void refill(RandomSource& source);

// The tempering of one state word into an output word.
constexpr std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680U;
    y ^= (y << 15) & 0xEFC60000U;
    y ^= y >> 18;
    return y;
}

// The next 32-bit word (the reference's genrand_int32).
inline std::uint32_t next_word(RandomSource& source) {
    if (source.index >= MT_NEEDS_REGENERATION) {
        refill(source);
    }
    return source.words[static_cast<std::size_t>(source.index++)];
}

inline constexpr double WORD_TO_UNIT = 1.0 / 4294967296.0;

// A uniform double k / 2^32 in [0, 1) from one word (the reference's genrand_real2).
inline double next_unit(RandomSource& source) {
    return static_cast<double>(next_word(source)) * WORD_TO_UNIT;
}

// The lot for the word k at odds 1 in odds: floor((u * odds) * 100) + 1 with u = k / 2^32.
// The value is whole and non-negative, so truncation is the floor.
constexpr std::int32_t lot_for_word(std::uint32_t word, double odds) {
    return static_cast<std::int32_t>((static_cast<double>(word) * WORD_TO_UNIT * odds) * 100.0) + 1;
}

// The largest word whose lot at odds is at most 100, that is the last word of a jackpot:
// lots rise with the word, so a binary search finds it.
constexpr std::uint32_t find_last_jackpot_word(double odds) {
    std::uint64_t low = 0;  // lot_for_word(low) <= 100
    std::uint64_t high = 0xFFFFFFFFU;
    while (low < high) {
        const auto middle = static_cast<std::uint32_t>(low + (high - low + 1) / 2);
        if (lot_for_word(middle, odds) <= JACKPOT_LOT_MAX) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return static_cast<std::uint32_t>(low);
}

inline constexpr std::uint32_t NORMAL_LAST_JACKPOT_WORD = find_last_jackpot_word(NORMAL_ODDS);
inline constexpr std::uint32_t ST_LAST_JACKPOT_WORD = find_last_jackpot_word(ST_ODDS);

// A lot from 1 to odds * 100 for one spin; consumes exactly one word.
inline std::int32_t draw_lot(RandomSource& source, double odds) {
    return lot_for_word(next_word(source), odds);
}

}  // namespace kestrel
