#pragma once
// Taking a machine part-way to its ceiling: play starts in the cash mode at a ceiling count
// and ends when play is back in the cash mode, that is when the sequence of its first hit
// ends, or when the ceiling's mode ends without a jackpot. What such a taking is worth at
// every count, exactly from the machine's tables, and by a seeded simulation of the engine's
// own day walk stopped there; and the count from which taking it pays.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/analysis/statistics.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"

namespace kestrel::analysis {

inline constexpr std::int64_t DEFAULT_CEILING_TRIALS = 10000;
inline constexpr std::int64_t MAX_CEILING_TRIALS = 100000000;
inline constexpr std::int64_t CEILING_ROWS_WANTED = 20;  // rows at the default step

// Why a machine's takings have no figures, as a sentence; none when they have.
std::optional<std::string> ceiling_refusal(const Machine& machine);

// The exact figures of a taking from each count 0 to after - 1, all in one pass down from the
// ceiling. Yen settle the taking as a day is settled: the cash spins' balls come from the
// stored balls, then from cash in whole units; the balls at the end are worth the exchange
// rate. None when the machine is refused or its sequence law is beyond the theory's cap.
struct CeilingTheory {
    std::vector<double> balls;       // [count]: expected balls at the end, less the cost
    std::vector<double> yen;         // [count]: expected profit in yen
    std::vector<double> cash_spins;  // [count]: expected cash spins before the first hit
    // The lowest count from which every count on up pays in yen (in balls); none if none.
    std::optional<std::int64_t> break_even_count;
    std::optional<std::int64_t> break_even_count_balls;
};
std::optional<CeilingTheory> ceiling_theory(const Machine& machine, const PlayParameters& params);

// One taking played by the engine's day walk from its random source: the balls at the end,
// less the cost, and its profit in yen as settle_day settles it.
struct Taking {
    double balls = 0;
    double yen = 0;
    double cash_spins = 0;
};
Taking play_taking(const Machine& machine, const PlayParameters& params, std::int64_t count,
                   RandomSource& source);

// The counts shown: 0, step, 2 step, ... below the ceiling, and after - 1. The default step
// is the round number (1, 2 or 5 times a power of ten) that gives about CEILING_ROWS_WANTED.
std::int64_t default_ceiling_step(std::int64_t after);
std::vector<std::int64_t> ceiling_counts(std::int64_t after, std::int64_t step);

struct CeilingRequest {
    const Machine* machine = nullptr;
    PlayParameters params;
    std::vector<std::int64_t> counts;
    std::int64_t trials = DEFAULT_CEILING_TRIALS;
    std::uint32_t seed = 0;  // count c plays seed (seed + c) mod 2^32
    unsigned threads = 1;
};

struct CeilingRow {
    std::int64_t count = 0;
    double balls = 0;  // exact
    double yen = 0;    // exact
    double simulated_balls = 0;
    Interval simulated_balls_ci95;
    double simulated_yen = 0;
    Interval simulated_yen_ci95;
};

struct CeilingTable {
    std::vector<CeilingRow> rows;
    std::optional<std::int64_t> break_even_count;
    std::optional<std::int64_t> break_even_count_balls;
};

// The rows of every count of the request; trials_done, when given, counts the trials played.
// Every figure is the same for any thread count. Requires a machine ceiling_theory computes.
CeilingTable ceiling_table(const CeilingRequest& request, const CeilingTheory& theory,
                           std::atomic<std::uint64_t>* trials_done = nullptr);

}  // namespace kestrel::analysis
