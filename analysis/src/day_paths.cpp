#include "kestrel/analysis/day_paths.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "kestrel/detail/day_play.hpp"
#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/run.hpp"

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kestrel::analysis {
namespace {

using detail::SpinCount;

// Scanning for a path counts nothing per spin.
struct NoValues {};
constexpr auto no_count = [](NoValues&) {};

// Plays modes from the random source into a day's stretches: the walker of a day's path.
struct PathWalker {
    const Machine& machine;
    RandomSource& source;
    DayPath& path;

    detail::SpinRun spins(const ModeRule& rule, ModeIndex, SpinCount max_spins) {
        NoValues none;
        const detail::SpinRun run =
            detail::spin_until_jackpot(source, rule.last_jackpot_word, max_spins, none, no_count);
        // A stretch holds at most STRETCH_SPINS spins; a longer one is kept in pieces.
        for (SpinCount left = run.spins; left > 0;) {
            const SpinCount piece = std::min<SpinCount>(left, STRETCH_SPINS);
            left -= piece;
            path.stretches.push_back(make_stretch(rule.cash, piece, run.jackpot && left == 0, 0));
        }
        return run;
    }
    // The jackpot ended the stretch just kept.
    void jackpot(std::int32_t band) {
        path.stretches.back() |=
            make_stretch(false, 0, true, machine.band_rounds[static_cast<std::size_t>(band)]);
    }
};

// The day's walk, its stretches kept instead of its balls counted.
inline void play_path(const Machine& machine, const PlayParameters& params, RandomSource& source,
                      DayPath& path) {
    path.stretches.clear();
    PathWalker walker{machine, source, path};
    const detail::DayWalk walk =
        detail::walk_day(machine, detail::day_limits(params), walker, [](SpinCount) {});
    const DayPath figures = path_figures(machine, walk);
    path.spins = figures.spins;
    path.normal_spins = figures.normal_spins;
    path.first_hits = figures.first_hits;
    path.cut = figures.cut;
}

// Built per processor family as the run is: the scan and the generator's vector code.
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"), flatten)) void play_path_avx512(
    const Machine& machine, const PlayParameters& params, RandomSource& source, DayPath& path) {
    play_path(machine, params, source, path);
}

__attribute__((target("arch=x86-64-v3"), flatten)) void play_path_avx2(const Machine& machine,
                                                                       const PlayParameters& params,
                                                                       RandomSource& source,
                                                                       DayPath& path) {
    play_path(machine, params, source, path);
}

__attribute__((flatten)) void play_path_baseline(const Machine& machine,
                                                 const PlayParameters& params, RandomSource& source,
                                                 DayPath& path) {
    play_path(machine, params, source, path);
}
#endif

void count_day_done(DaysDone* days_done) {
    if (days_done != nullptr) {
        days_done->fetch_add(1, std::memory_order_relaxed);
    }
}

// Keeps each mode's spins as stretches where the runs from marks add them as balls: the
// "balls" of a run's paths played from the marks. The spins of a bonus pair are one stretch,
// which counts as the two would (bonus spins only add the delta).
struct StretchKeeper {
    const Machine& machine;
    std::vector<Stretch>& stretches;

    void normal(SpinCount spins) { keep_spins(stretches, true, spins); }
    void bonus(SpinCount spins) { keep_spins(stretches, false, spins); }
    void jackpot(std::int32_t band) { keep_jackpot(machine, stretches, band); }
};

// A run's days from the marks, as play_day_path plays them one after another.
inline void play_marked_paths(RunBuild build, const Machine& machine, const PlayParameters& params,
                              RandomSource& source, StoredRun& run, DaysDone* days_done) {
    detail::MarkedSource marked;
    const detail::MarkedModes modes = detail::prepare_marks(machine, build, marked);
    const detail::DayLimits limits = detail::day_limits(params);
    detail::start_source(marked, source);
    StretchKeeper keeper{machine, run.stretches};
    detail::MarksWalker<StretchKeeper> walker{modes.modes, modes.pair_spins_after_band, marked,
                                              keeper};
    for (std::int32_t day = 0; day < params.days; ++day) {
        keep_day(machine, run, detail::walk_day(machine, limits, walker, [](SpinCount) {}));
        count_day_done(days_done);
    }
    detail::finish_source(marked);
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"), flatten)) void play_marked_paths_avx512(
    const Machine& machine, const PlayParameters& params, RandomSource& source, StoredRun& run,
    DaysDone* days_done) {
    play_marked_paths(RunBuild::Avx512, machine, params, source, run, days_done);
}

__attribute__((target("arch=x86-64-v3"), flatten)) void play_marked_paths_avx2(
    const Machine& machine, const PlayParameters& params, RandomSource& source, StoredRun& run,
    DaysDone* days_done) {
    play_marked_paths(RunBuild::Avx2, machine, params, source, run, days_done);
}

__attribute__((flatten)) void play_marked_paths_baseline(const Machine& machine,
                                                         const PlayParameters& params,
                                                         RandomSource& source, StoredRun& run,
                                                         DaysDone* days_done) {
    play_marked_paths(RunBuild::Baseline, machine, params, source, run, days_done);
}
#endif

void play_marked_paths_built_for(RunBuild build, const Machine& machine,
                                 const PlayParameters& params, RandomSource& source, StoredRun& run,
                                 DaysDone* days_done) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            play_marked_paths_avx512(machine, params, source, run, days_done);
            return;
        case RunBuild::Avx2:
            play_marked_paths_avx2(machine, params, source, run, days_done);
            return;
        case RunBuild::Baseline:
            break;
    }
    play_marked_paths_baseline(machine, params, source, run, days_done);
#else
    play_marked_paths(build, machine, params, source, run, days_done);
#endif
}

}  // namespace

void play_day_path(const Machine& machine, const PlayParameters& params, RandomSource& source,
                   DayPath& path) {
    play_day_path_built_for(widest_run_build(), machine, params, source, path);
}

void play_day_path_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                             RandomSource& source, DayPath& path) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            play_path_avx512(machine, params, source, path);
            return;
        case RunBuild::Avx2:
            play_path_avx2(machine, params, source, path);
            return;
        case RunBuild::Baseline:
            break;
    }
    play_path_baseline(machine, params, source, path);
#else
    (void)build;
    play_path(machine, params, source, path);
#endif
}

BallCounting ball_counting(const PlayParameters& params) {
    BallCounting counting;
    counting.spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    counting.bonus_ball_delta = params.bonus_ball_delta;
    counting.payout_per_round = params.payout_per_round;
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
    alignas(64) std::array<double, W> payout{};
    bool any_delta = false;
};

// Whether any counting adds a delta per bonus spin (else bonus stretches change no balance).
inline bool any_delta(std::span<const BallCounting> countings) {
    return std::any_of(countings.begin(), countings.end(),
                       [](const BallCounting& c) { return c.bonus_ball_delta != 0; });
}

template <std::size_t W>
Block<W> make_block(std::span<const BallCounting> countings) {
    Block<W> block;
    for (std::size_t i = 0; i < W; ++i) {
        // Unused places repeat the first counting.
        const BallCounting& counting = countings[i < countings.size() ? i : 0];
        block.cost[i] = counting.spin_cost;
        block.delta[i] = counting.bonus_ball_delta;
        block.payout[i] = counting.payout_per_round;
    }
    block.any_delta = any_delta(countings);
    return block;
}

// Each counting's balance is changed exactly as play_day changes it: one subtraction per
// cash spin, the lowest balance after it (a stretch's balances only fall, so its last is its
// lowest), one addition of the delta per bonus spin, the payout added after the spin that won
// it. Adding a delta of 0 changes no balance, so bonus stretches of a block without one are
// skipped.
template <std::size_t W>
inline void count_block(std::span<const Stretch> stretches, std::span<const BallCounting> countings,
                        std::span<DayBalls> balls) {
    const Block<W> block = make_block<W>(countings);
    alignas(64) std::array<double, W> b{};
    alignas(64) std::array<double, W> low{};
    for (const Stretch stretch : stretches) {
        const Stretch spins = stretch & STRETCH_SPINS;
        if ((stretch & STRETCH_CASH) != 0) {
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
            // The payout times the rounds, as the run multiplies it for each jackpot.
            const double rounds = stretch_rounds(stretch);
            for (std::size_t i = 0; i < W; ++i) {
                b[i] = block.payout[i] * rounds + b[i];
            }
        }
    }
    for (std::size_t i = 0; i < countings.size(); ++i) {
        balls[i] = DayBalls{b[i], low[i]};
    }
}

// All countings, blocks of at most max_block at a time.
template <std::size_t MAX_BLOCK>
inline void count_blocks(std::span<const Stretch> stretches,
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
    std::span<const Stretch> stretches, std::span<const BallCounting> countings,
    std::span<DayBalls> balls) {
    count_blocks<64>(stretches, countings, balls);
}

__attribute__((target("arch=x86-64-v3"), flatten)) void count_blocks_avx2(
    std::span<const Stretch> stretches, std::span<const BallCounting> countings,
    std::span<DayBalls> balls) {
    count_blocks<32>(stretches, countings, balls);
}
#endif

void count_blocks_built_for(RunBuild build, std::span<const Stretch> stretches,
                            std::span<const BallCounting> countings, std::span<DayBalls> balls) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            count_blocks_avx512(stretches, countings, balls);
            return;
        case RunBuild::Avx2:
            count_blocks_avx2(stretches, countings, balls);
            return;
        case RunBuild::Baseline:
            break;
    }
#else
    (void)build;
#endif
    count_blocks<16>(stretches, countings, balls);
}

// A stored run's days are counted side by side, a few at a time: each counting's balance is
// one chain of dependent additions, and the additions of different days are independent, so
// that the processor carries a block's chains for several days at once instead of waiting for
// each addition in turn. Each day sees exactly the additions count_block makes, in its order
// (a cash spin's b - cost is b + (-cost), bit for bit); the days only share the loop.
template <std::size_t W>
using Balances = std::array<double, W>;

// A day being counted, but for its balances and its step, which the loop keeps in registers.
template <std::size_t W>
struct DaySlot {
    alignas(64) Balances<W> low{};
    Stretch stretch = 0;
    std::uint32_t left = 0;  // spins of the current stretch still to add
    std::size_t day = 0;
    const Stretch* next = nullptr;
    const Stretch* end = nullptr;
};

inline constexpr std::uint32_t IDLE_SLOT = std::numeric_limits<std::uint32_t>::max();

template <std::size_t W>
struct SideBySideBlock {
    Block<W> block;
    alignas(64) Balances<W> minus_cost{};
    alignas(64) Balances<W> none{};  // an idle slot's step: its balances are read no more
};

// The end of a stretch: the lowest balance after cash spins, then the jackpot's payout.
template <std::size_t W>
inline void finish_stretch(const Block<W>& block, Stretch stretch, Balances<W>& b,
                           Balances<W>& low) {
    if ((stretch & STRETCH_CASH) != 0) {
        for (std::size_t i = 0; i < W; ++i) {
            low[i] = b[i] < low[i] ? b[i] : low[i];
        }
    }
    if ((stretch & STRETCH_JACKPOT) != 0) {
        const double rounds = stretch_rounds(stretch);
        for (std::size_t i = 0; i < W; ++i) {
            b[i] = block.payout[i] * rounds + b[i];
        }
    }
}

// Where a block's days are written: balls[day * n + first + i] for its count countings.
struct BlockOut {
    std::span<DayBalls> balls;
    std::size_t n = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

// Moves the slot on to its next stretch with spins to add, finishing those without; a day
// done is written out and the slot takes the run's next day, or is left idle.
template <std::size_t W>
inline void start_next_stretch(const SideBySideBlock<W>& side, const StoredRun& run,
                               std::size_t& next_day, const BlockOut& out, DaySlot<W>& slot,
                               Balances<W>& b, Balances<W>& step) {
    for (;;) {
        if (slot.next == slot.end) {
            if (slot.left != IDLE_SLOT) {
                for (std::size_t i = 0; i < out.count; ++i) {
                    out.balls[slot.day * out.n + out.first + i] = DayBalls{b[i], slot.low[i]};
                }
            }
            if (next_day == run.days.size()) {
                slot.left = IDLE_SLOT;
                step = side.none;
                return;
            }
            slot.day = next_day++;
            slot.next = run.stretches.data() + (slot.day == 0 ? 0 : run.day_ends[slot.day - 1]);
            slot.end = run.stretches.data() + run.day_ends[slot.day];
            b = {};
            slot.low = {};
            slot.left = 0;
            continue;
        }
        slot.stretch = *slot.next++;
        const bool cash = (slot.stretch & STRETCH_CASH) != 0;
        std::uint32_t spins = slot.stretch & STRETCH_SPINS;
        if (!cash && !side.block.any_delta) {
            spins = 0;  // adding a delta of 0 changes no balance
        }
        if (spins == 0) {
            finish_stretch(side.block, slot.stretch, b, slot.low);
            continue;
        }
        slot.left = spins;
        step = cash ? side.minus_cost : side.block.delta;
        return;
    }
}

// f(d) for each slot d = 0 to D - 1, d a constant: the slots' balances are then separate
// locals, never an array indexed at run time, so that they stay in registers.
template <std::size_t D, class F>
inline void for_each_slot(F f) {
    [&]<std::size_t... d>(std::index_sequence<d...>) {
        (f(std::integral_constant<std::size_t, d>{}), ...);
    }
    (std::make_index_sequence<D>{});
}

// How a block's cash spins are added. PerDay: each day's step is its own (cash cost or
// delta). SharedHalfByFma, for a block without a delta (which skips its bonus stretches, so
// all its days are in cash stretches): the days share one step, which leaves the registers to
// more days' balances, and half of the chains are added by the multiply-add units. A step
// times 1 is exact, so fma(step, 1, b) rounds step + b once, exactly as the addition does:
// the same sum, bit for bit, from another unit. Where those units are separate from the
// adders (AMD's Zen processors) both kinds run at once: the border's counting went from
// 570 to 480 ms on a Zen 3; elsewhere the additions only share the units they had.
enum class CashSteps { PerDay, SharedHalfByFma };

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
// spins cash spins of D days of W countings, their balances held in vector registers.
template <std::size_t W, std::size_t D>
__attribute__((target("arch=x86-64-v3"))) inline void add_cash_spins_by_fma(
    std::array<Balances<W>, D>& b, const Balances<W>& minus_cost, std::uint32_t spins) {
    constexpr std::size_t VECTORS = W / 4;
    static_assert(W % 8 == 0, "half of each day's vectors go to the multiply-add units");
    __m256d step[VECTORS];
    __m256d v[D][VECTORS];
    for (std::size_t k = 0; k < VECTORS; ++k) {
        step[k] = _mm256_loadu_pd(minus_cost.data() + 4 * k);
        for (std::size_t d = 0; d < D; ++d) {
            v[d][k] = _mm256_loadu_pd(b[d].data() + 4 * k);
        }
    }
    // A factor the compiler cannot see is 1, or it would make the multiply-adds additions.
    double factor = 1;
    asm("" : "+m"(factor));
    const __m256d one = _mm256_set1_pd(factor);
    for (std::uint32_t s = 0; s < spins; ++s) {
        // The adders read their steps from memory, so that the registers hold the balances.
        const double* from_memory = minus_cost.data();
        asm("" : "+r"(from_memory));
        for (std::size_t d = 0; d < D; ++d) {
            for (std::size_t k = 0; k < VECTORS / 2; ++k) {
                v[d][k] = _mm256_add_pd(v[d][k], _mm256_loadu_pd(from_memory + 4 * k));
            }
            for (std::size_t k = VECTORS / 2; k < VECTORS; ++k) {
                v[d][k] = _mm256_fmadd_pd(step[k], one, v[d][k]);
            }
        }
    }
    for (std::size_t k = 0; k < VECTORS; ++k) {
        for (std::size_t d = 0; d < D; ++d) {
            _mm256_storeu_pd(b[d].data() + 4 * k, v[d][k]);
        }
    }
}
#endif

#if defined(__wasm_simd128__)
// spins additions of each day's step to its W balances, in WebAssembly's vectors of two
// doubles: written out, because the compiler makes most of the lanes single additions.
template <std::size_t W, std::size_t D>
inline void add_spins_wasm(std::array<Balances<W>, D>& b, const std::array<Balances<W>, D>& step,
                           std::uint32_t spins) {
    constexpr std::size_t VECTORS = W / 2;
    v128_t by[D][VECTORS];
    v128_t v[D][VECTORS];
    for (std::size_t d = 0; d < D; ++d) {
        for (std::size_t k = 0; k < VECTORS; ++k) {
            by[d][k] = wasm_v128_load(step[d].data() + 2 * k);
            v[d][k] = wasm_v128_load(b[d].data() + 2 * k);
        }
    }
    for (std::uint32_t s = 0; s < spins; ++s) {
        for (std::size_t d = 0; d < D; ++d) {
            for (std::size_t k = 0; k < VECTORS; ++k) {
                v[d][k] = wasm_f64x2_add(v[d][k], by[d][k]);
            }
        }
    }
    for (std::size_t d = 0; d < D; ++d) {
        for (std::size_t k = 0; k < VECTORS; ++k) {
            wasm_v128_store(b[d].data() + 2 * k, v[d][k]);
        }
    }
}
#endif

// Every day of run for one block of countings, D days at a time.
template <std::size_t W, std::size_t D, CashSteps HOW = CashSteps::PerDay>
inline void count_days_side_by_side(const StoredRun& run, std::span<const BallCounting> part,
                                    const BlockOut& out) {
    SideBySideBlock<W> side;
    side.block = make_block<W>(part);
    for (std::size_t i = 0; i < W; ++i) {
        side.minus_cost[i] = -side.block.cost[i];
    }
    std::array<DaySlot<W>, D> slots;
    std::array<Balances<W>, D> b{};
    std::array<Balances<W>, D> step{};
    std::size_t next_day = 0;
    for_each_slot<D>([&](auto d) {
        slots[d].left = IDLE_SLOT;  // no day yet: nothing to write out
        start_next_stretch(side, run, next_day, out, slots[d], b[d], step[d]);
    });
    for (;;) {
        std::uint32_t spins = IDLE_SLOT;
        for_each_slot<D>([&](auto d) { spins = std::min(spins, slots[d].left); });
        if (spins == IDLE_SLOT) {
            return;
        }
        if constexpr (HOW == CashSteps::PerDay) {
#if defined(__wasm_simd128__)
            add_spins_wasm<W, D>(b, step, spins);
#else
            for (std::uint32_t s = 0; s < spins; ++s) {
                for_each_slot<D>([&](auto d) {
                    for (std::size_t i = 0; i < W; ++i) {
                        b[d][i] = b[d][i] + step[d][i];
                    }
                });
            }
#endif
        } else {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
            // Idle slots step too: their balances are written out already and read no more.
            add_cash_spins_by_fma<W, D>(b, side.minus_cost, spins);
#else
            static_assert(HOW == CashSteps::PerDay, "multiply-adds need the x86-64 builds");
#endif
        }
        for_each_slot<D>([&](auto d) {
            DaySlot<W>& slot = slots[d];
            if (slot.left == IDLE_SLOT) {
                return;
            }
            slot.left -= spins;
            if (slot.left == 0) {
                finish_stretch(side.block, slot.stretch, b[d], slot.low);
                start_next_stretch(side, run, next_day, out, slot, b[d], step[d]);
            }
        });
    }
}

// How many days side by side for a block of W countings: as many as keep the build's vector
// registers busy without spilling (LANES doubles of balances in flight). With shared steps,
// SHARED_LANES doubles of balances.
template <std::size_t LANES, std::size_t W>
inline constexpr std::size_t DAYS_SIDE_BY_SIDE = LANES / W > 4 ? 4
                                                               : (LANES / W < 1 ? 1 : LANES / W);

// One block of countings, its days side by side, with shared steps where the block has no delta.
template <std::size_t W, std::size_t LANES, std::size_t SHARED_LANES, CashSteps SHARED>
inline void count_days(const StoredRun& run, std::span<const BallCounting> part,
                       const BlockOut& out) {
    if (SHARED != CashSteps::PerDay && !any_delta(part)) {
        count_days_side_by_side<W, DAYS_SIDE_BY_SIDE<SHARED_LANES, W>, SHARED>(run, part, out);
    } else {
        count_days_side_by_side<W, DAYS_SIDE_BY_SIDE<LANES, W>>(run, part, out);
    }
}

template <std::size_t MAX_BLOCK, std::size_t LANES, std::size_t SHARED_LANES = LANES,
          CashSteps SHARED = CashSteps::PerDay>
inline void count_run_blocks(const StoredRun& run, std::span<const BallCounting> countings,
                             std::span<DayBalls> balls) {
    const std::size_t n = countings.size();
    for (std::size_t first = 0; first < n; first += MAX_BLOCK) {
        const std::size_t count = std::min(MAX_BLOCK, n - first);
        const auto part = countings.subspan(first, count);
        const BlockOut out{balls, n, first, count};
        if (count <= 8) {
            count_days<8, LANES, SHARED_LANES, SHARED>(run, part, out);
        } else if (count <= 16 || MAX_BLOCK <= 16) {
            count_days<16, LANES, SHARED_LANES, SHARED>(run, part, out);
        } else if (count <= 32 || MAX_BLOCK <= 32) {
            count_days<32, LANES, SHARED_LANES, SHARED>(run, part, out);
        } else {
            count_days<WIDEST_BLOCK, LANES, SHARED_LANES, SHARED>(run, part, out);
        }
    }
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v4"), flatten)) void count_run_blocks_avx512(
    const StoredRun& run, std::span<const BallCounting> countings, std::span<DayBalls> balls) {
    count_run_blocks<64, 64>(run, countings, balls);
}

__attribute__((target("arch=x86-64-v3"), flatten)) void count_run_blocks_avx2(
    const StoredRun& run, std::span<const BallCounting> countings, std::span<DayBalls> balls) {
    // 16 registers of four doubles: three days of 16 balances, and the multiply-adds' steps and
    // factor (the adders read theirs from memory).
    count_run_blocks<32, 32, 48, CashSteps::SharedHalfByFma>(run, countings, balls);
}
#endif

void count_run_blocks_built_for(RunBuild build, const StoredRun& run,
                                std::span<const BallCounting> countings,
                                std::span<DayBalls> balls) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            count_run_blocks_avx512(run, countings, balls);
            return;
        case RunBuild::Avx2:
            count_run_blocks_avx2(run, countings, balls);
            return;
        case RunBuild::Baseline:
            break;
    }
#else
    (void)build;
#endif
    count_run_blocks<16, 16>(run, countings, balls);
}

}  // namespace

void count_day_balls(const DayPath& path, std::span<const BallCounting> countings,
                     std::span<DayBalls> balls) {
    count_blocks_built_for(widest_run_build(), path.stretches, countings, balls);
}

void count_day_balls_built_for(RunBuild build, const DayPath& path,
                               std::span<const BallCounting> countings, std::span<DayBalls> balls) {
    count_blocks_built_for(build, path.stretches, countings, balls);
}

void count_stored_run(const StoredRun& run, std::span<const BallCounting> countings,
                      std::span<DayBalls> balls) {
    count_run_blocks_built_for(widest_run_build(), run, countings, balls);
}

void count_stored_run_built_for(RunBuild build, const StoredRun& run,
                                std::span<const BallCounting> countings,
                                std::span<DayBalls> balls) {
    count_run_blocks_built_for(build, run, countings, balls);
}

// Without the per-processor builds (WebAssembly above all) the paths are played day by day by
// the plain scan: there marking the words costs more than the scan saves (the page's comparison
// took 6.7 s from the marks, 6.4 s day by day).
constexpr bool PATHS_DAY_BY_DAY = !KESTREL_RUN_BUILDS_PER_PROCESSOR;

void keep_spins(std::vector<Stretch>& stretches, bool cash, std::int64_t spins) {
    // A stretch holds at most STRETCH_SPINS spins; a longer one is kept in pieces.
    for (std::int64_t left = spins; left > 0;) {
        const std::int64_t piece = std::min<std::int64_t>(left, STRETCH_SPINS);
        left -= piece;
        stretches.push_back(make_stretch(cash, piece, false, 0));
    }
}

// The jackpot ended the stretch kept last.
void keep_jackpot(const Machine& machine, std::vector<Stretch>& stretches, std::int32_t band) {
    stretches.back() |=
        make_stretch(false, 0, true, machine.band_rounds[static_cast<std::size_t>(band)]);
}

void keep_day(const Machine& machine, StoredRun& run, const detail::DayWalk& walk) {
    run.day_ends.push_back(run.stretches.size());
    run.days.push_back(path_figures(machine, walk));
}

DayPath path_figures(const Machine& machine, const detail::DayWalk& walk) {
    DayPath path;
    path.spins = static_cast<double>(walk.spins);
    path.normal_spins = static_cast<double>(walk.normal_spins);
    path.first_hits = static_cast<double>(walk.first_hits);
    if (!machine.modes[static_cast<std::size_t>(walk.mode)].cash) {
        path.cut =
            CutSequence{true, walk.mode, walk.spins_in_mode, walk.ceiling_count, walk.chain > 0};
    }
    return path;
}

void play_run_paths(const Machine& machine, const PlayParameters& params, RandomSource& source,
                    StoredRun& run, DaysDone* days_done) {
    play_run_paths_built_for(widest_run_build(), machine, params, source, run, days_done);
}

void play_run_paths_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                              RandomSource& source, StoredRun& run, DaysDone* days_done) {
    run.stretches.clear();
    run.day_ends.clear();
    run.days.clear();
    if (detail::markable(machine) && !PATHS_DAY_BY_DAY) {
        play_marked_paths_built_for(build, machine, params, source, run, days_done);
        return;
    }
    DayPath path;
    for (std::int32_t day = 0; day < params.days; ++day) {
        play_day_path_built_for(build, machine, params, source, path);
        run.stretches.insert(run.stretches.end(), path.stretches.begin(), path.stretches.end());
        run.day_ends.push_back(run.stretches.size());
        run.days.push_back(DayPath{{}, path.spins, path.normal_spins, path.first_hits, path.cut});
        count_day_done(days_done);
    }
}

void keep_run(StoredPaths& keep, std::int32_t run, StoredRun& played) {
    const std::size_t size = stored_bytes(played);
    const std::size_t before = keep.bytes.fetch_add(size, std::memory_order_relaxed);
    if (before + size > keep.budget_bytes) {
        keep.complete.store(false, std::memory_order_relaxed);
        return;
    }
    keep.runs[static_cast<std::size_t>(run)] = std::move(played);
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
