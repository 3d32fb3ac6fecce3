// The border in yen against what can be said of it without the search: the ball-basis border
// where only the unused cash unit separates them, the gap reasons derived by hand where the
// day's balls follow from its Normal spins alone, the day's-end effect from the exact dynamic
// program, and the rest of a cut sequence from the sequence law.
#include "kestrel/analysis/border.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kestrel/run.hpp"
#include "machine_fixtures.hpp"
#include "run_records.hpp"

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

TEST(CutRest, FromAFreshStItIsTheRestOfTheSequenceOfTheLaw) {
    const Machine& machine = standard_machine();
    const SequenceLaw law = *sequence_law(machine);
    for (std::size_t o = 0; o < law.outcomes.size(); ++o) {
        const CutSequence cut{true, law.outcomes[o].to, 0, 0, true};
        const SequenceRest rest = cut_rest(machine, law, cut);
        EXPECT_NEAR(rest.rounds, law.later_rounds[o], 1e-12 * law.later_rounds[o]);
        EXPECT_NEAR(rest.spins, law.later_spins[o], 1e-12 * law.later_spins[o]);
    }
    // On the last Jitan spin after a 4-round jackpot with a 20-spin Jitan: one spin, and a
    // jackpot with the chance of one Normal spin, worth its rounds and its own rest.
    constexpr ModeIndex JITAN20 = 6;
    ASSERT_EQ(machine.modes[JITAN20].spins, 20);
    const SequenceRest rest = cut_rest(machine, law, CutSequence{true, JITAN20, 19, 0, true});
    const std::vector<double> normal = band_word_shares(machine, 0);
    double rounds = 0;
    double spins = 1;
    for (std::size_t c = 0; c < normal.size(); ++c) {
        rounds += normal[c] * (law.outcomes[c].rounds + law.later_rounds[c]);
        spins += normal[c] * law.later_spins[c];
    }
    EXPECT_NEAR(rest.rounds, rounds, 1e-12);
    EXPECT_NEAR(rest.spins, spins, 1e-12);
    // A day that ended in the cash mode cut nothing.
    const SequenceRest none = cut_rest(machine, law, CutSequence{});
    EXPECT_EQ(none.rounds, 0);
    EXPECT_EQ(none.spins, 0);
}

// Bonus play cut off before a first hit (the ceiling's mode at chain 0) goes on until the cash
// mode: the ceiling's spins left, and any first hit there with its whole sequence. From the
// ceiling mode's first spin that is the cycle's bonus play less nothing: the theory's bonus
// figures per first hit, were every first hit won there.
TEST(CutRest, InACeilingsModeBeforeAFirstHitItIsTheRestOfItsCycle) {
    using fixtures::bonus_mode;
    using fixtures::cash_mode;
    // The ceiling comes at once (after 1 cash spin) and its mode is a loop until a jackpot: a
    // cycle is one cash spin, then (if it missed) the loop's play.
    MachineSpec design;
    design.modes = {cash_mode(99.5, {{100, 4, 1}}), bonus_mode("st", 9.95, 5, 0, {{100, 4, 1}}),
                    bonus_mode("ceiling", 49.5, 0, NO_MODE, {{50, 4, 1}, {100, 10, 1}})};
    design.ceiling = CeilingSpec{1, {0}, 2};
    const Machine machine = compile_machine(design);
    const SequenceLaw law = *sequence_law(machine);
    const Theory theory = compute_theory(machine, default_params());
    const SequenceRest rest = cut_rest(machine, law, CutSequence{true, 2, 0, 1, false});
    // A cycle: a first hit in the cash spin (share h) or in the ceiling's loop (1 - h).
    const double h = 1 - miss_word_share(machine, 0);
    const double cycle_rounds = h * (4 + law.later_rounds[0]) + (1 - h) * rest.rounds;
    const double cycle_spins = h * law.later_spins[0] + (1 - h) * rest.spins;
    EXPECT_NEAR(theory.mean_rounds_per_first_hit, cycle_rounds, 1e-12 * cycle_rounds);
    EXPECT_NEAR(theory.mean_bonus_spins_per_first_hit, cycle_spins, 1e-12 * cycle_spins);
    EXPECT_NEAR(theory.cash_spins_per_first_hit, 1, 1e-15);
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

// Workers that share the runs: the sums of any split of the runs, joined in run order, give
// count_candidates' figures bit for bit; and the search a pass at a time is find_border.
TEST(CountCandidates, RunsCountedInPartsAndJoinedInRunOrderAreTheWhole) {
    PlayParameters params = default_params();
    params.days = 30;
    params.carry_over = 0;  // cut sequences: the rests' table is filled by each part anew
    const BorderRequest request = request_for(params, 7, 1);
    const std::vector<std::int32_t> rates{1600, 1850, 2600};
    const auto whole = count_candidates(request, rates);
    for (const std::vector<std::int32_t>& cuts :
         {std::vector<std::int32_t>{0, 7}, {0, 3, 7}, {0, 1, 2, 6, 7}}) {
        std::vector<RunSums> sums(rates.size() * 7);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const std::int32_t count = cuts[k + 1] - cuts[k];
            const auto part = count_candidate_runs(request, rates, cuts[k], count);
            for (std::size_t c = 0; c < rates.size(); ++c) {
                std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(c) * count, count,
                            sums.begin() + static_cast<std::ptrdiff_t>(c * 7) + cuts[k]);
            }
        }
        const auto joined = combine_candidates(rates, sums, 7);
        for (std::size_t c = 0; c < rates.size(); ++c) {
            SCOPED_TRACE(cuts.size() * 10 + c);
            EXPECT_EQ(joined[c].mean_profit, whole[c].mean_profit);
            EXPECT_EQ(joined[c].mean_profit_ci95->low, whole[c].mean_profit_ci95->low);
            EXPECT_EQ(joined[c].gaps.day_end, whole[c].gaps.day_end);
            EXPECT_EQ(joined[c].gaps.exchange_loss, whole[c].gaps.exchange_loss);
        }
    }
}

// Each candidate's sums of a run are its own days as play_run settles them (settle_day), added
// one by one: the profit's running mean and squared deviations, and the gap reasons. The cases
// buy with cash or not, clear the stored balls by a little or not at all, and exchange above the
// cash price of a ball (4 yen), where the exchange loss of cash balls turns into a gain.
TEST(CountCandidates, EachCandidatesSumsAreItsRunsOwnDaysBitForBit) {
    struct SumsCase {
        double exchange_rate;
        double stored_balls;
        double payout;
    };
    const SumsCase cases[] = {{3.0, 2500, 98}, {4.0, 0, 98}, {4.5, 1e9, 98}, {2.7, 120, 97.3}};
    const std::vector<std::int32_t> rates{1500, 1737, 2000, 2371, 3000};
    for (const SumsCase& sums_case : cases) {
        PlayParameters params = default_params();
        params.exchange_rate = sums_case.exchange_rate;
        params.stored_balls = sums_case.stored_balls;
        params.payout_per_round = sums_case.payout;
        params.days = 40;
        const BorderRequest request = request_for(params, 3, 2);
        const std::vector<RunSums> sums = count_candidate_runs(request, rates, 0, 3);
        for (std::size_t c = 0; c < rates.size(); ++c) {
            PlayParameters candidate = params;
            candidate.spin_rate = rates[c] / BORDER_STEPS_PER_SPIN;
            for (std::int32_t run = 0; run < 3; ++run) {
                SCOPED_TRACE(testing::Message()
                             << sums_case.exchange_rate << " " << rates[c] << " run " << run);
                RandomSource source;
                seed(source, request.seed + static_cast<std::uint32_t>(run));
                fixtures::RecordDays played;
                play_run(standard_machine(), candidate, source, played);
                RunSums expected;
                for (const DayRecord& day : played.days) {
                    expected.days = expected.days + 1;
                    const double deviation = day.profit - expected.mean;
                    expected.mean = expected.mean + deviation / expected.days;
                    expected.m2 = expected.m2 + deviation * (day.profit - expected.mean);
                    expected.profit = expected.profit + day.profit;
                    const double shortfall = -day.lowest_balance;
                    double cash_balls = 0;
                    double unused_balls = 0;
                    if (shortfall > params.stored_balls) {
                        cash_balls = shortfall - params.stored_balls;
                        unused_balls =
                            std::ceil(cash_balls / CASH_UNIT_BALLS) * CASH_UNIT_BALLS - cash_balls;
                    }
                    GapReasons& gaps = expected.gaps;
                    const double rate = params.exchange_rate;
                    gaps.ball_basis_value = gaps.ball_basis_value + (day.balance + 0.0) * rate;
                    gaps.exchange_loss =
                        gaps.exchange_loss - (CASH_YEN_PER_BALL - rate) * cash_balls;
                    gaps.unused_cash = gaps.unused_cash - CASH_YEN_PER_BALL * unused_balls;
                    gaps.day_end = gaps.day_end - 0.0 * rate;
                }
                const RunSums& got = sums[c * 3 + static_cast<std::size_t>(run)];
                const auto bits = [](double x) {
                    std::uint64_t b;
                    std::memcpy(&b, &x, sizeof b);
                    return b;
                };
                EXPECT_EQ(bits(got.days), bits(expected.days));
                EXPECT_EQ(bits(got.mean), bits(expected.mean));
                EXPECT_EQ(bits(got.m2), bits(expected.m2));
                EXPECT_EQ(bits(got.profit), bits(expected.profit));
                EXPECT_EQ(bits(got.gaps.ball_basis_value), bits(expected.gaps.ball_basis_value));
                EXPECT_EQ(bits(got.gaps.exchange_loss), bits(expected.gaps.exchange_loss));
                EXPECT_EQ(bits(got.gaps.unused_cash), bits(expected.gaps.unused_cash));
                EXPECT_EQ(bits(got.gaps.day_end), bits(expected.gaps.day_end));
            }
        }
    }
}

TEST(FindBorder, APassAtATimeIsTheSameSearch) {
    PlayParameters params = default_params();
    params.days = 50;
    const BorderRequest request = request_for(params, 4, 1);
    CountedCandidates counted;
    std::int32_t passes = 0;
    for (auto wanted = next_border_candidates(counted); !wanted.empty();
         wanted = next_border_candidates(counted)) {
        for (const CandidateFigures& figures : count_candidates(request, wanted)) {
            counted[figures.hundredths] = figures;
        }
        ++passes;
    }
    const Border stepped = border_of(request, counted, passes);
    const Border whole = find_border(request);
    ASSERT_TRUE(whole.border.has_value());
    EXPECT_EQ(stepped.border, whole.border);
    EXPECT_EQ(stepped.ci95_low, whole.ci95_low);
    EXPECT_EQ(stepped.ci95_high, whole.ci95_high);
    EXPECT_EQ(stepped.mean_profit, whole.mean_profit);
    EXPECT_EQ(stepped.passes, whole.passes);
    EXPECT_EQ(stepped.candidates.size(), whole.candidates.size());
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
    const Theory theory = compute_theory(standard_machine(), params);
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
    const Theory theory = compute_theory(standard_machine(), params);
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

// The days' paths kept between passes are the days played again in every pass: the whole
// search, every candidate's figures and the border, bit for bit, whether all runs fit the
// budget, some did before it ran out, or none; on every fixture machine, with and without the
// day's end cutting sequences off.
TEST(FindBorder, KeptPathsFindExactlyWhatPlayingTheDaysAgainFinds) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const std::int32_t carry_over : {0, 1}) {
            SCOPED_TRACE(machine.design.name + ", carry_over " + std::to_string(carry_over));
            PlayParameters params = default_params();
            params.days = 60;
            params.carry_over = carry_over;
            BorderRequest request = request_for(params, 7);
            request.machine = &machine;
            const Border kept = find_border(request);
            for (const std::size_t budget : {std::size_t(0), std::size_t(20000)}) {
                request.kept_bytes = budget;
                const Border played = find_border(request);
                EXPECT_EQ(played.outcome, kept.outcome);
                EXPECT_EQ(played.border, kept.border);
                EXPECT_EQ(played.ci95_low, kept.ci95_low);
                EXPECT_EQ(played.ci95_high, kept.ci95_high);
                EXPECT_EQ(played.mean_profit, kept.mean_profit);
                EXPECT_EQ(played.gaps.day_end, kept.gaps.day_end);
                EXPECT_EQ(played.passes, kept.passes);
                ASSERT_EQ(played.candidates.size(), kept.candidates.size());
                for (std::size_t c = 0; c < kept.candidates.size(); ++c) {
                    EXPECT_EQ(played.candidates[c].hundredths, kept.candidates[c].hundredths);
                    EXPECT_EQ(played.candidates[c].mean_profit, kept.candidates[c].mean_profit);
                    EXPECT_EQ(played.candidates[c].mean_profit_ci95->low,
                              kept.candidates[c].mean_profit_ci95->low);
                    EXPECT_EQ(played.candidates[c].gaps.unused_cash,
                              kept.candidates[c].gaps.unused_cash);
                    EXPECT_EQ(played.candidates[c].gaps.day_end, kept.candidates[c].gaps.day_end);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrel::analysis
