#pragma once
// One day at any machine, played through its modes a scan of the random source at a time: the
// day loop behind the run.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "kestrel/day.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

#if defined(__GNUC__) && !defined(__clang__)
#define KESTREL_UNROLL_AHEAD_STEP _Pragma("GCC unroll 16")
#else
#define KESTREL_UNROLL_AHEAD_STEP
#endif

namespace kestrel {

static_assert(MT_AHEAD_STEP == 16, "KESTREL_UNROLL_AHEAD_STEP unrolls one step of words");

namespace detail {

// Spin counts are whole numbers far below 2^53, so counting them in integers and converting
// once gives exactly the doubles that one addition per spin would.
using SpinCount = std::int64_t;

// What a run of spins came to: the spins played, and whether a jackpot ended it and by
// which word. Plain fields, so that the compiler keeps them in registers.
struct SpinRun {
    SpinCount spins = 0;
    bool jackpot = false;
    bool in_second = false;  // of two modes played in one piece, the second won
    std::uint32_t word = 0;  // the jackpot's word, meaningful only after a jackpot
};

// The doubles that a spin changes. The spin loops work on a copy of their own, so that the
// values stay in registers whatever the compiler inlines.
struct NormalValues {
    double balance;
    double lowest_balance;
};

struct BonusValues {
    double balance;
    double bonus_balls;
};

// Plays the spins of one step of words up to the first word at or below last_jackpot and
// returns its place in the step, or MT_AHEAD_STEP if the whole step was played.
template <class Values, class OnSpin>
std::int32_t spin_step(const std::uint32_t* words, std::uint32_t last_jackpot, Values& v,
                       OnSpin on_spin) {
    KESTREL_UNROLL_AHEAD_STEP
    for (std::int32_t k = 0; k < MT_AHEAD_STEP; ++k) {
        if (words[k] <= last_jackpot) {
            return k;
        }
        on_spin(v);
    }
    return MT_AHEAD_STEP;
}

// Plays up to max_spins spins from the random source's block of words, applying on_spin to
// values for each, and stops after the first jackpot (a word at or below last_jackpot). A
// jackpot word planted where the spins must stop (the end of the mode or of the block) makes
// the scan's one test per spin also its end test.
template <class Values, class OnSpin>
SpinRun spin_until_jackpot(RandomSource& source, std::uint32_t last_jackpot, SpinCount max_spins,
                           Values& values, OnSpin on_spin) {
    constexpr std::uint32_t STOP_WORD = 0;  // a jackpot at any odds
    Values v = values;
    SpinRun run;
    for (;;) {
        if (source.index >= MT_NEEDS_REGENERATION) {
            refill(source);
        }
        std::uint32_t* words = source.blocks[static_cast<std::size_t>(source.current)].data();
        const std::int32_t index = source.index;
        const SpinCount wanted = max_spins - run.spins;
        const std::int32_t end = wanted < MT_STATE_WORDS - index
                                     ? index + static_cast<std::int32_t>(wanted)
                                     : MT_STATE_WORDS;
        const std::uint32_t kept = words[end];
        words[end] = STOP_WORD;
        // Each step of spins is played beside one step of the next block's regeneration,
        // which the processor overlaps with the spins' chain of additions.
        const std::uint32_t* next = words + index;
        std::int32_t offset = 0;
        for (;;) {
            work_ahead(source);
            offset = spin_step(next, last_jackpot, v, on_spin);
            if (offset < MT_AHEAD_STEP) {
                break;
            }
            next += MT_AHEAD_STEP;
        }
        next += offset;
        words[end] = kept;
        const auto stop = static_cast<std::int32_t>(next - words);
        run.spins += stop - index;
        if (stop < end) {
            on_spin(v);
            ++run.spins;
            run.jackpot = true;
            run.word = *next;
            source.index = stop + 1;
            break;
        }
        source.index = end;
        if (run.spins == max_spins) {
            break;
        }
    }
    values = v;
    return run;
}

// Modes this short (a St of a few spins) are played by plain tests in a row when all their
// words are in the block, with no scan to set up.
inline constexpr SpinCount SHORT_MODE_SPINS = 8;

template <class Values, class OnSpin>
SpinRun spin_mode(RandomSource& source, std::uint32_t last_jackpot, SpinCount max_spins,
                  Values& values, OnSpin on_spin) {
    if (max_spins > SHORT_MODE_SPINS || source.index > MT_STATE_WORDS - max_spins) {
        return spin_until_jackpot(source, last_jackpot, max_spins, values, on_spin);
    }
    const std::uint32_t* words = current_words(source) + source.index;
    Values v = values;
    SpinRun run;
    run.spins = max_spins;
    for (std::int32_t k = 0; k < max_spins; ++k) {
        on_spin(v);
        if (words[k] <= last_jackpot) {
            run.jackpot = true;
            run.word = words[k];
            run.spins = k + 1;
            break;
        }
    }
    source.index += static_cast<std::int32_t>(run.spins);
    values = v;
    return run;
}

inline SpinCount spins_left(SpinCount until, SpinCount spins) {
    return until > spins ? until - spins : 0;
}

inline constexpr SpinCount NO_SPIN_LIMIT = std::numeric_limits<SpinCount>::max();

// The constants of a day that come from the parameters alone.
struct DayLimits {
    SpinCount cash_until;   // a cash spin is played while spins < cash_until
    SpinCount bonus_until;  // a bonus spin while spins < bonus_until
    SpinCount start_count;  // the ceiling count the day begins with
};

// A cash spin is played while spins < spin_limit; with carry_over 0 a bonus spin while
// spins <= spin_limit; with carry_over 1 bonus play has no limit.
inline DayLimits day_limits(const PlayParameters& params) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    return {
        static_cast<SpinCount>(std::ceil(spin_limit)),
        params.carry_over == 0 ? static_cast<SpinCount>(std::floor(spin_limit)) + 1 : NO_SPIN_LIMIT,
        params.start_count};
}

// How many spins a mode just entered may play before it must stop without a jackpot: at the
// day's limit, at its own end or when the ceiling is reached.
struct ModeStretch {
    SpinCount spins = 0;
    SpinCount to_ceiling = NO_SPIN_LIMIT;  // the spins after which the ceiling is reached
};

inline ModeStretch mode_stretch(const Machine& machine, const ModeRule& mode,
                                const DayLimits& limits, SpinCount spins, SpinCount ceiling_count) {
    ModeStretch stretch;
    stretch.spins = spins_left(mode.cash ? limits.cash_until : limits.bonus_until, spins);
    if (mode.spins != 0) {
        stretch.spins = std::min(stretch.spins, mode.spins);
    }
    if (mode.counted && ceiling_count < machine.ceiling_after) {
        stretch.to_ceiling = machine.ceiling_after - ceiling_count;
        stretch.spins = std::min(stretch.spins, stretch.to_ceiling);
    }
    return stretch;
}

// The balls a jackpot of band pays: the payout per round times its rounds, as the day pays it.
inline double jackpot_balls(const Machine& machine, const PlayParameters& params,
                            std::int32_t band) {
    return params.payout_per_round *
           static_cast<double>(machine.band_rounds[static_cast<std::size_t>(band)]);
}

// What a walk through one day came to, in whole numbers, and where it ended.
struct DayWalk {
    SpinCount spins = 0;
    SpinCount normal_spins = 0;  // spins in the cash mode
    SpinCount first_hits = 0;
    ModeIndex mode = NO_MODE;
    SpinCount spins_in_mode = 0;
    SpinCount ceiling_count = 0;
    SpinCount chain = 0;
};

// A walker plays the spins and pays the jackpots; the rules of the day are here alone.
template <class Walker>
inline constexpr bool PLAYS_PAIRS = requires(Walker& w, ModeIndex m) {
    w.pair_spins(m);
    w.play_pair(m);
};

// The day of machine from its start at the ceiling count limits.start_count, every rule over the
// machine's tables, played by walker: walker.spins(rule, mode, max_spins) plays up to max_spins
// spins of the mode and stops after a jackpot (a SpinRun), walker.jackpot(band) pays one. A walker
// with pair_spins(mode) (the spins of a mode and the one after it, when it can play them in one
// piece, else 0) and play_pair(mode) (a SpinRun whose in_second tells which of the two won) plays
// such pairs when nothing can cut them off (see marked_runs.hpp). Every sequence's end (play enters
// the cash mode, or the day ends with a chain) shows its chain to end_sequence, in order. The day's
// counts are plain locals, so that they stay in registers.
template <class Walker, class EndSequence>
DayWalk walk_day(const Machine& machine, const DayLimits& limits, Walker& walker,
                 EndSequence end_sequence) {
    // The tables and limits in locals: the walker's stores cannot be taken to change them.
    const ModeRule* modes = machine.modes.data();
    const ModeIndex* band_to = machine.band_to.data();
    const std::uint32_t* band_last_words = machine.band_last_words.data();
    const SpinCount bonus_until = limits.bonus_until;
    SpinCount spins = 0;
    SpinCount normal_spins = 0;
    SpinCount first_hits = 0;
    SpinCount spins_in_mode = 0;
    SpinCount ceiling_count = limits.start_count;
    SpinCount chain = 0;
    ModeIndex mode = machine.start;
    const auto enter = [&](ModeIndex next) {
        if (modes[next].cash) {
            if (chain > 0) {
                end_sequence(chain);
            }
            chain = 0;
        }
        mode = next;
    };
    const auto take_jackpot = [&](ModeIndex in_mode, std::uint32_t word) {
        const std::int32_t band = band_of_word(modes[in_mode], band_last_words, word);
        walker.jackpot(band);
        first_hits += static_cast<SpinCount>(chain == 0);
        ++chain;
        ceiling_count = 0;
        enter(band_to[band]);
    };

    // Each pass of the loop plays the mode just entered, until its first jackpot, its end, the
    // ceiling or the day's limit: a mode's spins are one walker call.
    for (;;) {
        const ModeRule& rule = modes[mode];
        if constexpr (PLAYS_PAIRS<Walker>) {
            const SpinCount pair = walker.pair_spins(mode);
            if (pair != 0 && pair <= bonus_until - spins) {
                const SpinRun run = walker.play_pair(mode);
                spins += run.spins;
                if (run.jackpot) {
                    take_jackpot(mode + ((rule.then - mode) & -ModeIndex{run.in_second}), run.word);
                } else {
                    enter(modes[rule.then].then);
                }
                continue;
            }
        }
        const ModeStretch stretch = mode_stretch(machine, rule, limits, spins, ceiling_count);
        const SpinRun run = walker.spins(rule, mode, stretch.spins);
        spins += run.spins;
        if (rule.cash) {
            normal_spins += run.spins;
        }
        if (run.jackpot) {
            take_jackpot(mode, run.word);
            continue;
        }
        if (rule.counted) {
            ceiling_count += run.spins;
            if (run.spins == stretch.to_ceiling) {
                enter(machine.ceiling_to);
                continue;
            }
        }
        // A mode's end comes before the day's limit.
        if (!rule.cash && rule.spins != 0 && run.spins == rule.spins) {
            enter(rule.then);
            continue;
        }
        spins_in_mode = run.spins;
        break;  // the day's limit
    }
    if (chain > 0) {
        end_sequence(chain);
    }
    return {spins, normal_spins, first_hits, mode, spins_in_mode, ceiling_count, chain};
}

// Plays modes from the random source a block of words at a time, the day's balls in
// registers: the walker of play_day.
struct SourceWalker {
    const Machine& machine;
    const PlayParameters& params;
    RandomSource& source;
    double spin_cost;
    double delta;
    double balance = 0;
    double lowest_balance = 0;
    double bonus_balls = 0;

    SpinRun spins(const ModeRule& rule, ModeIndex, SpinCount max_spins) {
        if (rule.cash) {
            const double cost = spin_cost;
            NormalValues v{balance, lowest_balance};
            const SpinRun run = spin_until_jackpot(
                source, rule.last_jackpot_word, max_spins, v, [cost](NormalValues& n) {
                    n.balance = n.balance - cost;
                    n.lowest_balance = n.balance < n.lowest_balance ? n.balance : n.lowest_balance;
                });
            balance = v.balance;
            lowest_balance = v.lowest_balance;
            return run;
        }
        const double d = delta;
        BonusValues v{balance, bonus_balls};
        const SpinRun run =
            spin_mode(source, rule.last_jackpot_word, max_spins, v, [d](BonusValues& b) {
                b.balance = b.balance + d;
                b.bonus_balls = b.bonus_balls + d;
            });
        balance = v.balance;
        bonus_balls = v.bonus_balls;
        return run;
    }
    void jackpot(std::int32_t band) {
        const double balls = jackpot_balls(machine, params, band);
        balance = balls + balance;
        bonus_balls = balls + bonus_balls;
    }
};

}  // namespace detail

// Plays one whole day of machine from a fresh DayState and returns the state it ends in,
// exactly as play_day_reference does, reading the random source a block at a time: each
// mode's spins up to its first jackpot are found by one scan of the words. Updates max_chain,
// first_hits and bonus_balls of totals; shows every sequence's end to hooks.sequence(chain).
template <class Hooks>
DayState play_day(const Machine& machine, const PlayParameters& params, RandomSource& source,
                  RunTotals& totals, Hooks& hooks) {
    detail::SourceWalker walker{machine,
                                params,
                                source,
                                BALLS_PER_1000_YEN / params.spin_rate,
                                params.bonus_ball_delta,
                                0,
                                0,
                                totals.bonus_balls};
    double max_chain = totals.max_chain;
    const detail::DayWalk walk =
        detail::walk_day(machine, detail::day_limits(params), walker, [&](detail::SpinCount chain) {
            const auto length = static_cast<double>(chain);
            max_chain = length > max_chain ? length : max_chain;
            hooks.sequence(length);
        });
    totals.max_chain = max_chain;
    totals.first_hits = totals.first_hits + static_cast<double>(walk.first_hits);
    totals.bonus_balls = walker.bonus_balls;
    DayState day;
    day.spins = static_cast<double>(walk.spins);
    day.balance = walker.balance;
    day.lowest_balance = walker.lowest_balance;
    day.chain = static_cast<double>(walk.chain);
    day.mode = walk.mode;
    day.mode_spins = static_cast<double>(walk.spins_in_mode);
    day.ceiling_count = static_cast<double>(walk.ceiling_count);
    day.normal_spins = static_cast<double>(walk.normal_spins);
    day.first_hits = static_cast<double>(walk.first_hits);
    return day;
}

inline DayState play_day(const Machine& machine, const PlayParameters& params, RandomSource& source,
                         RunTotals& totals) {
    NoHooks hooks;
    return play_day(machine, params, source, totals, hooks);
}

}  // namespace kestrel

#undef KESTREL_UNROLL_AHEAD_STEP
