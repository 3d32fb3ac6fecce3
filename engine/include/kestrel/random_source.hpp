#pragma once
// The MT19937 random source (the 2002 reference generator) and the lot drawn for one spin.

#include <array>
#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kestrel {

inline constexpr int MT_STATE_WORDS = 624;
inline constexpr int MT_MIDDLE = 397;
inline constexpr std::uint32_t MT_DEFAULT_SEED = 5489U;
// index values with a meaning of their own
inline constexpr std::int32_t MT_NEEDS_REGENERATION = 624;
inline constexpr std::int32_t MT_NEVER_SEEDED = 625;
// The next block is prepared in steps of this many words (624 is 39 of them).
inline constexpr std::int32_t MT_AHEAD_STEP = 16;

// A block of tempered words, with room for one more word past its end: a scan of the
// block may plant a stopping word there.
using WordBlock = std::array<std::uint32_t, MT_STATE_WORDS + 1>;

struct RandomSource {
    // The reference generator's state is state[0, 624). Each word twisted is also written
    // 624 places on, so that while a block is twisted in place the word after word i is
    // always at i + 1 and the word 397 places on at i + 397, already twisted where the
    // reference wraps around: one loop without special cases twists any step.
    std::array<std::uint32_t, 2 * MT_STATE_WORDS> state{};
    std::int32_t index = MT_NEVER_SEEDED;  // next word to hand out; 624 regenerate; 625 unseeded
    // Tempered output: blocks[current] is the block being handed out. The other block is the
    // next one, of which the first `ahead` words are already twisted into state and tempered,
    // so that its regeneration can be spread over the draws of the current block.
    std::array<WordBlock, 2> blocks{};
    std::int32_t current = 0;
    std::int32_t ahead = 0;
};

// Restarts the sequence from value (the reference's init_genrand).
void seed(RandomSource& source, std::uint32_t value);
// Makes the word at index available: seeds an unseeded source, regenerates a used-up block.
void refill(RandomSource& source);

inline constexpr std::uint32_t MT_UPPER_MASK = 0x80000000U;
inline constexpr std::uint32_t MT_TWIST_COEFFICIENT = 0x9908B0DFU;

// The reference twist of one word, written without its table lookup: the upper bit of
// current joins the lower bits of next, and the coefficient is applied when next's low bit
// is set. The coefficient's mask is the low bit negated: an and and a subtraction, which every
// vector unit executes, where two shifts would wait for the fewer units that shift.
constexpr std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t distant) {
    const std::uint32_t mixed = next ^ ((current ^ next) & MT_UPPER_MASK);
    const std::uint32_t low_bit_mask = 0U - (next & 1U);  // all ones where next is odd
    return distant ^ (mixed >> 1) ^ (MT_TWIST_COEFFICIENT & low_bit_mask);
}

// The tempering of one state word into an output word.
constexpr std::uint32_t temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680U;
    y ^= (y << 15) & 0xEFC60000U;
    y ^= y >> 18;
    return y;
}

namespace detail {

// Twists and tempers the step of words from `from` on into out. A fixed count of words,
// each independent of the others in the step: the compiler turns it into vector code.
// state and out never overlap.
inline void twist_step(std::uint32_t* __restrict state, std::uint32_t* __restrict out,
                       std::int32_t from) {
#if defined(__wasm_simd128__)
    // WebAssembly: the compiler's vector loop checks its trip count and the words' overlap
    // at every step; four words at a time by hand, the same operations as twist and temper.
    constexpr std::int32_t LANES = 4;
    const v128_t upper = wasm_u32x4_splat(MT_UPPER_MASK);
    const v128_t coefficient = wasm_u32x4_splat(MT_TWIST_COEFFICIENT);
    const v128_t one = wasm_u32x4_splat(1);
    for (std::int32_t i = from; i < from + MT_AHEAD_STEP; i += LANES) {
        // Every word read is loaded before any of the four is written.
        const v128_t current = wasm_v128_load(state + i);
        const v128_t next = wasm_v128_load(state + i + 1);
        const v128_t distant = wasm_v128_load(state + i + MT_MIDDLE);
        const v128_t mixed =
            wasm_v128_xor(next, wasm_v128_and(wasm_v128_xor(current, next), upper));
        const v128_t low_bit_mask = wasm_i32x4_neg(wasm_v128_and(next, one));
        const v128_t word = wasm_v128_xor(wasm_v128_xor(distant, wasm_u32x4_shr(mixed, 1)),
                                          wasm_v128_and(coefficient, low_bit_mask));
        wasm_v128_store(state + i, word);
        wasm_v128_store(state + i + MT_STATE_WORDS, word);
        v128_t y = wasm_v128_xor(word, wasm_u32x4_shr(word, 11));
        y = wasm_v128_xor(y, wasm_v128_and(wasm_i32x4_shl(y, 7), wasm_u32x4_splat(0x9D2C5680U)));
        y = wasm_v128_xor(y, wasm_v128_and(wasm_i32x4_shl(y, 15), wasm_u32x4_splat(0xEFC60000U)));
        y = wasm_v128_xor(y, wasm_u32x4_shr(y, 18));
        wasm_v128_store(out + i, y);
    }
#else
    for (std::int32_t i = from; i < from + MT_AHEAD_STEP; ++i) {
        const std::uint32_t word = twist(state[i], state[i + 1], state[i + MT_MIDDLE]);
        state[i] = word;
        state[i + MT_STATE_WORDS] = word;
        out[i] = temper(word);
    }
#endif
}

}  // namespace detail

static_assert(MT_STATE_WORDS % MT_AHEAD_STEP == 0, "a block is a whole number of steps");

// Prepares one more step of the next block, if it is not complete yet. Cheap and
// independent of the draws, so that a loop that draws can do it on the side.
inline void work_ahead(RandomSource& source) {
    const std::int32_t from = source.ahead;
    if (from >= MT_STATE_WORDS) {
        return;
    }
    detail::twist_step(source.state.data(),
                       source.blocks[static_cast<std::size_t>(source.current ^ 1)].data(), from);
    source.ahead = from + MT_AHEAD_STEP;
}

// Completes the next block in one loop, with none of work_ahead's bookkeeping per step.
inline void complete_next_block(RandomSource& source) {
    std::uint32_t* state = source.state.data();
    std::uint32_t* out = source.blocks[static_cast<std::size_t>(source.current ^ 1)].data();
    for (std::int32_t from = source.ahead; from < MT_STATE_WORDS; from += MT_AHEAD_STEP) {
        detail::twist_step(state, out, from);
    }
    source.ahead = MT_STATE_WORDS;
}

// Completes the next block (twisting the state by the reference's rule), makes it the
// current one and sets index to 0. Inline, so that each build of the run twists with its
// own instructions.
inline void regenerate(RandomSource& source) {
    complete_next_block(source);
    source.current ^= 1;
    source.ahead = 0;
    source.index = 0;
}

// The block of words being handed out.
inline const std::uint32_t* current_words(const RandomSource& source) {
    return source.blocks[static_cast<std::size_t>(source.current)].data();
}

// The next 32-bit word (the reference's genrand_int32).
inline std::uint32_t next_word(RandomSource& source) {
    if (source.index >= MT_NEEDS_REGENERATION) {
        refill(source);
    }
    return current_words(source)[source.index++];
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

// The largest word whose lot at odds is at most lot: lots rise with the word, so a binary
// search finds it.
constexpr std::uint32_t last_word_of_lot(double odds, std::int32_t lot) {
    std::uint64_t low = 0;  // lot_for_word(low) <= lot
    std::uint64_t high = 0xFFFFFFFFU;
    while (low < high) {
        const auto middle = static_cast<std::uint32_t>(low + (high - low + 1) / 2);
        if (lot_for_word(middle, odds) <= lot) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return static_cast<std::uint32_t>(low);
}

// A lot from 1 to odds * 100 for one spin; consumes exactly one word.
inline std::int32_t draw_lot(RandomSource& source, double odds) {
    return lot_for_word(next_word(source), odds);
}

}  // namespace kestrel
