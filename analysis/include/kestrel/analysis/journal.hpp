#pragma once
// A player's own sessions weighed against the machine's theory: the spin rate they really
// got and how sure it is, the work done (仕事量: what the spins were worth on average), the
// result, and luck, the difference between the two.
//
// A session's normal spins N at the measured spin rate r, on a machine whose normal spin
// wins p x B balls on average (p the first hits per normal spin, B the balls of a first hit's
// whole sequence), settled at the exchange rate e after paying C yen in cash:
//   work done = N x e x (p x B - 250 / r) - C x (1 - e / 4)
// Cash balls cost 4 yen and are worth e at the exchange, which the second term counts; own
// balls are worth e either way. At e = 4 the work done is N x 4 x (p x B - 250 / r). Since the
// balls a session plays are 250 N / r, luck = result - work done is e x (balls paid out -
// their expectation p x B x N): what the jackpots gave beyond their average, in yen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kestrel/analysis/session_log.hpp"
#include "kestrel/machine.hpp"

namespace kestrel::analysis {

inline constexpr double CONFIRM_CONFIDENCE = 0.95;
// Beyond this many more spins a spin rate is too close to its border to tell.
inline constexpr double MAX_SPINS_TO_CONFIRM = 1e9;

// The true spin rate behind `spins` normal spins that took `balls` balls: start-pocket entries
// as a Poisson process in the balls played, with Jeffreys' prior, so that the posterior of
// the rate is Gamma(spins + 1/2) / balls x 250. Its median-free point estimate is the
// measured 250 x spins / balls, the interval its equal-tailed 95 %.
struct SpinRateEstimate {
    double rate = 0;
    double low = 0;
    double high = 0;
};
SpinRateEstimate estimate_spin_rate(double spins, double balls);
// P(the true rate is above border) under the same posterior.
double probability_above(double spins, double balls, double border);
// The fewest more spins, played at the measured rate, after which the 95 % interval lies
// wholly above or below border: 0 when it already does, none when the measured rate is the
// border or more than MAX_SPINS_TO_CONFIRM are needed.
std::optional<double> spins_to_confirm(double spins, double balls, double border);

// How a machine's balls per normal spin vary, per spin: exact from its theory, or, where a
// first hit's chance depends on a ceiling's count, from seeded days of the engine.
enum class VarianceSource { Exact, Simulation };

struct SpinValue {
    double mean = 0;      // p x B, balls per normal spin, its cost aside
    double variance = 0;  // per normal spin
    VarianceSource source = VarianceSource::Exact;
};

// The seeded days that give a variance where no exact one exists: 20 runs of 1000 days of 20
// hours, carry-over 1, seeds SIMULATION_SEED + run.
inline constexpr std::uint32_t SIMULATION_SEED = 20261214;
inline constexpr std::uint32_t SIMULATION_RUNS = 20;
// Sum over days of (balance - mean x normal spins)^2 / sum of normal spins, from the engine's
// own days; for independent spins its expectation is the variance per spin (Wald).
double simulated_spin_variance(const Machine& machine, double payout_per_round,
                               double bonus_ball_delta, std::uint32_t seed, std::uint32_t runs);

// None when the machine has no theory (never for a machine a file may hold).
std::optional<SpinValue> spin_value(const Machine& machine, double payout_per_round,
                                    double bonus_ball_delta);

// The figures of one session, of one machine's sessions, or of all.
struct JournalFigures {
    double normal_spins = 0;
    double balls_played = 0;
    SpinRateEstimate spin_rate;
    // The spin rate at which the work done of these sessions would be 0, with their exchange
    // rates and the share of their balls bought with cash: the border in yen at the player's
    // settlement. None when a first hit is worth nothing.
    std::optional<double> border;
    std::optional<double> above_border_probability;
    double result_yen = 0;
    double work_done_yen = 0;
    double luck_yen = 0;
    double result_sd_yen = 0;       // of the result, given the spins played
    std::optional<double> luck_sd;  // luck / result_sd_yen; none when that is 0
    double cumulative_result_yen = 0;
    double cumulative_work_done_yen = 0;
};

struct MachineJournal {
    std::string machine;  // as the log names it
    std::size_t sessions = 0;
    VarianceSource variance_source = VarianceSource::Exact;
    JournalFigures figures;
    std::optional<double> more_spins_to_confirm;
    std::optional<double> more_yen_to_confirm;  // those spins' cost in yen at the measured rate
};

struct Journal {
    std::vector<JournalFigures> sessions;  // in the log's order
    std::vector<MachineJournal> machines;  // in the order the log first names them
    JournalFigures total;
};

// machines[i] is the machine of sessions[i]; every one has a theory (spin_value is some).
Journal compute_journal(std::span<const Session> sessions,
                        std::span<const Machine* const> machines);

}  // namespace kestrel::analysis
