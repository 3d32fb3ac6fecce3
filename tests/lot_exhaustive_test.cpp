// Every 32-bit word: the lot from the double steps equals the integer formula
// floor(k * lots / 2^32) + 1 at both odds, and the word alone tells a jackpot.
#include <gtest/gtest.h>

#include <cstdint>

#include "kestrel/detail/day_play.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel {
namespace {

std::int32_t integer_lot(std::uint32_t word, std::uint64_t lots) {
    return static_cast<std::int32_t>((std::uint64_t{word} * lots) >> 32) + 1;
}

// Also: a word at or below the last jackpot word is exactly a jackpot lot, and its kind
// from the word alone is the kind of its lot.
void expect_all_words_agree(const detail::DrawOdds& draw, std::uint64_t lots) {
    std::uint64_t mismatches = 0;
    std::uint64_t jackpot_mismatches = 0;
    std::uint64_t kind_mismatches = 0;
    std::uint32_t word = 0;
    do {
        const std::int32_t lot = lot_for_word(word, draw.odds);
        mismatches += lot != integer_lot(word, lots);
        const bool jackpot_word = word <= draw.last_jackpot_word();
        jackpot_mismatches += is_jackpot(lot) != jackpot_word;
        if (jackpot_word) {
            kind_mismatches += classify_lot(lot) != detail::kind_for_word(word, draw);
        }
    } while (word++ != 0xFFFFFFFFU);
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(jackpot_mismatches, 0U);
    EXPECT_EQ(kind_mismatches, 0U);
}

TEST(DrawLotExhaustive, NormalOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(detail::NORMAL_DRAW.last_jackpot_word(), 43165500U);
    expect_all_words_agree(detail::NORMAL_DRAW, 9950);
}

TEST(DrawLotExhaustive, StOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(detail::ST_DRAW.last_jackpot_word(), 431655004U);
    expect_all_words_agree(detail::ST_DRAW, 995);
}

}  // namespace
}  // namespace kestrel
