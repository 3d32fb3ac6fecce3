/*
 * Numeric helpers for quantiles, an interval around a mean, histograms and a goodness-of-fit
 * p-value. Quantiles come from a sorted span or by partial selection, and both routes interpolate
 * at share * (n - 1), so they agree on the same values. A histogram takes two steps:
 * empty_histogram fixes the bins from a range, then count_into adds values and can be called again
 * on the same histogram.
 */
#include "kestrel/analysis/statistics.hpp"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "no_throw_policy.hpp"

namespace kestrel::analysis {

// Interpolates between the two neighbours of the position. Four values with share 0.95 give
// position 2.85, so the result lies 85 % of the way from sorted[2] to sorted[3]. The span must
// hold at least one value, because size() - 1 wraps on an empty one.
double quantile_of_sorted(std::span<const double> sorted, double share) {
    const double position = share * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    // A share of 1, or a single value, lands on the last element, which has no neighbour above.
    if (below + 1 >= sorted.size()) {
        return sorted.back();
    }
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

namespace {

// Has to match the index computed in quantile_by_selection, since quantiles_of uses it to tell
// what that call has already put in place.
std::size_t order_below(std::size_t count, double share) {
    return static_cast<std::size_t>(std::floor(share * static_cast<double>(count - 1)));
}

}  // namespace

// Same result as quantile_of_sorted without a full sort, but it reorders values. The caller
// promises that nothing before from is greater than anything at or after it; values must not be
// empty.
double quantile_by_selection(std::span<double> values, double share, std::size_t from) {
    const double position = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    // The wanted value lies in the front part, whose inner order is unknown, so the selection
    // covers the whole span again.
    if (below < from) {
        from = 0;
    }
    const auto place = [&](std::size_t k) {
        return values.begin() + static_cast<std::ptrdiff_t>(k);
    };
    std::nth_element(place(from), place(below), values.end());
    if (below + 1 >= values.size()) {
        return values[below];
    }
    // Every value after the below-th is at least it: the next order statistic is their least.
    const double next = *std::min_element(place(below + 1), values.end());
    const double fraction = position - static_cast<double>(below);
    return values[below] + fraction * (next - values[below]);
}

// With ascending shares each selection searches only what the one before left above it. Other
// orders still work, at the cost of starting over.
template <std::size_t N>
std::array<double, N> quantiles_of(std::vector<double>& values,
                                   const std::array<Percentile, N>& table) {
    std::array<double, N> quantiles{};
    std::size_t from = 0;  // the order statistics below it are in place
    for (std::size_t i = 0; i < N; ++i) {
        quantiles[i] = quantile_by_selection(values, table[i].share, from);
        from = order_below(values.size(), table[i].share);
    }
    return quantiles;
}

// The template body is visible only here, so a table of another size needs its own line or its
// callers fail to link.
template std::array<double, 3> quantiles_of(std::vector<double>&, const std::array<Percentile, 3>&);
template std::array<double, 5> quantiles_of(std::vector<double>&, const std::array<Percentile, 5>&);
template std::array<double, 7> quantiles_of(std::vector<double>&, const std::array<Percentile, 7>&);

Interval mean_interval(double mean, double sd, double count) {
    const boost::math::normal_distribution<double, NoThrow> normal;
    // Splits the remaining probability evenly between both tails: a CONFIDENCE of 0.95 asks for
    // the 0.975 quantile, about 1.96.
    const double z = boost::math::quantile(normal, 0.5 + CONFIDENCE / 2);
    const double half = z * sd / std::sqrt(count);
    return {mean - half, mean + half};
}

// Picks the narrowest width of 1, 2, 2.5 or 5 times a power of ten that keeps within
// HISTOGRAM_MAX_BINS. With a limit of 40, the range 130 to 1130 would need 101, 51 and 41 bins at
// widths 10, 20 and 25, so it gets width 50 from 100 with 21 bins.
Histogram empty_histogram(double low, double high) {
    constexpr std::array<double, 4> STEPS{1, 2, 2.5, 5};
    Histogram histogram;
    const double range = high - low;
    // The width search would never end on an infinite or NaN range, and a negative one could ask
    // for fewer than one bin.
    if (!std::isfinite(range) || range < 0) {
        histogram.bin_start = std::isfinite(low) ? std::floor(low) : 0;
        histogram.counts.assign(1, 0);
        return histogram;
    }
    double power = 1;
    while (range / (power * 10) > static_cast<double>(HISTOGRAM_MAX_BINS)) {
        power = power * 10;
    }
    for (;;) {
        for (double step : STEPS) {
            const double width = step * power;
            const double start = std::floor(low / width) * width;
            // Counted from start, which can lie below low; the extra bin takes in high even when
            // it falls on an edge.
            const double bins = std::floor((high - start) / width) + 1;
            if (bins <= static_cast<double>(HISTOGRAM_MAX_BINS)) {
                histogram.bin_start = start;
                histogram.bin_width = width;
                histogram.counts.assign(static_cast<std::size_t>(bins), 0);
                return histogram;
            }
        }
        power = power * 10;
    }
}

void count_into(Histogram& histogram, std::span<const double> values) {
    const double bins = static_cast<double>(histogram.counts.size());
    for (double value : values) {
        const double bin = std::floor((value - histogram.bin_start) / histogram.bin_width);
        // Compared as doubles before the cast, so values outside the bins, and NaN, are left out
        // instead of becoming a wild index.
        if (bin >= 0 && bin < bins) {
            ++histogram.counts[static_cast<std::size_t>(bin)];
        }
    }
}

// Pearson's chi-squared test of observed chain lengths against the law; counts[k] holds the chains
// of length k + 1.
std::optional<double> chain_fit_p_value(std::span<const std::uint64_t> counts,
                                        const SequenceLaw& law) {
    double total = 0;
    for (std::uint64_t count : counts) {
        total += static_cast<double>(count);
    }
    // The law far enough that the chance of a longer chain is negligible; the chance of a
    // chain above m is summed from the far end, so that no difference of near numbers enters.
    constexpr std::size_t LAW_LENGTH = 400;
    const ChainLaw chain = chain_law(law, std::max(LAW_LENGTH, counts.size()));
    std::vector<double> above(chain.probabilities.size() + 1);
    above.back() = chain.beyond;
    for (std::size_t k = chain.probabilities.size(); k-- > 0;) {
        above[k] = above[k + 1] + chain.probabilities[k];
    }
    // above[m] is P(chain > m); chains 1 to m get a bin each, the rest one pooled bin.
    std::size_t bins = 0;
    while (bins + 1 < above.size() && total * chain.probabilities[bins] >= FIT_MIN_EXPECTED &&
           total * above[bins + 1] >= FIT_MIN_EXPECTED) {
        ++bins;
    }
    // With the pooled bin alone, observed and expected are equal by construction, so there is
    // nothing to test.
    if (bins == 0) {
        return std::nullopt;
    }
    double statistic = 0;
    double observed_rest = total;
    for (std::size_t k = 0; k < bins; ++k) {
        // Lengths past the end of counts were not observed, yet their expected share still adds to
        // the statistic.
        const double observed = k < counts.size() ? static_cast<double>(counts[k]) : 0;
        const double expected = total * chain.probabilities[k];
        statistic += (observed - expected) * (observed - expected) / expected;
        observed_rest -= observed;
    }
    const double expected_rest = total * above[bins];
    statistic += (observed_rest - expected_rest) * (observed_rest - expected_rest) / expected_rest;
    // There are bins + 1 cells with the pooled one, and the fixed total takes away one degree of
    // freedom.
    const boost::math::chi_squared_distribution<double, NoThrow> fit(static_cast<double>(bins));
    // The complement yields the upper tail directly, which keeps small p-values precise where 1 -
    // cdf would round them away.
    return boost::math::cdf(boost::math::complement(fit, statistic));
}

}  // namespace kestrel::analysis
