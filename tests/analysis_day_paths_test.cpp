// Days played once and counted for many points: every point's days are held to the run's own
// days, bit for bit, from the same seed.
#include "kestrel/analysis/day_paths.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

PlayParameters default_params() {
    return PlayParameters{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, 1000};
}

struct RecordDays {
    std::vector<DayRecord> days;
    void day(const DayRecord& record) { days.push_back(record); }
    void sequence(double) {}
};

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_same_day(const DayRecord& a, const DayRecord& b) {
    EXPECT_TRUE(same_bits(a.spins, b.spins)) << a.spins << " " << b.spins;
    EXPECT_TRUE(same_bits(a.normal_spins, b.normal_spins));
    EXPECT_TRUE(same_bits(a.first_hits, b.first_hits));
    EXPECT_TRUE(same_bits(a.balance, b.balance)) << a.balance << " " << b.balance;
    EXPECT_TRUE(same_bits(a.lowest_balance, b.lowest_balance));
    EXPECT_TRUE(same_bits(a.investment, b.investment));
    EXPECT_TRUE(same_bits(a.profit, b.profit));
}

// Points that share play hours and carry_over share their paths; among them inexact spin costs,
// fractional deltas of both signs and payouts, more points than one block holds.
std::vector<PlayParameters> points_sharing_a_path(PlayParameters base) {
    std::vector<PlayParameters> points;
    const double spin_rates[] = {15, 17.3, 20, 23.7, 1000};
    const double deltas[] = {0, -2.5, 0.3, 10};
    const double payouts[] = {98, 0, 33.3, 200};
    for (double spin_rate : spin_rates) {
        for (double delta : deltas) {
            PlayParameters p = base;
            p.spin_rate = spin_rate;
            p.bonus_ball_delta = delta;
            p.payout_per_round = payouts[points.size() % 4];
            p.exchange_rate = points.size() % 3 == 0 ? 4.0 : 2.7;
            p.stored_balls = points.size() % 2 == 0 ? 0 : 2500;
            points.push_back(p);
        }
    }
    return points;
}

TEST(DayPaths, EveryPointCountsTheRunsDaysBitForBit) {
    struct PathCase {
        double play_hours;
        std::int32_t carry_over;
        std::uint32_t seed;
    };
    const PathCase cases[] = {{12, 1, 7}, {12, 0, 8}, {0.5, 0, 9}, {7.33, 0, 10}, {20, 1, 11}};
    for (const PathCase& c : cases) {
        SCOPED_TRACE("hours " + std::to_string(c.play_hours) + " carry_over " +
                     std::to_string(c.carry_over));
        PlayParameters base = default_params();
        base.play_hours = c.play_hours;
        base.carry_over = c.carry_over;
        base.days = 60;
        const std::vector<PlayParameters> points = points_sharing_a_path(base);

        std::vector<RecordDays> runs(points.size());
        for (std::size_t p = 0; p < points.size(); ++p) {
            RandomSource source;
            seed(source, c.seed);
            play_run(points[p], source, runs[p]);
        }

        std::vector<BallCounting> countings;
        for (const PlayParameters& p : points) {
            countings.push_back(ball_counting(p));
        }
        std::vector<DayBalls> balls(points.size());
        RandomSource source;
        seed(source, c.seed);
        DayPath path;
        std::int32_t cut_days = 0;
        for (std::int32_t day = 0; day < base.days; ++day) {
            play_day_path(base, source, path);
            cut_days += path.cut.cut ? 1 : 0;
            count_day_balls(path, countings, balls);
            for (std::size_t p = 0; p < points.size(); ++p) {
                expect_same_day(path_day_record(path, balls[p], points[p]),
                                runs[p].days[static_cast<std::size_t>(day)]);
            }
        }
        if (c.carry_over == 1) {
            EXPECT_EQ(cut_days, 0);
        }
    }
}

TEST(DayPaths, CutSequencesAreFoundWhereTheDaysEndMidSequence) {
    PlayParameters params = default_params();
    params.carry_over = 0;
    params.play_hours = 0.5;  // 150 spins: many days end inside a sequence
    RandomSource source;
    seed(source, 3);
    DayPath path;
    std::int32_t cut_in_st = 0;
    std::int32_t cut_in_jitan = 0;
    for (int day = 0; day < 2000; ++day) {
        play_day_path(params, source, path);
        if (path.cut.cut) {
            const bool in_st = path.cut.place < static_cast<std::int64_t>(ST_LENGTH);
            (in_st ? cut_in_st : cut_in_jitan) += 1;
            EXPECT_LT(path.cut.place, static_cast<std::int64_t>(
                                          ST_LENGTH + band_of(path.cut.last_kind).jitan_length));
            // After a spin of the cut sequence, the last stretch is bonus play that won nothing.
            ASSERT_FALSE(path.stretches.empty());
            if (path.cut.place > 0) {
                EXPECT_EQ(path.stretches.back() & (STRETCH_NORMAL | STRETCH_JACKPOT), 0U);
            }
        }
    }
    EXPECT_GT(cut_in_st, 0);
    EXPECT_GT(cut_in_jitan, 100);
}

}  // namespace
}  // namespace kestrel::analysis
