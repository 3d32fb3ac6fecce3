// Every 32-bit word: the lot from the double steps equals the integer formula
// floor(k * lots / 2^32) + 1 at the standard machine's odds, and the word alone tells a
// jackpot and its band, as the fast walkers read it.
#include <gtest/gtest.h>

#include <cstdint>

#include "kestrel/machine.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/reference_day.hpp"

namespace kestrel {
namespace {

std::int32_t integer_lot(std::uint32_t word, std::uint64_t lots) {
    return static_cast<std::int32_t>((std::uint64_t{word} * lots) >> 32) + 1;
}

// Also: a word at or below the mode's last jackpot word is exactly a jackpot lot, and its band
// from the word alone is the band of its lot.
void expect_all_words_agree(ModeIndex mode, std::uint64_t lots) {
    const Machine& machine = standard_machine();
    const ModeRule& rule = machine.modes[static_cast<std::size_t>(mode)];
    std::uint64_t mismatches = 0;
    std::uint64_t jackpot_mismatches = 0;
    std::uint64_t band_mismatches = 0;
    std::uint32_t word = 0;
    do {
        const std::int32_t lot = lot_for_word(word, rule.odds);
        mismatches += lot != integer_lot(word, lots);
        const bool jackpot_word = word <= rule.last_jackpot_word;
        jackpot_mismatches += (lot >= 1 && lot <= JACKPOT_LOT_MAX) != jackpot_word;
        if (jackpot_word) {
            band_mismatches += band_of_lot(machine, mode, lot) != band_of_word(machine, mode, word);
        }
    } while (word++ != 0xFFFFFFFFU);
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(jackpot_mismatches, 0U);
    EXPECT_EQ(band_mismatches, 0U);
}

TEST(DrawLotExhaustive, NormalOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(standard_machine().modes[0].last_jackpot_word, 43165500U);
    expect_all_words_agree(0, 9950);
}

TEST(DrawLotExhaustive, StOddsDoubleStepsEqualTheIntegerFormula) {
    EXPECT_EQ(standard_machine().modes[1].last_jackpot_word, 431655004U);
    expect_all_words_agree(1, 995);
}

}  // namespace
}  // namespace kestrel
