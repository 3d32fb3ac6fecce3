// The engine's MT19937 in WebAssembly, where its twist is written with 128-bit vectors of
// its own, against std::mt19937: every word of many blocks, for seeds at the edges and
// between, handed out one at a time and worked ahead a step at a time. Exits 1 on the first
// word that differs.
#include <cstdint>
#include <cstdio>
#include <random>

#include "kestrel/random_source.hpp"

namespace {

constexpr int BLOCKS = 2000;
constexpr std::uint32_t SEEDS[] = {0U, 1U, 5489U, 12345U, 0x7FFFFFFFU, 0xFFFFFFFFU};

// Words drawn one by one, the next block worked ahead after every `ahead_every` words
// (0: never, so that each block is twisted whole when it is needed).
bool same_words(std::uint32_t value, int ahead_every) {
    kestrel::RandomSource source;
    kestrel::seed(source, value);
    std::mt19937 reference(value);
    for (long i = 0; i < long(BLOCKS) * kestrel::MT_STATE_WORDS; ++i) {
        const std::uint32_t got = kestrel::next_word(source);
        const std::uint32_t want = reference();
        if (got != want) {
            std::printf("seed %u, word %ld: %u, std::mt19937 gives %u\n", value, i, got, want);
            return false;
        }
        if (ahead_every > 0 && i % ahead_every == 0) {
            kestrel::work_ahead(source);
        }
    }
    return true;
}

}  // namespace

int main() {
    int failed = 0;
    for (const std::uint32_t value : SEEDS) {
        for (const int ahead_every : {0, 1, 7}) {
            failed += same_words(value, ahead_every) ? 0 : 1;
        }
    }
    std::printf("%s: the WebAssembly MT19937 against std::mt19937, %d seeds x 3 ways\n",
                failed == 0 ? "ok" : "FAIL", static_cast<int>(std::size(SEEDS)));
    return failed == 0 ? 0 : 1;
}
