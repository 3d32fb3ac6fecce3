#include "kestrel/analysis/theory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "kestrel/machine.hpp"

namespace kestrel::analysis {
namespace {

constexpr double WORD_COUNT = 4294967296.0;  // 2^32

// Solves (I - next) x = rhs by Gaussian elimination with partial pivoting. The sequence ends
// with a positive probability from every St, so I - next is invertible.
BandVector solve_with_next(const BandMatrix& next, BandVector rhs) {
    BandMatrix a{};
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        for (std::size_t j = 0; j < BAND_COUNT; ++j) {
            a[i][j] = (i == j ? 1.0 : 0.0) - next[i][j];
        }
    }
    for (std::size_t col = 0; col < BAND_COUNT; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < BAND_COUNT; ++row) {
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) {
                pivot = row;
            }
        }
        std::swap(a[col], a[pivot]);
        std::swap(rhs[col], rhs[pivot]);
        for (std::size_t row = col + 1; row < BAND_COUNT; ++row) {
            const double factor = a[row][col] / a[col][col];
            for (std::size_t j = col; j < BAND_COUNT; ++j) {
                a[row][j] = a[row][j] - factor * a[col][j];
            }
            rhs[row] = rhs[row] - factor * rhs[col];
        }
    }
    BandVector x{};
    for (std::size_t i = BAND_COUNT; i-- > 0;) {
        double sum = rhs[i];
        for (std::size_t j = i + 1; j < BAND_COUNT; ++j) {
            sum = sum - a[i][j] * x[j];
        }
        x[i] = sum / a[i][i];
    }
    return x;
}

// next * values, the expected value of the jackpot that ends a cycle.
BandVector times_next(const BandMatrix& next, const BandVector& values) {
    BandVector result{};
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        for (std::size_t c = 0; c < BAND_COUNT; ++c) {
            result[b] = result[b] + next[b][c] * values[c];
        }
    }
    return result;
}

BandVector plus(BandVector a, const BandVector& b) {
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        a[i] = a[i] + b[i];
    }
    return a;
}

double dot(const BandVector& a, const BandVector& b) {
    double sum = 0;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
        sum = sum + a[i] * b[i];
    }
    return sum;
}

double normal_hit_probability(const MachineModel& machine) {
    double sum = 0;
    for (const BandLaw& band : machine.bands) {
        sum = sum + band.normal_probability;
    }
    return sum;
}

double st_hit_probability(const MachineModel& machine) {
    double sum = 0;
    for (const BandLaw& band : machine.bands) {
        sum = sum + band.st_probability;
    }
    return sum;
}

BandVector band_rounds(const MachineModel& machine) {
    BandVector rounds{};
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        rounds[b] = machine.bands[b].rounds;
    }
    return rounds;
}

// The balls a sequence pays after a jackpot of each band, to its end.
BandVector later_balls(const SequenceLaw& law, const PlayParameters& params) {
    BandVector balls{};
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        balls[b] = params.payout_per_round * law.later_rounds[b] +
                   params.bonus_ball_delta * law.later_spins[b];
    }
    return balls;
}

}  // namespace

std::array<double, BAND_COUNT> band_word_shares(const detail::DrawOdds& draw) {
    std::array<double, BAND_COUNT> shares{};
    std::int64_t previous_last = -1;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const std::int64_t last = draw.band_last_words[b];
        shares[b] = static_cast<double>(last - previous_last) / WORD_COUNT;
        previous_last = last;
    }
    return shares;
}

double miss_word_share(const detail::DrawOdds& draw) {
    const std::int64_t jackpot_words = std::int64_t{draw.last_jackpot_word()} + 1;
    return static_cast<double>((std::int64_t{1} << 32) - jackpot_words) / WORD_COUNT;
}

MachineModel kestrel_machine() {
    const auto normal = band_word_shares(detail::NORMAL_DRAW);
    const auto st = band_word_shares(detail::ST_DRAW);
    MachineModel machine;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        machine.bands[b] =
            BandLaw{JACKPOT_BANDS[b].rounds,
                    static_cast<std::int64_t>(JACKPOT_BANDS[b].jitan_length), normal[b], st[b]};
    }
    machine.normal_miss = miss_word_share(detail::NORMAL_DRAW);
    machine.st_miss = miss_word_share(detail::ST_DRAW);
    machine.st_length = static_cast<std::int64_t>(ST_LENGTH);
    return machine;
}

SequenceLaw sequence_law(const MachineModel& machine) {
    SequenceLaw law;
    const double first_hit = normal_hit_probability(machine);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        law.first_kind[b] = machine.bands[b].normal_probability / first_hit;
    }
    // One cycle: the St after a jackpot of band b, then its Jitan, spin by spin.
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        double reach = 1;  // P(this spin is played)
        double spins = 0;
        for (std::int64_t i = 0; i < machine.st_length; ++i) {
            spins = spins + reach;
            for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                law.next[b][c] = law.next[b][c] + reach * machine.bands[c].st_probability;
            }
            reach = reach * machine.st_miss;
        }
        for (std::int64_t j = 0; j < machine.bands[b].jitan_length; ++j) {
            spins = spins + reach;
            for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                law.next[b][c] = law.next[b][c] + reach * machine.bands[c].normal_probability;
            }
            reach = reach * machine.normal_miss;
        }
        law.ends[b] = reach;
        law.cycle_spins[b] = spins;
    }
    // Later values v = cycle + next * (jackpot + v), that is (I - next) v = cycle + next * jackpot.
    BandVector ones{};
    ones.fill(1);
    law.later_jackpots = solve_with_next(law.next, times_next(law.next, ones));
    law.later_rounds = solve_with_next(law.next, times_next(law.next, band_rounds(machine)));
    law.later_spins = solve_with_next(law.next, law.cycle_spins);
    return law;
}

ChainLaw chain_law(const SequenceLaw& law, std::size_t count) {
    ChainLaw chain;
    BandVector reached = law.first_kind;  // P(chain >= k and the k-th jackpot is of band b)
    for (std::size_t k = 1; k <= count; ++k) {
        chain.probabilities.push_back(dot(reached, law.ends));
        BandVector following{};
        for (std::size_t b = 0; b < BAND_COUNT; ++b) {
            for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                following[c] = following[c] + reached[b] * law.next[b][c];
            }
        }
        reached = following;
    }
    for (double p : reached) {
        chain.beyond = chain.beyond + p;
    }
    return chain;
}

namespace {

// One state of a day's play: Normal, or a place in the St or Jitan after a jackpot.
struct PlayState {
    bool bonus = false;
    const double* hit = nullptr;  // P(jackpot of each band) for a spin here, BAND_COUNT values
    double miss = 1;
    std::size_t on_miss = 0;  // the state after a spin without a jackpot
    double rest_balls = 0;    // expected balls from here until back in Normal, with no limit
};

struct PlayStates {
    std::vector<PlayState> states;  // [0] is Normal
    std::array<std::size_t, BAND_COUNT> st_start{};
    BandVector normal_hit{};
    BandVector st_hit{};
};

constexpr std::size_t NORMAL_STATE = 0;

// The states of a day, each with the balls its sequence still pays when played to the end.
void build_states(const MachineModel& machine, const SequenceLaw& law, const PlayParameters& params,
                  PlayStates& play) {
    for (std::size_t c = 0; c < BAND_COUNT; ++c) {
        play.normal_hit[c] = machine.bands[c].normal_probability;
        play.st_hit[c] = machine.bands[c].st_probability;
    }
    play.states.push_back(PlayState{false, play.normal_hit.data(), machine.normal_miss, 0, 0});
    const BandVector later = later_balls(law, params);
    BandVector jackpot_value{};  // a jackpot's payout and the rest of its sequence
    for (std::size_t c = 0; c < BAND_COUNT; ++c) {
        jackpot_value[c] = params.payout_per_round * machine.bands[c].rounds + later[c];
    }
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const std::size_t first = play.states.size();
        const auto st_length = static_cast<std::size_t>(machine.st_length);
        const auto length = st_length + static_cast<std::size_t>(machine.bands[b].jitan_length);
        play.st_start[b] = first;
        for (std::size_t place = 0; place < length; ++place) {
            const bool in_st = place < st_length;
            const std::size_t on_miss = place + 1 < length ? first + place + 1 : NORMAL_STATE;
            play.states.push_back(
                PlayState{true, in_st ? play.st_hit.data() : play.normal_hit.data(),
                          in_st ? machine.st_miss : machine.normal_miss, on_miss, 0});
        }
        // From the last place back: a spin's delta, its jackpots, or the next place.
        for (std::size_t place = length; place-- > 0;) {
            PlayState& state = play.states[first + place];
            double rest = params.bonus_ball_delta;
            for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                rest = rest + state.hit[c] * jackpot_value[c];
            }
            if (state.on_miss != NORMAL_STATE) {
                rest = rest + state.miss * play.states[state.on_miss].rest_balls;
            }
            state.rest_balls = rest;
        }
    }
}

}  // namespace

DayExpectation expected_day(const MachineModel& machine, const PlayParameters& params) {
    const SequenceLaw law = sequence_law(machine);
    PlayStates play;
    build_states(machine, law, params, play);

    // The day's limits exactly as play_day sets them.
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const auto normal_until = static_cast<std::int64_t>(std::ceil(spin_limit));
    const auto bonus_until = static_cast<std::int64_t>(std::floor(spin_limit)) + 1;
    const bool carry_over = params.carry_over != 0;
    const std::int64_t horizon = carry_over ? normal_until : std::max(normal_until, bonus_until);

    DayExpectation day;
    std::vector<double> mass(play.states.size(), 0.0);
    std::vector<double> next(play.states.size(), 0.0);
    mass[NORMAL_STATE] = 1;
    // mass[x] is P(the day has played s spins and is in state x).
    for (std::int64_t s = 0; s <= horizon; ++s) {
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t x = 0; x < play.states.size(); ++x) {
            const double m = mass[x];
            if (m == 0) {
                continue;
            }
            const PlayState& state = play.states[x];
            if (!state.bonus) {
                if (s >= normal_until) {
                    continue;  // the day is over
                }
                day.normal_spins = day.normal_spins + m;
                day.balls = day.balls - m * spin_cost;
            } else if (!carry_over && s >= bonus_until) {
                continue;  // the sequence is cut off with the day
            } else if (carry_over && s >= normal_until) {
                day.balls = day.balls + m * state.rest_balls;  // played out, then the day ends
                continue;
            } else {
                day.balls = day.balls + m * params.bonus_ball_delta;
            }
            for (std::size_t c = 0; c < BAND_COUNT; ++c) {
                const double hit = m * state.hit[c];
                if (!state.bonus) {
                    day.first_hits = day.first_hits + hit;
                }
                day.balls = day.balls + hit * (params.payout_per_round * machine.bands[c].rounds);
                next[play.st_start[c]] = next[play.st_start[c]] + hit;
            }
            next[state.on_miss] = next[state.on_miss] + m * state.miss;
        }
        std::swap(mass, next);
    }
    return day;
}

Theory compute_theory(const MachineModel& machine, const PlayParameters& params) {
    const SequenceLaw law = sequence_law(machine);
    Theory theory;
    theory.first_hit_probability = normal_hit_probability(machine);
    theory.st_hit_probability = st_hit_probability(machine);
    const ChainLaw chain = chain_law(law, CHAIN_LAW_LENGTH);
    for (std::size_t k = 0; k < CHAIN_LAW_LENGTH; ++k) {
        theory.chain_probabilities[k] = chain.probabilities[k];
    }
    theory.continuation_rate = 0;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        double goes_on = 0;
        for (std::size_t c = 0; c < BAND_COUNT; ++c) {
            goes_on = goes_on + law.next[b][c];
        }
        theory.continuation_rate = theory.continuation_rate + law.first_kind[b] * goes_on;
    }
    theory.mean_chain = 1 + dot(law.first_kind, law.later_jackpots);
    theory.mean_rounds_per_first_hit =
        dot(law.first_kind, plus(band_rounds(machine), law.later_rounds));
    theory.mean_bonus_spins_per_first_hit = dot(law.first_kind, law.later_spins);
    theory.mean_bonus_balls_per_first_hit =
        params.payout_per_round * theory.mean_rounds_per_first_hit +
        params.bonus_ball_delta * theory.mean_bonus_spins_per_first_hit;

    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const double first_hit_balls =
        theory.first_hit_probability * theory.mean_bonus_balls_per_first_hit;
    theory.balls_per_normal_spin = first_hit_balls - spin_cost;
    if (first_hit_balls > 0) {
        theory.border_balls = BALLS_PER_1000_YEN / first_hit_balls;
    }

    const DayExpectation day = expected_day(machine, params);
    theory.normal_spins_per_day = day.normal_spins;
    theory.first_hits_per_day = day.first_hits;
    theory.balls_per_day = day.balls;
    return theory;
}

}  // namespace kestrel::analysis
