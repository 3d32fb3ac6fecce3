#include "kestrel/analysis/ceiling.hpp"

#include <algorithm>
#include <cmath>

#include "kestrel/analysis/parallel.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/detail/day_play.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {
namespace {

std::size_t at(std::int64_t index) {
    return static_cast<std::size_t>(index);
}

// What a jackpot of one of the cash mode's bands is worth: its payout, then the rest of the
// sequence it starts, at the player's payout and delta.
double band_worth(const Machine& machine, const SequenceLaw& law, const PlayParameters& params,
                  std::int32_t band) {
    const std::int32_t rounds = machine.band_rounds[at(band)];
    const ModeIndex to = machine.band_to[at(band)];
    for (std::size_t o = 0; o < law.outcomes.size(); ++o) {
        if (law.outcomes[o].rounds == rounds && law.outcomes[o].to == to) {
            return params.payout_per_round * (static_cast<double>(rounds) + law.later_rounds[o]) +
                   params.bonus_ball_delta * law.later_spins[o];
        }
    }
    return 0;  // every band is one of the law's outcomes
}

// The yen a taking of cash_spins cash spins loses to its settlement beyond the balls' worth:
// its balls beyond the stored ones are bought in whole cash units, dearer than they are worth.
// The taking is settled as a day whose balance is 0 and whose lowest balance is the cost.
double settlement_loss(const PlayParameters& params, std::int64_t cash_spins, double spin_cost) {
    DayState day;
    day.lowest_balance = -(static_cast<double>(cash_spins) * spin_cost);
    return -settle_day(day, params).profit;
}

// The lowest count from which every count on up has a positive value; none if the last has not.
std::optional<std::int64_t> first_paying_count(const std::vector<double>& values) {
    std::optional<std::int64_t> from;
    for (std::size_t c = values.size(); c-- > 0 && values[c] > 0;) {
        from = static_cast<std::int64_t>(c);
    }
    return from;
}

// The walker of a taking: the day's own walker, until play is back in the cash mode after a
// jackpot or the ceiling's mode; then it plays no spin, which ends the day's walk there.
struct TakingWalker {
    detail::SourceWalker& day;
    bool left_cash = false;

    detail::SpinRun spins(const ModeRule& rule, ModeIndex mode, detail::SpinCount max_spins) {
        if (rule.cash && left_cash) {
            return {};
        }
        left_cash = left_cash || !rule.cash;
        return day.spins(rule, mode, max_spins);
    }
    void jackpot(std::int32_t band) {
        left_cash = true;
        day.jackpot(band);
    }
};

// A mean and its spread over trials, added one at a time (Welford's updates).
struct Moments {
    double count = 0;
    double mean = 0;
    double squares = 0;  // sum of squared deviations from the mean

    void add(double x) {
        count = count + 1;
        const double deviation = x - mean;
        mean = mean + deviation / count;
        squares = squares + deviation * (x - mean);
    }
    Interval interval() const {
        return mean_interval(mean, std::sqrt(squares / (count - 1)), count);
    }
};

// Trials between updates of the progress count.
constexpr std::int64_t TRIALS_PER_REPORT = 256;

void simulate_row(const CeilingRequest& request, CeilingRow& row,
                  std::atomic<std::uint64_t>* trials_done) {
    RandomSource source;
    seed(source, request.seed + static_cast<std::uint32_t>(row.count));
    Moments balls;
    Moments yen;
    for (std::int64_t trial = 0; trial < request.trials; ++trial) {
        const Taking taking = play_taking(*request.machine, request.params, row.count, source);
        balls.add(taking.balls);
        yen.add(taking.yen);
        if (trials_done != nullptr && (trial + 1) % TRIALS_PER_REPORT == 0) {
            trials_done->fetch_add(TRIALS_PER_REPORT, std::memory_order_relaxed);
        }
    }
    if (trials_done != nullptr) {
        trials_done->fetch_add(static_cast<std::uint64_t>(request.trials % TRIALS_PER_REPORT),
                               std::memory_order_relaxed);
    }
    row.simulated_balls = balls.mean;
    row.simulated_balls_ci95 = balls.interval();
    row.simulated_yen = yen.mean;
    row.simulated_yen_ci95 = yen.interval();
}

}  // namespace

std::optional<std::string> ceiling_refusal(const Machine& machine) {
    if (machine.ceiling_after == 0) {
        return "this machine has no ceiling";
    }
    if (!machine.modes[at(machine.start)].counted) {
        return "its ceiling does not count the cash mode's spins, so a count is never reached "
               "by playing";
    }
    return std::nullopt;
}

std::optional<CeilingTheory> ceiling_theory(const Machine& machine, const PlayParameters& params) {
    if (ceiling_refusal(machine)) {
        return std::nullopt;
    }
    const std::optional<SequenceLaw> law = sequence_law(machine);
    if (!law) {
        return std::nullopt;
    }
    const std::int64_t after = machine.ceiling_after;
    const ModeIndex cash = machine.start;
    const ModeRule& rule = machine.modes[at(cash)];
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;

    // A cash spin: its cost, and each band's jackpot with the rest of its sequence.
    const std::vector<double> shares = band_word_shares(machine, cash);
    double hit = 0;
    double own = -spin_cost;
    for (std::int32_t b = 0; b < rule.band_count; ++b) {
        hit = hit + shares[at(b)];
        own = own + shares[at(b)] * band_worth(machine, *law, params, rule.first_band + b);
    }
    const double miss = miss_word_share(machine, cash);
    // The miss at count after - 1 enters the ceiling's mode, which is worth its rest of play.
    const PlayKey ceiling_key = key_after_miss(machine, PlayKey{cash, 0, after - 1, false});
    const SequenceRest rest = rest_from(machine, *law, ceiling_key);
    const double ceiling_worth =
        params.payout_per_round * rest.rounds + params.bonus_ball_delta * rest.spins;

    // Down from the ceiling: at count c = after - spins_left, a taking plays k cash spins with
    // k < spins_left ending in a jackpot (miss^(k-1) hit), else all spins_left of them; its
    // settlement loss depends on k alone, summed once for every count.
    CeilingTheory theory;
    theory.balls.assign(at(after), 0.0);
    theory.yen.assign(at(after), 0.0);
    theory.cash_spins.assign(at(after), 0.0);
    double balls = ceiling_worth;
    double cash_spins = 0;
    double missed_before = 1;    // miss^(spins_left - 1)
    double losses_by_a_hit = 0;  // sum over k < spins_left of miss^(k-1) loss(k)
    for (std::int64_t spins_left = 1; spins_left <= after; ++spins_left) {
        const std::int64_t count = after - spins_left;
        balls = own + miss * balls;
        cash_spins = 1 + miss * cash_spins;
        const double loss =
            hit * losses_by_a_hit + missed_before * settlement_loss(params, spins_left, spin_cost);
        theory.balls[at(count)] = balls;
        theory.cash_spins[at(count)] = cash_spins;
        theory.yen[at(count)] = params.exchange_rate * balls - loss;
        losses_by_a_hit =
            losses_by_a_hit + missed_before * settlement_loss(params, spins_left, spin_cost);
        missed_before = missed_before * miss;
    }
    theory.break_even_count = first_paying_count(theory.yen);
    theory.break_even_count_balls = first_paying_count(theory.balls);
    return theory;
}

Taking play_taking(const Machine& machine, const PlayParameters& params, std::int64_t count,
                   RandomSource& source) {
    detail::SourceWalker day{
        machine, params, source, BALLS_PER_1000_YEN / params.spin_rate, params.bonus_ball_delta,
        0,       0,      0};
    TakingWalker walker{day};
    const detail::DayLimits unlimited{detail::NO_SPIN_LIMIT, detail::NO_SPIN_LIMIT, count};
    const detail::DayWalk walk = detail::walk_day(machine, unlimited, walker, [](auto) {});
    DayState state;
    state.balance = day.balance;
    state.lowest_balance = day.lowest_balance;
    return {day.balance, settle_day(state, params).profit, static_cast<double>(walk.normal_spins)};
}

std::int64_t default_ceiling_step(std::int64_t after) {
    const double wanted = static_cast<double>(after) / static_cast<double>(CEILING_ROWS_WANTED);
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t step : {power, 2 * power, 5 * power}) {
            if (static_cast<double>(step) >= wanted) {
                return step;
            }
        }
    }
}

std::vector<std::int64_t> ceiling_counts(std::int64_t after, std::int64_t step) {
    std::vector<std::int64_t> counts;
    for (std::int64_t count = 0; count < after; count += step) {
        counts.push_back(count);
    }
    if (counts.back() != after - 1) {
        counts.push_back(after - 1);
    }
    return counts;
}

CeilingTable ceiling_table(const CeilingRequest& request, const CeilingTheory& theory,
                           std::atomic<std::uint64_t>* trials_done) {
    CeilingTable table;
    table.break_even_count = theory.break_even_count;
    table.break_even_count_balls = theory.break_even_count_balls;
    for (const std::int64_t count : request.counts) {
        CeilingRow row;
        row.count = count;
        row.balls = theory.balls[at(count)];
        row.yen = theory.yen[at(count)];
        table.rows.push_back(row);
    }
    // Each row plays its own seed and writes only itself: any thread may take it.
    parallel_for(static_cast<std::int32_t>(table.rows.size()), 1, request.threads,
                 [&](std::int32_t first, std::int32_t, unsigned) {
                     simulate_row(request, table.rows[at(first)], trials_done);
                 });
    return table;
}

}  // namespace kestrel::analysis
