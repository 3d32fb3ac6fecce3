// Every 32-bit word: the lot from the double steps equals the integer formula
// floor(k * lots / 2^32) + 1 at both odds, and the word alone tells a jackpot.
#include <gtest/gtest.h>

#include <cstdint>

#include "kestrel/day_play.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel {
namespace {

std::int32_t integer_lot(std::uint32_t word, std::uint64_t lots) {
    return static_cast<std::int32_t>((std::uint64_t{word} * lots) >> 32) + 1;
}

void expect_all_words_agree(double odds, std::uint64_t lots, std::uint32_t jackpot_last_word) {
    std::uint64_t mismatches = 0;
    std::uint64_t jackpot_mismatches = 0;
    std::uint32_t word = 0;
    do {
        const std::int32_t lot = lot_for_word(word, odds);
        mismatches += lot != integer_lot(word, lots);
        jackpot_mismatches += is_jackpot(lot) != (word <= jackpot_last_word);
    } while (word++ != 0xFFFFFFFFU);
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(jackpot_mismatches, 0U);
}

TEST(DrawLotExhaustive, NormalOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(NORMAL_LAST_JACKPOT_WORD, 43165500U);
    expect_all_words_agree(NORMAL_ODDS, 9950, NORMAL_LAST_JACKPOT_WORD);
}

TEST(DrawLotExhaustive, StOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(ST_LAST_JACKPOT_WORD, 431655004U);
    expect_all_words_agree(ST_ODDS, 995, ST_LAST_JACKPOT_WORD);
}

}  // namespace
}  // namespace kestrel
