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

#include <bit>
#include <cmath>
#include <cstdint>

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

// 2 to the power e, for e within the normal doubles' range.
inline double power_of_two(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + DOUBLE_EXPONENT_BIAS)
                                 << DOUBLE_FRACTION_BITS);
}

// How many whole units of u each addition moves x, and the stretch of them that keeps every
// sum inside x's binade; found is false where this form does not hold.
struct BinadeSteps {
    bool found = false;
    std::int64_t units = 0;      // x as a signed whole number of u
    std::int64_t unit_step = 0;  // step rounded to a whole number of u
    double unit = 0;             // u
};

inline BinadeSteps binade_steps(double x, double step) {
    BinadeSteps steps;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>(bits >> DOUBLE_FRACTION_BITS) & DOUBLE_EXPONENT_MASK;
    if (biased < SMALLEST_WHOLE_NUMBER_EXPONENT || biased == DOUBLE_EXPONENT_MASK) {
        return steps;  // zero, tiny, infinite or not a number
    }
    const int ulp_exponent = biased - DOUBLE_EXPONENT_BIAS - DOUBLE_FRACTION_BITS;
    // Scaling by a power of two is exact; a step of a binade or more leaves at once.
    const double scaled = step * power_of_two(-ulp_exponent);
    if (!(std::fabs(scaled) < static_cast<double>(BINADE_FIRST))) {
        return steps;
    }
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2^52
    if (fraction == 0.5) {
        return steps;  // a tie: rounded to even, which depends on x
    }
    const auto magnitude =
        static_cast<std::int64_t>((bits & DOUBLE_FRACTION_MASK) | std::uint64_t{BINADE_FIRST});
    steps.found = true;
    steps.units = (bits >> 63) != 0 ? -magnitude : magnitude;
    steps.unit_step = static_cast<std::int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    steps.unit = power_of_two(ulp_exponent);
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

// x after count additions of step, each rounded to nearest: bit for bit what
// `for (n = 0; n < count; ++n) x = x + step;` gives.
inline double add_repeatedly(double x, double step, std::int64_t count) {
    if (step == 0) {
        return count > 0 ? x + step : x;  // only negative zero changes, and only once
    }
    while (count > 0) {
        const BinadeSteps steps = binade_steps(x, step);
        if (steps.found) {
            if (steps.unit_step == 0) {
                return x;  // step is under half a unit: no addition moves x
            }
            const std::int64_t room = room_inside(steps.units, steps.unit_step);
            const std::int64_t stride = steps.unit_step < 0 ? -steps.unit_step : steps.unit_step;
            // Usually every addition stays inside, which a multiplication shows; a division
            // only where the binade's edge comes first.
            std::int64_t distance = 0;
            const bool all_inside =
                !__builtin_mul_overflow(count, stride, &distance) && distance <= room;
            const std::int64_t additions = all_inside ? count : (room < 0 ? 0 : room / stride);
            // Exact: |units + additions * unit_step| < 2^53 and unit is a power of two.
            x = static_cast<double>(steps.units + additions * steps.unit_step) * steps.unit;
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

}  // namespace kestrel::detail
