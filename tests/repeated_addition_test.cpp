// add_repeatedly against the additions made one at a time, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/detail/repeated_addition.hpp"

namespace {

using kestrel::detail::add_repeatedly;

double add_one_at_a_time(double x, double step, std::int64_t count) {
    for (std::int64_t n = 0; n < count; ++n) {
        x = x + step;
    }
    return x;
}

// Equal as bits (which tells -0 from +0 and compares NaNs): add_repeatedly, and the walk
// binade by binade with the step as a run plans it, without the exact grid's shortcut.
void expect_same_bits(double x, double step, std::int64_t count) {
    const double expected = add_one_at_a_time(x, step, count);
    const double got = add_repeatedly(x, step, count);
    const double planned =
        kestrel::detail::add_by_binades(x, kestrel::detail::plan_step(step), count);
    EXPECT_EQ(kestrel::detail::bits_of(got), kestrel::detail::bits_of(expected))
        << "x " << std::hexfloat << x << " step " << step << " count " << std::dec << count
        << ": got " << std::hexfloat << got << ", one at a time " << expected;
    EXPECT_EQ(kestrel::detail::bits_of(planned), kestrel::detail::bits_of(expected))
        << "planned: x " << std::hexfloat << x << " step " << step << " count " << std::dec << count
        << ": got " << std::hexfloat << planned << ", one at a time " << expected;
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double TINIEST = std::numeric_limits<double>::denorm_min();
constexpr double SMALLEST_NORMAL = std::numeric_limits<double>::min();

struct Case {
    const char* what;
    double x;
    double step;
    std::int64_t count;
};

// Spin costs and deltas as the run uses them, and the places where the whole-number form
// must give way to a plain addition.
const Case CASES[] = {
    {"no additions", 5.0, -12.5, 0},
    {"a cost from zero through many binades", 0.0, -12.5, 6000},
    {"an inexact cost from zero", 0.0, -250.0 / 17.3, 6000},
    {"an inexact cost from a payout", 1372.0, -250.0 / 21.1, 6000},
    {"a cost through zero from above", 3000.0, -250.0 / 19.7, 600},
    {"a delta up through zero", -2000.0, 0.7, 10000},
    {"a delta down through zero", 2000.0, -0.3, 10000},
    {"from negative zero", -0.0, 0.3, 100},
    {"adding zero to negative zero", -0.0, 0.0, 3},
    {"adding negative zero", -0.0, -0.0, 3},
    {"adding negative zero to a balance", 17.25, -0.0, 1000},
    {"adding zero to a balance", -17.25, 0.0, 1000},
    {"a step under half a unit", 1e17, 3.0, 1000},
    {"under half a unit from a power of two, toward zero: onto the finer grid", 0x1p60, -96.0, 5},
    {"a stretch that ends on its binade's lower edge", 1024.0 + 8 * 12.5, -12.5, 8},
    {"a step exactly half a unit: ties to even, from odd", 0x1.0000000000001p53, 1.0, 7},
    {"a step exactly half a unit: ties to even, from even", 0x1.0000000000002p53, 1.0, 7},
    {"a step of one and a half units", 0x1.0000000000001p53, 3.0, 1000},
    {"an odd last bit: ties in the binade above the step", 20.0, 0x1.ccccccccccccdp3, 50},
    {"an odd last bit, downwards", -20.0, 0x1.ccccccccccccdp3, 50},
    {"a step larger than the balance", 1.0, 1e10, 5},
    {"subnormal balances", TINIEST, TINIEST, 100},
    {"from the smallest normal down through zero", SMALLEST_NORMAL, -TINIEST * 3, 1000},
    {"near the largest doubles: overflow", 1e308, 1e307, 20},
    {"an infinite balance", INF, -12.5, 10},
    {"an infinite step", 12.5, -INF, 10},
    {"infinities that meet", INF, -INF, 2},
    {"not a number", NaN, 1.0, 3},
    {"onto a binade's edge", 4096.0 + 12.5 * 10, -12.5, 10},
    {"just past a binade's edge", 4096.0 + 12.5 * 10, -12.5, 11},
    {"up to a binade's edge", 4096.0 - 12.5 * 10, 12.5, 10},
    // A sum just under a binade rounds on the finer grid below it, a sum just past its top
    // on the coarser grid above it: neither is a whole number of the binade's units.
    {"a sum just under the binade: the finer grid", 0x1p52 + 3, -3.375, 1},
    {"a sum just past the binade: the coarser grid", 0x1p53 - 3, 4.4, 1},
    {"a long day's cost", 0.0, -250.0 / 20.3, 1'000'000},
    // Sums that are exact, and where they stop being exact: a grid of halves ends at 2^52.
    {"whole balls and a cost of 12.5", 1372.0, -12.5, 6000},
    {"halves up to the end of their grid", 0x1p52 - 40.5, 0.5, 200},
    {"halves from below the end of their grid", 0x1p51 - 40.5, 0.5, 200},
    {"a cost from zero past the exact grid", 0.0, -0x1p40, 20000},
};

TEST(AddRepeatedly, EqualsTheAdditionsOneAtATime) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        expect_same_bits(c.x, c.step, c.count);
    }
}

// Balances on and beside a power of two, with steps of every size relative to the units of
// the binade above and below it, up and down, for both signs. Toward zero from a power of
// two, a step between a quarter and a half of its binade's unit lands on the finer grid just
// below, though it moves nothing anywhere else in the binade.
TEST(AddRepeatedly, EqualsTheAdditionsOneAtATimeAtBinadeEdges) {
    expect_same_bits(256.0, -2e-14, 25);  // as a player's balance met it
    const int exponents[] = {-20, 1, 8, 12, 30, 45};
    // Steps in units of the binade above the power of two: below a quarter, a quarter, between
    // a quarter and a half, a half, up to a unit, and a few units up to many.
    const double step_sizes[] = {0.2, 0.25, 0.3, 0.4999, 0.5, 0.5001, 0.75,
                                 1.0, 1.25, 1.5, 2.2,    3.5, 100.3,  40000.7};
    const std::int64_t counts[] = {1, 2, 3, 25, 1000};
    for (const int e : exponents) {
        const double edge = std::ldexp(1.0, e);
        const double unit = std::ldexp(1.0, e - 52);  // the unit of the binade from edge up
        // On the edge, one unit above it, and the last double below it.
        const double balances[] = {edge, edge + unit, edge - unit / 2, edge + 2 * unit,
                                   edge - unit};
        for (const double balance : balances) {
            for (const double size : step_sizes) {
                for (const std::int64_t count : counts) {
                    for (const double sign : {1.0, -1.0}) {
                        expect_same_bits(sign * balance, size * unit, count);
                        expect_same_bits(sign * balance, -size * unit, count);
                    }
                }
            }
            if (HasFailure()) {
                return;
            }
        }
    }
}

// The division that stands in for the multiplication's overflow flag where a compiler has
// none gives the same answer, at the edges of the room and of the 64-bit product.
TEST(MovesWithin, TheDivisionAgreesWithTheOverflowCheckedProduct) {
    constexpr std::int64_t BIG = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t count, stride, room;
    } cases[] = {
        {3, 4, 12},
        {3, 4, 11},
        {1, 1, 0},
        {0, 5, 0},
        {1, 1, -1},
        {7, 3, 100},
        {BIG, 2, BIG},
        {BIG / 2, 2, BIG},
        {BIG / 2 + 1, 2, BIG},
        {1 << 20, 1 << 20, 1LL << 40},
        {(1 << 20) + 1, 1 << 20, 1LL << 40},
    };
    for (const auto& c : cases) {
        std::int64_t product = 0;
        const bool expected =
            !__builtin_mul_overflow(c.count, c.stride, &product) && product <= c.room;
        EXPECT_EQ(kestrel::detail::moves_within_by_division(c.count, c.stride, c.room), expected)
            << c.count << " x " << c.stride << " within " << c.room;
        EXPECT_EQ(kestrel::detail::moves_within(c.count, c.stride, c.room), expected);
    }
}

// Seeded random balances, steps and counts over many magnitudes, with both signs: the form
// must hold wherever it is used, not just at the cases above.
TEST(AddRepeatedly, EqualsTheAdditionsOneAtATimeForRandomBalancesAndSteps) {
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> sign(0, 1);
    std::uniform_int_distribution<std::int64_t> count(0, 3000);
    const auto random_double = [&] {
        const double value = std::ldexp(mantissa(random), exponent(random));
        return sign(random) == 0 ? value : -value;
    };
    for (int trial = 0; trial < 20'000; ++trial) {
        // Steps of few bits (like 12.5) as well as full ones, and smaller than x as a rule.
        double x = trial % 7 == 0 ? 0.0 : random_double();
        double step = random_double() * std::ldexp(1.0, -8);
        if (trial % 3 == 0) {
            step = std::round(step * 8) / 8;
        }
        // Both on a grid of eighths, some near 2^52 eighths: the sums are exact there until
        // they are not.
        if (trial % 5 == 0) {
            x = std::round(x * 8) / 8;
            step = std::round(step * 8) / 8;
        }
        if (trial % 25 == 0) {
            x = std::ldexp(x < 0 ? -1.0 : 1.0, 49) - x;
        }
        expect_same_bits(x, step, count(random));
        if (HasFailure()) {
            return;
        }
    }
}

// The grid a run's balls stay on: the coarsest power of two that every step and payout is a
// whole multiple of, as its limit 2^52 g; none where a value is not finite or too fine.
TEST(CommonGridLimit, IsTheLimitOfTheCoarsestCommonGrid) {
    using kestrel::detail::common_grid_limit;
    const struct {
        std::vector<double> values;
        double limit;
    } cases[] = {
        {{-12.5, 0.0, 1470.0, 588.0}, std::ldexp(1.0, 51)},  // halves
        {{-12.5, -0.25, 1470.0}, std::ldexp(1.0, 50)},       // quarters
        {{-10.0, 0.0, 1500.0}, std::ldexp(1.0, 53)},         // twos
        {{0.0, -0.0}, std::ldexp(1.0, 52)},                  // nothing moves
        {{-(14.0 + std::ldexp(1.0, -49)), 0.0}, 8.0},        // a full-width step
        {{-12.5, INF}, 0.0},
        {{-12.5, NaN}, 0.0},
        {{-12.5, TINIEST}, 0.0},         // below the normal doubles
        {{std::ldexp(1.0, 1000)}, 0.0},  // its limit is no double
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common_grid_limit(c.values), c.limit) << c.values.front();
    }
}

// A run's balls moved a phase at a time, with the grid's exact sums where they hold, against
// the additions one spin at a time. The steps are multiples of 2^-40 near 256, so the grid's
// limit is 2^12: the balances cross it up and down, and must still be exact below it after
// rounding above it.
TEST(RunBalls, PhasesEqualTheSpinsOneAtATimeAcrossTheGridsLimit) {
    using kestrel::detail::RunBalls;
    const double fine = std::ldexp(1.0, -40);
    const struct {
        double normal_step;
        double delta;
        double payout;
    } cases[] = {
        {-(256.0 + fine), 3.0 * fine, 1024.0 + fine},  // limit 2^12: crossed all the time
        {-12.5, 0.5, 98.0},                            // halves: always on the grid
        {-250.0 / 17.3, -0.3, 97.3},                   // no useful grid
    };
    for (const auto& c : cases) {
        const std::array<double, 6> moves{c.normal_step, c.delta,      c.payout,
                                          c.payout * 2,  c.payout * 3, c.payout * 4};
        RunBalls balls{c.normal_step,
                       c.delta,
                       kestrel::detail::plan_step(c.normal_step),
                       kestrel::detail::plan_step(c.delta),
                       true,
                       {c.payout, c.payout * 2, c.payout * 3, c.payout * 4},
                       kestrel::detail::common_grid_limit(moves)};
        double balance = 0;
        double lowest = 0;
        double bonus_balls = 0;
        std::mt19937_64 random(20261214);
        std::uniform_int_distribution<int> what(0, 2);
        std::uniform_int_distribution<std::int64_t> spins(0, 120);
        std::uniform_int_distribution<std::size_t> kind(0, 3);
        for (int phase = 0; phase < 20'000; ++phase) {
            const std::int64_t n = spins(random);
            switch (what(random)) {
                case 0:
                    balls.normal(n);
                    for (std::int64_t k = 0; k < n; ++k) {
                        balance = balance + c.normal_step;
                        lowest = balance < lowest ? balance : lowest;
                    }
                    break;
                case 1:
                    balls.bonus(n);
                    balance = add_one_at_a_time(balance, c.delta, n);
                    bonus_balls = add_one_at_a_time(bonus_balls, c.delta, n);
                    break;
                default: {
                    const std::size_t k = kind(random);
                    balls.jackpot(static_cast<std::int32_t>(k));
                    balance = balls.jackpot_balls[k] + balance;
                    bonus_balls = balls.jackpot_balls[k] + bonus_balls;
                }
            }
            ASSERT_EQ(kestrel::detail::bits_of(balls.balance), kestrel::detail::bits_of(balance))
                << "phase " << phase << " normal step " << c.normal_step;
            ASSERT_EQ(kestrel::detail::bits_of(balls.lowest_balance),
                      kestrel::detail::bits_of(lowest));
            ASSERT_EQ(kestrel::detail::bits_of(balls.bonus_balls),
                      kestrel::detail::bits_of(bonus_balls));
            if (phase % 500 == 0) {  // a new day
                balls.balance = balance = 0;
                balls.lowest_balance = lowest = 0;
            }
        }
    }
}

}  // namespace
