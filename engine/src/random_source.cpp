/*
 * Seeds a random source from one 32-bit value and refills it with new words, seeding it with the
 * default first if that was never done.
 */
#include "kestrel/random_source.hpp"

namespace kestrel {
namespace {

constexpr std::uint32_t SEED_MULTIPLIER = 1812433253U;

}  // namespace

void seed(RandomSource& source, std::uint32_t value) {
    source.state[0] = value;
    for (std::uint32_t i = 1; i < MT_STATE_WORDS; ++i) {
        const std::uint32_t previous = source.state[i - 1];
        source.state[i] = SEED_MULTIPLIER * (previous ^ (previous >> 30)) + i;
    }
    // Marks the state as not yet ready to draw from, so regeneration comes before the first word.
    source.index = MT_NEEDS_REGENERATION;
    source.ahead = 0;
}

void refill(RandomSource& source) {
    if (source.index == MT_NEVER_SEEDED) {
        seed(source, MT_DEFAULT_SEED);
    }
    regenerate(source);
}

}  // namespace kestrel
