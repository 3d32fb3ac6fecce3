#pragma once
// Several independent runs played side by side in one thread. A day's course through Normal,
// St and Jitan depends on its words alone, never on its balls: so each run's words are
// scanned into segments (so many spins that each add one value to the balance, then perhaps
// a jackpot's payout), and the doubles of LANE_COUNT runs are advanced in lanes, one spin of
// every lane per step. The runs' chains of additions, each bound by the latency of one
// addition per spin, overlap; lane-wise IEEE additions round exactly as scalar ones, so every
// run comes out bit for bit as play_run plays it.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::detail {

// Runs played side by side: one vector of doubles each for the balances, the bonus balls and
// the lowest balances of that many runs.
inline constexpr int LANE_COUNT = 8;

#define KESTREL_VECTOR_OF(count, type) __attribute__((vector_size((count) * sizeof(type))))
using LaneDoubles = double KESTREL_VECTOR_OF(LANE_COUNT, double);
using LaneMasks = std::int64_t KESTREL_VECTOR_OF(LANE_COUNT, std::int64_t);

// Which words of the current block are jackpots, one bit per word in two bitmaps: at Normal
// odds (Normal and Jitan spins) and at St odds. The bits from the block's end on are set, so
// that every search stops there. Built in two passes that vectorize in every build: a byte
// per word (a compare), then the bytes' high bits gathered sixteen at a time.
inline constexpr std::int32_t MARK_BITS = 64;
inline constexpr std::int32_t MARK_WORDS = (MT_STATE_WORDS + MARK_BITS - 1) / MARK_BITS;
using JackpotMarks = std::array<std::uint64_t, MARK_WORDS>;
inline constexpr std::uint8_t JACKPOT_AT_NORMAL_ODDS = 0x80;
inline constexpr std::uint8_t JACKPOT_AT_ST_ODDS = 0x40;
inline constexpr std::int32_t BYTES_PER_GATHER = 16;
inline constexpr std::int32_t FLAG_BYTES = MARK_WORDS * MARK_BITS;
using JackpotFlags = std::array<std::uint8_t, FLAG_BYTES>;

inline void flag_jackpots(const std::uint32_t* __restrict words, std::uint8_t* __restrict flags) {
    const std::uint32_t last_normal = NORMAL_DRAW.last_jackpot_word();
    const std::uint32_t last_st = ST_DRAW.last_jackpot_word();
    for (std::int32_t i = 0; i < MT_STATE_WORDS; ++i) {
        flags[i] = static_cast<std::uint8_t>(
            static_cast<std::uint8_t>(words[i] <= last_normal) * JACKPOT_AT_NORMAL_ODDS |
            static_cast<std::uint8_t>(words[i] <= last_st) * JACKPOT_AT_ST_ODDS);
    }
}

// Bit k of the result: the high bit of bytes[k] (the Normal flag); with shifted, of the next
// bit (the St flag).
inline std::uint32_t gather_high_bits(const std::uint8_t* bytes, bool shifted) {
#if defined(__SSE2__)
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if (shifted) {
        sixteen = _mm_add_epi8(sixteen, sixteen);
    }
    return static_cast<std::uint32_t>(_mm_movemask_epi8(sixteen));
#else
    std::uint32_t bits = 0;
    for (std::int32_t k = 0; k < BYTES_PER_GATHER; ++k) {
        const auto byte = static_cast<std::uint32_t>(shifted ? bytes[k] << 1 : bytes[k]);
        bits |= ((byte >> 7) & 1U) << k;
    }
    return bits;
#endif
}

inline void mark_jackpots(const std::uint32_t* words, JackpotFlags& flags, JackpotMarks& normal,
                          JackpotMarks& st) {
    flag_jackpots(words, flags.data());
    for (std::int32_t m = 0; m < MARK_WORDS; ++m) {
        std::uint64_t normal_bits = 0;
        std::uint64_t st_bits = 0;
        for (std::int32_t g = 0; g < MARK_BITS / BYTES_PER_GATHER; ++g) {
            const std::uint8_t* bytes = flags.data() + m * MARK_BITS + g * BYTES_PER_GATHER;
            normal_bits |= std::uint64_t{gather_high_bits(bytes, false)} << (g * BYTES_PER_GATHER);
            st_bits |= std::uint64_t{gather_high_bits(bytes, true)} << (g * BYTES_PER_GATHER);
        }
        normal[static_cast<std::size_t>(m)] = normal_bits;
        st[static_cast<std::size_t>(m)] = st_bits;
    }
}

// The place of the first marked word at or after from (at most the block's end).
inline std::int32_t first_mark_from(const JackpotMarks& marks, std::int32_t from) {
    std::int32_t m = from / MARK_BITS;
    std::uint64_t bits =
        marks[static_cast<std::size_t>(m)] & (~std::uint64_t{0} << (from % MARK_BITS));
    while (bits == 0) {
        bits = marks[static_cast<std::size_t>(++m)];
    }
    return m * MARK_BITS + std::countr_zero(bits);
}

// A run's random source as a lane reads it: the source and the marks of its current block.
struct LaneSource {
    RandomSource* source = nullptr;
    JackpotMarks normal_marks{};
    JackpotMarks st_marks{};
    JackpotFlags flags{};  // working space of the marking
    bool marked = false;
};

inline void start_source(LaneSource& lane, RandomSource& source) {
    lane.source = &source;
    lane.marked = false;
    // Flags past the block's end: the searches stop there.
    std::fill(lane.flags.begin() + MT_STATE_WORDS, lane.flags.end(),
              static_cast<std::uint8_t>(JACKPOT_AT_NORMAL_ODDS | JACKPOT_AT_ST_ODDS));
}

// Makes a word of the current block available and its block flagged.
inline void prepare_block(LaneSource& lane) {
    RandomSource& source = *lane.source;
    if (source.index >= MT_NEEDS_REGENERATION) {
        if (source.index == MT_NEVER_SEEDED) {
            seed(source, MT_DEFAULT_SEED);
        }
        regenerate(source);
        lane.marked = false;
    }
    if (!lane.marked) {
        mark_jackpots(current_words(source), lane.flags, lane.normal_marks, lane.st_marks);
        lane.marked = true;
    }
}

// Up to max_spins spins at the odds of draw, whose jackpots marks shows, ending after the
// first jackpot: the draws of spin_until_jackpot, found from the marks.
inline SpinRun scan_marks(LaneSource& lane, SpinCount max_spins, const DrawOdds& draw,
                          const JackpotMarks& marks) {
    RandomSource& source = *lane.source;
    SpinRun run;
    while (run.spins < max_spins) {
        prepare_block(lane);
        const std::int32_t index = source.index;
        const SpinCount wanted = max_spins - run.spins;
        const std::int32_t end = wanted < MT_STATE_WORDS - index
                                     ? index + static_cast<std::int32_t>(wanted)
                                     : MT_STATE_WORDS;
        const std::int32_t at = first_mark_from(marks, index);
        if (at < end) {
            run.spins += at - index + 1;
            run.jackpot = true;
            run.kind = kind_for_word(current_words(source)[at], draw);
            source.index = at + 1;
            return run;
        }
        run.spins += end - index;
        source.index = end;
    }
    return run;
}

inline SpinRun scan_normal_odds(LaneSource& lane, SpinCount max_spins) {
    return scan_marks(lane, max_spins, NORMAL_DRAW, lane.normal_marks);
}

inline SpinRun scan_st(LaneSource& lane, SpinCount max_spins) {
    return scan_marks(lane, max_spins, ST_DRAW, lane.st_marks);
}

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

inline void take_jackpot(DayCourse& course, Segment& segment, JackpotKind kind) {
    segment.jackpot = true;
    segment.kind = kind;
    course.chain = course.chain + 1;
    course.max_chain = std::max(course.max_chain, course.chain);
    course.last_kind = kind;
    course.st_spins = 0;
    course.state = CourseState::Sequence;
}

// Scans the next segment of a run's day, drawing its words exactly as play_day does; shows
// each sequence's end to hooks. A St that ends without a jackpot and its Jitan are one
// segment: their spins add the same value.
template <class Hooks>
Segment next_segment(DayCourse& course, const DayLimits& limits, LaneSource& lane, Hooks& hooks) {
    Segment segment;
    if (course.state == CourseState::Normal) {
        course.chain = 0;
        const SpinRun normal =
            scan_normal_odds(lane, spins_left(limits.normal_until, course.spins));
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
        return segment;
    }
    segment.normal = false;
    const SpinRun st = scan_st(
        lane, std::min(ST_SPINS - course.st_spins, spins_left(limits.bonus_until, course.spins)));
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
        const SpinRun jitan = scan_normal_odds(
            lane, std::min(jitan_length, spins_left(limits.bonus_until, course.spins)));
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

inline constexpr std::size_t NO_RUN = std::numeric_limits<std::size_t>::max();
inline constexpr SpinCount IDLE_LANE = std::numeric_limits<SpinCount>::max();

// One lane: the run it plays, the day of that run, the course of the day, the segment whose
// spins the lane's doubles are playing, and the run's source.
struct Lane {
    std::size_t run = NO_RUN;
    std::int32_t day = 0;
    DayCourse course;
    Segment segment;
    LaneSource source;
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

// Plays runs side by side, LANE_COUNT at a time: run r from sources[r] into totals[r], shown
// to hooks_of(r). Each lane takes the next run when its run is over.
template <class HooksOf>
void play_interleaved(const PlayParameters& params, std::span<RandomSource> sources,
                      std::span<RunTotals> totals, HooksOf hooks_of) {
    const std::size_t run_count = std::min(sources.size(), totals.size());
    const DayLimits limits = day_limits(params);
    // Normal spins subtract the cost (x + (-c) is x - c, bit for bit) and leave the bonus
    // balls as they are (x + (-0) is x); St and Jitan spins add the delta to both.
    const double normal_step = -(BALLS_PER_1000_YEN / params.spin_rate);
    const double delta = params.bonus_ball_delta;
    constexpr double NO_CHANGE = -0.0;
    // Adding a zero delta once gives what adding it any number of times does: then St and
    // Jitan spins are played at once, one addition for any number of them.
    const bool bonus_spins_at_once = delta == 0;
    const double payout = params.payout_per_round;

    Lane lanes[LANE_COUNT];
    SpinCount remaining[LANE_COUNT];
    LaneValues v{};
    std::size_t next_run = 0;
    int busy_lanes = 0;

    const auto start_segment = [&](int k, const Segment& segment) {
        lanes[k].segment = segment;
        v.step[k] = segment.normal ? normal_step : delta;
        v.bonus_step[k] = segment.normal ? NO_CHANGE : delta;
        v.normal[k] = segment.normal ? -1 : 0;
        remaining[k] = segment.spins;
    };
    const auto scan_next = [&](int k) {
        Lane& lane = lanes[k];
        return next_segment(lane.course, limits, lane.source, hooks_of(lane.run));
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
            start_source(lane.source, sources[run]);
            v.balance[k] = 0;
            v.bonus_balls[k] = 0;
            v.lowest_balance[k] = 0;
            start_segment(k, scan_next(k));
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
    // Lane k has played its segment's spins: pays its jackpot, ends its day, and scans on to
    // the next segment whose spins the lanes play.
    const auto end_segment = [&](int k) {
        Lane& lane = lanes[k];
        for (;;) {
            if (lane.segment.jackpot) {
                const double balls = payout * band_of(lane.segment.kind).rounds;
                v.balance[k] = balls + v.balance[k];
                v.bonus_balls[k] = balls + v.bonus_balls[k];
            }
            if (lane.segment.day_ends && !end_day(k)) {
                return;  // the lane has started another run, or is idle
            }
            const Segment next = scan_next(k);
            if (next.normal || !bonus_spins_at_once) {
                start_segment(k, next);
                return;
            }
            if (next.spins > 0) {
                v.balance[k] = v.balance[k] + delta;
                v.bonus_balls[k] = v.bonus_balls[k] + delta;
            }
            lane.segment = next;
        }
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
