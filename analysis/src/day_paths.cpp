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

// The control flow of play_day, with the spins counted per stretch instead of per spin.
void play_day_path(const PlayParameters& params, RandomSource& source, DayPath& path) {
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
                source, std::min(detail::ST_SPINS - st_spins, spins_left(bonus_until, spins)),
                none, no_count);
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
            const detail::SpinRun jitan =
                detail::spin_until_jackpot(source, detail::NORMAL_DRAW,
                                           std::min(jitan_length, spins_left(bonus_until, spins)),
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

BallCounting ball_counting(const PlayParameters& params) {
    BallCounting counting;
    counting.spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    counting.bonus_ball_delta = params.bonus_ball_delta;
    for (std::size_t b = 0; b < JACKPOT_BANDS.size(); ++b) {
        counting.jackpot_balls[b] = params.payout_per_round * JACKPOT_BANDS[b].rounds;
    }
    return counting;
}

namespace {

// Countings are played a block at a time: the block's balances are independent chains of
// additions, which the processor carries side by side (and the compiler puts in vectors).
constexpr std::size_t BLOCK = 16;

struct Block {
    alignas(64) std::array<double, BLOCK> cost{};
    alignas(64) std::array<double, BLOCK> delta{};
    alignas(64) std::array<std::array<double, BLOCK>, JACKPOT_BANDS.size()> jackpot{};
    bool any_delta = false;
};

// Each counting's balance is changed exactly as play_day changes it: one subtraction per
// Normal spin, the lowest balance after it (a stretch's balances only fall, so its last is its
// lowest), one addition of the delta per bonus spin, the payout added after the spin that won
// it. Adding a delta of 0 changes no balance, so bonus stretches of a block without one are
// skipped.
inline void count_block(const std::vector<Stretch>& stretches, const Block& block,
                        std::array<double, BLOCK>& balance, std::array<double, BLOCK>& lowest) {
    std::array<double, BLOCK> b{};
    std::array<double, BLOCK> low{};
    for (const Stretch stretch : stretches) {
        const Stretch spins = stretch & STRETCH_SPINS;
        if ((stretch & STRETCH_NORMAL) != 0) {
            for (Stretch s = 0; s < spins; ++s) {
                for (std::size_t i = 0; i < BLOCK; ++i) {
                    b[i] = b[i] - block.cost[i];
                }
            }
            for (std::size_t i = 0; i < BLOCK; ++i) {
                low[i] = b[i] < low[i] ? b[i] : low[i];
            }
        } else if (block.any_delta) {
            for (Stretch s = 0; s < spins; ++s) {
                for (std::size_t i = 0; i < BLOCK; ++i) {
                    b[i] = b[i] + block.delta[i];
                }
            }
        }
        if ((stretch & STRETCH_JACKPOT) != 0) {
            const auto& paid = block.jackpot[(stretch >> STRETCH_KIND_SHIFT) & 3U];
            for (std::size_t i = 0; i < BLOCK; ++i) {
                b[i] = paid[i] + b[i];
            }
        }
    }
    balance = b;
    lowest = low;
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"))) void count_block_avx512(
    const std::vector<Stretch>& stretches, const Block& block, std::array<double, BLOCK>& balance,
    std::array<double, BLOCK>& lowest) {
    count_block(stretches, block, balance, lowest);
}

__attribute__((target("avx2"))) void count_block_avx2(const std::vector<Stretch>& stretches,
                                                      const Block& block,
                                                      std::array<double, BLOCK>& balance,
                                                      std::array<double, BLOCK>& lowest) {
    count_block(stretches, block, balance, lowest);
}
#endif

void count_block_widest(const std::vector<Stretch>& stretches, const Block& block,
                        std::array<double, BLOCK>& balance, std::array<double, BLOCK>& lowest) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (widest_run_build()) {
        case RunBuild::Avx512:
            count_block_avx512(stretches, block, balance, lowest);
            return;
        case RunBuild::Avx2:
            count_block_avx2(stretches, block, balance, lowest);
            return;
        case RunBuild::Baseline:
            break;
    }
#endif
    count_block(stretches, block, balance, lowest);
}

}  // namespace

void count_day_balls(const DayPath& path, std::span<const BallCounting> countings,
                     std::span<DayBalls> balls) {
    std::array<double, BLOCK> balance{};
    std::array<double, BLOCK> lowest{};
    for (std::size_t first = 0; first < countings.size(); first += BLOCK) {
        const std::size_t count = std::min(BLOCK, countings.size() - first);
        Block block;
        for (std::size_t i = 0; i < BLOCK; ++i) {
            // A block's unused places repeat its first counting.
            const BallCounting& counting = countings[first + (i < count ? i : 0)];
            block.cost[i] = counting.spin_cost;
            block.delta[i] = counting.bonus_ball_delta;
            block.any_delta = block.any_delta || counting.bonus_ball_delta != 0;
            for (std::size_t k = 0; k < JACKPOT_BANDS.size(); ++k) {
                block.jackpot[k][i] = counting.jackpot_balls[k];
            }
        }
        count_block_widest(path.stretches, block, balance, lowest);
        for (std::size_t i = 0; i < count; ++i) {
            balls[first + i] = DayBalls{balance[i], lowest[i]};
        }
    }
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
