// The jackpot marks of the WebAssembly build, whose marker is written with 128-bit vectors of
// its own, against the portable marker: many blocks of MT19937 words, and blocks of the words
// at, just below and just above each threshold and on both sides of the sign bit (the vector
// marker compares signed lanes), for one to four thresholds in either half of the window.
// Exits 1 on the first marks that differ.
#include <array>
#include <cstdint>
#include <cstdio>

#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run_build.hpp"
#include "threshold_words.hpp"

namespace {

using namespace kestrel;

constexpr int RANDOM_BLOCKS = 200;

bool same_marks(const std::uint32_t* words, const std::array<std::uint32_t, 4>& thresholds,
                const char* what) {
    for (std::int32_t count = 1; count <= 4; ++count) {
        for (std::int32_t half = 0; half < 2; ++half) {
            detail::MarkSet expected;
            expected.thresholds = thresholds;
            expected.count = count;
            detail::MarkSet marked = expected;
            detail::mark_block_portable(words, half, expected);
            detail::mark_block_for(RunBuild::Baseline, count)(words, half, marked);
            if (marked.marks != expected.marks) {
                std::printf("%s: %d thresholds, half %d: the marks differ\n", what, count, half);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main() {
    const std::array<std::uint32_t, 4> odds{last_word_of_lot(99.5, 100),
                                            last_word_of_lot(9.95, 100), last_word_of_lot(1.0, 100),
                                            last_word_of_lot(100000, 100)};
    const std::array<std::array<std::uint32_t, 4>, 3> edges{
        {odds,
         {last_word_of_lot(99.5, 100), last_word_of_lot(9.95, 100), 0x7FFFFFFFU, 0x80000000U},
         {0U, 0xFFFFFFFFU, 1U, 0xFFFFFFFEU}}};
    bool same = true;
    RandomSource source;
    seed(source, 1234);
    for (int block = 0; block < RANDOM_BLOCKS && same; ++block) {
        regenerate(source);
        same = same_marks(current_words(source), odds, "MT19937 words");
    }
    for (const auto& thresholds : edges) {
        const WordBlock words = fixtures::words_at_thresholds(thresholds);
        same = same && same_marks(words.data(), thresholds, "words at the thresholds");
    }
    std::printf("%s: the WebAssembly jackpot marks against the portable ones\n",
                same ? "ok" : "FAIL");
    return same ? 0 : 1;
}
