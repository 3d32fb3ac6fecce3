#pragma once
// The same double added to a balance spin after spin, each sum rounded to nearest, in a few
// operations instead of one per spin, with exactly the result of the additions one by one.
//
// Inside one binade (the doubles with one exponent) every double is a whole multiple of the
// same unit in the last place, u. Adding step to such a multiple and rounding to nearest
// lands on the multiple nearest to x + step: x plus step rounded to a whole number of u,
// the same number for every x in the binade, unless step lies exactly halfway between two
// multiples (a tie, rounded to even). So while the sums stay inside the binade, n additions
// move x by n times that number of u: one multiplication of whole numbers. Where a sum
// leaves the binade, at a tie, near zero and for anything not finite, one plain addition
// is made and the binade looked at again.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

namespace kestrel::detail {

inline constexpr int DOUBLE_FRACTION_BITS = 52;
inline constexpr std::uint64_t DOUBLE_FRACTION_MASK =
    (std::uint64_t{1} << DOUBLE_FRACTION_BITS) - 1;
inline constexpr int DOUBLE_EXPONENT_MASK = 0x7FF;
inline constexpr int DOUBLE_EXPONENT_BIAS = 1023;
// The whole-number form of a binade: |x| / u runs from 2^52 to just below 2^53.
inline constexpr std::int64_t BINADE_FIRST = std::int64_t{1} << DOUBLE_FRACTION_BITS;
inline constexpr std::int64_t BINADE_END = std::int64_t{1} << (DOUBLE_FRACTION_BITS + 1);
// Below this biased exponent u would not be a normal double; such tiny balances are added
// one spin at a time.
inline constexpr int SMALLEST_WHOLE_NUMBER_EXPONENT = DOUBLE_FRACTION_BITS + 1;

inline constexpr std::int64_t FEWEST_STEPS_IN_A_BINADE = 16;

// A double's bits and back (std::bit_cast is missing from the WebAssembly build's library).
inline std::uint64_t bits_of(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double double_of(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2 to the power e, for e within the normal doubles' range.
inline double power_of_two(int e) {
    return double_of(static_cast<std::uint64_t>(e + DOUBLE_EXPONENT_BIAS) << DOUBLE_FRACTION_BITS);
}

// How many whole units of u each addition moves x, and the stretch of them that keeps every
// sum inside x's binade; found is false where this form does not hold.
struct BinadeSteps {
    bool found = false;
    std::int64_t units = 0;      // x as a signed whole number of u
    std::int64_t unit_step = 0;  // step rounded to a whole number of u
    double rounded_step = 0;     // unit_step * u: what each addition moves x by
};

inline constexpr std::int64_t NO_WHOLE_NUMBER_FORM = std::numeric_limits<std::int64_t>::min();

inline int biased_exponent_of_bits(std::uint64_t bits) {
    return static_cast<int>(bits >> DOUBLE_FRACTION_BITS) & DOUBLE_EXPONENT_MASK;
}

// The step as a whole number of units of the binade with biased exponent `biased`, or
// NO_WHOLE_NUMBER_FORM where additions there do not all move by one whole number of units.
inline std::int64_t unit_step_in_binade(int biased, double step) {
    if (biased < SMALLEST_WHOLE_NUMBER_EXPONENT || biased >= DOUBLE_EXPONENT_MASK) {
        return NO_WHOLE_NUMBER_FORM;  // zero, tiny, infinite or not a number
    }
    const int ulp_exponent = biased - DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS;
    // Scaling by a power of two is exact. Where a binade holds only a few steps (near zero),
    // plain additions cross it sooner than its whole-number form is set up.
    const double scaled = step * power_of_two(-ulp_exponent);
    if (!(std::fabs(scaled) < static_cast<double>(BINADE_FIRST / FEWEST_STEPS_IN_A_BINADE))) {
        return NO_WHOLE_NUMBER_FORM;
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    if (fraction == 0.5) {
        return NO_WHOLE_NUMBER_FORM;  // a tie: rounded to even, which depends on x
    }
    return static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
}

// unit_step units of the binade with biased exponent `biased`, as a double (exact: fewer
// than 2^52 units).
inline double rounded_step_in_binade(int biased, std::int64_t unit_step) {
    if (unit_step == NO_WHOLE_NUMBER_FORM) {
        return 0;
    }
    return static_cast<double>(unit_step) *
           power_of_two(biased - DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS);
}

// The whole-number form of x (whose bits are given) for unit_step, which moves x by
// rounded_step.
inline BinadeSteps binade_steps_of(std::uint64_t bits, std::int64_t unit_step,
                                   double rounded_step) {
    BinadeSteps steps;
    if (unit_step == NO_WHOLE_NUMBER_FORM) {
        return steps;
    }
    const auto magnitude =
        static_cast<std::int64_t>((bits & DOUBLE_FRACTION_MASK) | std::uint64_t{BINADE_FIRST});
    steps.found = true;
    steps.units = (bits >> 63) != 0 ? -magnitude : magnitude;
    steps.unit_step = unit_step;
    steps.rounded_step = rounded_step;
    return steps;
}

// How far, in units, x can move in unit_step's direction and stay strictly inside its
// binade, one unit clear of the edges (so that no exact sum reaches the finer grid below).
// Negative when x sits on the binade's lower edge and moves down.
inline std::int64_t room_inside(std::int64_t units, std::int64_t unit_step) {
    const std::int64_t magnitude = units < 0 ? -units : units;
    const bool outward = (units < 0) == (unit_step < 0);
    return outward ? BINADE_END - 1 - magnitude : magnitude - BINADE_FIRST - 1;
}

// The weight of x's lowest set bit, as a power-of-two exponent (x finite and not zero).
inline int lowest_bit_exponent(double x) {
    const std::uint64_t bits = bits_of(x);
    const int biased = biased_exponent_of_bits(bits);
    const std::uint64_t fraction = bits & DOUBLE_FRACTION_MASK;
    // A subnormal has no implicit bit and the exponent of the smallest normal.
    const std::uint64_t significand =
        biased == 0 ? fraction : fraction | std::uint64_t{BINADE_FIRST};
    const int exponent = (biased == 0 ? 1 : biased) - DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS;
    return exponent + std::countr_zero(significand);
}

// 2^52 g for the grid of multiples of g = 2^grain: below it every multiple of g is a double
// with room to spare for one more addition.
inline double grid_limit(int grain) {
    return power_of_two(grain + DOUBLE_FRACTION_BITS);
}

// The sum of count additions of step to x, where x and step are known to be whole multiples
// of g: when x and count * step both stay below limit (grid_limit of g), every sum on the way
// is a multiple of g below 2^53 g, so exact, and the additions one by one give exactly
// x + count * step. A limit of 0 takes nothing.
inline bool sum_on_grid(double x, double step, std::int64_t count, double limit, double& sum) {
    // Rounding is monotonic, so a product that reaches the limit is not mistaken for one
    // below it.
    const double moved = static_cast<double>(count) * step;
    if (!(std::fabs(x) < limit && std::fabs(moved) < limit)) {
        return false;
    }
    sum = x + moved;
    return true;
}

// The grid_limit of the coarsest power of two g that all values are whole multiples of, or 0
// where one is not finite or that limit is not a double. A sum of multiples of g is one
// too, exact or rounded (rounding lands on a coarser power of two), so balances that start
// at 0 and only ever add these values stay on the grid.
inline double common_grid_limit(std::span<const double> values) {
    std::optional<int> grain;
    for (const double value : values) {
        if (!std::isfinite(value)) {
            return 0;
        }
        if (value != 0) {  // zero has no lowest bit and lies on every grid
            const int exponent = lowest_bit_exponent(value);
            grain = grain ? std::min(*grain, exponent) : exponent;
        }
    }
    const int g = grain.value_or(0);  // all zero: nothing ever moves
    if (g < -DOUBLE_EXPONENT_BIAS + 1 || g > DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS) {
        return 0;
    }
    return grid_limit(g);
}

// A step that a run adds again and again, with its whole-number form in the binades where
// balances live worked out once: a table lookup then takes the place of a scaling, a floor
// and a conversion on the balance's chain of dependent operations.
inline constexpr int PLANNED_BINADES = 64;
struct StepPlan {
    double step = 0;
    int first_biased = 0;  // the biased exponent of the table's first binade
    std::array<std::int64_t, PLANNED_BINADES> unit_steps{};  // or NO_WHOLE_NUMBER_FORM
    // What each addition moves x by, or NaN where the binade has no whole-number form (a sum
    // made with it then fails the test of sum_inside_binade by itself).
    std::array<double, PLANNED_BINADES> rounded_steps{};
    // The table's binades of finite doubles: an infinite or NaN x is never looked up.
    unsigned finite_binades = 0;
};

inline StepPlan plan_step(double step) {
    StepPlan plan;
    plan.step = step;
    // Binades below the step's own never hold a whole-number form.
    plan.first_biased =
        std::max(SMALLEST_WHOLE_NUMBER_EXPONENT, biased_exponent_of_bits(bits_of(step)));
    for (int i = 0; i < PLANNED_BINADES; ++i) {
        const std::int64_t unit_step = unit_step_in_binade(plan.first_biased + i, step);
        plan.unit_steps[static_cast<std::size_t>(i)] = unit_step;
        plan.rounded_steps[static_cast<std::size_t>(i)] =
            unit_step == NO_WHOLE_NUMBER_FORM
                ? std::numeric_limits<double>::quiet_NaN()
                : rounded_step_in_binade(plan.first_biased + i, unit_step);
    }
    plan.finite_binades =
        static_cast<unsigned>(std::min(PLANNED_BINADES, DOUBLE_EXPONENT_MASK - plan.first_biased));
    return plan;
}

// The whole-number form of x's binade: from the plan's table, or worked out where the table
// ends.
inline BinadeSteps planned_binade_steps(const StepPlan& plan, double x) {
    const std::uint64_t bits = bits_of(x);
    const int biased = biased_exponent_of_bits(bits);
    const auto i = static_cast<unsigned>(biased - plan.first_biased);
    if (i < static_cast<unsigned>(PLANNED_BINADES)) {
        return binade_steps_of(bits, plan.unit_steps[i], plan.rounded_steps[i]);
    }
    const std::int64_t unit_step = unit_step_in_binade(biased, plan.step);
    return binade_steps_of(bits, unit_step, rounded_step_in_binade(biased, unit_step));
}

// Whether count moves of stride units (both positive) go no further than room: with the
// multiplication's overflow flag where the compiler has one, else by a division.
inline bool moves_within_by_division(std::int64_t count, std::int64_t stride, std::int64_t room) {
    return room >= 0 && count <= room / stride;
}

inline bool moves_within(std::int64_t count, std::int64_t stride, std::int64_t room) {
#if defined(__GNUC__) || defined(__clang__)
    std::int64_t distance = 0;
    return !__builtin_mul_overflow(count, stride, &distance) && distance <= room;
#else
    return moves_within_by_division(count, stride, room);
#endif
}

// x after count additions of plan's step, where every sum stays inside x's binade, one unit
// clear of its lower edge: then x + count * rounded step is exact and is that sum, and the
// sum's own bits show whether it stayed (the same sign and exponent as x, and a fraction that
// is not zero). Any sum that left the binade would have left it for good (rounding is
// monotonic), so the test needs nothing worked out beforehand: one lookup, a product, a sum
// and a test of bits, with one branch, where the walk binade by binade takes several.
inline bool sum_inside_binade(double x, const StepPlan& plan, std::int64_t count, double& sum) {
    const std::uint64_t bits = bits_of(x);
    const auto i = static_cast<unsigned>(biased_exponent_of_bits(bits) - plan.first_biased);
    if (i >= plan.finite_binades || count < 0) {
        return false;
    }
    const double moved = static_cast<double>(count) * plan.rounded_steps[i];
    const double y = x + moved;
    const std::uint64_t y_bits = bits_of(y);
    const bool same_binade = ((y_bits ^ bits) >> DOUBLE_FRACTION_BITS) == 0;
    const bool off_lower_edge = (y_bits & DOUBLE_FRACTION_MASK) != 0;
    if (!(same_binade && off_lower_edge)) {
        return false;
    }
    sum = y;
    return true;
}

// x after count additions of plan's step, each rounded to nearest, binade by binade (for a
// caller that has tried the exact grid already).
inline double add_by_binades(double x, const StepPlan& plan, std::int64_t count) {
    double inside = 0;
    if (sum_inside_binade(x, plan, count, inside)) {
        return inside;
    }
    const double step = plan.step;
    if (step == 0) {
        return count > 0 ? x + step : x;  // only negative zero changes, and only once
    }
    // Below this the binades hold fewer than FEWEST_STEPS_IN_A_BINADE steps each: plain
    // additions, with nothing else to work out between them, cross them soonest.
    const double near_zero = std::fabs(step) * static_cast<double>(2 * FEWEST_STEPS_IN_A_BINADE);
    while (count > 0) {
        while (count > 0 && std::fabs(x) < near_zero) {
            x = x + step;
            --count;
        }
        if (count == 0) {
            return x;
        }
        const BinadeSteps steps = planned_binade_steps(plan, x);
        if (steps.found && steps.unit_step == 0) {
            // Under half a unit, an addition moves x only from a power of two toward zero,
            // with a step over a quarter unit: onto the finer grid below, made plainly below.
            // Where one addition leaves x as it is, so do all the others.
            if (x + step == x) {
                return x;
            }
        } else if (steps.found) {
            const std::int64_t room = room_inside(steps.units, steps.unit_step);
            const std::int64_t stride = steps.unit_step < 0 ? -steps.unit_step : steps.unit_step;
            // Usually every addition stays inside, which a multiplication shows; a division
            // only where the binade's edge comes first.
            const bool all_inside = moves_within(count, stride, room);
            const std::int64_t additions = all_inside ? count : (room < 0 ? 0 : room / stride);
            // Exact: additions * unit_step units, and x moved by them, are whole numbers of
            // units below 2^53, so doubles; the product's factor is the plan's, so that only
            // the addition waits for x.
            x = x + static_cast<double>(additions) * steps.rounded_step;
            count -= additions;
            if (count == 0) {
                return x;
            }
        }
        x = x + step;  // across the binade's edge, at a tie, or outside the whole-number form
        --count;
    }
    return x;
}

// x after count additions of step, each rounded to nearest: bit for bit what
// `for (n = 0; n < count; ++n) x = x + step;` gives. On x's and step's common grid in one
// multiplication and addition (balances of whole balls and a cost like 12.5 balls a spin
// stay there all day), elsewhere binade by binade. A run plans its steps and finds one grid
// for all its balances once instead (RunBalls).
inline double add_repeatedly(double x, double step, std::int64_t count) {
    const std::array<double, 2> both{x, step};
    double sum = 0;
    // No count, or a zero step: -0 must stay as the loop leaves it, which x + 0 would not.
    if (count > 0 && step != 0 && sum_on_grid(x, step, count, common_grid_limit(both), sum)) {
        return sum;
    }
    return add_by_binades(x, plan_step(step), count);
}

}  // namespace kestrel::detail
