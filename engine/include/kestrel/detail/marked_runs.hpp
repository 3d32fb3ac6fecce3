#pragma once
// Runs played from jackpot marks. A day's course through a machine's modes depends on its
// words alone, never on its balls: so a run's words are marked in bitmaps a block at a time
// (which words are jackpots at each of the machine's odds), each mode's spins are found in the
// marks in a few operations, and they, which all add one value to the balance, are added at
// once by add_repeatedly, exactly as the additions one at a time round. Every run comes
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
#include <type_traits>

#include <vector>
#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/detail/repeated_addition.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run_build.hpp"

namespace kestrel::detail {

// A run reads its words through a window of two blocks: the current block and the next one,
// twisted ahead of time, so that a mode rarely meets a block's end. Which words of the window
// are jackpots is kept in one bitmap per jackpot threshold of the machine (one per distinct
// odds), one bit per word. A block is 78 bytes of bits, so the bitmaps are kept and read by
// bytes: moving the window is moving bytes. The bits from the window's end on are set, so
// that every search stops there.
inline constexpr std::int32_t WINDOW_WORDS = 2 * MT_STATE_WORDS;
inline constexpr std::int32_t BLOCK_MARK_BYTES = MT_STATE_WORDS / 8;
inline constexpr std::int32_t MARKS_PAST_WINDOW = 32;
inline constexpr std::int32_t MARK_BYTES = 2 * BLOCK_MARK_BYTES + MARKS_PAST_WINDOW;
using JackpotMarks = std::array<std::uint8_t, MARK_BYTES>;
static_assert(MT_STATE_WORDS % 16 == 0, "a block's marks are whole sixteen-bit pieces");
// A read of marks gives at least this many bits from its place on.
inline constexpr std::int32_t MARKS_PER_READ = 64 - 7;
inline constexpr std::uint8_t ALL_MARKED = 0xFF;

// Machines with up to this many distinct odds are played from marks; the others, whose
// marking would cost more than it saves, one run at a time by the day loop.
inline constexpr std::size_t MAX_MARKED_THRESHOLDS = 4;

struct MarkSet {
    std::array<JackpotMarks, MAX_MARKED_THRESHOLDS> marks{};
    std::array<std::uint32_t, MAX_MARKED_THRESHOLDS> thresholds{};  // the last jackpot words
    std::int32_t count = 0;
};

// Marks the jackpots of one block of words at the window's block `block` (0 or 1) for every
// threshold: the portable code, and the widest build of it that this processor executes,
// chosen once (defined in run.cpp; the marks are the same whichever build makes them).
inline void mark_block_portable(const std::uint32_t* words, std::int32_t block, MarkSet& set) {
    static_assert(std::endian::native == std::endian::little, "bit k of a read is word k");
    for (std::int32_t t = 0; t < set.count; ++t) {
        const std::uint32_t last = set.thresholds[static_cast<std::size_t>(t)];
        JackpotMarks& marks = set.marks[static_cast<std::size_t>(t)];
        for (std::int32_t byte = 0; byte < BLOCK_MARK_BYTES; ++byte) {
            std::uint32_t bits = 0;
            for (std::int32_t bit = 0; bit < 8; ++bit) {
                bits |= static_cast<std::uint32_t>(words[byte * 8 + bit] <= last) << bit;
            }
            marks[static_cast<std::size_t>(block * BLOCK_MARK_BYTES + byte)] =
                static_cast<std::uint8_t>(bits);
        }
    }
}

using MarkBlock = void (*)(const std::uint32_t* words, std::int32_t block, MarkSet& set);
// The marker of a build of the run for count thresholds (1 to MAX_MARKED_THRESHOLDS), each
// word read once for all of them (Baseline gives the portable one).
MarkBlock mark_block_for(RunBuild build, std::int32_t count);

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
// of READS_PER_ROUND reads: a cash mode at 1 in 100 mostly ends within the first round, so
// that its end is seldom mistaken. Which read holds the first mark is worked out without a
// branch: a read with no mark counts 64 from its ctz, which the next read's place puts right.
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

// A run's random source as it is read from the marks: the source, the run's place in the
// window (the source's index, counted from the current block's start), and the window's marks.
struct MarkedSource {
    RandomSource* source = nullptr;
    std::int32_t at = 0;
    MarkBlock mark = nullptr;
    MarkSet set;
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
    marked.mark(current_words(source), 0, marked.set);
    marked.mark(next_words(source), 1, marked.set);
    for (std::int32_t t = 0; t < marked.set.count; ++t) {
        mark_window_end(marked.set.marks[static_cast<std::size_t>(t)]);
    }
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
    for (std::int32_t t = 0; t < marked.set.count; ++t) {
        shift_marks_one_block(marked.set.marks[static_cast<std::size_t>(t)]);
    }
    marked.mark(next_words(source), 1, marked.set);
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

// Up to max_spins spins whose jackpots marks shows, ending after the first jackpot: the draws
// of spin_until_jackpot, found from the marks.
inline SpinRun scan_marks(MarkedSource& marked, SpinCount max_spins, const JackpotMarks& marks) {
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
            run.word = window_word(marked, at);
            marked.at = at + 1;
            return run;
        }
        run.spins += end - from;
        marked.at = end;
    }
    return run;
}

// Two bonus modes one after the other (a St and the time-shortening after it) are played in
// one piece, with no branch on what the words are, when nothing can cut them off: the first
// is read in one read of marks and the second in two, and neither counts toward a ceiling.
inline constexpr SpinCount LONGEST_FIRST_OF_PAIR = MARKS_PER_READ;
inline constexpr SpinCount LONGEST_SECOND_OF_PAIR = 2 * MARKS_PER_READ;

inline SpinRun scan_pair(MarkedSource& marked, SpinCount first_spins, const JackpotMarks& first,
                         SpinCount second_spins, const JackpotMarks& second) {
    keep_window_ahead(marked);
    const std::int32_t from = marked.at;
    const std::uint64_t first_mask = (std::uint64_t{1} << first_spins) - 1;
    const std::uint64_t in_first = marks_from(first, from) & first_mask;
    const std::int32_t second_from = from + static_cast<std::int32_t>(first_spins);
    const std::uint64_t in_second = marks_from(second, second_from);
    const std::uint64_t in_second_more = marks_from(second, second_from + MARKS_PER_READ);
    const bool first_jackpot = in_first != 0;
    // The first jackpot of the second mode's first words (at least its spins: none).
    const SpinCount second_first = in_second != 0
                                       ? std::countr_zero(in_second)
                                       : MARKS_PER_READ + std::countr_zero(in_second_more);
    const bool second_jackpot = second_first < second_spins;
    SpinRun run;
    run.spins = first_jackpot ? std::countr_zero(in_first) + 1
                              : first_spins + (second_jackpot ? second_first + 1 : second_spins);
    run.jackpot = first_jackpot || second_jackpot;
    run.in_second = !first_jackpot;
    const std::int32_t last = from + static_cast<std::int32_t>(run.spins) - 1;
    run.word = window_word(marked, last);
    marked.at = last + 1;
    return run;
}

// The balls of a run as its modes move them: a day's balance and lowest balance, and the
// run's bonus balls. Every change is what play_day's spins make, a mode at a time.
struct RunBalls {
    double normal_step;  // cash spins subtract the cost (x + (-c) is x - c, bit for bit)
    double delta;
    StepPlan normal_plan;
    StepPlan delta_plan;
    // A cash spin never raises the balance when its cost is not negative: the lowest
    // balance after a run of cash spins is the balance after the last of them.
    bool lowest_after_phase;
    std::vector<double> jackpot_balls;  // payout * rounds of each band of the machine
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
    void jackpot(std::int32_t band) {
        const double balls = jackpot_balls[static_cast<std::size_t>(band)];
        balance = balls + balance;
        bonus_balls = balls + bonus_balls;
    }
};

inline RunBalls run_balls(const Machine& machine, const PlayParameters& params) {
    const double normal_step = -(BALLS_PER_1000_YEN / params.spin_rate);
    RunBalls balls{normal_step,
                   params.bonus_ball_delta,
                   plan_step(normal_step),
                   plan_step(params.bonus_ball_delta),
                   normal_step <= 0,
                   {},
                   0};
    std::vector<double> moves{normal_step, params.bonus_ball_delta};
    for (std::size_t band = 0; band < machine.band_rounds.size(); ++band) {
        balls.jackpot_balls.push_back(
            jackpot_balls(machine, params, static_cast<std::int32_t>(band)));
        moves.push_back(balls.jackpot_balls.back());
    }
    balls.grid_limit = common_grid_limit(moves);
    return balls;
}

// The bitmaps a mode is read from: its own, and the next mode's where the two are played as a
// pair (none where they are not), with the first mode's spins.
struct ModeReads {
    const JackpotMarks* marks = nullptr;
    const JackpotMarks* pair_marks = nullptr;
    SpinCount first_spins = 0;
};

// How a run plays each mode from the marks: its reads, the spins of it and the mode after it
// where the two are played as a pair (0 where they are not), and the reads of the modes its
// jackpots lead to where every band's mode has the same (else none). With those, the next
// mode's marks are read as soon as the jackpot's place is known, without waiting for its word
// and band: the scans' chain from one jackpot to the next is the marks alone.
struct MarkedMode {
    ModeReads reads;
    SpinCount pair_spins = 0;
    ModeReads after_jackpot;
    ModeReads after_jackpot_in_second;  // of a pair: after a jackpot of its second mode
};

inline bool playable_as_pair(const Machine& machine, const ModeRule& first) {
    if (first.cash || first.counted || first.spins == 0 || first.spins > LONGEST_FIRST_OF_PAIR) {
        return false;
    }
    const ModeRule& second = machine.modes[static_cast<std::size_t>(first.then)];
    return !second.cash && !second.counted && second.spins != 0 &&
           second.spins <= LONGEST_SECOND_OF_PAIR;
}

inline bool operator==(const ModeReads& a, const ModeReads& b) {
    return a.marks == b.marks && a.pair_marks == b.pair_marks && a.first_spins == b.first_spins;
}

// The reads that every band of mode leads to; none (a null marks) when they differ.
inline ModeReads reads_after_jackpot(const Machine& machine, const std::vector<MarkedMode>& modes,
                                     ModeIndex mode) {
    const ModeRule& rule = machine.modes[static_cast<std::size_t>(mode)];
    const auto reads_of_band = [&](std::int32_t band) {
        return modes[static_cast<std::size_t>(machine.band_to[static_cast<std::size_t>(band)])]
            .reads;
    };
    const ModeReads common = reads_of_band(rule.first_band);
    for (std::int32_t band = rule.first_band + 1; band < rule.first_band + rule.band_count;
         ++band) {
        if (!(reads_of_band(band) == common)) {
            return {};
        }
    }
    return common;
}

// The modes as the runs from marks play them, and for each band of the machine the spins of
// the pair it leads to (0: none), read beside its balls when a jackpot is paid.
struct MarkedModes {
    std::vector<MarkedMode> modes;
    std::vector<SpinCount> pair_spins_after_band;
};

inline MarkedModes marked_modes(const Machine& machine, const MarkSet& set) {
    MarkedModes marked;
    std::vector<MarkedMode>& modes = marked.modes;
    for (const ModeRule& rule : machine.modes) {
        MarkedMode mode;
        mode.reads.marks = &set.marks[static_cast<std::size_t>(rule.marks)];
        if (playable_as_pair(machine, rule)) {
            const ModeRule& second = machine.modes[static_cast<std::size_t>(rule.then)];
            mode.reads.pair_marks = &set.marks[static_cast<std::size_t>(second.marks)];
            mode.reads.first_spins = rule.spins;
            mode.pair_spins = rule.spins + second.spins;
        }
        modes.push_back(mode);
    }
    for (std::size_t m = 0; m < modes.size(); ++m) {
        modes[m].after_jackpot = reads_after_jackpot(machine, modes, static_cast<ModeIndex>(m));
    }
    for (std::size_t m = 0; m < modes.size(); ++m) {
        if (modes[m].pair_spins != 0) {
            modes[m].after_jackpot_in_second =
                modes[static_cast<std::size_t>(machine.modes[m].then)].after_jackpot;
        }
    }
    for (const ModeIndex to : machine.band_to) {
        marked.pair_spins_after_band.push_back(modes[static_cast<std::size_t>(to)].pair_spins);
    }
    return marked;
}

// Opens marked on machine's jackpot thresholds, marked by build, and gives the machine's modes
// as they are read from those marks (which point into marked: it must not move while they are
// used).
inline MarkedModes prepare_marks(const Machine& machine, RunBuild build, MarkedSource& marked) {
    marked.set.count = static_cast<std::int32_t>(machine.thresholds.size());
    marked.mark = mark_block_for(build, marked.set.count);
    std::copy(machine.thresholds.begin(), machine.thresholds.end(), marked.set.thresholds.begin());
    return marked_modes(machine, marked.set);
}

// Plays modes from the marks, each mode's spins added at once: the walker of the runs from
// marks. A call after a jackpot reads the marks its mode's jackpots lead to (next); any other
// call finds next empty (a day starts in the cash mode, and a call without a jackpot empties it).
template <class Balls>
struct MarksWalker {
    const std::vector<MarkedMode>& modes;
    const std::vector<SpinCount>& pair_spins_after_band;
    MarkedSource& marked;
    Balls& balls;
    ModeReads next{};
    SpinCount next_pair_spins = 0;  // after a jackpot: the pair's spins it leads to

    // Reads through the marks the last jackpot leads to when they are known, else the mode's
    // own: two calls, not a choice of values, so that the scan does not wait for the mode.
    template <class Scan>
    SpinRun scan_with_reads(ModeIndex mode, Scan scan) {
        if (next.marks != nullptr) [[likely]] {
            return scan(next);
        }
        return scan(modes[static_cast<std::size_t>(mode)].reads);
    }

    SpinRun spins(const ModeRule& rule, ModeIndex mode, SpinCount max_spins) {
        const SpinRun run = scan_with_reads(mode, [&](const ModeReads& reads) {
            return scan_marks(marked, max_spins, *reads.marks);
        });
        next = run.jackpot ? modes[static_cast<std::size_t>(mode)].after_jackpot : ModeReads{};
        if (rule.cash) {
            balls.normal(run.spins);
        } else {
            balls.bonus(run.spins);
        }
        return run;
    }
    void jackpot(std::int32_t band) {
        balls.jackpot(band);
        next_pair_spins = pair_spins_after_band[static_cast<std::size_t>(band)];
    }
    SpinCount pair_spins(ModeIndex mode) const {
        return modes[static_cast<std::size_t>(mode)].pair_spins;
    }
    SpinRun play_pair(ModeIndex mode) {
        const MarkedMode& how = modes[static_cast<std::size_t>(mode)];
        SpinRun pair;
        if (next.marks != nullptr) [[likely]] {
            pair = scan_pair(marked, next.first_spins, *next.marks,
                             next_pair_spins - next.first_spins, *next.pair_marks);
        } else {
            pair = scan_pair(marked, how.reads.first_spins, *how.reads.marks,
                             how.pair_spins - how.reads.first_spins, *how.reads.pair_marks);
        }
        next = !pair.jackpot    ? ModeReads{}
               : pair.in_second ? how.after_jackpot_in_second
                                : how.after_jackpot;
        balls.bonus(pair.spins);
        return pair;
    }
};

// Hooks that keep a run's course as well as its days: each mode's spins as the run adds them
// (keep_spins(cash, spins)), each jackpot's band (keep_jackpot(band)) and where each day's walk
// ended (keep_day(walk), before the day is shown). Checked at compile time: other hooks cost
// nothing.
template <class Hooks>
inline constexpr bool KEEPS_COURSE = requires(Hooks& hooks, const DayWalk& walk) {
    hooks.keep_spins(true, SpinCount{});
    hooks.keep_jackpot(std::int32_t{});
    hooks.keep_day(walk);
};

// The run's balls, and the same moves shown to hooks that keep the course.
template <class Hooks>
struct CourseKeepingBalls {
    RunBalls& balls;
    Hooks& hooks;

    void normal(SpinCount spins) {
        balls.normal(spins);
        hooks.keep_spins(true, spins);
    }
    void bonus(SpinCount spins) {
        balls.bonus(spins);
        hooks.keep_spins(false, spins);
    }
    void jackpot(std::int32_t band) {
        balls.jackpot(band);
        hooks.keep_jackpot(band);
    }
};

// Whether machine's runs can be played from marks: it has few enough distinct odds.
inline bool markable(const Machine& machine) {
    return machine.thresholds.size() <= MAX_MARKED_THRESHOLDS;
}

// Plays the runs from their marks, one after another: run r from sources[r] into totals[r],
// shown to hooks_of(r) as play_run shows it, each day settled as play_run settles it. The
// machine must be markable.
template <class HooksOf>
void play_marked_runs(const Machine& machine, RunBuild build, const PlayParameters& params,
                      std::span<RandomSource> sources, std::span<RunTotals> totals,
                      HooksOf hooks_of) {
    const std::size_t run_count = std::min(sources.size(), totals.size());
    const DayLimits limits = day_limits(params);
    MarkedSource marked;
    const MarkedModes modes = prepare_marks(machine, build, marked);
    const RunBalls fresh_balls = run_balls(machine, params);
    for (std::size_t r = 0; r < run_count; ++r) {
        RunTotals& run_totals = totals[r];
        run_totals = RunTotals{};
        if (params.days <= 0) {
            continue;
        }
        auto& hooks = hooks_of(r);
        using Hooks = std::remove_reference_t<decltype(hooks)>;
        start_source(marked, sources[r]);
        RunBalls balls = fresh_balls;
        SpinCount max_chain = 0;
        SpinCount first_hits = 0;
        const auto play_days = [&](auto& walker) {
            for (std::int32_t d = 0; d < params.days; ++d) {
                balls.balance = 0;
                balls.lowest_balance = 0;
                const DayWalk day = walk_day(machine, limits, walker, [&](SpinCount chain) {
                    max_chain = std::max(max_chain, chain);
                    hooks.sequence(static_cast<double>(chain));
                });
                if constexpr (KEEPS_COURSE<Hooks>) {
                    hooks.keep_day(day);
                }
                first_hits += day.first_hits;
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
        };
        if constexpr (KEEPS_COURSE<Hooks>) {
            CourseKeepingBalls<Hooks> keeping{balls, hooks};
            MarksWalker<CourseKeepingBalls<Hooks>> walker{modes.modes, modes.pair_spins_after_band,
                                                          marked, keeping};
            play_days(walker);
        } else {
            MarksWalker<RunBalls> walker{modes.modes, modes.pair_spins_after_band, marked, balls};
            play_days(walker);
        }
        run_totals.max_chain = static_cast<double>(max_chain);
        run_totals.first_hits = static_cast<double>(first_hits);
        run_totals.bonus_balls = balls.bonus_balls;
        finish_source(marked);
    }
}

}  // namespace kestrel::detail
