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
};

// A cash spin is played while spins < spin_limit; with carry_over 0 a bonus spin while
// spins <= spin_limit; with carry_over 1 bonus play has no limit.
inline DayLimits day_limits(const PlayParameters& params) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    return {static_cast<SpinCount>(std::ceil(spin_limit)),
            params.carry_over == 0 ? static_cast<SpinCount>(std::floor(spin_limit)) + 1
                                   : NO_SPIN_LIMIT};
}

// How many spins mode may play from here before it must stop without a jackpot: at the day's
// limit, at its own end or when the ceiling is reached. Where the mode's end is due at once
// (spins_in_mode has reached its spins) this is 0, and mode_ended tells it apart.
struct ModeStretch {
    SpinCount spins = 0;
    SpinCount to_ceiling = NO_SPIN_LIMIT;  // the spins after which the ceiling is reached
};

inline bool mode_ended(const ModeRule& mode, SpinCount spins_in_mode) {
    return mode.spins != 0 && spins_in_mode >= mode.spins;
}

inline ModeStretch mode_stretch(const Machine& machine, const ModeRule& mode,
                                const DayLimits& limits, SpinCount spins,
                                SpinCount spins_in_mode, SpinCount ceiling_count) {
    ModeStretch stretch;
    stretch.spins = spins_left(mode.cash ? limits.cash_until : limits.bonus_until, spins);
    if (mode.spins != 0) {
        stretch.spins = std::min(stretch.spins, mode.spins - spins_in_mode);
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

}  // namespace detail

// Plays one whole day of machine from a fresh DayState and returns the state it ends in,
// exactly as play_day_reference does, reading the random source a block at a time: each
// mode's spins up to its first jackpot are found by one scan of the words.
template <class Hooks>
DayState play_day(const Machine& machine, const PlayParameters& params, RandomSource& source,
                  RunTotals& totals, Hooks& hooks) {
    using detail::SpinCount;
    const detail::DayLimits limits = detail::day_limits(params);
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const double delta = params.bonus_ball_delta;

    // The day's working values live in locals so that the spin loops keep them in registers.
    SpinCount spins = 0;
    SpinCount spins_in_mode = 0;
    SpinCount ceiling_count = 0;
    SpinCount normal_spins = 0;
    SpinCount day_first_hits = 0;
    double balance = 0;
    double lowest_balance = 0;
    double chain = 0;
    ModeIndex mode = machine.start;
    double max_chain = totals.max_chain;
    double first_hits = totals.first_hits;
    double bonus_balls = totals.bonus_balls;

    // Every entry into a mode first raises the run's longest chain; entering the cash mode
    // ends the sequence.
    const auto enter = [&](ModeIndex next) {
        max_chain = chain > max_chain ? chain : max_chain;
        if (machine.modes[static_cast<std::size_t>(next)].cash) {
            if (chain > 0) {
                hooks.sequence(chain);
            }
            chain = 0;
        }
        mode = next;
        spins_in_mode = 0;
    };
    const auto cash_spin = [spin_cost](detail::NormalValues& v) {
        v.balance = v.balance - spin_cost;
        v.lowest_balance = v.balance < v.lowest_balance ? v.balance : v.lowest_balance;
    };
    const auto bonus_spin = [delta](detail::BonusValues& v) {
        v.balance = v.balance + delta;
        v.bonus_balls = v.bonus_balls + delta;
    };

    for (;;) {
        const ModeRule& rule = machine.modes[static_cast<std::size_t>(mode)];
        if (!rule.cash && detail::mode_ended(rule, spins_in_mode)) {
            enter(rule.then);
            continue;
        }
        const detail::ModeStretch stretch =
            detail::mode_stretch(machine, rule, limits, spins, spins_in_mode, ceiling_count);
        detail::SpinRun run;
        if (rule.cash) {
            detail::NormalValues v{balance, lowest_balance};
            run = detail::spin_until_jackpot(source, rule.last_jackpot_word, stretch.spins, v,
                                             cash_spin);
            balance = v.balance;
            lowest_balance = v.lowest_balance;
            normal_spins += run.spins;
        } else {
            detail::BonusValues v{balance, bonus_balls};
            run = detail::spin_mode(source, rule.last_jackpot_word, stretch.spins, v, bonus_spin);
            balance = v.balance;
            bonus_balls = v.bonus_balls;
        }
        spins += run.spins;
        spins_in_mode += run.spins;
        if (run.jackpot) {
            const std::int32_t band = band_of_word(machine, mode, run.word);
            const double balls = detail::jackpot_balls(machine, params, band);
            balance = balls + balance;
            bonus_balls = balls + bonus_balls;
            if (chain == 0) {
                first_hits = first_hits + 1;
                ++day_first_hits;
            }
            chain = chain + 1;
            ceiling_count = 0;
            enter(machine.band_to[static_cast<std::size_t>(band)]);
            continue;
        }
        if (rule.counted) {
            ceiling_count += run.spins;
            if (run.spins == stretch.to_ceiling) {
                enter(machine.ceiling_to);
                continue;
            }
        }
        if (!rule.cash && detail::mode_ended(rule, spins_in_mode)) {
            continue;  // its end is taken at the top, before the day's limit
        }
        break;  // the day's limit
    }
    if (chain > 0) {
        hooks.sequence(chain);
    }

    totals.max_chain = max_chain;
    totals.first_hits = first_hits;
    totals.bonus_balls = bonus_balls;
    DayState day;
    day.spins = static_cast<double>(spins);
    day.balance = balance;
    day.lowest_balance = lowest_balance;
    day.chain = chain;
    day.mode = mode;
    day.mode_spins = static_cast<double>(spins_in_mode);
    day.ceiling_count = static_cast<double>(ceiling_count);
    day.normal_spins = static_cast<double>(normal_spins);
    day.first_hits = static_cast<double>(day_first_hits);
    return day;
}

template <class Hooks>
DayState play_day(const PlayParameters& params, RandomSource& source, RunTotals& totals,
                  Hooks& hooks) {
    return play_day(standard_machine(), params, source, totals, hooks);
}

inline DayState play_day(const Machine& machine, const PlayParameters& params,
                         RandomSource& source, RunTotals& totals) {
    NoHooks hooks;
    return play_day(machine, params, source, totals, hooks);
}

}  // namespace kestrel
