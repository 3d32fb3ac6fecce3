#pragma once
// Several independent runs played side by side in one thread. A day's course through Normal,
// St and Jitan depends on its words alone, never on its balls: so each run's words are
// scanned into segments (so many spins that each add one value to the balance, then perhaps
// a jackpot's payout), and the doubles of up to LANE_COUNT runs are then advanced in lanes,
// one spin of every lane per step. The runs' chains of additions, each bound by the latency
// of one addition per spin, overlap; lane-wise IEEE additions round exactly as scalar ones,
// so every run comes out bit for bit as play_run plays it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel::detail {

// Runs played side by side: one vector of doubles each for the balances, the bonus balls and
// the lowest balances of that many runs.
inline constexpr int LANE_COUNT = 8;

#if defined(__GNUC__)
#define KESTREL_LANE_VECTOR(type) __attribute__((vector_size(LANE_COUNT * sizeof(type))))
using LaneDoubles = double KESTREL_LANE_VECTOR(double);
using LaneMasks = std::int64_t KESTREL_LANE_VECTOR(std::int64_t);
#endif

// What the doubles of a run do next: `spins` spins that each add step to the balance (and,
// outside Normal, to the bonus balls), then perhaps a jackpot's payout to both.
struct Segment {
    SpinCount spins = 0;
    bool normal = true;    // Normal spins: the cost, and the lowest balance after each
    bool jackpot = false;  // a jackpot ends the segment
    JackpotKind kind = JackpotKind::R15Long;
    bool day_ends = false;  // the day is over after this segment
};

// The constants of a day that come from the parameters alone.
struct DayLimits {
    SpinCount normal_until;  // a Normal spin is played while spins < normal_until
    SpinCount bonus_until;   // a St or Jitan spin while spins < bonus_until
};

inline DayLimits day_limits(const PlayParameters& params) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    return {static_cast<SpinCount>(std::ceil(spin_limit)),
            params.carry_over == 0 ? static_cast<SpinCount>(std::floor(spin_limit)) + 1
                                   : std::numeric_limits<SpinCount>::max()};
}

// Where a run's scan is within its day.
enum class CourseState { Normal, Sequence, DayOver };

// The course of one run's day, as far as its words tell it: the whole-number state of
// play_day, kept between segments.
struct DayCourse {
    CourseState state = CourseState::Normal;
    SpinCount spins = 0;
    SpinCount normal_spins = 0;
    SpinCount st_spins = 0;
    SpinCount jitan_spins = 0;
    SpinCount chain = 0;
    SpinCount max_chain = 0;   // the run's longest chain so far
    SpinCount first_hits = 0;  // the run's first hits so far
    SpinCount day_first_hits = 0;
    JackpotKind last_kind = JackpotKind::R15Long;
};

inline void start_day(DayCourse& course) {
    course.state = CourseState::Normal;
    course.spins = 0;
    course.normal_spins = 0;
    course.st_spins = 0;
    course.jitan_spins = 0;
    course.chain = 0;
    course.day_first_hits = 0;
}

// The scans count spins and change no doubles.
struct NoValues {};
inline void no_spin_values(NoValues&) {}

inline void take_jackpot(DayCourse& course, Segment& segment, JackpotKind kind) {
    segment.jackpot = true;
    segment.kind = kind;
    course.chain = course.chain + 1;
    course.max_chain = std::max(course.max_chain, course.chain);
    course.last_kind = kind;
    course.st_spins = 0;
}

// Scans the next segment of a run's day from source, exactly as play_day draws its words;
// shows each sequence's end to hooks. A St that ends without a jackpot and its Jitan are one
// segment: their spins add the same value.
template <class Hooks>
Segment next_segment(DayCourse& course, const DayLimits& limits, RandomSource& source,
                     Hooks& hooks) {
    Segment segment;
    NoValues values;
    if (course.state == CourseState::Normal) {
        course.chain = 0;
        const SpinRun normal =
            spin_until_jackpot(source, NORMAL_DRAW, spins_left(limits.normal_until, course.spins),
                               values, no_spin_values);
        course.spins += normal.spins;
        course.normal_spins += normal.spins;
        segment.spins = normal.spins;
        if (!normal.jackpot) {
            segment.day_ends = true;
            course.state = CourseState::DayOver;
            return segment;
        }
        ++course.first_hits;
        ++course.day_first_hits;
        take_jackpot(course, segment, normal.kind);
        course.state = CourseState::Sequence;
        return segment;
    }
    segment.normal = false;
    const SpinRun st = spin_st(
        source, std::min(ST_SPINS - course.st_spins, spins_left(limits.bonus_until, course.spins)),
        values, no_spin_values);
    course.spins += st.spins;
    course.st_spins += st.spins;
    segment.spins = st.spins;
    if (st.jackpot) {
        take_jackpot(course, segment, st.kind);
        return segment;
    }
    bool back_to_normal = false;
    if (course.st_spins >= ST_SPINS) {
        course.jitan_spins = 0;
        const auto jitan_length = static_cast<SpinCount>(band_of(course.last_kind).jitan_length);
        const SpinRun jitan =
            spin_until_jackpot(source, NORMAL_DRAW,
                               std::min(jitan_length, spins_left(limits.bonus_until, course.spins)),
                               values, no_spin_values);
        course.spins += jitan.spins;
        course.jitan_spins += jitan.spins;
        segment.spins += jitan.spins;
        if (jitan.jackpot) {
            take_jackpot(course, segment, jitan.kind);
            return segment;
        }
        back_to_normal = course.jitan_spins >= jitan_length;
    }
    hooks.sequence(static_cast<double>(course.chain));
    course.state = back_to_normal ? CourseState::Normal : CourseState::DayOver;
    segment.day_ends = !back_to_normal;
    return segment;
}

}  // namespace kestrel::detail

namespace kestrel::detail {

inline constexpr std::size_t NO_RUN = std::numeric_limits<std::size_t>::max();
inline constexpr SpinCount IDLE_LANE = std::numeric_limits<SpinCount>::max();

// One lane: the run it plays, the day of that run, the course of the day and the segment
// whose spins the lane's doubles are playing.
struct Lane {
    std::size_t run = NO_RUN;
    std::int32_t day = 0;
    DayCourse course;
    Segment segment;
};

// The doubles of all lanes, a vector each: the balance, the bonus balls and the lowest
// balance, and what one spin of each lane's segment adds (normal marks the lanes in Normal).
struct LaneValues {
    LaneDoubles balance;
    LaneDoubles bonus_balls;
    LaneDoubles lowest_balance;
    LaneDoubles step;
    LaneDoubles bonus_step;
    LaneMasks normal;
};

// The values a segment's spins add: Normal spins subtract the cost (x + (-c) is x - c, bit
// for bit) and leave the bonus balls as they are (x + (-0) is x); St and Jitan spins add the
// delta to both.
struct SpinSteps {
    double normal_step;
    double bonus_step;
};

// Plays runs sources.size() side by side, LANE_COUNT at a time: run r from sources[r] into
// totals[r], shown to hooks_of(r). Each lane takes the next run when its run is over.
template <class HooksOf>
void play_interleaved(const PlayParameters& params, std::span<RandomSource> sources,
                      std::span<RunTotals> totals, HooksOf hooks_of) {
    const std::size_t run_count = std::min(sources.size(), totals.size());
    const DayLimits limits = day_limits(params);
    const SpinSteps steps{-(BALLS_PER_1000_YEN / params.spin_rate), params.bonus_ball_delta};
    const double payout = params.payout_per_round;
    constexpr double NO_CHANGE = -0.0;

    Lane lanes[LANE_COUNT];
    SpinCount remaining[LANE_COUNT];
    LaneValues v{};
    std::size_t next_run = 0;
    int busy_lanes = 0;

    const auto start_segment = [&](int k, const Segment& segment) {
        lanes[k].segment = segment;
        v.step[k] = segment.normal ? steps.normal_step : steps.bonus_step;
        v.bonus_step[k] = segment.normal ? NO_CHANGE : steps.bonus_step;
        v.normal[k] = segment.normal ? -1 : 0;
        remaining[k] = segment.spins;
    };
    // Gives lane k the next run, if any is left, or leaves it idle.
    const auto take_next_run = [&](int k) {
        Lane& lane = lanes[k];
        while (next_run < run_count) {
            const std::size_t run = next_run++;
            totals[run] = RunTotals{};
            if (params.days <= 0) {
                continue;
            }
            lane.run = run;
            lane.day = 0;
            lane.course = DayCourse{};
            v.balance[k] = 0;
            v.bonus_balls[k] = 0;
            v.lowest_balance[k] = 0;
            start_segment(k, next_segment(lane.course, limits, sources[run], hooks_of(run)));
            return;
        }
        if (lane.run != NO_RUN) {
            --busy_lanes;
        }
        lane.run = NO_RUN;
        v.step[k] = 0;
        v.bonus_step[k] = 0;
        v.normal[k] = 0;
        remaining[k] = IDLE_LANE;
    };
    // Settles and records lane k's day; moves the lane to its run's next day (true) or to the
    // next run (false).
    const auto end_day = [&](int k) {
        Lane& lane = lanes[k];
        const DayCourse& course = lane.course;
        RunTotals& run_totals = totals[lane.run];
        DayState state;
        state.spins = static_cast<double>(course.spins);
        state.normal_spins = static_cast<double>(course.normal_spins);
        state.first_hits = static_cast<double>(course.day_first_hits);
        state.balance = v.balance[k];
        state.lowest_balance = v.lowest_balance[k];
        const DaySettlement settlement = settle_day(state, params);
        record_day(run_totals, settlement);
        hooks_of(lane.run).day(day_record(state, settlement));
        v.balance[k] = 0;
        v.lowest_balance[k] = 0;
        if (++lane.day < params.days) {
            start_day(lane.course);
            return true;
        }
        run_totals.max_chain = static_cast<double>(course.max_chain);
        run_totals.first_hits = static_cast<double>(course.first_hits);
        run_totals.bonus_balls = v.bonus_balls[k];
        take_next_run(k);
        return false;
    };
    // Lane k has played its segment's spins: pays its jackpot, ends its day, scans on.
    const auto end_segment = [&](int k) {
        Lane& lane = lanes[k];
        if (lane.segment.jackpot) {
            const double balls = payout * band_of(lane.segment.kind).rounds;
            v.balance[k] = balls + v.balance[k];
            v.bonus_balls[k] = balls + v.bonus_balls[k];
        }
        if (lane.segment.day_ends && !end_day(k)) {
            return;  // the lane has started another run, or is idle
        }
        start_segment(k, next_segment(lane.course, limits, sources[lane.run], hooks_of(lane.run)));
    };

    for (int k = 0; k < LANE_COUNT; ++k) {
        take_next_run(k);
        busy_lanes += lanes[k].run != NO_RUN ? 1 : 0;
    }

    while (busy_lanes > 0) {
        SpinCount spins = IDLE_LANE;
        for (int k = 0; k < LANE_COUNT; ++k) {
            spins = std::min(spins, remaining[k]);
        }
        // Every busy lane plays this many spins of its segment, all lanes in one step each.
        LaneDoubles balance = v.balance;
        LaneDoubles bonus_balls = v.bonus_balls;
        LaneDoubles lowest_balance = v.lowest_balance;
        for (SpinCount i = 0; i < spins; ++i) {
            balance = balance + v.step;
            bonus_balls = bonus_balls + v.bonus_step;
            lowest_balance = (v.normal & (balance < lowest_balance)) ? balance : lowest_balance;
        }
        v.balance = balance;
        v.bonus_balls = bonus_balls;
        v.lowest_balance = lowest_balance;
        for (int k = 0; k < LANE_COUNT; ++k) {
            if (remaining[k] == IDLE_LANE) {
                continue;
            }
            remaining[k] -= spins;
            while (remaining[k] == 0) {
                end_segment(k);
            }
        }
    }
}

}  // namespace kestrel::detail
