#pragma once
// Days played once and counted for many points. Which spins a day plays, in which mode, and
// which jackpots they win depend only on the machine, the words, the play hours and
// carry_over; the spin rate, the payout, the bonus ball delta, the exchange rate and the stored
// balls only change how its balls and yen are counted. A day's path (its stretches of spins
// and their jackpots) is found once by scanning the words, then its balls are counted for
// every point with exactly the additions the run makes, in the same order: each point's days
// are the run's, bit for bit.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "kestrel/analysis/parallel.hpp"
#include "kestrel/day.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run_build.hpp"

namespace kestrel::analysis {

// One stretch of spins in the cash mode or in bonus play, and the jackpot that ended it, if
// any: a word of flags, the jackpot's rounds and the spin count.
using Stretch = std::uint32_t;

inline constexpr Stretch STRETCH_CASH = 1U << 31;
inline constexpr Stretch STRETCH_JACKPOT = 1U << 30;
inline constexpr int STRETCH_ROUNDS_SHIFT = 23;  // 7 bits: 0 to 100 rounds
inline constexpr Stretch STRETCH_ROUNDS_MASK = 0x7FU;
inline constexpr Stretch STRETCH_SPINS = (1U << STRETCH_ROUNDS_SHIFT) - 1;
static_assert(MAX_ROUNDS <= static_cast<std::int32_t>(STRETCH_ROUNDS_MASK));

constexpr Stretch make_stretch(bool cash, std::int64_t spins, bool jackpot, std::int32_t rounds) {
    return (cash ? STRETCH_CASH : 0U) | (jackpot ? STRETCH_JACKPOT : 0U) |
           (static_cast<Stretch>(rounds) << STRETCH_ROUNDS_SHIFT) | static_cast<Stretch>(spins);
}

constexpr double stretch_rounds(Stretch stretch) {
    return static_cast<double>((stretch >> STRETCH_ROUNDS_SHIFT) & STRETCH_ROUNDS_MASK);
}

// Where the day's end left play with carry_over 0 when it ended outside the cash mode: the
// state a walker would go on from (the mode, its spins so far, the ceiling count, whether a
// sequence was running). Bonus play from there to the next entry into the cash mode is what
// the day's end cut off.
struct CutSequence {
    bool cut = false;
    ModeIndex mode = NO_MODE;
    std::int64_t spins_in_mode = 0;
    std::int64_t ceiling_count = 0;
    bool in_sequence = false;  // chain > 0: a jackpot has been won since the cash mode
};

struct DayPath {
    std::vector<Stretch> stretches;
    double spins = 0;
    double normal_spins = 0;
    double first_hits = 0;
    CutSequence cut;
};

// Plays the next day's spins of source into path (only play_hours and carry_over of params
// matter), exactly as the run plays its day of machine: the same words, the same stretches.
void play_day_path(const Machine& machine, const PlayParameters& params, RandomSource& source,
                   DayPath& path);
// The same with the given build of the scan (one this processor executes).
void play_day_path_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                             RandomSource& source, DayPath& path);

// What one point counts a day's balls with.
struct BallCounting {
    double spin_cost = 0;  // balls per cash spin
    double bonus_ball_delta = 0;
    double payout_per_round = 0;  // a jackpot pays this times its rounds
};

BallCounting ball_counting(const PlayParameters& params);

// The day's balance and lowest balance for each counting, as the run finds them.
struct DayBalls {
    double balance = 0;
    double lowest_balance = 0;
};

void count_day_balls(const DayPath& path, std::span<const BallCounting> countings,
                     std::span<DayBalls> balls);
// The same with the given build, whose blocks of countings are as wide as its vectors keep busy.
void count_day_balls_built_for(RunBuild build, const DayPath& path,
                               std::span<const BallCounting> countings, std::span<DayBalls> balls);

// The day as the run's hooks see it, for a point that counted balls on this path.
DayRecord path_day_record(const DayPath& path, const DayBalls& balls, const PlayParameters& params);

// One run's day paths kept to be counted again: its days' stretches one after another, where
// each day's end, and each day's figures (a DayPath whose stretches are empty).
struct StoredRun {
    std::vector<Stretch> stretches;
    std::vector<std::size_t> day_ends;  // [day]: one past the day's last stretch
    std::vector<DayPath> days;
};

// Many runs' day paths, kept while they fit in a budget of bytes: complete is false once a run
// did not fit, and then runs holds nothing of use.
struct StoredPaths {
    std::vector<StoredRun> runs;
    std::size_t budget_bytes = 0;
    std::atomic<std::size_t> bytes{0};
    std::atomic<bool> complete{true};
};

inline std::size_t stored_bytes(const StoredRun& run) {
    return run.stretches.size() * sizeof(Stretch) + run.day_ends.size() * sizeof(std::size_t) +
           run.days.size() * sizeof(DayPath);
}

// A path kept as a walk goes: a mode's spins as stretches (in pieces of at most STRETCH_SPINS),
// the jackpot of band ending the stretch kept last, the figures of a day's walk, and a day's end
// with its figures in a stored run.
void keep_spins(std::vector<Stretch>& stretches, bool cash, std::int64_t spins);
void keep_jackpot(const Machine& machine, std::vector<Stretch>& stretches, std::int32_t band);
DayPath path_figures(const Machine& machine, const detail::DayWalk& walk);
void keep_day(const Machine& machine, StoredRun& run, const detail::DayWalk& walk);

// The path of each of params.days days from source into run (emptied first), as play_day_path
// plays them one after another: from the marks of the words where the machine has few enough
// odds and the processor has builds of its own, as the runs from marks play them (a bonus pair's
// spins are then one stretch, which counts as its two do). days_done, when given, counts the days
// as they are played. The same with the given build of the scan.
using DaysDone = std::atomic<std::uint64_t>;
void play_run_paths(const Machine& machine, const PlayParameters& params, RandomSource& source,
                    StoredRun& run, DaysDone* days_done = nullptr);
void play_run_paths_built_for(RunBuild build, const Machine& machine, const PlayParameters& params,
                              RandomSource& source, StoredRun& run, DaysDone* days_done = nullptr);

// Every day of a stored run counted for every counting, as count_day_balls counts them:
// balls[day * countings.size() + c].
void count_stored_run(const StoredRun& run, std::span<const BallCounting> countings,
                      std::span<DayBalls> balls);
// The same with the given build, which counts as many days side by side as its vectors keep busy.
void count_stored_run_built_for(RunBuild build, const StoredRun& run,
                                std::span<const BallCounting> countings, std::span<DayBalls> balls);

// Keeps the run in keep if it fits in the budget; otherwise marks keep incomplete and frees
// what it held.
void keep_run(StoredPaths& keep, std::int32_t run, StoredRun& played);

// Plays runs 0 to runs - 1 of machine, run i from seed (seed + i) mod 2^32 as the analysis does, on
// up to `threads` threads: each day's path is played with path_params, the run's days are counted
// for every counting, then on_day(run, day, path, balls) sees each day (the path's figures, its
// stretches empty). A run's days are seen by one thread, in day order; on_day must write only what
// belongs to its run. days_done, when given, counts the days as they are played.
template <class OnDay>
void play_paths(const Machine& machine, const PlayParameters& path_params, std::uint32_t seed,
                std::int32_t runs, unsigned threads, std::span<const BallCounting> countings,
                OnDay& on_day, std::atomic<std::uint64_t>* days_done = nullptr,
                StoredPaths* keep = nullptr) {
    // Each thread keeps one run's paths and their balls, reused from run to run. A run's days
    // are played first and then counted together, several side by side.
    const unsigned count = threads_for(runs, 1, threads);
    const std::size_t n = countings.size();
    std::vector<StoredRun> played(count);
    std::vector<std::vector<DayBalls>> balls(count);
    parallel_for(runs, 1, threads, [&](std::int32_t run, std::int32_t, unsigned thread) {
        StoredRun& days = played[thread];
        RandomSource source;
        kestrel::seed(source, seed + static_cast<std::uint32_t>(run));
        play_run_paths(machine, path_params, source, days, days_done);
        std::vector<DayBalls>& run_balls = balls[thread];
        run_balls.assign(days.days.size() * n, DayBalls{});
        count_stored_run(days, countings, run_balls);
        for (std::size_t day = 0; day < days.days.size(); ++day) {
            on_day(run, static_cast<std::int32_t>(day), days.days[day],
                   std::span<const DayBalls>(run_balls.data() + day * n, n));
        }
        if (keep != nullptr && keep->complete.load(std::memory_order_relaxed)) {
            keep_run(*keep, run, days);  // moved when kept: the next run starts afresh
        }
    });
}

// Counts the kept days of play_paths again for other countings: on_day sees each day's path
// (its stretches empty) and balls as play_paths shows them, a run's days by one thread in day
// order. keep must be complete.
template <class OnDay>
void count_stored_paths(const StoredPaths& keep, unsigned threads,
                        std::span<const BallCounting> countings, OnDay& on_day) {
    const auto runs = static_cast<std::int32_t>(keep.runs.size());
    const std::size_t n = countings.size();
    std::vector<std::vector<DayBalls>> balls(threads_for(runs, 1, threads));
    parallel_for(runs, 1, threads, [&](std::int32_t run, std::int32_t, unsigned thread) {
        const StoredRun& stored = keep.runs[static_cast<std::size_t>(run)];
        std::vector<DayBalls>& run_balls = balls[thread];
        run_balls.assign(stored.days.size() * n, DayBalls{});
        count_stored_run(stored, countings, run_balls);
        for (std::size_t day = 0; day < stored.days.size(); ++day) {
            on_day(run, static_cast<std::int32_t>(day), stored.days[day],
                   std::span<const DayBalls>(run_balls.data() + day * n, n));
        }
    });
}

}  // namespace kestrel::analysis
