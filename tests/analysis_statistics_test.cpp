// Statistics of the analysis on small hand-made tables.
#include "kestrel/analysis/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <vector>

namespace kestrel::analysis {
namespace {

TEST(AnalysisStatistics, QuantilesInterpolateBetweenOrderStatistics) {
    const std::vector<double> sorted{1, 2, 3, 4, 10};
    struct Case {
        double share;
        double value;
    };
    // position share * 4: 0.3 -> 1.2 (2 + 0.2), 0.95 -> 3.8 (4 + 0.8 * 6)
    for (const Case& c : {Case{0, 1}, Case{0.3, 2.2}, Case{0.5, 3}, Case{0.95, 8.8}, Case{1, 10}}) {
        EXPECT_DOUBLE_EQ(quantile_of_sorted(sorted, c.share), c.value) << c.share;
    }
    EXPECT_EQ(quantile_of_sorted(std::vector<double>{7}, 0.99), 7);
}

// A plan of seven days by hand: the running total of profit is -1000, 2000, 1500, 800, 800,
// -1700, 2300 with peaks 0, 2000, 2000, 2000, 2000, 2000, 2300.
// Selection finds, bit for bit, what sorting finds: shuffled values with many ties, tables
// taken in any order of shares, one value and two.
TEST(AnalysisStatistics, QuantilesBySelectionEqualQuantilesOfTheSortedValues) {
    std::mt19937 random(77);
    std::uniform_int_distribution<int> small(-20, 20);
    std::normal_distribution<double> wide(0, 1000);
    constexpr std::array<Percentile, 7> SHARES{
        {{"a", 0.01}, {"b", 0.5}, {"c", 0.05}, {"d", 0.999}, {"e", 0}, {"f", 1}, {"g", 0.95}}};
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1001}}) {
        for (const bool ties : {true, false}) {
            std::vector<double> values(count);
            for (double& value : values) {
                value = ties ? small(random) : wide(random);
            }
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            const auto expected = quantiles_of_sorted(std::span<const double>(sorted), SHARES);
            std::vector<double> reordered = values;
            const auto found = quantiles_of(reordered, SHARES);
            for (std::size_t i = 0; i < SHARES.size(); ++i) {
                EXPECT_EQ(found[i], expected[i]) << count << " values, share " << SHARES[i].share;
                std::vector<double> fresh = values;
                EXPECT_EQ(quantile_by_selection(fresh, SHARES[i].share), expected[i]);
            }
        }
    }
}

TEST(AnalysisStatistics, PlanFiguresOfAHandMadeTable) {
    const double profits[] = {-1000, 3000, -500, -700, 0, -2500, 4000};
    const double investments[] = {2000, 500, 1500, 1500, 1000, 4000, 0};
    PlanTracker plan;
    for (int day = 0; day < 7; ++day) {
        track_day(plan, investments[day], profits[day]);
    }
    EXPECT_EQ(plan.record.total_profit, 2300);
    // from the peak 2000 down to -1700 on day 6
    EXPECT_EQ(plan.record.max_drawdown, 3700);
    // day 6 needs its 4000 yen on top of the 800 yen ahead before it: 3200 beyond day 1's 2000
    EXPECT_EQ(plan.record.bankroll_need, 3200);
    // days 3 and 4 lose; day 5 at 0 is no losing day; day 6 loses alone
    EXPECT_EQ(plan.record.longest_losing_streak, 2);
    // days 3 to 6 are below the peak of day 2
    EXPECT_EQ(plan.record.longest_underwater_days, 4);
}

TEST(AnalysisStatistics, APlanThatOnlyWinsNeedsItsFirstDaysMoney) {
    PlanTracker plan;
    for (double investment : {5000.0, 9000.0, 1000.0}) {
        track_day(plan, investment, 10000);
    }
    EXPECT_EQ(plan.record.bankroll_need, 5000);
    EXPECT_EQ(plan.record.max_drawdown, 0);
    EXPECT_EQ(plan.record.longest_losing_streak, 0);
    EXPECT_EQ(plan.record.longest_underwater_days, 0);
}

TEST(AnalysisStatistics, HistogramBinsAreRoundAndFineEnoughToDraw) {
    struct Case {
        double low;
        double high;
        double start;
        double width;
    };
    const Case cases[] = {
        {-48250, 101700, -50000, 2000},  // 150,000 yen: 76 bins of 2,000
        {-3.5, 3.5, -4, 1},              // never narrower than 1 yen
        {0, 0, 0, 1},                    // one value: one bin
        {-1000, 9000, -1000, 200},       // 10,000 yen: 51 bins of 200 (100 would need 101)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
        Histogram histogram = empty_histogram(c.low, c.high);
        EXPECT_EQ(histogram.bin_start, c.start);
        EXPECT_EQ(histogram.bin_width, c.width);
        EXPECT_LE(histogram.counts.size(), HISTOGRAM_MAX_BINS);
        EXPECT_GE(histogram.bin_start + histogram.bin_width * histogram.counts.size(), c.high);
        const std::vector<double> ends{c.low, c.high, c.high + 1e9};
        count_into(histogram, ends);
        std::uint64_t counted = 0;
        for (auto count : histogram.counts) {
            counted += count;
        }
        EXPECT_EQ(counted, 2U);  // the value far above is left out
    }
}

// Chains drawn from the law itself fit it; chains one longer than the law's do not.
TEST(AnalysisStatistics, ChainFitTellsTheLawFromAnotherOne) {
    const SequenceLaw law = *sequence_law(standard_machine());
    const ChainLaw chain = chain_law(law, 60);
    std::vector<double> weights = chain.probabilities;
    weights.push_back(chain.beyond);
    std::mt19937 generator(12345);
    std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
    std::vector<std::uint64_t> counts(weights.size(), 0);
    std::vector<std::uint64_t> shifted(weights.size() + 1, 0);
    for (int i = 0; i < 200000; ++i) {
        const std::size_t k = draw(generator);
        ++counts[k];
        ++shifted[k + (i % 50 == 0 ? 1 : 0)];  // one chain in 50 one jackpot longer
    }
    const auto fit = chain_fit_p_value(counts, law);
    ASSERT_TRUE(fit.has_value());
    EXPECT_GT(*fit, 0.001);
    const auto bad = chain_fit_p_value(shifted, law);
    ASSERT_TRUE(bad.has_value());
    EXPECT_LT(*bad, 1e-6);
    // Too few sequences for two bins: no test.
    EXPECT_FALSE(chain_fit_p_value(std::vector<std::uint64_t>{3}, law).has_value());
}

TEST(AnalysisStatistics, TheMeanIntervalIsTheNormalOne) {
    const Interval interval = mean_interval(100, 20, 400);
    EXPECT_NEAR(interval.low, 100 - 1.959963984540054, 1e-12);
    EXPECT_NEAR(interval.high, 100 + 1.959963984540054, 1e-12);
}

}  // namespace
}  // namespace kestrel::analysis
