// The exact theory against second derivations: word counts from the integer lot formula, the
// chain law and per-first-hit means by summing the sequence's paths spin by spin, the day's
// expectations by hand where the day is one spin long, and long seeded simulations.
#include "kestrel/analysis/theory.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

constexpr double RELATIVE = 1e-9;

void expect_relative(double actual, double expected, double relative = RELATIVE) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * relative) << "expected " << expected;
}

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

// A lot is floor(word * lots / 2^32) + 1, so the words with lot <= L are the words below
// L * 2^32 / lots: there are ceil(L * 2^32 / lots) of them.
std::int64_t words_up_to_lot(std::int64_t lot, std::int64_t lots) {
    const std::int64_t scaled = lot << 32;
    return (scaled + lots - 1) / lots;
}

TEST(AnalysisTheory, BandSharesAreTheWordCountsOfTheIntegerLotFormula) {
    struct Odds {
        detail::DrawOdds draw;
        std::int64_t lots;
    };
    for (const Odds& odds : {Odds{detail::NORMAL_DRAW, 9950}, Odds{detail::ST_DRAW, 995}}) {
        const auto shares = band_word_shares(odds.draw);
        std::int64_t below = 0;
        for (std::size_t b = 0; b < BAND_COUNT; ++b) {
            const std::int64_t upto = words_up_to_lot(JACKPOT_BANDS[b].last_lot, odds.lots);
            EXPECT_EQ(shares[b], static_cast<double>(upto - below) / 4294967296.0) << b;
            below = upto;
        }
        EXPECT_EQ(miss_word_share(odds.draw),
                  static_cast<double>((std::int64_t{1} << 32) - below) / 4294967296.0);
    }
    // The exact shares are close to 1 in 99.5 and 1 in 9.95, and not equal to them.
    const Theory theory = compute_theory(kestrel_machine(), default_params());
    EXPECT_NE(theory.first_hit_probability, 1 / NORMAL_ODDS);
    expect_relative(theory.first_hit_probability, 1 / NORMAL_ODDS, 1e-7);
    EXPECT_NE(theory.st_hit_probability, 1 / ST_ODDS);
    expect_relative(theory.st_hit_probability, 1 / ST_ODDS, 1e-7);
}

// A second derivation of the sequence: the probability of every path from a first hit,
// carried forward spin by spin through each place of each St and Jitan, with the chain so far,
// until the mass still in play is below 1e-20.
struct PathSums {
    std::vector<double> chain;  // [k - 1]: P(chain = k), the last entry for every longer chain
    double rounds = 0;          // expected rounds of all the sequence's jackpots
    double spins = 0;           // expected St and Jitan spins
};

PathSums sum_sequence_paths(const MachineModel& machine, std::size_t chain_cap) {
    struct Place {
        std::size_t band;
        std::int64_t place;  // spins already played since the St began
        std::size_t chain;   // jackpots so far, capped
        double mass;
    };
    PathSums sums;
    sums.chain.assign(chain_cap, 0.0);
    const auto cycle_length = [&](std::size_t band) {
        return machine.st_length + machine.bands[band].jitan_length;
    };
    // mass[band][place][chain - 1]
    std::vector<std::vector<std::vector<double>>> mass(BAND_COUNT);
    double first_hit = 0;
    for (const BandLaw& band : machine.bands) {
        first_hit += band.normal_probability;
    }
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        mass[b].assign(static_cast<std::size_t>(cycle_length(b)),
                       std::vector<double>(chain_cap, 0.0));
        const double share = machine.bands[b].normal_probability / first_hit;
        mass[b][0][0] = share;
        sums.rounds += share * machine.bands[b].rounds;
    }
    for (;;) {
        auto next = mass;
        for (auto& places : next) {
            for (auto& chains : places) {
                std::fill(chains.begin(), chains.end(), 0.0);
            }
        }
        double alive = 0;
        for (std::size_t b = 0; b < BAND_COUNT; ++b) {
            for (std::int64_t place = 0; place < cycle_length(b); ++place) {
                const bool in_st = place < machine.st_length;
                for (std::size_t k = 0; k < chain_cap; ++k) {
                    const double m = mass[b][static_cast<std::size_t>(place)][k];
                    if (m == 0) {
                        continue;
                    }
                    alive += m;
                    sums.spins += m;
                    for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                        const double p = in_st ? machine.bands[c].st_probability
                                               : machine.bands[c].normal_probability;
                        next[c][0][std::min(k + 1, chain_cap - 1)] += m * p;
                        sums.rounds += m * p * machine.bands[c].rounds;
                    }
                    const double miss = in_st ? machine.st_miss : machine.normal_miss;
                    if (place + 1 < cycle_length(b)) {
                        next[b][static_cast<std::size_t>(place + 1)][k] += m * miss;
                    } else {
                        sums.chain[k] += m * miss;
                    }
                }
            }
        }
        mass = std::move(next);
        if (alive < 1e-20) {
            return sums;
        }
    }
}

TEST(AnalysisTheory, SequenceFiguresEqualTheSumOverEveryPath) {
    const MachineModel machine = kestrel_machine();
    const PathSums paths = sum_sequence_paths(machine, CHAIN_LAW_LENGTH + 1);
    PlayParameters params = default_params();
    params.bonus_ball_delta = -2.5;
    const Theory theory = compute_theory(machine, params);

    double mean_chain = 0;
    for (std::size_t k = 0; k < CHAIN_LAW_LENGTH; ++k) {
        SCOPED_TRACE("chain " + std::to_string(k + 1));
        expect_relative(theory.chain_probabilities[k], paths.chain[k]);
    }
    const ChainLaw law = chain_law(sequence_law(machine), CHAIN_LAW_LENGTH);
    expect_relative(law.beyond, paths.chain[CHAIN_LAW_LENGTH]);
    expect_relative(theory.continuation_rate, 1 - paths.chain[0]);
    // The mean chain from the law summed far enough that the rest is below 1e-15.
    const ChainLaw long_law = chain_law(sequence_law(machine), 200);
    for (std::size_t k = 0; k < long_law.probabilities.size(); ++k) {
        mean_chain += static_cast<double>(k + 1) * long_law.probabilities[k];
    }
    EXPECT_LT(long_law.beyond, 1e-30);
    expect_relative(theory.mean_chain, mean_chain);
    expect_relative(theory.mean_rounds_per_first_hit, paths.rounds);
    expect_relative(theory.mean_bonus_spins_per_first_hit, paths.spins);
    expect_relative(theory.mean_bonus_balls_per_first_hit, 98.0 * paths.rounds - 2.5 * paths.spins);
}

TEST(AnalysisTheory, TheBorderIsTheSpinRateAtWhichANormalSpinBreaksEven) {
    PlayParameters params = default_params();
    const Theory theory = compute_theory(kestrel_machine(), params);
    ASSERT_TRUE(theory.border_balls.has_value());
    params.spin_rate = *theory.border_balls;
    EXPECT_NEAR(compute_theory(kestrel_machine(), params).balls_per_normal_spin, 0, 1e-12);
    // A first hit that pays nothing has no border.
    params.payout_per_round = 0;
    EXPECT_FALSE(compute_theory(kestrel_machine(), params).border_balls.has_value());
}

// The shortest days by hand. A limit of 0.3 spins allows one Normal spin and no bonus spin:
// with carry_over 0 a first hit on it pays its jackpot and the day ends at once. A limit of 1
// spin allows one Normal spin and, with carry_over 0, one St spin after a first hit. With
// carry_over 1 a first hit's whole sequence is played either way.
TEST(AnalysisTheory, TheShortestDaysByHand) {
    const MachineModel machine = kestrel_machine();
    const SequenceLaw law = sequence_law(machine);
    double first_hit = 0;
    double jackpot = 0;         // a first hit's own payout
    double one_st_spin = 0;     // and one St spin after it
    double whole_sequence = 0;  // and the rest of its sequence
    double st_spin = -2.0;
    for (std::size_t c = 0; c < BAND_COUNT; ++c) {
        st_spin += machine.bands[c].st_probability * 98.0 * machine.bands[c].rounds;
    }
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const double p = machine.bands[b].normal_probability;
        const double payout = 98.0 * machine.bands[b].rounds;
        first_hit += p;
        jackpot += p * payout;
        one_st_spin += p * (payout + st_spin);
        whole_sequence += p * (payout + 98.0 * law.later_rounds[b] - 2.0 * law.later_spins[b]);
    }
    struct Case {
        double play_hours;
        std::int32_t carry_over;
        double balls;
    };
    const Case cases[] = {
        {0.001, 0, -12.5 + jackpot},
        {0.001, 1, -12.5 + whole_sequence},
        {1.0 / 300, 0, -12.5 + one_st_spin},
        {1.0 / 300, 1, -12.5 + whole_sequence},
    };
    ASSERT_EQ(SPINS_PER_HOUR * (1.0 / 300), 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE("hours " + std::to_string(c.play_hours) + " carry_over " +
                     std::to_string(c.carry_over));
        PlayParameters params = default_params();
        params.play_hours = c.play_hours;
        params.carry_over = c.carry_over;
        params.bonus_ball_delta = -2;
        const DayExpectation day = expected_day(machine, params);
        EXPECT_EQ(day.normal_spins, 1);
        expect_relative(day.first_hits, first_hit);
        expect_relative(day.balls, c.balls);
    }
}

// Days are independent, so a day's mean over many seeded days lies within its confidence
// interval. The interval is 99.9 % wide (3.29 standard errors): with fixed seeds the outcome is
// fixed, and a correct theory fails it for one seed in a thousand, while the faults that matter
// (a band, a length or a limit off by one) move the figures by many standard errors.
const double Z = boost::math::quantile(boost::math::normal(), 0.9995);

struct MeanEstimate {
    double sum = 0;
    double square_sum = 0;
    double count = 0;
    void add(double x) {
        sum += x;
        square_sum += x * x;
        count += 1;
    }
    double mean() const { return sum / count; }
    double standard_error() const {
        const double variance = (square_sum - sum * sum / count) / (count - 1);
        return std::sqrt(variance / count);
    }
};

void expect_within_interval(const MeanEstimate& estimate, double exact) {
    EXPECT_NEAR(estimate.mean(), exact, Z * estimate.standard_error()) << "exact " << exact;
}

TEST(AnalysisTheory, BonusBallsPerFirstHitAgreeWithALongSimulation) {
    PlayParameters params = default_params();
    params.bonus_ball_delta = -2.5;
    params.carry_over = 1;  // every sequence is played to its end
    const Theory theory = compute_theory(kestrel_machine(), params);
    RandomSource source;
    seed(source, 20240601);
    // The ratio of sums over independent days; its standard error by the delta method from
    // the days' residuals balls - ratio * first_hits.
    constexpr int DAYS = 40000;
    std::vector<double> balls(DAYS);
    std::vector<double> hits(DAYS);
    RunTotals totals;
    double ball_sum = 0;
    double hit_sum = 0;
    for (int d = 0; d < DAYS; ++d) {
        const RunTotals before = totals;
        play_day(params, source, totals);
        balls[d] = totals.bonus_balls - before.bonus_balls;
        hits[d] = totals.first_hits - before.first_hits;
        ball_sum += balls[d];
        hit_sum += hits[d];
    }
    const double ratio = ball_sum / hit_sum;
    double residual_squares = 0;
    for (int d = 0; d < DAYS; ++d) {
        const double r = balls[d] - ratio * hits[d];
        residual_squares += r * r;
    }
    const double mean_hits = hit_sum / DAYS;
    const double standard_error = std::sqrt(residual_squares / (DAYS - 1.0) / DAYS) / mean_hits;
    EXPECT_LT(standard_error / ratio, 0.002);  // fine enough to see a fault of 1 %
    EXPECT_NEAR(ratio, theory.mean_bonus_balls_per_first_hit, Z * standard_error);
}

// The day's dynamic program against days played by the engine, at whole and fractional spin
// limits, with carry_over 0 and 1.
TEST(AnalysisTheory, DayExpectationsAgreeWithSimulatedDays) {
    struct Case {
        double play_hours;
        std::int32_t carry_over;
    };
    constexpr int DAYS = 60000;
    for (const Case& c : {Case{1, 0}, Case{1, 1}, Case{1.001, 0}, Case{1.001, 1},
                          Case{1.0 / 300, 0}, Case{1.0 / 300, 1}}) {
        SCOPED_TRACE("hours " + std::to_string(c.play_hours) + " carry_over " +
                     std::to_string(c.carry_over));
        PlayParameters params = default_params();
        params.play_hours = c.play_hours;
        params.carry_over = c.carry_over;
        params.bonus_ball_delta = -2;
        const Theory theory = compute_theory(kestrel_machine(), params);
        RandomSource source;
        seed(source, 7 + static_cast<std::uint32_t>(c.carry_over));
        MeanEstimate normal_spins;
        MeanEstimate first_hits;
        MeanEstimate balls;
        RunTotals totals;
        for (int d = 0; d < DAYS; ++d) {
            const DayState day = play_day(params, source, totals);
            normal_spins.add(day.normal_spins);
            first_hits.add(day.first_hits);
            balls.add(day.balance);
        }
        expect_within_interval(normal_spins, theory.normal_spins_per_day);
        expect_within_interval(first_hits, theory.first_hits_per_day);
        expect_within_interval(balls, theory.balls_per_day);
    }
}

}  // namespace
}  // namespace kestrel::analysis
