#pragma once
// A block of words at, just below and just above each of four jackpot thresholds, and the
// extremes, over and over: random words seldom meet a threshold exactly, and the vector
// markers compare signed lanes, so these are where a marker goes wrong. For the native tests
// and the WebAssembly one under node alike.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kestrel/random_source.hpp"

namespace kestrel::fixtures {

inline WordBlock words_at_thresholds(const std::array<std::uint32_t, 4>& thresholds) {
    WordBlock words{};
    std::size_t at = 0;
    while (at < MT_STATE_WORDS) {
        for (const std::uint32_t last : thresholds) {
            for (const std::uint32_t word : {last - 1, last, last + 1, 0U, 0xFFFFFFFFU}) {
                if (at < MT_STATE_WORDS) {
                    words[at++] = word;
                }
            }
        }
    }
    return words;
}

}  // namespace kestrel::fixtures
