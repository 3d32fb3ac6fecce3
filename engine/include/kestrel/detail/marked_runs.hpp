#pragma once
// Runs played from jackpot marks. A day's course through Normal, St and Jitan depends on its
// words alone, never on its balls: so a run's words are marked in bitmaps a block at a time
// (which words are jackpots at Normal and at St odds), each phase is found in the marks in a
// few operations, and each phase's spins, which all add one value to the balance, are added
// at once by add_repeatedly, exactly as the additions one at a time round. Every run comes
// out bit for bit as play_run plays it, at a fraction of the cost: play_run is bound by one
// dependent addition per spin, this by generating and marking the words.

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

// A run reads its words through a window of two blocks: the current block and the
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
    const auto place = static_cast<std::uint32_t>(from);  // never negative: a shift, not a division
    std::uint64_t bits;
    std::memcpy(&bits, marks.data() + place / 8, sizeof bits);
    return bits >> (place % 8);
}

// How many reads of marks first_mark_from makes a round: measured, 3 against 2 and 4.
inline constexpr std::int32_t READS_PER_ROUND = 3;
// A round that starts inside the window reads no further than the marks past its end.
static_assert((WINDOW_WORDS - 1 + (READS_PER_ROUND - 1) * MARKS_PER_READ) / 8 + 8 <= MARK_BYTES);

// The place of the first marked word at or after from (at most the window's end), in rounds
// of READS_PER_ROUND reads: a Normal phase (about a hundred words) mostly ends within the
// first round, so that its end is seldom mistaken. Which read holds the first mark is worked
// out without a branch: a read with no mark counts 64 from its ctz, which the next read's
// place puts right.
inline std::int32_t first_mark_from(const JackpotMarks& marks, std::int32_t from) {
    for (;;) {
        std::array<std::uint64_t, READS_PER_ROUND> reads;
        std::uint64_t any = 0;
        for (std::int32_t r = 0; r < READS_PER_ROUND; ++r) {
            reads[static_cast<std::size_t>(r)] = marks_from(marks, from + r * MARKS_PER_READ);
            any |= reads[static_cast<std::size_t>(r)];
        }
        if (any != 0) {
            std::int32_t first = std::countr_zero(reads.back());
            for (std::int32_t r = READS_PER_ROUND - 2; r >= 0; --r) {
                const std::uint64_t read = reads[static_cast<std::size_t>(r)];
                const std::int32_t none_here = -static_cast<std::int32_t>(read == 0);
                first = std::countr_zero(read) + ((MARKS_PER_READ - 64 + first) & none_here);
            }
            return from + first;
        }
        from += READS_PER_ROUND * MARKS_PER_READ;
    }
}

// A run's random source as it is read from the marks: the source, the run's place in the window
// (the source's index, counted from the current block's start), and the window's marks.
struct MarkedSource {
    RandomSource* source = nullptr;
    std::int32_t at = 0;
    JackpotMarks normal_marks{};
    JackpotMarks st_marks{};
};

inline const std::uint32_t* next_words(const RandomSource& source) {
    return source.blocks[static_cast<std::size_t>(source.current ^ 1)].data();
}

// The word at window place at.
inline std::uint32_t window_word(const MarkedSource& marked, std::int32_t at) {
    const bool in_next = at >= MT_STATE_WORDS;
    const std::uint32_t* words =
        in_next ? next_words(*marked.source) : current_words(*marked.source);
    return words[in_next ? at - MT_STATE_WORDS : at];
}

// Opens the window on source at its index: seeds an unseeded source, moves past a used-up
// block, twists the next block and marks both.
inline void start_source(MarkedSource& marked, RandomSource& source) {
    marked.source = &source;
    if (source.index == MT_NEVER_SEEDED) {
        seed(source, MT_DEFAULT_SEED);
    }
    if (source.index >= MT_NEEDS_REGENERATION) {
        regenerate(source);
    }
    marked.at = source.index;
    complete_next_block(source);
    mark_block(current_words(source), 0, marked.normal_marks, marked.st_marks);
    mark_block(next_words(source), 1, marked.normal_marks, marked.st_marks);
    mark_window_end(marked.normal_marks);
    mark_window_end(marked.st_marks);
}

// Moves the window one block on once the run has left its first block.
inline void keep_window_ahead(MarkedSource& marked) {
    if (marked.at < MT_STATE_WORDS) {
        return;
    }
    RandomSource& source = *marked.source;
    regenerate(source);  // the next block is complete: it becomes the current one
    complete_next_block(source);
    marked.at -= MT_STATE_WORDS;
    shift_marks_one_block(marked.normal_marks);
    shift_marks_one_block(marked.st_marks);
    mark_block(next_words(source), 1, marked.normal_marks, marked.st_marks);
}

// Leaves the source where the run has read it to, as play_run would.
inline void finish_source(MarkedSource& marked) {
    RandomSource& source = *marked.source;
    if (marked.at > MT_STATE_WORDS) {
        regenerate(source);
        marked.at -= MT_STATE_WORDS;
    }
    source.index = marked.at;
}

// Up to max_spins spins at the odds of draw, whose jackpots marks shows, ending after the
// first jackpot: the draws of spin_until_jackpot, found from the marks.
inline SpinRun scan_marks(MarkedSource& marked, SpinCount max_spins, const DrawOdds& draw,
                          const JackpotMarks& marks) {
    SpinRun run;
    while (run.spins < max_spins) {
        keep_window_ahead(marked);
        const std::int32_t from = marked.at;
        const SpinCount wanted = max_spins - run.spins;
        const std::int32_t end =
            wanted < WINDOW_WORDS - from ? from + static_cast<std::int32_t>(wanted) : WINDOW_WORDS;
        const std::int32_t at = first_mark_from(marks, from);
        if (at < end) {
            run.spins += at - from + 1;
            run.jackpot = true;
            run.kind = kind_for_word(window_word(marked, at), draw);
            marked.at = at + 1;
            return run;
        }
        run.spins += end - from;
        marked.at = end;
    }
    return run;
}

inline SpinRun scan_normal_odds(MarkedSource& marked, SpinCount max_spins) {
    return scan_marks(marked, max_spins, NORMAL_DRAW, marked.normal_marks);
}

inline SpinRun scan_st(MarkedSource& marked, SpinCount max_spins) {
    return scan_marks(marked, max_spins, ST_DRAW, marked.st_marks);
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

// The spins of the Jitan after each kind's St, as whole numbers: read on the scan's chain
// from one jackpot to the next, where a conversion from double would lengthen every step.
inline constexpr std::array<SpinCount, JACKPOT_BANDS.size()> JITAN_SPINS = [] {
    std::array<SpinCount, JACKPOT_BANDS.size()> spins{};
    for (std::size_t band = 0; band < JACKPOT_BANDS.size(); ++band) {
        spins[band] = static_cast<SpinCount>(JACKPOT_BANDS[band].jitan_length);
    }
    return spins;
}();

inline SpinCount jitan_spins(JackpotKind kind) {
    return JITAN_SPINS[static_cast<std::size_t>(kind)];
}

// A whole St and its Jitan when nothing can cut them off: from the marks, with no branch on
// what the words are. The spins played and whether (and by which word) a jackpot ended them.
inline SpinRun st_and_jitan(MarkedSource& marked, SpinCount jitan_length) {
    keep_window_ahead(marked);
    const std::int32_t from = marked.at;
    constexpr std::uint64_t ST_MASK = (std::uint64_t{1} << ST_SPINS) - 1;
    const std::uint64_t st = marks_from(marked.st_marks, from) & ST_MASK;
    const std::int32_t jitan_from = from + static_cast<std::int32_t>(ST_SPINS);
    const std::uint64_t jitan = marks_from(marked.normal_marks, jitan_from);
    const std::uint64_t jitan_more = marks_from(marked.normal_marks, jitan_from + MARKS_PER_READ);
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
    run.kind = kind_for_word(window_word(marked, last), st_jackpot ? ST_DRAW : NORMAL_DRAW);
    marked.at = last + 1;
    return run;
}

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

// The balls of a run as its phases move them: a day's balance and lowest balance, and the
// run's bonus balls. Every change is what play_day's spins make, a phase at a time.
struct RunBalls {
    double normal_step;  // Normal spins subtract the cost (x + (-c) is x - c, bit for bit)
    double delta;
    StepPlan normal_plan;
    StepPlan delta_plan;
    // A Normal spin never raises the balance when its cost is not negative: the lowest
    // balance after a run of Normal spins is the balance after the last of them.
    bool lowest_after_phase;
    std::array<double, JACKPOT_BANDS.size()> jackpot_balls;  // payout * rounds of each kind
    // When the steps and payouts are all whole multiples of one power of two g, so is every
    // balance and bonus ball count (they start at 0), and additions that stay below this
    // (grid_limit of g) are exact; 0 when they are not on one grid.
    double grid_limit;
    double balance = 0;
    double lowest_balance = 0;
    double bonus_balls = 0;

    // x after spins additions of plan's step, as add_repeatedly gives it (a balance is never
    // -0, so that no spins on the grid, x + 0, leave it as it is).
    double add_spins(double x, const StepPlan& plan, SpinCount spins) const {
        double sum = 0;
        if (sum_on_grid(x, plan.step, spins, grid_limit, sum)) [[likely]] {
            return sum;
        }
        return add_by_binades(x, plan, spins);
    }

    void normal(SpinCount spins) {
        if (!lowest_after_phase) {
            for (SpinCount spin = 0; spin < spins; ++spin) {
                balance = balance + normal_step;
                lowest_balance = balance < lowest_balance ? balance : lowest_balance;
            }
        } else if (spins > 0) {
            balance = add_spins(balance, normal_plan, spins);
            lowest_balance = balance < lowest_balance ? balance : lowest_balance;
        }
    }
    void bonus(SpinCount spins) {
        balance = add_spins(balance, delta_plan, spins);
        bonus_balls = add_spins(bonus_balls, delta_plan, spins);
    }
    // The payout is added after the spin that won it.
    void jackpot(JackpotKind kind) {
        const double balls = jackpot_balls[static_cast<std::size_t>(kind)];
        balance = balls + balance;
        bonus_balls = balls + bonus_balls;
    }
};

inline RunBalls run_balls(const PlayParameters& params) {
    const double normal_step = -(BALLS_PER_1000_YEN / params.spin_rate);
    RunBalls balls{normal_step,
                   params.bonus_ball_delta,
                   plan_step(normal_step),
                   plan_step(params.bonus_ball_delta),
                   normal_step <= 0,
                   jackpot_balls_of(params),
                   0};
    std::array<double, JACKPOT_BANDS.size() + 2> moves{normal_step, params.bonus_ball_delta};
    std::copy(balls.jackpot_balls.begin(), balls.jackpot_balls.end(), moves.begin() + 2);
    balls.grid_limit = common_grid_limit(moves);
    return balls;
}

// The whole numbers of a day, and of the run so far.
struct MarkedDay {
    SpinCount spins = 0;
    SpinCount normal_spins = 0;
    SpinCount first_hits = 0;
};

struct MarkedRun {
    SpinCount max_chain = 0;
    SpinCount first_hits = 0;
};

// The sequence a first hit of kind starts, played from the marks until play is back in
// Normal (true) or the day's end cuts it off (false); chain counts its jackpots.
template <class Balls>
bool play_marked_sequence(const DayLimits& limits, MarkedSource& marked, Balls& balls,
                          JackpotKind kind, SpinCount& spins, SpinCount& chain) {
    balls.jackpot(kind);
    chain = 1;
    for (;;) {
        const SpinCount jitan_length = jitan_spins(kind);
        SpinRun bonus;
        bool whole = true;  // the St and its Jitan were played to the end or to a jackpot
        if (spins_left(limits.bonus_until, spins) >= ST_SPINS + jitan_length) {
            bonus = st_and_jitan(marked, jitan_length);
        } else {
            // The day's end may cut this St or its Jitan off: phase by phase.
            bonus = scan_st(marked, std::min(ST_SPINS, spins_left(limits.bonus_until, spins)));
            if (!bonus.jackpot) {
                if (bonus.spins < ST_SPINS) {
                    whole = false;
                } else {
                    const SpinRun jitan = scan_normal_odds(
                        marked,
                        std::min(jitan_length, spins_left(limits.bonus_until, spins + ST_SPINS)));
                    bonus.spins += jitan.spins;
                    bonus.jackpot = jitan.jackpot;
                    bonus.kind = jitan.kind;
                    whole = jitan.jackpot || jitan.spins >= jitan_length;
                }
            }
        }
        spins += bonus.spins;
        balls.bonus(bonus.spins);
        if (!bonus.jackpot) {
            return whole;
        }
        kind = bonus.kind;
        balls.jackpot(kind);
        ++chain;
    }
}

// One day from the marks: its whole numbers, its balls in balls; shows every sequence's end
// to hooks and updates run.
template <class Balls, class Hooks>
MarkedDay play_marked_day(const DayLimits& limits, MarkedSource& marked, Balls& balls,
                          MarkedRun& run, Hooks& hooks) {
    MarkedDay day;
    for (;;) {
        const SpinRun normal = scan_normal_odds(marked, spins_left(limits.normal_until, day.spins));
        day.spins += normal.spins;
        day.normal_spins += normal.spins;
        balls.normal(normal.spins);
        if (!normal.jackpot) {
            return day;
        }
        ++day.first_hits;
        SpinCount chain = 0;
        const bool back_to_normal =
            play_marked_sequence(limits, marked, balls, normal.kind, day.spins, chain);
        run.max_chain = std::max(run.max_chain, chain);
        hooks.sequence(static_cast<double>(chain));
        if (!back_to_normal) {
            return day;
        }
    }
}

// Plays the runs from their marks, one after another: run r from sources[r] into totals[r],
// shown to hooks_of(r) as play_run shows it, each day settled as play_run settles it.
template <class HooksOf>
void play_marked_runs(const PlayParameters& params, std::span<RandomSource> sources,
                      std::span<RunTotals> totals, HooksOf hooks_of) {
    const std::size_t run_count = std::min(sources.size(), totals.size());
    const DayLimits limits = day_limits(params);
    for (std::size_t r = 0; r < run_count; ++r) {
        RunTotals& run_totals = totals[r];
        run_totals = RunTotals{};
        if (params.days <= 0) {
            continue;
        }
        auto& hooks = hooks_of(r);
        MarkedSource marked;
        start_source(marked, sources[r]);
        RunBalls balls = run_balls(params);
        MarkedRun run;
        for (std::int32_t d = 0; d < params.days; ++d) {
            balls.balance = 0;
            balls.lowest_balance = 0;
            const MarkedDay day = play_marked_day(limits, marked, balls, run, hooks);
            run.first_hits += day.first_hits;
            DayState state;
            state.spins = static_cast<double>(day.spins);
            state.normal_spins = static_cast<double>(day.normal_spins);
            state.first_hits = static_cast<double>(day.first_hits);
            state.balance = balls.balance;
            state.lowest_balance = balls.lowest_balance;
            const DaySettlement settlement = settle_day(state, params);
            record_day(run_totals, settlement);
            hooks.day(day_record(state, settlement));
        }
        run_totals.max_chain = static_cast<double>(run.max_chain);
        run_totals.first_hits = static_cast<double>(run.first_hits);
        run_totals.bonus_balls = balls.bonus_balls;
        finish_source(marked);
    }
}

}  // namespace kestrel::detail
