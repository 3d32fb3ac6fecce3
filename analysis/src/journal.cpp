/*
 * Turns a log of play sessions into figures of result, work, luck and spin rate, for each session,
 * each machine and the whole log. compute_journal prices a session's normal spins through
 * spin_value, which falls back on simulation when no variance can be computed, then reduces the
 * session to a Sums. Those Sums are added up per machine and in total, and figures_of derives the
 * ratios last. Spin rates are judged by a gamma posterior, which also gives the chance of being
 * above the border and the further spins needed to settle it.
 */
#include "kestrel/analysis/journal.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <map>
#include <tuple>

#include "kestrel/analysis/theory.hpp"
#include "kestrel/day.hpp"
#include "kestrel/run.hpp"
#include "no_throw_policy.hpp"

namespace kestrel::analysis {
namespace {

// What a ball bought with cash costs: 500 yen for 125.
constexpr double CASH_BALL_YEN = CASH_UNIT_YEN / CASH_UNIT_BALLS;
// Jeffreys' prior adds half an entry to the spins counted.
constexpr double JEFFREYS = 0.5;

// The simulated days: long, so that a day's start weighs little, and every sequence played
// out, so that a day's balls are its normal spins' whole sequences.
constexpr double SIMULATION_HOURS = 20;
constexpr std::int32_t SIMULATION_DAYS = 1000;
constexpr double SIMULATION_SPIN_RATE = 20;  // any: a spin's cost is taken off exactly

// The posterior of spins per ball is a gamma with shape spins + 0.5 and rate balls, so the unit
// quantile is divided by balls and then scaled to spins per 1000 yen. The added half keeps the
// shape positive at zero spins; balls must be above zero.
double posterior_quantile(double spins, double balls, double p) {
    return boost::math::gamma_p_inv(spins + JEFFREYS, p, NoThrow()) / balls * BALLS_PER_1000_YEN;
}

// True when the border lies outside the central interval on either side, so a machine proved worse
// than its border counts as decided too. A confidence of 0.95 would leave 0.025 in each tail.
bool interval_excludes(double spins, double balls, double border) {
    const double tail = (1 - CONFIRM_CONFIDENCE) / 2;
    return posterior_quantile(spins, balls, tail) > border ||
           posterior_quantile(spins, balls, 1 - tail) < border;
}

// Sums that the figures of many sessions are made of, in the log's order.
struct Sums {
    double spins = 0;
    double balls = 0;
    double result = 0;
    double work = 0;
    double variance = 0;      // of the result, yen^2
    double border_yen = 0;    // sum of N x (e + (4 - e) x cash share) x 250
    double border_value = 0;  // sum of N x e x p x B
};

// Variances add because sessions are taken as independent; standard deviations would not, so the
// root is left to figures_of.
void add(Sums& sums, const Sums& session) {
    sums.spins = sums.spins + session.spins;
    sums.balls = sums.balls + session.balls;
    sums.result = sums.result + session.result;
    sums.work = sums.work + session.work;
    sums.variance = sums.variance + session.variance;
    sums.border_yen = sums.border_yen + session.border_yen;
    sums.border_value = sums.border_value + session.border_value;
}

Sums session_sums(const Session& session, const SpinValue& value) {
    Sums sums;
    const double e = session.exchange_rate;
    sums.spins = session.normal_spins;
    sums.balls = balls_played(session);
    const double rate = measured_spin_rate(session);
    sums.result = session_result_yen(session);
    // The first term is the spins' expected gain over their cost in balls, at the exchange rate.
    // The second is the loss on cash balls, bought at 4 yen but worth e. With 200 spins, e = 2.5,
    // mean 12.5, rate 20 and 5000 yen of cash, the first is 0 and the second 1875, so the work is
    // -1875.
    sums.work = session.normal_spins * e * (value.mean - BALLS_PER_1000_YEN / rate) -
                session.cash_yen * (1 - e / CASH_BALL_YEN);
    sums.variance = e * e * session.normal_spins * value.variance;
    const double cash_share = session.cash_yen / CASH_BALL_YEN / sums.balls;
    // Numerator and denominator are kept apart so that sessions with different exchange rates and
    // cash shares can be pooled. For one session with e = 2.5, half the balls bought with cash and
    // mean 12.5, the border is 3.25 x 250 / (2.5 x 12.5) = 26.
    sums.border_yen =
        session.normal_spins * (e + (CASH_BALL_YEN - e) * cash_share) * BALLS_PER_1000_YEN;
    sums.border_value = session.normal_spins * e * value.mean;
    return sums;
}

// Ratios are taken from the sums, not averaged over sessions: 100 spins on 1000 balls and 100 on
// 1500 pool to 20 per 250 balls, where the mean of the two rates would be about 20.8.
JournalFigures figures_of(const Sums& sums) {
    JournalFigures figures;
    figures.normal_spins = sums.spins;
    figures.balls_played = sums.balls;
    figures.spin_rate = estimate_spin_rate(sums.spins, sums.balls);
    // Without a positive expected return no spin rate breaks even, so the border and its
    // probability stay unset.
    if (sums.border_value > 0) {
        figures.border = sums.border_yen / sums.border_value;
        figures.above_border_probability =
            probability_above(sums.spins, sums.balls, *figures.border);
    }
    figures.result_yen = sums.result;
    figures.work_done_yen = sums.work;
    figures.luck_yen = sums.result - sums.work;
    figures.result_sd_yen = std::sqrt(sums.variance);
    if (figures.result_sd_yen > 0) {
        figures.luck_sd = figures.luck_yen / figures.result_sd_yen;
    }
    return figures;
}

struct DaysSeen {
    double machine_mean = 0;  // balls per normal spin, its cost taken off
    double squares = 0;
    double spins = 0;
    void day(const DayRecord& record) {
        // The day's departure from its expected balance. A sum of N independent spins has N times
        // one spin's variance, so squares / spins estimates the variance per spin, with long days
        // weighing more.
        const double off = record.balance - machine_mean * record.normal_spins;
        squares = squares + off * off;
        spins = spins + record.normal_spins;
    }
    void sequence(double) {}
};

}  // namespace

// The rate is the plain measured ratio, while the bounds come from the posterior, so it need not
// sit midway between them.
SpinRateEstimate estimate_spin_rate(double spins, double balls) {
    const double tail = (1 - CONFIRM_CONFIDENCE) / 2;
    return SpinRateEstimate{BALLS_PER_1000_YEN * spins / balls,
                            posterior_quantile(spins, balls, tail),
                            posterior_quantile(spins, balls, 1 - tail)};
}

// At the border, the balls played would yield balls x border / 250 spins; the gamma's upper tail
// beyond that is the chance that the true rate is higher. For 2500 balls and a border of 18 that
// point is 180.
double probability_above(double spins, double balls, double border) {
    return boost::math::gamma_q(spins + JEFFREYS, balls * border / BALLS_PER_1000_YEN, NoThrow());
}

// Returns 0 if the border is already excluded, and nothing if no count tried up to
// MAX_SPINS_TO_CONFIRM excludes it, as when the measured rate equals the border. Needs spins above
// zero.
std::optional<double> spins_to_confirm(double spins, double balls, double border) {
    if (interval_excludes(spins, balls, border)) {
        return 0.0;
    }
    const double balls_per_spin = balls / spins;  // more spins come at the measured rate
    const auto decided = [&](double more) {
        return interval_excludes(spins + more, balls + more * balls_per_spin, border);
    };
    double low = 0;  // not decided
    double high = 1;
    while (!decided(high)) {
        low = high;
        high = high * 2;
        if (high > MAX_SPINS_TO_CONFIRM) {
            return std::nullopt;
        }
    }
    // Here low is undecided and high decided, and halving keeps that so until they are neighbours.
    // If 11 spins are needed, doubling stops at 16 with low at 8, then 12, 10 and 11 are tried and
    // 11 is returned.
    while (high - low > 1) {
        const double middle = std::floor((low + high) / 2);
        if (decided(middle)) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

double simulated_spin_variance(const Machine& machine, double payout_per_round,
                               double bonus_ball_delta, std::uint32_t seed, std::uint32_t runs) {
    PlayParameters params;
    // At the cash price a ball is worth the same bought or exchanged, so the exchange brings no
    // loss of its own.
    params.exchange_rate = CASH_BALL_YEN;
    params.spin_rate = SIMULATION_SPIN_RATE;
    params.payout_per_round = payout_per_round;
    params.bonus_ball_delta = bonus_ball_delta;
    params.play_hours = SIMULATION_HOURS;
    params.stored_balls = 0;
    params.carry_over = 1;
    params.days = SIMULATION_DAYS;
    // The mean must come from the same params as the simulated days, or squares would measure a
    // bias as well as the spread.
    const Theory theory = sequence_theory(machine, params);
    DaysSeen seen;
    seen.machine_mean = theory.balls_per_normal_spin;
    for (std::uint32_t run = 0; run < runs; ++run) {
        RandomSource source;
        // Each run has its own seed, counted up from the first, while seen gathers the days of
        // them all.
        kestrel::seed(source, seed + run);
        play_run(machine, params, source, seen);
    }
    return seen.spins > 0 ? seen.squares / seen.spins : 0.0;
}

std::optional<SpinValue> spin_value(const Machine& machine, double payout_per_round,
                                    double bonus_ball_delta) {
    PlayParameters params;
    params.payout_per_round = payout_per_round;
    params.bonus_ball_delta = bonus_ball_delta;
    params.spin_rate = SIMULATION_SPIN_RATE;
    const std::optional<NormalSpinBalls> balls = normal_spin_balls(machine, params);
    if (!balls || !std::isfinite(balls->mean)) {
        // A machine with no finite mean has no usable value; compute_journal then stores a default
        // SpinValue for it.
        return std::nullopt;
    }
    SpinValue value;
    value.mean = balls->mean;
    if (balls->variance) {
        value.variance = *balls->variance;
    } else {
        value.source = VarianceSource::Simulation;
        value.variance = simulated_spin_variance(machine, payout_per_round, bonus_ball_delta,
                                                 SIMULATION_SEED, SIMULATION_RUNS);
    }
    return value;
}

// machines runs parallel to sessions: machines[i] is the machine of sessions[i] and must not be
// null. Values are cached by the machine's address, whereas the journal groups sessions by machine
// name.
Journal compute_journal(std::span<const Session> sessions,
                        std::span<const Machine* const> machines) {
    // A machine's value at each payout and delta, worked out once.
    std::map<std::tuple<const Machine*, double, double>, SpinValue> values;
    std::map<std::string, std::size_t> machine_index;
    std::vector<Sums> machine_sums;
    Journal journal;
    Sums total;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Session& session = sessions[i];
        const auto key =
            std::make_tuple(machines[i], session.payout_per_round, session.bonus_ball_delta);
        auto known = values.find(key);
        if (known == values.end()) {
            const std::optional<SpinValue> value =
                spin_value(*machines[i], session.payout_per_round, session.bonus_ball_delta);
            known = values.emplace(key, value.value_or(SpinValue{})).first;
        }
        const Sums sums = session_sums(session, known->second);
        add(total, sums);
        JournalFigures figures = figures_of(sums);
        // total already includes this session, so the running figures follow the log's order.
        figures.cumulative_result_yen = total.result;
        figures.cumulative_work_done_yen = total.work;
        journal.sessions.push_back(figures);

        // The index is the place a new machine would take; emplace leaves a known name's index
        // alone. journal.machines and machine_sums must grow together, since one index serves
        // both.
        const auto [place, added] = machine_index.emplace(session.machine, journal.machines.size());
        if (added) {
            MachineJournal entry;
            entry.machine = session.machine;
            journal.machines.push_back(entry);
            machine_sums.emplace_back();
        }
        MachineJournal& entry = journal.machines[place->second];
        entry.sessions = entry.sessions + 1;
        // One simulated session is enough to mark the machine's variance as simulated.
        if (known->second.source == VarianceSource::Simulation) {
            entry.variance_source = VarianceSource::Simulation;
        }
        add(machine_sums[place->second], sums);
    }
    for (std::size_t m = 0; m < journal.machines.size(); ++m) {
        MachineJournal& entry = journal.machines[m];
        entry.figures = figures_of(machine_sums[m]);
        entry.figures.cumulative_result_yen = entry.figures.result_yen;
        entry.figures.cumulative_work_done_yen = entry.figures.work_done_yen;
        if (entry.figures.border) {
            entry.more_spins_to_confirm = spins_to_confirm(
                entry.figures.normal_spins, entry.figures.balls_played, *entry.figures.border);
            if (entry.more_spins_to_confirm) {
                // Spins divided by spins per 1000 yen give thousands of yen: 400 more spins at a
                // rate of 20 take 20000 yen.
                entry.more_yen_to_confirm =
                    *entry.more_spins_to_confirm / entry.figures.spin_rate.rate * 1000;
            }
        }
    }
    journal.total = figures_of(total);
    journal.total.cumulative_result_yen = total.result;
    journal.total.cumulative_work_done_yen = total.work;
    return journal;
}

}  // namespace kestrel::analysis
