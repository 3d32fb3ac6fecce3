/*
 * Holds the random source to std::mt19937 word for word, then checks how a word becomes a fraction
 * and a lot. Most tests seed a source and compare sequences; the boundary tests use
 * source_yielding to plant one chosen word, so that the exact edge between two lots can be hit.
 */
#include "kestrel/random_source.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kestrel/detail/day_play.hpp"

namespace kestrel {
namespace {

// The standard machine's two odds.
constexpr double NORMAL_ODDS = 99.5;
constexpr double ST_ODDS = 9.95;

// A source whose next word is exactly word.
RandomSource source_yielding(std::uint32_t word) {
    RandomSource source;
    seed(source, 1);
    // The block has to be filled before the word is planted, or the first draw would regenerate
    // over it. Blocks hold finished output words, so the planted value comes out unchanged.
    regenerate(source);
    source.blocks[static_cast<std::size_t>(source.current)][0] = word;
    return source;
}

TEST(RandomSource, MatchesStdMt19937AcrossSeveralRegenerations) {
    for (std::uint32_t value : {0U, 1U, 5489U, 12345U, 2147483648U, 4294967295U}) {
        SCOPED_TRACE(value);
        RandomSource source;
        seed(source, value);
        std::mt19937 reference(value);
        // Goes past three whole blocks, so an error in carrying state from one block to the next
        // shows up.
        for (int i = 0; i < 3 * MT_STATE_WORDS + 7; ++i) {
            ASSERT_EQ(next_word(source), reference()) << "word " << i;
        }
    }
}

TEST(RandomSource, NeverSeededSourceYieldsTheDefaultSeedsWords) {
    RandomSource source;
    EXPECT_EQ(source.index, MT_NEVER_SEEDED);
    EXPECT_EQ(next_word(source), 3499211612U);
    EXPECT_EQ(next_word(source), 581869302U);
    EXPECT_EQ(next_word(source), 3890346734U);
    // Three words are drawn above and 9996 here, so the check below is on the 10,000th.
    for (int i = 4; i < 10000; ++i) {
        next_word(source);
    }
    EXPECT_EQ(next_word(source), 4123659995U);
}

TEST(RandomSource, ReseedingRestartsTheSequence) {
    RandomSource source;
    seed(source, 777);
    // More than one block of 624 words, so the reseeding happens partway through a later block.
    std::uint32_t first[700];
    for (auto& w : first) {
        w = next_word(source);
    }
    seed(source, 777);
    for (std::uint32_t w : first) {
        EXPECT_EQ(next_word(source), w);
    }
    seed(source, 777);
    RandomSource again;
    seed(again, 777);
    for (int i = 0; i < 2000; ++i) {
        const double odds = i % 3 == 0 ? ST_ODDS : NORMAL_ODDS;
        EXPECT_EQ(draw_lot(source, odds), draw_lot(again, odds));
    }
}

TEST(RandomSource, NextUnitIsTheWordOver2To32) {
    RandomSource zero = source_yielding(0);
    EXPECT_EQ(next_unit(zero), 0.0);
    RandomSource top = source_yielding(4294967295U);
    EXPECT_EQ(next_unit(top), 1.0 - 0x1p-32);
    RandomSource half = source_yielding(0x80000000U);
    EXPECT_EQ(next_unit(half), 0.5);
}

// The lot is the word's share of odds x 100 lots, counted from 1. At 99.5 there are 9950 lots of
// about 431655.005 words each, so word 431655 is still lot 1 and 431656 is lot 2.
struct LotCase {
    double odds;
    std::uint32_t word;
    std::int32_t lot;
};

const LotCase LOT_CASES[] = {
    {NORMAL_ODDS, 0, 1},
    {NORMAL_ODDS, 431655, 1},
    {NORMAL_ODDS, 431656, 2},
    {NORMAL_ODDS, 43165500, 100},
    {NORMAL_ODDS, 43165501, 101},
    {NORMAL_ODDS, 4294967295U, 9950},
    {ST_ODDS, 0, 1},
    {ST_ODDS, 431655004, 100},
    {ST_ODDS, 431655005, 101},
    {ST_ODDS, 4294967295U, 995},
};

TEST(DrawLot, LotBoundaries) {
    for (const LotCase& c : LOT_CASES) {
        SCOPED_TRACE("odds " + std::to_string(c.odds) + " word " + std::to_string(c.word));
        RandomSource source = source_yielding(c.word);
        EXPECT_EQ(draw_lot(source, c.odds), c.lot);
        EXPECT_EQ(source.index, 1);  // exactly one word consumed
    }
}

TEST(DrawLot, EachDrawConsumesOneWordWhateverTheOdds) {
    RandomSource drawn;
    seed(drawn, 99);
    RandomSource words;
    seed(words, 99);
    for (int i = 0; i < 2 * MT_STATE_WORDS; ++i) {
        // The odds change every seven draws; if either took more or fewer words, the two sources
        // would drift apart.
        const double odds = (i / 7) % 2 == 0 ? NORMAL_ODDS : ST_ODDS;
        EXPECT_EQ(draw_lot(drawn, odds), lot_for_word(next_word(words), odds));
    }
}

}  // namespace
}  // namespace kestrel
