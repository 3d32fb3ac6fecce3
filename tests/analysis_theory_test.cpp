// The exact theory against second derivations: word counts from the integer lot formula; the
// chain law and per-first-hit means by carrying every path's mass forward spin by spin under
// the day's rules; the day's expectations by hand where the day is one spin long; long seeded
// simulations of the reference walker; and the standard machine's figures as they were before
// machines were data, bit for bit.
#include "kestrel/analysis/theory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "bundled_machines.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"
#include "machine_fixtures.hpp"
#include "mean_estimate.hpp"

namespace kestrel::analysis {
namespace {

void expect_relative(double actual, double expected, double relative) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * relative) << "expected " << expected;
}

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

constexpr double WORD_COUNT = 4294967296.0;

// A lot is floor(word * lots / 2^32) + 1, so the words with lot <= L are the words below
// L * 2^32 / lots: there are ceil(L * 2^32 / lots) of them.
std::int64_t words_up_to_lot(std::int64_t lot, std::int64_t lots) {
    const std::int64_t scaled = lot << 32;
    return (scaled + lots - 1) / lots;
}

TEST(AnalysisTheory, BandSharesAreTheWordCountsOfTheIntegerLotFormula) {
    const Machine& machine = standard_machine();
    for (ModeIndex mode = 0; mode < static_cast<ModeIndex>(machine.modes.size()); ++mode) {
        const ModeSpec& design = machine.design.modes[static_cast<std::size_t>(mode)];
        const auto lots = static_cast<std::int64_t>(std::llround(design.odds * 100));
        const std::vector<double> shares = band_word_shares(machine, mode);
        ASSERT_EQ(shares.size(), design.bands.size());
        std::int64_t below = 0;
        for (std::size_t b = 0; b < design.bands.size(); ++b) {
            const std::int64_t upto = words_up_to_lot(design.bands[b].last_lot, lots);
            EXPECT_EQ(shares[b], static_cast<double>(upto - below) / WORD_COUNT) << design.name;
            below = upto;
        }
        EXPECT_EQ(miss_word_share(machine, mode),
                  static_cast<double>((std::int64_t{1} << 32) - below) / WORD_COUNT);
    }
    // The exact shares are close to 1 in 99.5 and 1 in 9.95, and not equal to them.
    const Theory theory = compute_theory(machine, default_params());
    EXPECT_NE(theory.first_hit_probability, 1 / 99.5);
    expect_relative(theory.first_hit_probability, 1 / 99.5, 1e-7);
    EXPECT_NE(theory.st_hit_probability, 1 / 9.95);
    expect_relative(theory.st_hit_probability, 1 / 9.95, 1e-7);
}

// A second derivation of a renewal cycle, straight from the day's rules: the mass of every
// state (mode, spins in it, ceiling count, chain) carried forward spin by spin from the cash
// mode at count 0, through the first hit, until its sequence is back in the cash mode and the
// mass still in play is below 1e-15.
struct CycleSums {
    std::vector<double> chain;  // [k - 1]: P(chain = k), the last entry for every longer chain
    double jackpots = 0;        // expected jackpots of the sequence (its mean chain)
    double rounds = 0;
    double bonus_spins = 0;
    double cash_spins = 0;
};

CycleSums sum_cycle_paths(const Machine& machine, std::size_t chain_cap) {
    using State = std::tuple<ModeIndex, std::int64_t, std::int64_t, std::size_t>;
    CycleSums sums;
    sums.chain.assign(chain_cap, 0.0);
    std::map<State, double> mass{{State{machine.start, 0, 0, 0}, 1.0}};
    const auto rule_of = [&](ModeIndex mode) -> const ModeRule& {
        return machine.modes[static_cast<std::size_t>(mode)];
    };
    // Entering a mode; entering the cash mode with a chain ends the cycle.
    const auto enter = [&](std::map<State, double>& to, ModeIndex mode, std::int64_t count,
                           std::size_t chain, double m) {
        if (rule_of(mode).cash && chain > 0) {
            sums.chain[std::min(chain, chain_cap) - 1] += m;
            return;
        }
        to[State{mode, 0, count, chain}] += m;
    };
    // Each round's sums are added up apart and then to the totals: added one by one, the
    // tiny masses of late paths would be lost in the totals' rounding (about 1e-10 in all).
    for (double alive = 1; alive >= 1e-15;) {
        std::map<State, double> next;
        const CycleSums totals = std::exchange(sums, CycleSums{std::move(sums.chain)});
        alive = 0;
        for (const auto& [state, m] : mass) {
            auto [mode, spins, count, chain] = state;
            const ModeRule& rule = rule_of(mode);
            if (!rule.cash && rule.spins != 0 && spins >= rule.spins) {
                enter(next, rule.then, count, chain, m);  // no spin: carried to the next round
                continue;
            }
            alive += m;
            (rule.cash ? sums.cash_spins : sums.bonus_spins) += m;
            std::int64_t previous = -1;
            for (std::int32_t b = rule.first_band; b < rule.first_band + rule.band_count; ++b) {
                const std::int64_t last = machine.band_last_words[static_cast<std::size_t>(b)];
                const double hit = m * static_cast<double>(last - previous) / WORD_COUNT;
                previous = last;
                sums.jackpots += hit;
                sums.rounds += hit * machine.band_rounds[static_cast<std::size_t>(b)];
                enter(next, machine.band_to[static_cast<std::size_t>(b)], 0,
                      std::min(chain + 1, chain_cap), hit);
            }
            const double miss =
                m * static_cast<double>((std::int64_t{1} << 32) - previous - 1) / WORD_COUNT;
            if (rule.counted) {
                ++count;
                if (count == machine.ceiling_after) {
                    enter(next, machine.ceiling_to, count, chain, miss);
                    continue;
                }
            }
            // Spins in a mode that lasts until a jackpot change nothing: kept at 0, so that its
            // paths share a state.
            next[State{mode, rule.spins != 0 ? spins + 1 : 0, count, chain}] += miss;
        }
        mass = std::move(next);
        sums.jackpots += totals.jackpots;
        sums.rounds += totals.rounds;
        sums.bonus_spins += totals.bonus_spins;
        sums.cash_spins += totals.cash_spins;
    }
    return sums;
}

// Every fixture: the standard machine, a loop, an ST with a ceiling that counts a bonus mode,
// a challenge into a short rush with 0-round jackpots, and five odds with a self-entering mode.
TEST(AnalysisTheory, CycleFiguresEqualTheSumOverEveryPath) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        SCOPED_TRACE(machine.design.name);
        const CycleSums paths = sum_cycle_paths(machine, CHAIN_LAW_LENGTH + 1);
        PlayParameters params = default_params();
        params.bonus_ball_delta = -2.5;
        const Theory theory = compute_theory(machine, params);
        constexpr double AGREE = 1e-12;
        for (std::size_t k = 0; k < CHAIN_LAW_LENGTH; ++k) {
            SCOPED_TRACE("chain " + std::to_string(k + 1));
            EXPECT_NEAR(theory.chain_probabilities[k], paths.chain[k], 1e-14);
        }
        const std::optional<SequenceLaw> law = sequence_law(machine);
        ASSERT_TRUE(law.has_value());
        expect_relative(chain_law(*law, CHAIN_LAW_LENGTH).beyond, paths.chain[CHAIN_LAW_LENGTH],
                        AGREE);
        expect_relative(theory.continuation_rate, 1 - paths.chain[0], AGREE);
        expect_relative(theory.mean_chain, paths.jackpots, AGREE);
        expect_relative(mean_chain(machine), paths.jackpots, AGREE);
        expect_relative(theory.mean_rounds_per_first_hit, paths.rounds, AGREE);
        expect_relative(theory.mean_bonus_spins_per_first_hit, paths.bonus_spins, AGREE);
        expect_relative(theory.mean_bonus_balls_per_first_hit,
                        98.0 * paths.rounds - 2.5 * paths.bonus_spins, AGREE);
        expect_relative(theory.cash_spins_per_first_hit, paths.cash_spins, AGREE);
        ASSERT_TRUE(theory.border_balls.has_value());
        expect_relative(*theory.border_balls,
                        250 * paths.cash_spins / (98.0 * paths.rounds - 2.5 * paths.bonus_spins),
                        AGREE);
    }
}

TEST(AnalysisTheory, TheBorderIsTheSpinRateAtWhichACashSpinBreaksEven) {
    for (const Machine& machine : fixtures::fixture_machines()) {
        SCOPED_TRACE(machine.design.name);
        PlayParameters params = default_params();
        const Theory theory = compute_theory(machine, params);
        ASSERT_TRUE(theory.border_balls.has_value());
        params.spin_rate = *theory.border_balls;
        EXPECT_NEAR(compute_theory(machine, params).balls_per_normal_spin, 0, 1e-12);
        // A first hit that pays nothing has no border.
        params.payout_per_round = 0;
        EXPECT_FALSE(compute_theory(machine, params).border_balls.has_value());
    }
}

// Sequences that never end, or end once in a very long while, have no finite mean chain to
// speak of; mean_chain says so at once instead of walking them forever.
TEST(AnalysisTheory, MeanChainOfSequencesThatHardlyOrNeverEnd) {
    using fixtures::bonus_mode;
    using fixtures::cash_mode;
    MachineSpec endless;
    endless.modes = {cash_mode(99.5, {{100, 4, 1}}),
                     bonus_mode("loop", 1.5, 0, NO_MODE, {{100, 4, 1}})};
    EXPECT_EQ(mean_chain(compile_machine(endless)), std::numeric_limits<double>::infinity());
    MachineSpec rare_end = endless;
    rare_end.modes[1].bands = {{99, 4, 1}, {100, 4, 0}};  // 1 in 100 jackpots end it
    expect_relative(mean_chain(compile_machine(rare_end)), 101, 1e-6);
    // 64 modes of 100,000 spins, each counted toward the ceiling, two ways into them: 12.8
    // million spins to walk, beyond the work cap, so no law at all.
    MachineSpec long_modes;
    long_modes.modes.push_back(cash_mode(99.5, {{100, 4, 1}}));
    for (ModeIndex m = 1; m < 64; ++m) {
        long_modes.modes.push_back(bonus_mode("m" + std::to_string(m), 100000, 100000,
                                              m + 1 < 64 ? m + 1 : 0, {{50, 4, 1}, {100, 3, 1}}));
    }
    std::vector<ModeIndex> counted;
    for (ModeIndex m = 1; m < 64; ++m) {
        counted.push_back(m);
    }
    long_modes.ceiling = CeilingSpec{100000, counted, 1};
    ASSERT_FALSE(check_machine(long_modes).has_value());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(mean_chain(compile_machine(long_modes)), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(sequence_law(compile_machine(long_modes)).has_value());
    // Not a speed target: a guard that the cap, not the machine, decides when it stops.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// The standard machine's figures as the theory gave them before machines were data, written
// by analyze --json, bit for bit: every output of every command stays byte for byte the same.
TEST(AnalysisTheory, TheStandardMachinesFiguresAreTodaysBitForBit) {
    struct Case {
        PlayParameters params;
        std::array<double, 11> figures;  // in the order of Theory's members below
        double balls_per_day;
        double chain_1;
        double chain_30;
    };
    // clang-format off
    const Case cases[] = {
    {{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 1385.3729975151773, 1.4233468821305735, 17.955452960872048, 2288.56908992309, 23.00069465759301},
     3257.427678683115, 0.3989683731898011, 1.5451151952760902e-07},
    {{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 0, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 1385.3729975151773, 1.4233468821305735, 17.955452960872048, 2288.56908992309, 23.00069465759301},
     3128.5190376809337, 0.3989683731898011, 1.5451151952760902e-07},
    {{3.0, 18.5, 97.3, -0.3, 12.0, 2500.0, 1, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 1358.1952279337113, 0.13668995233561, 18.314745316834625, 2288.56908992309, 23.00069465759301},
     312.82439981879696, 0.3989683731898011, 1.5451151952760902e-07},
    {{3.0, 20.0, 98.0, -2.5, 3.0, 2500.0, 0, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 1241.3542627598163, -0.024077605802306223, 20.03859851807591, 578.5933777505431, 5.815008894047944},
     -109.80280553848124, 0.3989683731898011, 1.5451151952760902e-07},
    {{3.0, 20.0, 140.0, 1.0, 0.5, 2500.0, 1, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 2036.7117760666833, 7.96946534107397, 12.213313627608569, 103.60012436919722, 1.0412072930621699},
     825.6376004912704, 0.3989683731898011, 1.5451151952760902e-07},
    {{3.0, 25.0, 98.0, 0.0, 9.3, 2500.0, 0, 1},
     {0.010050251381471753, 0.10050251265056431, 0.6010316268101988, 2.506464330150076, 14.136459158318136, 57.60749390214441, 1385.3729975151773, 3.9233468821305735, 17.955452960872048, 1775.576376271302, 17.84498892853034},
     6837.293398825185, 0.3989683731898011, 1.5451151952760902e-07},

    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("spin rate " + std::to_string(c.params.spin_rate) + " payout " +
                     std::to_string(c.params.payout_per_round) + " delta " +
                     std::to_string(c.params.bonus_ball_delta) + " hours " +
                     std::to_string(c.params.play_hours) + " carry_over " +
                     std::to_string(c.params.carry_over));
        const Theory t = compute_theory(standard_machine(), c.params);
        ASSERT_TRUE(t.border_balls.has_value());
        const std::array<double, 11> figures{t.first_hit_probability,
                                             t.st_hit_probability,
                                             t.continuation_rate,
                                             t.mean_chain,
                                             t.mean_rounds_per_first_hit,
                                             t.mean_bonus_spins_per_first_hit,
                                             t.mean_bonus_balls_per_first_hit,
                                             t.balls_per_normal_spin,
                                             *t.border_balls,
                                             t.normal_spins_per_day,
                                             t.first_hits_per_day};
        for (std::size_t i = 0; i < figures.size(); ++i) {
            EXPECT_EQ(figures[i], c.figures[i]) << "figure " << i;
        }
        EXPECT_EQ(t.balls_per_day, c.balls_per_day);
        EXPECT_EQ(t.chain_probabilities.front(), c.chain_1);
        EXPECT_EQ(t.chain_probabilities.back(), c.chain_30);
    }
}

// The shortest days by hand. A limit of 0.3 spins allows one Normal spin and no bonus spin:
// with carry_over 0 a first hit on it pays its jackpot and the day ends at once. A limit of 1
// spin allows one Normal spin and, with carry_over 0, one St spin after a first hit. With
// carry_over 1 a first hit's whole sequence is played either way.
TEST(AnalysisTheory, TheShortestDaysByHand) {
    const Machine& machine = standard_machine();
    const SequenceLaw law = *sequence_law(machine);
    const std::vector<double> normal = band_word_shares(machine, 0);
    const std::vector<double> st = band_word_shares(machine, 1);
    double first_hit = 0;
    double jackpot = 0;         // a first hit's own payout
    double one_st_spin = 0;     // and one St spin after it
    double whole_sequence = 0;  // and the rest of its sequence
    double st_spin = -2.0;
    // The standard machine's outcomes are its bands, in order.
    ASSERT_EQ(law.outcomes.size(), normal.size());
    for (std::size_t c = 0; c < st.size(); ++c) {
        st_spin += st[c] * 98.0 * law.outcomes[c].rounds;
    }
    for (std::size_t b = 0; b < normal.size(); ++b) {
        const double payout = 98.0 * law.outcomes[b].rounds;
        first_hit += normal[b];
        jackpot += normal[b] * payout;
        one_st_spin += normal[b] * (payout + st_spin);
        whole_sequence +=
            normal[b] * (payout + 98.0 * law.later_rounds[b] - 2.0 * law.later_spins[b]);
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
        const std::optional<DayExpectation> day = expected_day(machine, params);
        ASSERT_TRUE(day.has_value());
        EXPECT_EQ(day->normal_spins, 1);
        expect_relative(day->first_hits, first_hit, 1e-12);
        expect_relative(day->balls, c.balls, 1e-12);
    }
}

// Days are independent, so a day's mean over many seeded days lies within its 99.9 %
// interval (mean_estimate.hpp).
using fixtures::MeanEstimate;
using fixtures::Z;

void expect_within_interval(const MeanEstimate& estimate, double exact) {
    EXPECT_NEAR(estimate.mean(), exact, Z * estimate.standard_error()) << "exact " << exact;
}

// Bonus balls per first hit over days that play every sequence out: the ratio of sums over
// independent days, its standard error by the delta method from the days' residuals
// balls - ratio * first_hits. Machines whose sequences end at ceiling count 0, so that every
// cycle starts as the theory's does.
TEST(AnalysisTheory, BonusBallsPerFirstHitAgreeWithALongSimulation) {
    struct Case {
        Machine machine;
        int days;
    };
    const Case cases[] = {{standard_machine(), 40000},
                          {compile_machine(fixtures::loop_machine()), 20000},
                          {compile_machine(fixtures::rush_machine()), 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine.design.name);
        PlayParameters params = default_params();
        params.bonus_ball_delta = -2.5;
        params.carry_over = 1;  // every sequence is played to its end
        const Theory theory = compute_theory(c.machine, params);
        RandomSource source;
        seed(source, 20240601);
        std::vector<double> balls(static_cast<std::size_t>(c.days));
        std::vector<double> hits(static_cast<std::size_t>(c.days));
        RunTotals totals;
        double ball_sum = 0;
        double hit_sum = 0;
        for (std::size_t d = 0; d < balls.size(); ++d) {
            const RunTotals before = totals;
            play_day_reference(c.machine, params, source, totals);
            balls[d] = totals.bonus_balls - before.bonus_balls;
            hits[d] = totals.first_hits - before.first_hits;
            ball_sum += balls[d];
            hit_sum += hits[d];
        }
        const double ratio = ball_sum / hit_sum;
        double residual_squares = 0;
        for (std::size_t d = 0; d < balls.size(); ++d) {
            const double r = balls[d] - ratio * hits[d];
            residual_squares += r * r;
        }
        const double n = static_cast<double>(c.days);
        const double standard_error = std::sqrt(residual_squares / (n - 1) / n) / (hit_sum / n);
        EXPECT_LT(standard_error / ratio, 0.005);  // fine enough to see a fault of 2 %
        EXPECT_NEAR(ratio, theory.mean_bonus_balls_per_first_hit, Z * standard_error);
    }
}

// The day's propagation against days played by the reference walker, at whole and fractional
// spin limits, with carry_over 0 and 1, for every fixture (the ceiling's count part of the
// state, days starting at count 0).
TEST(AnalysisTheory, DayExpectationsAgreeWithSimulatedDays) {
    struct Case {
        double play_hours;
        std::int32_t carry_over;
    };
    constexpr int DAYS = 6000;
    for (const Machine& machine : fixtures::fixture_machines()) {
        for (const Case& c : {Case{1, 0}, Case{1, 1}, Case{1.001, 0}, Case{1.001, 1},
                              Case{1.0 / 300, 0}, Case{1.0 / 300, 1}}) {
            SCOPED_TRACE(machine.design.name + " hours " + std::to_string(c.play_hours) +
                         " carry_over " + std::to_string(c.carry_over));
            PlayParameters params = default_params();
            params.play_hours = c.play_hours;
            params.carry_over = c.carry_over;
            params.bonus_ball_delta = -2;
            const Theory theory = compute_theory(machine, params);
            ASSERT_TRUE(theory.day_available);
            RandomSource source;
            seed(source, 7 + static_cast<std::uint32_t>(c.carry_over));
            MeanEstimate normal_spins;
            MeanEstimate first_hits;
            MeanEstimate balls;
            RunTotals totals;
            for (int d = 0; d < DAYS; ++d) {
                const DayState day = play_day_reference(machine, params, source, totals);
                normal_spins.add(day.normal_spins);
                first_hits.add(day.first_hits);
                balls.add(day.balance);
            }
            expect_within_interval(normal_spins, theory.normal_spins_per_day);
            expect_within_interval(first_hits, theory.first_hits_per_day);
            expect_within_interval(balls, theory.balls_per_day);
        }
    }
}

// Days begun part-way to the ceiling (3/4 of the way, and nearer) against days played so by
// the reference walker: the bundled ceiling machine and the fixture whose ceiling also counts
// a time-shortening, both carry_over settings. The same 99.9 % interval as above; and the
// start count moves the day's cash spins by far more than it (at least 6 standard errors: the
// ceiling's spins are free), so that a theory that ignored it would fail.
TEST(AnalysisTheory, DayExpectationsFromAStartCountAgreeWithSimulatedDays) {
    struct Case {
        Machine machine;
        double play_hours;
        std::int32_t start_count;
        int days;
    };
    const Machine middle = fixtures::bundled_machine("middle-st-ceiling.json");
    const Machine ceiling = compile_machine(fixtures::ceiling_machine());
    const Case cases[] = {{middle, 2, 712, 20000},
                          {middle, 12, 900, 8000},
                          {ceiling, 0.2, 30, 20000},
                          {ceiling, 0.1, 39, 20000}};
    for (const Case& c : cases) {
        for (const std::int32_t carry_over : {0, 1}) {
            SCOPED_TRACE(c.machine.design.name + " hours " + std::to_string(c.play_hours) +
                         " start count " + std::to_string(c.start_count) + " carry_over " +
                         std::to_string(carry_over));
            PlayParameters params = default_params();
            params.play_hours = c.play_hours;
            params.carry_over = carry_over;
            params.bonus_ball_delta = -1;
            params.start_count = c.start_count;
            const std::optional<DayExpectation> exact = expected_day(c.machine, params);
            ASSERT_TRUE(exact.has_value());
            RandomSource source;
            seed(source, 31 + static_cast<std::uint32_t>(c.start_count + carry_over));
            MeanEstimate normal_spins;
            MeanEstimate first_hits;
            MeanEstimate balls;
            RunTotals totals;
            for (int d = 0; d < c.days; ++d) {
                const DayState day = play_day_reference(c.machine, params, source, totals);
                normal_spins.add(day.normal_spins);
                first_hits.add(day.first_hits);
                balls.add(day.balance);
            }
            expect_within_interval(normal_spins, exact->normal_spins);
            expect_within_interval(first_hits, exact->first_hits);
            expect_within_interval(balls, exact->balls);
            PlayParameters from_zero = params;
            from_zero.start_count = 0;
            EXPECT_GT(
                std::abs(expected_day(c.machine, from_zero)->normal_spins - exact->normal_spins),
                6 * normal_spins.standard_error());
        }
    }
}

// A day whose states times spins exceed the cap gets no day figures, and the rest of the
// theory still.
TEST(AnalysisTheory, ADayBeyondTheWorkCapIsNotComputed) {
    PlayParameters params = default_params();
    params.play_hours = DAY_WORK_CAP / SPINS_PER_HOUR;  // a day of DAY_WORK_CAP spins
    EXPECT_FALSE(expected_day(standard_machine(), params).has_value());
    const Theory theory = compute_theory(standard_machine(), params);
    EXPECT_FALSE(theory.day_available);
    EXPECT_GT(theory.mean_chain, 1);
}

}  // namespace
}  // namespace kestrel::analysis
