#pragma once
// One day at the machine, played spin by spin through Normal, St and Jitan: the day loop
// behind the run, with the scan of the random source's blocks that makes it fast.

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

inline constexpr SpinCount ST_SPINS = static_cast<SpinCount>(ST_LENGTH);

// What a run of spins came to: the spins played, and whether a jackpot ended it and of which
// kind. Plain fields, so that the compiler keeps them in registers.
struct SpinRun {
    SpinCount spins = 0;
    bool jackpot = false;
    JackpotKind kind = JackpotKind::R15Long;  // meaningful only after a jackpot
};

// The odds of a draw, with the last word of each jackpot band at them: the word alone tells
// whether a spin is a jackpot and of which kind.
struct DrawOdds {
    double odds;
    std::array<std::uint32_t, JACKPOT_BANDS.size()> band_last_words;

    constexpr std::uint32_t last_jackpot_word() const { return band_last_words.back(); }
};

constexpr DrawOdds draw_odds(double odds) {
    DrawOdds draw{odds, {}};
    for (std::size_t band = 0; band < JACKPOT_BANDS.size(); ++band) {
        draw.band_last_words[band] = last_word_of_lot(odds, JACKPOT_BANDS[band].last_lot);
    }
    return draw;
}

inline constexpr DrawOdds NORMAL_DRAW = draw_odds(NORMAL_ODDS);
inline constexpr DrawOdds ST_DRAW = draw_odds(ST_ODDS);

// The kind of a jackpot word (one at or below the last jackpot word), without a branch.
constexpr JackpotKind kind_for_word(std::uint32_t word, const DrawOdds& draw) {
    const auto& last = draw.band_last_words;
    return static_cast<JackpotKind>(static_cast<int>(word > last[0]) +
                                    static_cast<int>(word > last[1]) +
                                    static_cast<int>(word > last[2]));
}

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

// Plays up to max_spins spins at odds, applying on_spin to values for each, and stops after
// the first jackpot. Any source with draw_lot: one draw per spin.
template <class LotSource, class Values, class OnSpin>
SpinRun spin_until_jackpot(LotSource& source, DrawOdds odds, SpinCount max_spins, Values& values,
                           OnSpin on_spin) {
    Values v = values;
    SpinRun run;
    while (run.spins < max_spins) {
        on_spin(v);
        ++run.spins;
        const std::int32_t lot = draw_lot(source, odds.odds);
        if (is_jackpot(lot)) {
            run.jackpot = true;
            run.kind = *classify_lot(lot);
            break;
        }
    }
    values = v;
    return run;
}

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

// The same for the random source, reading its block of words directly: the word alone tells
// a jackpot and its kind. A jackpot word planted where the spins must stop (the end of the
// phase or of the block) makes the scan's one test per spin also its end test.
template <class Values, class OnSpin>
SpinRun spin_until_jackpot(RandomSource& source, DrawOdds odds, SpinCount max_spins, Values& values,
                           OnSpin on_spin) {
    constexpr std::uint32_t STOP_WORD = 0;  // a jackpot at any odds
    const std::uint32_t last_jackpot = odds.last_jackpot_word();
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
            run.kind = kind_for_word(*next, odds);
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

// Plays a St's spins: like spin_until_jackpot, for any source.
template <class LotSource, class Values, class OnSpin>
SpinRun spin_st(LotSource& source, SpinCount max_spins, Values& values, OnSpin on_spin) {
    return spin_until_jackpot(source, ST_DRAW, max_spins, values, on_spin);
}

// The same for the random source. The St is the most frequent phase and the shortest: when
// all of its five words are in the block, five tests in a row play it, with no scan to set up.
template <class Values, class OnSpin>
SpinRun spin_st(RandomSource& source, SpinCount max_spins, Values& values, OnSpin on_spin) {
    if (max_spins != ST_SPINS || source.index > MT_STATE_WORDS - ST_SPINS) {
        return spin_until_jackpot(source, ST_DRAW, max_spins, values, on_spin);
    }
    const std::uint32_t* words = current_words(source) + source.index;
    Values v = values;
    SpinRun run;
    for (std::int32_t k = 0; k < ST_SPINS; ++k) {
        on_spin(v);
        if (words[k] <= ST_DRAW.last_jackpot_word()) {
            run.jackpot = true;
            run.kind = kind_for_word(words[k], ST_DRAW);
            run.spins = k + 1;
            break;
        }
    }
    if (!run.jackpot) {
        run.spins = ST_SPINS;
    }
    source.index += static_cast<std::int32_t>(run.spins);
    values = v;
    return run;
}

inline SpinCount spins_left(SpinCount until, SpinCount spins) {
    return until > spins ? until - spins : 0;
}

// The balls a jackpot of each kind pays: the payout per round times its rounds, as the day
// pays it.
inline std::array<double, JACKPOT_BANDS.size()> jackpot_balls_of(const PlayParameters& params) {
    std::array<double, JACKPOT_BANDS.size()> balls{};
    for (std::size_t band = 0; band < JACKPOT_BANDS.size(); ++band) {
        balls[band] = params.payout_per_round * JACKPOT_BANDS[band].rounds;
    }
    return balls;
}

}  // namespace detail

// Plays one whole day from a fresh DayState and returns the state it ends in. Updates
// max_chain, first_hits and bonus_balls of totals; makes exactly one draw_lot per spin.
// LotSource is a RandomSource or anything with draw_lot(source, odds) found by
// argument-dependent lookup. hooks.sequence(chain) sees every sequence end, whether play
// returns to Normal or the day's end cuts it off.
template <class LotSource, class Hooks>
DayState play_day(const PlayParameters& params, LotSource& source, RunTotals& totals,
                  Hooks& hooks) {
    using detail::SpinCount;
    using detail::spins_left;
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const double delta = params.bonus_ball_delta;
    const double payout = params.payout_per_round;
    // A Normal spin is played while spins < spin_limit; with carry_over 0 a St or Jitan spin
    // while spins <= spin_limit; with carry_over 1 bonus play has no limit.
    const auto normal_until = static_cast<SpinCount>(std::ceil(spin_limit));
    const SpinCount bonus_until = params.carry_over == 0
                                      ? static_cast<SpinCount>(std::floor(spin_limit)) + 1
                                      : std::numeric_limits<SpinCount>::max();

    // The day's working values live in locals so that the spin loops keep them in registers.
    SpinCount spins = 0;
    SpinCount st_spins = 0;
    SpinCount jitan_spins = 0;
    double balance = 0;
    double lowest_balance = 0;
    double chain = 0;
    Phase phase = Phase::Normal;
    std::optional<JackpotKind> last_kind;
    SpinCount normal_spins = 0;
    double max_chain = totals.max_chain;
    double first_hits = totals.first_hits;
    double bonus_balls = totals.bonus_balls;

    // Every entry into a phase first raises the run's longest chain.
    const auto enter = [&](Phase next) {
        max_chain = chain > max_chain ? chain : max_chain;
        phase = next;
    };
    // Pays a jackpot, counts it, and enters a fresh St.
    const auto take_jackpot = [&](JackpotKind kind, bool first_hit) {
        const double balls = payout * band_of(kind).rounds;
        balance = balls + balance;
        bonus_balls = balls + bonus_balls;
        chain = chain + 1;
        if (first_hit) {
            first_hits = first_hits + 1;
        }
        last_kind = kind;
        enter(Phase::St);
        st_spins = 0;
    };
    const auto normal_spin = [spin_cost](detail::NormalValues& v) {
        v.balance = v.balance - spin_cost;
        v.lowest_balance = v.balance < v.lowest_balance ? v.balance : v.lowest_balance;
    };
    const auto bonus_spin = [delta](detail::BonusValues& v) {
        v.balance = v.balance + delta;
        v.bonus_balls = v.bonus_balls + delta;
    };
    // Plays the spins of a St (in_st) or a Jitan until a jackpot or max_spins.
    const auto bonus_spins = [&](bool in_st, SpinCount max_spins) {
        detail::BonusValues v{balance, bonus_balls};
        const detail::SpinRun run = in_st ? detail::spin_st(source, max_spins, v, bonus_spin)
                                          : detail::spin_until_jackpot(source, detail::NORMAL_DRAW,
                                                                       max_spins, v, bonus_spin);
        balance = v.balance;
        bonus_balls = v.bonus_balls;
        spins += run.spins;
        return run;
    };

    // Plays the sequence that a first hit started until play returns to Normal (true) or the
    // spin limit cuts it off (false, carry_over 0 only).
    const auto play_sequence = [&] {
        for (;;) {
            const detail::SpinRun st = bonus_spins(
                true, std::min(detail::ST_SPINS - st_spins, spins_left(bonus_until, spins)));
            st_spins += st.spins;
            if (st.jackpot) {
                take_jackpot(st.kind, false);
                continue;
            }
            if (st_spins < detail::ST_SPINS) {
                return false;
            }
            enter(Phase::Jitan);
            jitan_spins = 0;
            const auto jitan_length = static_cast<SpinCount>(band_of(*last_kind).jitan_length);
            const detail::SpinRun jitan =
                bonus_spins(false, std::min(jitan_length, spins_left(bonus_until, spins)));
            jitan_spins += jitan.spins;
            if (jitan.jackpot) {
                take_jackpot(jitan.kind, false);
                continue;
            }
            return jitan_spins >= jitan_length;
        }
    };

    for (;;) {
        enter(Phase::Normal);
        chain = 0;
        detail::NormalValues v{balance, lowest_balance};
        const detail::SpinRun normal = detail::spin_until_jackpot(
            source, detail::NORMAL_DRAW, spins_left(normal_until, spins), v, normal_spin);
        balance = v.balance;
        lowest_balance = v.lowest_balance;
        spins += normal.spins;
        normal_spins += normal.spins;
        if (!normal.jackpot) {
            break;
        }
        take_jackpot(normal.kind, true);
        const bool back_to_normal = play_sequence();
        hooks.sequence(chain);
        if (!back_to_normal) {
            break;
        }
    }

    const double totals_first_hits = totals.first_hits;
    totals.max_chain = max_chain;
    totals.first_hits = first_hits;
    totals.bonus_balls = bonus_balls;
    DayState day;
    day.spins = static_cast<double>(spins);
    day.st_spins = static_cast<double>(st_spins);
    day.jitan_spins = static_cast<double>(jitan_spins);
    day.balance = balance;
    day.lowest_balance = lowest_balance;
    day.chain = chain;
    day.phase = phase;
    day.last_kind = last_kind;
    day.normal_spins = static_cast<double>(normal_spins);
    day.first_hits = first_hits - totals_first_hits;
    return day;
}

template <class LotSource>
DayState play_day(const PlayParameters& params, LotSource& source, RunTotals& totals) {
    NoHooks hooks;
    return play_day(params, source, totals, hooks);
}

}  // namespace kestrel
