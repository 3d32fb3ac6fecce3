#pragma once
// The border in yen: the spin rate at which a player's mean daily profit, settled in yen as
// the run settles it, is 0; found by simulation with common random numbers (every candidate
// spin rate counts the same days), with its 95 % interval and what separates it from the
// ball-basis border of the theory.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/day_paths.hpp"
#include "kestrel/analysis/statistics.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

// The spin rates searched, in hundredths of a spin per 1000 yen: 15 to 1000 by 0.01.
inline constexpr std::int32_t BORDER_LOWEST = 1500;
inline constexpr std::int32_t BORDER_HIGHEST = 100000;
inline constexpr double BORDER_STEPS_PER_SPIN = 100;
// Candidates counted side by side in one pass over the days.
inline constexpr std::size_t BORDER_CANDIDATES_PER_PASS = 16;

// The days' paths are kept between passes while they take at most this many bytes; a search
// whose paths take more plays its days again in every pass.
inline constexpr std::size_t BORDER_KEPT_BYTES = std::size_t(512) << 20;

// Cash balls cost this many yen each: a 500-yen unit of 125 balls.
inline constexpr double CASH_YEN_PER_BALL = CASH_UNIT_YEN / CASH_UNIT_BALLS;

struct BorderRequest {
    const Machine* machine = &standard_machine();  // never null
    PlayParameters params;                         // its spin rate is not used
    std::uint32_t seed = 0;
    std::int32_t runs = 100;
    unsigned threads = 1;
    std::size_t kept_bytes = BORDER_KEPT_BYTES;  // the days' paths kept between passes, at most
    // The machine's theory at params when the caller has it already (it is not computed
    // again); null to compute it.
    const Theory* theory = nullptr;
};

// Yen per day, signed so that they add up to the mean profit:
// ball_basis_value + exchange_loss + unused_cash + day_end = mean profit.
struct GapReasons {
    double ball_basis_value =
        0;                     // the day's balls, every sequence played out, at the exchange rate
    double exchange_loss = 0;  // balls bought with cash at 4 yen, exchanged at the rate
    double unused_cash = 0;    // the part of each day's last cash unit that was not played
    double day_end = 0;        // sequences the day's end cut off (carry_over 0)
};

// One candidate spin rate, over all simulated days.
struct CandidateFigures {
    std::int32_t hundredths = 0;
    double mean_profit = 0;
    std::optional<Interval> mean_profit_ci95;  // none for a single day
    GapReasons gaps;
};

// Counts the request's days for every candidate, each day for all of them at once.
std::vector<CandidateFigures> count_candidates(const BorderRequest& request,
                                               std::span<const std::int32_t> hundredths,
                                               std::atomic<std::uint64_t>* days_done = nullptr);

// One candidate's days of one run: moments of the profit (for the interval) and the sums of
// the gap reasons, each day added in day order.
struct RunSums {
    double days = 0;
    double mean = 0;  // of the profit, running
    double m2 = 0;    // sum of squared deviations from the running mean
    double profit = 0;
    GapReasons gaps;
};

// count_candidates in parts, for workers that share the runs: the sums of runs [first,
// first + count) of the request, [candidate * count + run - first]; then the candidates'
// figures from the sums of all runs, [candidate * runs + run], combined in run order as
// count_candidates combines them.
std::vector<RunSums> count_candidate_runs(const BorderRequest& request,
                                          std::span<const std::int32_t> hundredths,
                                          std::int32_t first, std::int32_t count,
                                          std::atomic<std::uint64_t>* days_done = nullptr);
std::vector<CandidateFigures> combine_candidates(std::span<const std::int32_t> hundredths,
                                                 std::span<const RunSums> sums, std::int32_t runs);

enum class BorderOutcome {
    Found,
    LosingEverywhere,   // below 0 even at 1000
    WinningEverywhere,  // at 0 or above even at 15
};

struct Border {
    BorderOutcome outcome = BorderOutcome::Found;
    std::optional<double> border;  // spins per 1000 yen, to 0.01
    // Where the mean's interval crosses 0; none when that lies outside 15 to 1000.
    std::optional<double> ci95_low;
    std::optional<double> ci95_high;
    std::optional<double> border_balls;        // the theory's, for won balls played
    double mean_profit = 0;                    // at the border (interpolated; about 0)
    GapReasons gaps;                           // at the border
    std::vector<CandidateFigures> candidates;  // every spin rate counted, in rising order
    std::int32_t passes = 0;
};

// The expected rounds and bonus spins still to come after the day's end cut play off at cut
// (none when the day ended in the cash mode): until play next enters the cash mode.
SequenceRest cut_rest(const Machine& machine, const SequenceLaw& law, const CutSequence& cut);

// days_done, when given, counts the days played: runs * days, once when their paths are kept
// between passes, else per pass over the candidates. played, when given and complete, holds the
// paths of the request's runs as simulate kept them for the same machine, seed and parameters:
// then no pass plays the words again (the days are counted once all the same).
Border find_border(const BorderRequest& request, std::atomic<std::uint64_t>* days_done = nullptr,
                   StoredPaths* played = nullptr);

// The border of an analysis's machine, inputs and seeded runs.
BorderRequest border_request_for(const AnalysisRequest& analysis);

// find_border a pass at a time, for callers that count each pass's candidates themselves:
// every spin rate counted so far, the candidates of the next pass (none once the border and
// its interval are resolved), and the border the counted rates give.
using CountedCandidates = std::map<std::int32_t, CandidateFigures>;
std::vector<std::int32_t> next_border_candidates(const CountedCandidates& counted);
Border border_of(const BorderRequest& request, const CountedCandidates& counted,
                 std::int32_t passes);

}  // namespace kestrel::analysis
