#include "kestrel/analysis/day_paths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kestrel/detail/day_play.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

using detail::SpinCount;
using detail::spins_left;

// Scanning for a path counts nothing per spin.
struct NoValues {};
constexpr auto no_count = [](NoValues&) {};

void add_stretch(DayPath& path, bool normal, const detail::SpinRun& run) {
    if (run.spins > 0) {
        path.stretches.push_back(make_stretch(normal, run.spins, run.jackpot, run.kind));
    }
}

}  // namespace

namespace {

// The control flow of play_day, with the spins counted per stretch instead of per spin.
inline void play_path(const PlayParameters& params, RandomSource& source, DayPath& path) {
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const auto normal_until = static_cast<SpinCount>(std::ceil(spin_limit));
    const SpinCount bonus_until = params.carry_over == 0
                                      ? static_cast<SpinCount>(std::floor(spin_limit)) + 1
                                      : std::numeric_limits<SpinCount>::max();
    path.stretches.clear();
    path.cut = CutSequence{};
    SpinCount spins = 0;
    SpinCount normal_spins = 0;
    SpinCount first_hits = 0;
    NoValues none;

    // The sequence after a first hit of kind: true when play is back in Normal, false when
    // the day's end cut it off.
    const auto play_sequence = [&](JackpotKind kind) {
        SpinCount st_spins = 0;
        for (;;) {
            const detail::SpinRun st = detail::spin_st(
                source, std::min(detail::ST_SPINS - st_spins, spins_left(bonus_until, spins)), none,
                no_count);
            add_stretch(path, false, st);
            spins += st.spins;
            st_spins += st.spins;
            if (st.jackpot) {
                kind = st.kind;
                st_spins = 0;
                continue;
            }
            if (st_spins < detail::ST_SPINS) {
                path.cut = CutSequence{true, kind, st_spins};
                return false;
            }
            const auto jitan_length = static_cast<SpinCount>(band_of(kind).jitan_length);
            const detail::SpinRun jitan = detail::spin_until_jackpot(
                source, detail::NORMAL_DRAW, std::min(jitan_length, spins_left(bonus_until, spins)),
                none, no_count);
            add_stretch(path, false, jitan);
            spins += jitan.spins;
            if (jitan.jackpot) {
                kind = jitan.kind;
                st_spins = 0;
                continue;
            }
            if (jitan.spins >= jitan_length) {
                return true;
            }
            path.cut = CutSequence{true, kind, detail::ST_SPINS + jitan.spins};
            return false;
        }
    };

    for (;;) {
        const detail::SpinRun normal = detail::spin_until_jackpot(
            source, detail::NORMAL_DRAW, spins_left(normal_until, spins), none, no_count);
        add_stretch(path, true, normal);
        spins += normal.spins;
        normal_spins += normal.spins;
        if (!normal.jackpot) {
            break;
        }
        ++first_hits;
        if (!play_sequence(normal.kind)) {
            break;
        }
    }
    path.spins = static_cast<double>(spins);
    path.normal_spins = static_cast<double>(normal_spins);
    path.first_hits = static_cast<double>(first_hits);
}

// Built per processor family as the run is: the scan and the generator's vector code.
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"), flatten)) void play_path_avx512(
    const PlayParameters& params, RandomSource& source, DayPath& path) {
    play_path(params, source, path);
}

__attribute__((target("avx2"), flatten)) void play_path_avx2(const PlayParameters& params,
                                                             RandomSource& source, DayPath& path) {
    play_path(params, source, path);
}

__attribute__((flatten)) void play_path_baseline(const PlayParameters& params, RandomSource& source,
                                                 DayPath& path) {
    play_path(params, source, path);
}
#endif

}  // namespace

void play_day_path(const PlayParameters& params, RandomSource& source, DayPath& path) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (widest_run_build()) {
        case RunBuild::Avx512:
            play_path_avx512(params, source, path);
            return;
        case RunBuild::Avx2:
            play_path_avx2(params, source, path);
            return;
        case RunBuild::Baseline:
            break;
    }
    play_path_baseline(params, source, path);
#else
    play_path(params, source, path);
#endif
}

BallCounting ball_counting(const PlayParameters& params) {
    BallCounting counting;
    counting.spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    counting.bonus_ball_delta = params.bonus_ball_delta;
    counting.jackpot_balls = detail::jackpot_balls_of(params);
    return counting;
}

namespace {

// Countings are played a block at a time: the block's balances are independent chains of
// additions, which the processor carries side by side in vectors. The widest build uses
// blocks as wide as its vector units keep busy; a last block of few countings is narrower.
constexpr std::size_t WIDEST_BLOCK = 64;

template <std::size_t W>
struct Block {
    alignas(64) std::array<double, W> cost{};
    alignas(64) std::array<double, W> delta{};
    alignas(64) std::array<std::array<double, W>, JACKPOT_BANDS.size()> jackpot{};
    bool any_delta = false;
};

template <std::size_t W>
Block<W> make_block(std::span<const BallCounting> countings) {
    Block<W> block;
    for (std::size_t i = 0; i < W; ++i) {
        // Unused places repeat the first counting.
        const BallCounting& counting = countings[i < countings.size() ? i : 0];
        block.cost[i] = counting.spin_cost;
        block.delta[i] = counting.bonus_ball_delta;
        block.any_delta = block.any_delta || counting.bonus_ball_delta != 0;
        for (std::size_t k = 0; k < JACKPOT_BANDS.size(); ++k) {
            block.jackpot[k][i] = counting.jackpot_balls[k];
        }
    }
    return block;
}

// Each counting's balance is changed exactly as play_day changes it: one subtraction per
// Normal spin, the lowest balance after it (a stretch's balances only fall, so its last is its
// lowest), one addition of the delta per bonus spin, the payout added after the spin that won
// it. Adding a delta of 0 changes no balance, so bonus stretches of a block without one are
// skipped.
template <std::size_t W>
inline void count_block(const std::vector<Stretch>& stretches,
                        std::span<const BallCounting> countings, std::span<DayBalls> balls) {
    const Block<W> block = make_block<W>(countings);
    alignas(64) std::array<double, W> b{};
    alignas(64) std::array<double, W> low{};
    for (const Stretch stretch : stretches) {
        const Stretch spins = stretch & STRETCH_SPINS;
        if ((stretch & STRETCH_NORMAL) != 0) {
            for (Stretch s = 0; s < spins; ++s) {
                for (std::size_t i = 0; i < W; ++i) {
                    b[i] = b[i] - block.cost[i];
                }
            }
            for (std::size_t i = 0; i < W; ++i) {
                low[i] = b[i] < low[i] ? b[i] : low[i];
            }
        } else if (block.any_delta) {
            for (Stretch s = 0; s < spins; ++s) {
                for (std::size_t i = 0; i < W; ++i) {
                    b[i] = b[i] + block.delta[i];
                }
            }
        }
        if ((stretch & STRETCH_JACKPOT) != 0) {
            const auto& paid = block.jackpot[(stretch >> STRETCH_KIND_SHIFT) & 3U];
            for (std::size_t i = 0; i < W; ++i) {
                b[i] = paid[i] + b[i];
            }
        }
    }
    for (std::size_t i = 0; i < countings.size(); ++i) {
        balls[i] = DayBalls{b[i], low[i]};
    }
}

// All countings, blocks of at most max_block at a time.
template <std::size_t MAX_BLOCK>
inline void count_blocks(const std::vector<Stretch>& stretches,
                         std::span<const BallCounting> countings, std::span<DayBalls> balls) {
    for (std::size_t first = 0; first < countings.size(); first += MAX_BLOCK) {
        const std::size_t count = std::min(MAX_BLOCK, countings.size() - first);
        const auto part = countings.subspan(first, count);
        const auto out = balls.subspan(first, count);
        if (count <= 8) {
            count_block<8>(stretches, part, out);
        } else if (count <= 16 || MAX_BLOCK <= 16) {
            count_block<16>(stretches, part, out);
        } else if (count <= 32 || MAX_BLOCK <= 32) {
            count_block<32>(stretches, part, out);
        } else {
            count_block<WIDEST_BLOCK>(stretches, part, out);
        }
    }
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"), flatten)) void count_blocks_avx512(
    const std::vector<Stretch>& stretches, std::span<const BallCounting> countings,
    std::span<DayBalls> balls) {
    count_blocks<64>(stretches, countings, balls);
}

__attribute__((target("avx2"), flatten)) void count_blocks_avx2(
    const std::vector<Stretch>& stretches, std::span<const BallCounting> countings,
    std::span<DayBalls> balls) {
    count_blocks<32>(stretches, countings, balls);
}
#endif

}  // namespace

void count_day_balls(const DayPath& path, std::span<const BallCounting> countings,
                     std::span<DayBalls> balls) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (widest_run_build()) {
        case RunBuild::Avx512:
            count_blocks_avx512(path.stretches, countings, balls);
            return;
        case RunBuild::Avx2:
            count_blocks_avx2(path.stretches, countings, balls);
            return;
        case RunBuild::Baseline:
            break;
    }
#endif
    count_blocks<16>(path.stretches, countings, balls);
}

DayRecord path_day_record(const DayPath& path, const DayBalls& balls,
                          const PlayParameters& params) {
    DayState day;
    day.spins = path.spins;
    day.normal_spins = path.normal_spins;
    day.first_hits = path.first_hits;
    day.balance = balls.balance;
    day.lowest_balance = balls.lowest_balance;
    return day_record(day, settle_day(day, params));
}

}  // namespace kestrel::analysis
