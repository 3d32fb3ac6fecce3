// The border in yen against what can be said of it without the search: the ball-basis border
// where only the unused cash unit separates them, the gap reasons derived by hand where the
// day's balls follow from its Normal spins alone, the day's-end effect from the exact dynamic
// program, and the rest of a cut sequence from the sequence law.
#include "kestrel/analysis/border.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestrel::analysis {
namespace {

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

BorderRequest request_for(const PlayParameters& params, std::int32_t runs, unsigned threads = 2) {
    BorderRequest request;
    request.params = params;
    request.seed = 20240601;
    request.runs = runs;
    request.threads = threads;
    return request;
}

double sum_of(const GapReasons& gaps) {
    return gaps.ball_basis_value + gaps.exchange_loss + gaps.unused_cash + gaps.day_end;
}

TEST(SequenceRest, FromAFreshStItIsTheRestOfTheSequenceOfTheLaw) {
    const MachineModel machine = kestrel_machine();
    const SequenceLaw law = sequence_law(machine);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const SequenceRest rest = sequence_rest(machine, law, static_cast<JackpotKind>(b), 0);
        EXPECT_NEAR(rest.rounds, law.later_rounds[b], 1e-12 * law.later_rounds[b]);
        EXPECT_NEAR(rest.spins, law.later_spins[b], 1e-12 * law.later_spins[b]);
    }
    // On the last Jitan spin after a 4-round jackpot with a 20-spin Jitan: one spin, and a
    // jackpot with the chance of one Normal spin, worth its rounds and its own rest.
    const auto kind = JackpotKind::R4Short;
    const std::int64_t last = machine.st_length + band_of(kind).jitan_length - 1;
    const SequenceRest rest = sequence_rest(machine, law, kind, last);
    double rounds = 0;
    double spins = 1;
    for (std::size_t c = 0; c < BAND_COUNT; ++c) {
        rounds +=
            machine.bands[c].normal_probability * (machine.bands[c].rounds + law.later_rounds[c]);
        spins += machine.bands[c].normal_probability * law.later_spins[c];
    }
    EXPECT_NEAR(rest.rounds, rounds, 1e-12);
    EXPECT_NEAR(rest.spins, spins, 1e-12);
}

TEST(CountCandidates, EachCandidatesFiguresDoNotDependOnTheOthersNorOnThreads) {
    PlayParameters params = default_params();
    params.days = 40;
    const std::vector<std::int32_t> one{1850};
    const std::vector<std::int32_t> three{1700, 1850, 2600};
    const auto alone = count_candidates(request_for(params, 5, 1), one);
    const auto together = count_candidates(request_for(params, 5, 2), three);
    ASSERT_EQ(together.size(), 3U);
    EXPECT_EQ(alone[0].mean_profit, together[1].mean_profit);
    EXPECT_EQ(alone[0].mean_profit_ci95->low, together[1].mean_profit_ci95->low);
    EXPECT_EQ(alone[0].gaps.unused_cash, together[1].gaps.unused_cash);
    // Common random numbers: a higher spin rate on the same days never earns less here.
    EXPECT_LT(together[0].mean_profit, together[1].mean_profit);
    EXPECT_LT(together[1].mean_profit, together[2].mean_profit);
}

// With no payout and no bonus delta a day's balls only fall: at spin rate 20 a Normal spin
// costs 12.5 balls, the day needs S = 12.5 N of them (N its Normal spins), all bought with
// cash when nothing is stored. So the ball value is -12.5 x E[N], the exchange loss
// -(4 - x) 12.5 E[N], with E[N] from the exact dynamic program; the last unit leaves
// 12.5 ((-N) mod 10) balls unused, 56.25 on average when N's last digit is even spread: 225 yen.
TEST(GapReasons, DerivedByHandWhereTheDaysBallsAreItsNormalSpins) {
    PlayParameters params = default_params();
    params.payout_per_round = 0;
    params.exchange_rate = 2.5;
    params.stored_balls = 0;
    params.days = 1000;
    const std::vector<std::int32_t> rate{2000};
    const CandidateFigures figures = count_candidates(request_for(params, 20), rate)[0];
    params.spin_rate = 20;
    const Theory theory = compute_theory(kestrel_machine(), params);
    const double normal_spins = theory.normal_spins_per_day;
    // N's daily spread is about 190 spins of 2,290: over 20,000 days its mean is within 0.5 %
    // of E[N] (8 standard errors).
    EXPECT_NEAR(figures.gaps.ball_basis_value, -12.5 * 2.5 * normal_spins,
                0.005 * 12.5 * 2.5 * normal_spins);
    EXPECT_NEAR(figures.gaps.exchange_loss, -12.5 * 1.5 * normal_spins,
                0.005 * 12.5 * 1.5 * normal_spins);
    // The unused balls have a spread of 36 (144 yen): 20,000 days give 1 yen; 6 allows for the
    // last digit's unevenness.
    EXPECT_NEAR(figures.gaps.unused_cash, -225, 6);
    EXPECT_EQ(figures.gaps.day_end, 0);
    EXPECT_NEAR(sum_of(figures.gaps), figures.mean_profit, 1e-6);
}

// With carry_over 0 the sequences cut off at the day's end cost their expected rest; the exact
// dynamic program finds the same cost as E[balls per day] - E[Normal spins] x (balls per
// Normal spin), the day's balls had every sequence been played out.
TEST(GapReasons, TheDaysEndCostsWhatTheDynamicProgramSays) {
    PlayParameters params = default_params();
    params.carry_over = 0;
    params.play_hours = 3;
    params.days = 1000;
    const std::vector<std::int32_t> rate{1900};
    const CandidateFigures figures = count_candidates(request_for(params, 30), rate)[0];
    params.spin_rate = 19;
    const Theory theory = compute_theory(kestrel_machine(), params);
    const double expected =
        params.exchange_rate *
        (theory.balls_per_day - theory.normal_spins_per_day * theory.balls_per_normal_spin);
    // A cut day loses about 1,600 balls on average; the count of cut days is binomial: over
    // 30,000 days the mean is within 4 % of its expectation (more than 4 standard errors).
    EXPECT_LT(expected, -300);
    EXPECT_NEAR(figures.gaps.day_end, expected, 0.04 * std::abs(expected));
    EXPECT_NEAR(sum_of(figures.gaps), figures.mean_profit, 1e-6);
}

TEST(FindBorder, AtRate4WithoutStoredBallsOnlyTheUnusedCashUnitSeparatesItFromTheBallBorder) {
    PlayParameters params = default_params();
    params.exchange_rate = 4;
    params.stored_balls = 0;
    const Border border = find_border(request_for(params, 100));
    ASSERT_TRUE(border.border && border.border_balls);
    // The unused unit costs about 250 yen a day; a day's profit rises by about 7,500 yen per
    // spin per 1000 yen here, so it moves the border up by about 0.03. The search's own
    // spread over 100,000 days is about 0.015 (its interval is about +-0.03): 0.08 holds both.
    EXPECT_GT(*border.border, *border.border_balls - 0.01);
    EXPECT_LT(*border.border, *border.border_balls + 0.08);
    EXPECT_EQ(border.gaps.exchange_loss, 0);
    EXPECT_EQ(border.gaps.day_end, 0);
    EXPECT_NEAR(border.gaps.unused_cash, -250, 10);
    EXPECT_NEAR(sum_of(border.gaps), border.mean_profit, 1e-6);
    EXPECT_NEAR(border.mean_profit, 0, 1e-6);
    ASSERT_TRUE(border.ci95_low && border.ci95_high);
    EXPECT_LE(*border.ci95_low, *border.border);
    EXPECT_GE(*border.ci95_high, *border.border);
    EXPECT_LT(*border.ci95_high - *border.ci95_low, 0.2);
}

TEST(FindBorder, AtTheDefaultsTheExchangeLossPutsItClearlyAboveTheBallBorder) {
    const Border border = find_border(request_for(default_params(), 40));
    ASSERT_EQ(border.outcome, BorderOutcome::Found);
    ASSERT_TRUE(border.border && border.border_balls);
    EXPECT_GT(*border.border, *border.border_balls + 0.5);
    EXPECT_LT(border.gaps.exchange_loss, -1000);
    EXPECT_GT(border.gaps.ball_basis_value, 1000);
    EXPECT_NEAR(sum_of(border.gaps), 0, 1e-6);
    // Every counted spin rate is on the 0.01 grid within 15 to 1000, counted once.
    for (std::size_t i = 0; i < border.candidates.size(); ++i) {
        EXPECT_GE(border.candidates[i].hundredths, BORDER_LOWEST);
        EXPECT_LE(border.candidates[i].hundredths, BORDER_HIGHEST);
        if (i > 0) {
            EXPECT_GT(border.candidates[i].hundredths, border.candidates[i - 1].hundredths);
        }
    }
}

TEST(FindBorder, NoneWhenNoSpinRateBreaksEvenAndTheSameForAnyThreadCount) {
    PlayParameters params = default_params();
    params.days = 30;
    params.payout_per_round = 0;
    Border border = find_border(request_for(params, 4));
    EXPECT_EQ(border.outcome, BorderOutcome::LosingEverywhere);
    EXPECT_FALSE(border.border);

    params.payout_per_round = 200;
    params.bonus_ball_delta = 10;
    border = find_border(request_for(params, 4));
    EXPECT_EQ(border.outcome, BorderOutcome::WinningEverywhere);
    EXPECT_FALSE(border.border);

    params = default_params();
    params.days = 50;
    const Border one = find_border(request_for(params, 6, 1));
    const Border two = find_border(request_for(params, 6, 2));
    ASSERT_TRUE(one.border && two.border);
    EXPECT_EQ(*one.border, *two.border);
    EXPECT_EQ(one.gaps.exchange_loss, two.gaps.exchange_loss);
    EXPECT_EQ(one.ci95_low, two.ci95_low);
}

}  // namespace
}  // namespace kestrel::analysis
