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
#include "kestrel/detail/repeated_addition.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel::detail {

// Runs played side by side in one thread.
inline constexpr int LANE_COUNT = 8;

// A lane reads its run's words through a window of two blocks: the current block and the
// next one, twisted ahead of time, so that a phase rarely meets a block's end. Which words
// of the window are jackpots is kept in two bitmaps, one bit per word: at Normal odds
// (Normal and Jitan spins) and at St odds. A block is 78 bytes of bits, so the bitmaps are
// kept and read by bytes: moving the window is moving bytes. The bits from the window's end
// on are set, so that every search stops there.
inline constexpr std::int32_t WINDOW_WORDS = 2 * MT_STATE_WORDS;
inline constexpr std::int32_t BLOCK_MARK_BYTES = MT_STATE_WORDS / 8;
inline constexpr std::int32_t MARKS_PAST_WINDOW = 32;
inline constexpr std::int32_t MARK_BYTES = 2 * BLOCK_MARK_BYTES + MARKS_PAST_WINDOW;
using JackpotMarks = std::array<std::uint8_t, MARK_BYTES>;
static_assert(MT_STATE_WORDS % 16 == 0, "a block's marks are whole sixteen-bit pieces");
// A read of marks gives at least this many bits from its place on.
inline constexpr std::int32_t MARKS_PER_READ = 64 - 7;
inline constexpr std::uint8_t ALL_MARKED = 0xFF;

// Marks the jackpots of one block of words at the window's block `block` (0 or 1): the
// portable code, and the widest build of it that this processor executes, chosen once
// (defined in run.cpp; the marks are the same whichever build makes them).
inline void mark_block_portable(const std::uint32_t* words, std::int32_t block,
                                JackpotMarks& normal, JackpotMarks& st) {
    static_assert(std::endian::native == std::endian::little, "bit k of a read is word k");
    const std::uint32_t last_normal = NORMAL_DRAW.last_jackpot_word();
    const std::uint32_t last_st = ST_DRAW.last_jackpot_word();
    for (std::int32_t byte = 0; byte < BLOCK_MARK_BYTES; ++byte) {
        std::uint32_t normal_bits = 0;
        std::uint32_t st_bits = 0;
        for (std::int32_t bit = 0; bit < 8; ++bit) {
            const std::uint32_t word = words[byte * 8 + bit];
            normal_bits |= static_cast<std::uint32_t>(word <= last_normal) << bit;
            st_bits |= static_cast<std::uint32_t>(word <= last_st) << bit;
        }
        normal[static_cast<std::size_t>(block * BLOCK_MARK_BYTES + byte)] =
            static_cast<std::uint8_t>(normal_bits);
        st[static_cast<std::size_t>(block * BLOCK_MARK_BYTES + byte)] =
            static_cast<std::uint8_t>(st_bits);
    }
}

using MarkBlock = void (*)(const std::uint32_t* words, std::int32_t block, JackpotMarks& normal,
                           JackpotMarks& st);
MarkBlock widest_mark_block();

inline void mark_block(const std::uint32_t* words, std::int32_t block, JackpotMarks& normal,
                       JackpotMarks& st) {
    static const MarkBlock mark = widest_mark_block();
    mark(words, block, normal, st);
}

// Moves the marks one block down: the next block's marks become the current block's.
inline void shift_marks_one_block(JackpotMarks& marks) {
    std::memmove(marks.data(), marks.data() + BLOCK_MARK_BYTES, BLOCK_MARK_BYTES);
}

inline void mark_window_end(JackpotMarks& marks) {
    std::fill(marks.begin() + 2 * BLOCK_MARK_BYTES, marks.end(), ALL_MARKED);
}

// At least MARKS_PER_READ marks from window place from on, the first in bit 0.
inline std::uint64_t marks_from(const JackpotMarks& marks, std::int32_t from) {
    std::uint64_t bits;
    std::memcpy(&bits, marks.data() + from / 8, sizeof bits);
    return bits >> (from % 8);
}

// The place of the first marked word at or after from (at most the window's end).
inline std::int32_t first_mark_from(const JackpotMarks& marks, std::int32_t from) {
    std::uint64_t bits = marks_from(marks, from);
    while (bits == 0) {
        from += MARKS_PER_READ;
        bits = marks_from(marks, from);
    }
    return from + std::countr_zero(bits);
}

// A run's random source as a lane reads it: the source, the lane's place in the window (the
// source's index, counted from the current block's start), and the window's marks.
struct LaneSource {
    RandomSource* source = nullptr;
    std::int32_t at = 0;
    JackpotMarks normal_marks{};
    JackpotMarks st_marks{};
};

inline const std::uint32_t* next_words(const RandomSource& source) {
    return source.blocks[static_cast<std::size_t>(source.current ^ 1)].data();
}

// The word at window place at.
inline std::uint32_t window_word(const LaneSource& lane, std::int32_t at) {
    const bool in_next = at >= MT_STATE_WORDS;
    const std::uint32_t* words = in_next ? next_words(*lane.source) : current_words(*lane.source);
    return words[in_next ? at - MT_STATE_WORDS : at];
}

// Opens the window on source at its index: seeds an unseeded source, moves past a used-up
// block, twists the next block and marks both.
inline void start_source(LaneSource& lane, RandomSource& source) {
    lane.source = &source;
    if (source.index == MT_NEVER_SEEDED) {
        seed(source, MT_DEFAULT_SEED);
    }
    if (source.index >= MT_NEEDS_REGENERATION) {
        regenerate(source);
    }
    lane.at = source.index;
    complete_next_block(source);
    mark_block(current_words(source), 0, lane.normal_marks, lane.st_marks);
    mark_block(next_words(source), 1, lane.normal_marks, lane.st_marks);
    mark_window_end(lane.normal_marks);
    mark_window_end(lane.st_marks);
}

// Moves the window one block on once the lane has left its first block.
inline void keep_window_ahead(LaneSource& lane) {
    if (lane.at < MT_STATE_WORDS) {
        return;
    }
    RandomSource& source = *lane.source;
    regenerate(source);  // the next block is complete: it becomes the current one
    complete_next_block(source);
    lane.at -= MT_STATE_WORDS;
    shift_marks_one_block(lane.normal_marks);
    shift_marks_one_block(lane.st_marks);
    mark_block(next_words(source), 1, lane.normal_marks, lane.st_marks);
}

// Leaves the source where the lane has read it to, as play_run would.
inline void finish_source(LaneSource& lane) {
    RandomSource& source = *lane.source;
    if (lane.at > MT_STATE_WORDS) {
        regenerate(source);
        lane.at -= MT_STATE_WORDS;
    }
    source.index = lane.at;
}

// Up to max_spins spins at the odds of draw, whose jackpots marks shows, ending after the
// first jackpot: the draws of spin_until_jackpot, found from the marks.
inline SpinRun scan_marks(LaneSource& lane, SpinCount max_spins, const DrawOdds& draw,
                          const JackpotMarks& marks) {
    SpinRun run;
    while (run.spins < max_spins) {
        keep_window_ahead(lane);
        const std::int32_t from = lane.at;
        const SpinCount wanted = max_spins - run.spins;
        const std::int32_t end =
            wanted < WINDOW_WORDS - from ? from + static_cast<std::int32_t>(wanted) : WINDOW_WORDS;
        const std::int32_t at = first_mark_from(marks, from);
        if (at < end) {
            run.spins += at - from + 1;
            run.jackpot = true;
            run.kind = kind_for_word(window_word(lane, at), draw);
            lane.at = at + 1;
            return run;
        }
        run.spins += end - from;
        lane.at = end;
    }
    return run;
}

inline SpinRun scan_normal_odds(LaneSource& lane, SpinCount max_spins) {
    return scan_marks(lane, max_spins, NORMAL_DRAW, lane.normal_marks);
}

inline SpinRun scan_st(LaneSource& lane, SpinCount max_spins) {
    return scan_marks(lane, max_spins, ST_DRAW, lane.st_marks);
}

// The longest Jitan, which the marks after a St must cover.
inline constexpr SpinCount LONGEST_JITAN = [] {
    double longest = 0;
    for (const JackpotBand& band : JACKPOT_BANDS) {
        longest = std::max(longest, band.jitan_length);
    }
    return static_cast<SpinCount>(longest);
}();
static_assert(LONGEST_JITAN <= 2 * MARKS_PER_READ, "two reads of marks cover a Jitan");

// A whole St and its Jitan when nothing can cut them off: from the marks, with no branch on
// what the words are. The spins played and whether (and by which word) a jackpot ended them.
inline SpinRun st_and_jitan(LaneSource& lane, SpinCount jitan_length) {
    keep_window_ahead(lane);
    const std::int32_t from = lane.at;
    constexpr std::uint64_t ST_MASK = (std::uint64_t{1} << ST_SPINS) - 1;
    const std::uint64_t st = marks_from(lane.st_marks, from) & ST_MASK;
    const std::int32_t jitan_from = from + static_cast<std::int32_t>(ST_SPINS);
    const std::uint64_t jitan = marks_from(lane.normal_marks, jitan_from);
    const std::uint64_t jitan_more = marks_from(lane.normal_marks, jitan_from + MARKS_PER_READ);
    const bool st_jackpot = st != 0;
    // The first jackpot of the Jitan's first words (at least LONGEST_JITAN: none).
    const SpinCount jitan_first =
        jitan != 0 ? std::countr_zero(jitan) : MARKS_PER_READ + std::countr_zero(jitan_more);
    const bool jitan_jackpot = jitan_first < jitan_length;
    SpinRun run;
    run.spins = st_jackpot ? std::countr_zero(st) + 1
                           : ST_SPINS + (jitan_jackpot ? jitan_first + 1 : jitan_length);
    run.jackpot = st_jackpot || jitan_jackpot;
    const std::int32_t last = from + static_cast<std::int32_t>(run.spins) - 1;
    run.kind = kind_for_word(window_word(lane, last), st_jackpot ? ST_DRAW : NORMAL_DRAW);
    lane.at = last + 1;
    return run;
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

// The hooks of one run, for a scan: hooks_of(run)'s sequence().
template <class HooksOf>
struct RunHooks {
    HooksOf& hooks_of;
    std::size_t run;
    void sequence(double chain) { hooks_of(run).sequence(chain); }
};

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
    const auto jitan_length = static_cast<SpinCount>(band_of(course.last_kind).jitan_length);
    if (spins_left(limits.bonus_until, course.spins) >= ST_SPINS + jitan_length) {
        const SpinRun bonus = st_and_jitan(lane, jitan_length);
        course.spins += bonus.spins;
        segment.spins = bonus.spins;
        if (bonus.jackpot) {
            take_jackpot(course, segment, bonus.kind);
            return segment;
        }
        hooks.sequence(static_cast<double>(course.chain));
        course.state = CourseState::Normal;
        return segment;
    }
    // The day's end may cut this St or Jitan off: spin by spin.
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

// One lane: the run it plays, the day of that run, the course of the day, the run's source
// and the doubles of its day.
struct Lane {
    std::size_t run = NO_RUN;
    std::int32_t day = 0;
    DayCourse course;
    LaneSource source;
    double balance = 0;
    double bonus_balls = 0;
    double lowest_balance = 0;
};

// Plays runs side by side, LANE_COUNT at a time: run r from sources[r] into totals[r], shown
// to hooks_of(r). Each lane in turn plays one Normal phase and the sequence it starts, segment
// by segment, each segment's additions made at once by add_repeatedly; a lane settles its day
// when the day ends and takes the next run when its run is over.
template <class HooksOf>
void play_interleaved(const PlayParameters& params, std::span<RandomSource> sources,
                      std::span<RunTotals> totals, HooksOf hooks_of) {
    const std::size_t run_count = std::min(sources.size(), totals.size());
    const DayLimits limits = day_limits(params);
    // Normal spins subtract the cost (x + (-c) is x - c, bit for bit).
    const double normal_step = -(BALLS_PER_1000_YEN / params.spin_rate);
    const double delta = params.bonus_ball_delta;
    // A Normal spin never raises the balance when its cost is not negative: the lowest
    // balance after a run of Normal spins is the balance after the last of them.
    const bool lowest_after_phase = normal_step <= 0;
    const double payout = params.payout_per_round;

    Lane lanes[LANE_COUNT];
    std::size_t next_run = 0;
    int busy_lanes = 0;

    // Gives lane the next run, if any is left, or leaves it idle.
    const auto take_next_run = [&](Lane& lane) {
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
            lane.balance = 0;
            lane.bonus_balls = 0;
            lane.lowest_balance = 0;
            return;
        }
        lane.run = NO_RUN;
    };
    // Settles and records the lane's day; moves the lane to its run's next day or next run.
    const auto end_day = [&](Lane& lane) {
        const DayCourse& course = lane.course;
        RunTotals& run_totals = totals[lane.run];
        DayState state;
        state.spins = static_cast<double>(course.spins);
        state.normal_spins = static_cast<double>(course.normal_spins);
        state.first_hits = static_cast<double>(course.day_first_hits);
        state.balance = lane.balance;
        state.lowest_balance = lane.lowest_balance;
        const DaySettlement settlement = settle_day(state, params);
        record_day(run_totals, settlement);
        hooks_of(lane.run).day(day_record(state, settlement));
        lane.balance = 0;
        lane.lowest_balance = 0;
        if (++lane.day < params.days) {
            start_day(lane.course);
            return;
        }
        run_totals.max_chain = static_cast<double>(course.max_chain);
        run_totals.first_hits = static_cast<double>(course.first_hits);
        run_totals.bonus_balls = lane.bonus_balls;
        finish_source(lane.source);
        take_next_run(lane);
        if (lane.run == NO_RUN) {
            --busy_lanes;
        }
    };
    // Plays the lane's next Normal phase and the sequence it starts (or what is left of the
    // day), with the lane's doubles in locals.
    const auto play_turn = [&](Lane& lane) {
        RunHooks<HooksOf> hooks{hooks_of, lane.run};
        double balance = lane.balance;
        double bonus_balls = lane.bonus_balls;
        double lowest = lane.lowest_balance;
        bool day_ends = false;
        do {
            const Segment segment = next_segment(lane.course, limits, lane.source, hooks);
            if (segment.normal) {
                if (!lowest_after_phase) {
                    for (SpinCount spin = 0; spin < segment.spins; ++spin) {
                        balance = balance + normal_step;
                        lowest = balance < lowest ? balance : lowest;
                    }
                } else if (segment.spins > 0) {
                    balance = add_repeatedly(balance, normal_step, segment.spins);
                    lowest = balance < lowest ? balance : lowest;
                }
            } else {
                balance = add_repeatedly(balance, delta, segment.spins);
                bonus_balls = add_repeatedly(bonus_balls, delta, segment.spins);
            }
            if (segment.jackpot) {
                const double balls = payout * band_of(segment.kind).rounds;
                balance = balls + balance;
                bonus_balls = balls + bonus_balls;
            }
            day_ends = segment.day_ends;
        } while (!day_ends && lane.course.state != CourseState::Normal);
        lane.balance = balance;
        lane.bonus_balls = bonus_balls;
        lane.lowest_balance = lowest;
        if (day_ends) {
            end_day(lane);
        }
    };

    for (Lane& lane : lanes) {
        take_next_run(lane);
        busy_lanes += lane.run != NO_RUN ? 1 : 0;
    }
    while (busy_lanes > 0) {
        for (Lane& lane : lanes) {
            if (lane.run != NO_RUN) {
                play_turn(lane);
            }
        }
    }
}

}  // namespace kestrel::detail
