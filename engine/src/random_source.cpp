#include "kestrel/random_source.hpp"

namespace kestrel {
namespace {

constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7FFFFFFFU;
constexpr std::uint32_t TWIST_COEFFICIENT = 0x9908B0DFU;
constexpr std::uint32_t SEED_MULTIPLIER = 1812433253U;

// The reference twist of one word, written without its table lookup: the coefficient is
// applied when the low bit of the mixed word is set.
constexpr std::uint32_t twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
    const std::uint32_t mixed = (current & UPPER_MASK) | (next & LOWER_MASK);
    return far ^ (mixed >> 1) ^ (TWIST_COEFFICIENT & (0U - (mixed & 1U)));
}

}  // namespace

void seed(RandomSource& source, std::uint32_t value) {
    source.state[0] = value;
    for (std::uint32_t i = 1; i < MT_STATE_WORDS; ++i) {
        const std::uint32_t previous = source.state[i - 1];
        source.state[i] = SEED_MULTIPLIER * (previous ^ (previous >> 30)) + i;
    }
    source.index = MT_NEEDS_REGENERATION;
}

void regenerate(RandomSource& source) {
    auto& s = source.state;
    constexpr int N = MT_STATE_WORDS;
    constexpr int M = MT_MIDDLE;
    for (int i = 0; i < N - M; ++i) {
        s[i] = twist(s[i], s[i + 1], s[i + M]);
    }
    for (int i = N - M; i < N - 1; ++i) {
        s[i] = twist(s[i], s[i + 1], s[i + M - N]);
    }
    s[N - 1] = twist(s[N - 1], s[0], s[M - 1]);
    for (int i = 0; i < N; ++i) {
        source.words[i] = temper(s[i]);
    }
    source.index = 0;
}

void refill(RandomSource& source) {
    if (source.index == MT_NEVER_SEEDED) {
        seed(source, MT_DEFAULT_SEED);
    }
    regenerate(source);
}

}  // namespace kestrel
