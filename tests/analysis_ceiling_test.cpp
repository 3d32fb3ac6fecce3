// A machine taken part-way to its ceiling: the exact worth of a taking at each count against
// long seeded simulations of the engine's day walk, and against second derivations from the
// machine's cycle theory at count 0 and one spin short of the ceiling.
#include "kestrel/analysis/ceiling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bundled_machines.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/run.hpp"
#include "machine_fixtures.hpp"
#include "mean_estimate.hpp"

namespace kestrel::analysis {
namespace {

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

// The machines with a ceiling: every bundled one, and the fixture whose ceiling also counts a
// time-shortening's misses.
std::vector<Machine> ceiling_machines() {
    std::vector<Machine> machines = fixtures::bundled_ceiling_machines();
    EXPECT_FALSE(machines.empty());
    machines.push_back(compile_machine(fixtures::ceiling_machine()));
    return machines;
}

// Takings are independent, so a count's mean over many seeded takings lies within its 99.9 %
// interval (mean_estimate.hpp).
using fixtures::MeanEstimate;
using fixtures::Z;

TEST(CeilingTheory, EveryCountAgreesWithALongSimulation) {
    constexpr int TRIALS = 20000;
    for (const Machine& machine : ceiling_machines()) {
        // Inexact inputs; no stored balls (every taking buys in cash units) and a few.
        for (const double stored_balls : {0.0, 300.0}) {
            PlayParameters params = default_params();
            params.spin_rate = 18.3;
            params.exchange_rate = 3.57;
            params.bonus_ball_delta = -0.7;
            params.stored_balls = stored_balls;
            const std::optional<CeilingTheory> theory = ceiling_theory(machine, params);
            ASSERT_TRUE(theory.has_value());
            const std::int64_t after = machine.ceiling_after;
            for (const std::int64_t count :
                 {std::int64_t{0}, after / 2, after * 3 / 4, after - 1}) {
                SCOPED_TRACE(machine.design.name + " stored " + std::to_string(stored_balls) +
                             " count " + std::to_string(count));
                RandomSource source;
                seed(source, 500 + static_cast<std::uint32_t>(count));
                MeanEstimate balls;
                MeanEstimate yen;
                MeanEstimate cash_spins;
                for (int t = 0; t < TRIALS; ++t) {
                    const Taking taking = play_taking(machine, params, count, source);
                    balls.add(taking.balls);
                    yen.add(taking.yen);
                    cash_spins.add(taking.cash_spins);
                }
                const auto c = static_cast<std::size_t>(count);
                EXPECT_NEAR(balls.mean(), theory->balls[c], Z * balls.standard_error());
                EXPECT_NEAR(yen.mean(), theory->yen[c], Z * yen.standard_error());
                EXPECT_NEAR(cash_spins.mean(), theory->cash_spins[c],
                            Z * cash_spins.standard_error());
                // Fine enough to tell a count from the next step's.
                EXPECT_LT(balls.standard_error(), 150.0);
            }
        }
    }
}

// With delta 0, a jackpot of the cash mode and of the ceiling's mode (the same bands in these
// machines) is worth the cycle theory's balls per first hit M. At count 0 a taking is the
// renewal cycle less what the cycle plays after the ceiling's mode ends without a jackpot:
// cash play at 1 in the cash odds, worth M - cost / hit. One spin short of the ceiling it is
// one more cash spin, then the ceiling's mode spin by spin.
TEST(CeilingTheory, TheEndsAgreeWithTheCycleTheory) {
    for (const Machine& machine : ceiling_machines()) {
        SCOPED_TRACE(machine.design.name);
        const PlayParameters params = default_params();
        const Theory cycle = compute_theory(machine, params);
        const std::optional<CeilingTheory> theory = ceiling_theory(machine, params);
        ASSERT_TRUE(theory.has_value());
        const double cost = BALLS_PER_1000_YEN / params.spin_rate;
        const double m = cycle.mean_bonus_balls_per_first_hit;
        const double cash_miss = miss_word_share(machine, machine.start);
        const double ceiling_miss = miss_word_share(machine, machine.ceiling_to);
        const auto ceiling_spins =
            machine.modes[static_cast<std::size_t>(machine.ceiling_to)].spins;
        const auto after = machine.ceiling_after;
        const double ceiling_all_miss = std::pow(cash_miss, static_cast<double>(after)) *
                                        std::pow(ceiling_miss, static_cast<double>(ceiling_spins));
        const double at_zero = m - cost * cycle.cash_spins_per_first_hit -
                               ceiling_all_miss * (m - cost / (1 - cash_miss));
        EXPECT_NEAR(theory->balls[0], at_zero, 1e-9 * m);

        double ceiling_mode = 0;  // sum over its spins of P(reached) * P(jackpot) * M
        for (std::int64_t s = 0; s < ceiling_spins; ++s) {
            ceiling_mode += std::pow(ceiling_miss, static_cast<double>(s)) * (1 - ceiling_miss) * m;
        }
        const double last = -cost + (1 - cash_miss) * m + cash_miss * ceiling_mode;
        EXPECT_NEAR(theory->balls[static_cast<std::size_t>(after - 1)], last, 1e-9 * m);
        EXPECT_NEAR(theory->cash_spins[static_cast<std::size_t>(after - 1)], 1.0, 1e-12);
    }
}

// Yen settle a taking as a day: with stored balls for every cash spin, the balls at the
// exchange rate; with none, less (cash units cost 4 yen a ball). The break-even count is the
// first from which every count pays.
TEST(CeilingTheory, YenAreTheDaysSettlement) {
    const Machine machine = fixtures::bundled_machine("middle-st-ceiling.json");
    PlayParameters params = default_params();
    params.spin_rate = 17;  // below the border: a taking from count 0 loses even in balls
    params.stored_balls = 1e9;
    const CeilingTheory stored = *ceiling_theory(machine, params);
    params.stored_balls = 0;
    const CeilingTheory cash = *ceiling_theory(machine, params);
    for (std::size_t c = 0; c < stored.balls.size(); ++c) {
        ASSERT_NEAR(stored.yen[c], params.exchange_rate * stored.balls[c], 1e-9 * 1e4);
        ASSERT_LT(cash.yen[c], stored.yen[c]);
        ASSERT_EQ(cash.balls[c], stored.balls[c]);
    }
    for (const CeilingTheory* theory : {&stored, &cash}) {
        ASSERT_TRUE(theory->break_even_count.has_value());
        const auto from = static_cast<std::size_t>(*theory->break_even_count);
        ASSERT_GT(from, 0U);
        EXPECT_LE(theory->yen[from - 1], 0);
        for (std::size_t c = from; c < theory->yen.size(); ++c) {
            EXPECT_GT(theory->yen[c], 0) << c;
        }
    }
    EXPECT_GT(*cash.break_even_count, *stored.break_even_count);
}

// A machine without a ceiling, or whose ceiling never counts the cash mode, has no takings.
TEST(CeilingTheory, AMachineWithoutACeilingIsRefused) {
    EXPECT_TRUE(ceiling_refusal(standard_machine()).has_value());
    EXPECT_FALSE(ceiling_theory(standard_machine(), default_params()).has_value());
    MachineSpec design = fixtures::ceiling_machine();
    design.ceiling->counts = {2};  // the time-shortening alone
    EXPECT_TRUE(ceiling_refusal(compile_machine(design)).has_value());
    EXPECT_FALSE(ceiling_refusal(compile_machine(fixtures::ceiling_machine())).has_value());
}

TEST(CeilingTable, CountsAreEvenStepsAndTheLastBelowTheCeiling) {
    struct Case {
        std::int64_t after;
        std::int64_t step;
        std::size_t rows;
        std::int64_t second;
    };
    for (const Case& c : {Case{950, 50, 20, 50}, Case{40, 2, 21, 2}, Case{1, 1, 1, 0},
                          Case{100000, 5000, 21, 5000}, Case{7, 1, 7, 1}}) {
        SCOPED_TRACE(c.after);
        EXPECT_EQ(default_ceiling_step(c.after), c.step);
        const std::vector<std::int64_t> counts = ceiling_counts(c.after, c.step);
        EXPECT_EQ(counts.size(), c.rows);
        EXPECT_EQ(counts.front(), 0);
        EXPECT_EQ(counts.back(), c.after - 1);
        if (counts.size() > 1) {
            EXPECT_EQ(counts[1], c.second);
        }
    }
    EXPECT_EQ(ceiling_counts(950, 950), (std::vector<std::int64_t>{0, 949}));
}

// Each count plays its own seed: the rows are the same on any number of threads, and each is
// its count's takings from seed S + count.
TEST(CeilingTable, RowsAreTheSameOnAnyThreadsAndPlayTheirOwnSeeds) {
    const Machine machine = compile_machine(fixtures::ceiling_machine());
    CeilingRequest request;
    request.machine = &machine;
    request.params = default_params();
    request.counts = ceiling_counts(machine.ceiling_after, 7);
    request.trials = 300;
    request.seed = 4294967290U;  // wraps past 2^32 - 1
    const CeilingTheory theory = *ceiling_theory(machine, request.params);
    std::atomic<std::uint64_t> done{0};
    const CeilingTable one = ceiling_table(request, theory, &done);
    EXPECT_EQ(done.load(), request.counts.size() * 300);
    request.threads = 3;
    const CeilingTable three = ceiling_table(request, theory);
    ASSERT_EQ(one.rows.size(), request.counts.size());
    ASSERT_EQ(three.rows.size(), one.rows.size());
    for (std::size_t r = 0; r < one.rows.size(); ++r) {
        EXPECT_EQ(one.rows[r].simulated_balls, three.rows[r].simulated_balls);
        EXPECT_EQ(one.rows[r].simulated_yen_ci95.low, three.rows[r].simulated_yen_ci95.low);
        EXPECT_EQ(one.rows[r].balls, theory.balls[static_cast<std::size_t>(one.rows[r].count)]);
    }
    RandomSource source;
    seed(source, request.seed + static_cast<std::uint32_t>(one.rows[2].count));
    double sum = 0;
    for (int t = 0; t < 300; ++t) {
        sum += play_taking(machine, request.params, one.rows[2].count, source).balls;
    }
    EXPECT_NEAR(one.rows[2].simulated_balls, sum / 300, 1e-9 * std::abs(sum));
}

}  // namespace
}  // namespace kestrel::analysis
