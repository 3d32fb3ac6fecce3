#include "kestrel/analysis/theory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestrel::analysis {
namespace {

constexpr double WORD_COUNT = 4294967296.0;  // 2^32
constexpr std::int64_t WORDS = std::int64_t{1} << 32;

// The spins that the sequence law may walk in all, over every outcome: far beyond any real
// machine (a few thousand), small enough that a machine of 64 modes of 100,000 spins each
// counted toward a ceiling gets no theory rather than a hang.
constexpr std::int64_t LAW_SPIN_CAP = 10000000;
// The states a day's propagation may hold, whatever its length (about 100 MB).
constexpr double DAY_STATE_CAP = 4000000;

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;

std::size_t at(std::int64_t index) {
    return static_cast<std::size_t>(index);
}

const ModeRule& rule_of(const Machine& machine, ModeIndex mode) {
    return machine.modes[at(mode)];
}

// The words of band k of mode: from the band before's last word + 1 to its own last word.
std::int64_t band_words(const Machine& machine, const ModeRule& rule, std::int32_t band) {
    const std::int64_t last = machine.band_last_words[at(band)];
    const std::int64_t previous =
        band == rule.first_band ? -1 : std::int64_t{machine.band_last_words[at(band - 1)]};
    return last - previous;
}

// What a spin in one mode can give: each outcome's share of the words, and no jackpot.
struct OutcomeShare {
    std::size_t outcome = 0;
    double probability = 0;
};

struct ModeShares {
    std::vector<OutcomeShare> hits;  // in the order of the mode's bands
    double hit = 0;                  // any jackpot
    double miss = 1;
};

struct Tables {
    std::vector<Outcome> outcomes;
    std::vector<ModeShares> modes;
};

std::size_t outcome_index(std::vector<Outcome>& outcomes, const Outcome& outcome) {
    for (std::size_t o = 0; o < outcomes.size(); ++o) {
        if (outcomes[o].rounds == outcome.rounds && outcomes[o].to == outcome.to) {
            return o;
        }
    }
    outcomes.push_back(outcome);
    return outcomes.size() - 1;
}

Tables tables_of(const Machine& machine) {
    Tables tables;
    for (const ModeRule& rule : machine.modes) {
        std::vector<std::pair<std::size_t, std::int64_t>> words;  // per outcome, summed exactly
        for (std::int32_t band = rule.first_band; band < rule.first_band + rule.band_count;
             ++band) {
            const Outcome outcome{machine.band_rounds[at(band)], machine.band_to[at(band)]};
            const std::size_t o = outcome_index(tables.outcomes, outcome);
            const auto known = std::find_if(words.begin(), words.end(),
                                            [&](const auto& entry) { return entry.first == o; });
            if (known == words.end()) {
                words.emplace_back(o, band_words(machine, rule, band));
            } else {
                known->second += band_words(machine, rule, band);
            }
        }
        ModeShares shares;
        for (const auto& [o, count] : words) {
            shares.hits.push_back(OutcomeShare{o, static_cast<double>(count) / WORD_COUNT});
        }
        const std::int64_t jackpot_words = std::int64_t{rule.last_jackpot_word} + 1;
        shares.hit = static_cast<double>(jackpot_words) / WORD_COUNT;
        shares.miss = static_cast<double>(WORDS - jackpot_words) / WORD_COUNT;
        tables.modes.push_back(std::move(shares));
    }
    return tables;
}

PlayKey enter(const Machine& machine, ModeIndex mode, std::int64_t count, bool in_sequence) {
    return PlayKey{mode, 0, count, in_sequence && !rule_of(machine, mode).cash};
}

bool in_cash(const Machine& machine, const PlayKey& key) {
    return rule_of(machine, key.mode).cash;
}

struct KeyHash {
    std::size_t operator()(const PlayKey& key) const {
        std::uint64_t h = static_cast<std::uint64_t>(key.mode) * 2 + (key.in_sequence ? 1 : 0);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(key.mode_spins);
        h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(key.count);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Expected figures of a walk from one key, the mass that reaches each spin carried forward.
struct WalkSums {
    Vector exits;  // P(the walk ends in a jackpot of each outcome)
    double cash_spins = 0;
    double bonus_spins = 0;
    double reach = 1;  // P(still walking): at the end, P(play entered the cash mode)
};

// Where a walk from start goes: it stops on entering the cash mode (when stop_in_cash), or
// comes back to a key it has met (a loop mode, or modes that lead round in a circle).
struct WalkShape {
    bool within_cap = true;
    bool cycles = false;
    PlayKey cycle_start;
};

// Play can come back to where it was only at a mode's first spin (inside a mode, a state's
// spins in it tell how it got there), so only those states are remembered.
WalkShape walk_shape(const Machine& machine, const PlayKey& start, bool stop_in_cash,
                     std::int64_t& budget) {
    std::unordered_set<PlayKey, KeyHash> seen;
    PlayKey key = start;
    for (;;) {
        if (stop_in_cash && in_cash(machine, key)) {
            return WalkShape{};
        }
        if (key.mode_spins == 0 && !seen.insert(key).second) {
            return WalkShape{true, true, key};
        }
        if (--budget < 0) {
            return WalkShape{false, false, {}};
        }
        key = key_after_miss(machine, key);
    }
}

void play_spin(WalkSums& sums, const ModeShares& shares, bool cash) {
    if (cash) {
        sums.cash_spins = sums.cash_spins + sums.reach;
    } else {
        sums.bonus_spins = sums.bonus_spins + sums.reach;
    }
    for (const OutcomeShare& share : shares.hits) {
        sums.exits[share.outcome] = sums.exits[share.outcome] + sums.reach * share.probability;
    }
    sums.reach = sums.reach * shares.miss;
}

// Once round the circle added `period` to every sum and left the share f of the mass in it:
// all the rounds to come add period * (1 + f + f^2 + ...).
double closed(double before, double after, double f) {
    return before + (after - before) / (1 - f);
}

void close_cycle(WalkSums& sums, const WalkSums& at_start) {
    if (at_start.reach == 0) {
        return;
    }
    const double f = sums.reach / at_start.reach;
    for (std::size_t o = 0; o < sums.exits.size(); ++o) {
        sums.exits[o] = closed(at_start.exits[o], sums.exits[o], f);
    }
    sums.cash_spins = closed(at_start.cash_spins, sums.cash_spins, f);
    sums.bonus_spins = closed(at_start.bonus_spins, sums.bonus_spins, f);
    sums.reach = 0;
}

WalkSums walk(const Machine& machine, const Tables& tables, const PlayKey& start, bool stop_in_cash,
              const WalkShape& shape) {
    WalkSums sums;
    sums.exits.assign(tables.outcomes.size(), 0.0);
    WalkSums at_cycle_start;
    bool in_cycle = false;
    PlayKey key = start;
    for (;;) {
        if (stop_in_cash && in_cash(machine, key)) {
            return sums;
        }
        if (shape.cycles && key == shape.cycle_start) {
            if (in_cycle) {
                close_cycle(sums, at_cycle_start);
                return sums;
            }
            at_cycle_start = sums;
            in_cycle = true;
        }
        play_spin(sums, tables.modes[at(key.mode)], in_cash(machine, key));
        key = key_after_miss(machine, key);
    }
}

// Solves (I - next) x = rhs by Gaussian elimination with partial pivoting. The sequence ends
// with a positive probability after every outcome, so I - next is invertible.
Vector solve_with_next(const Matrix& next, Vector rhs) {
    const std::size_t n = next.size();
    Matrix a(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            a[i][j] = (i == j ? 1.0 : 0.0) - next[i][j];
        }
    }
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) {
                pivot = row;
            }
        }
        std::swap(a[col], a[pivot]);
        std::swap(rhs[col], rhs[pivot]);
        for (std::size_t row = col + 1; row < n; ++row) {
            const double factor = a[row][col] / a[col][col];
            for (std::size_t j = col; j < n; ++j) {
                a[row][j] = a[row][j] - factor * a[col][j];
            }
            rhs[row] = rhs[row] - factor * rhs[col];
        }
    }
    Vector x(n, 0.0);
    for (std::size_t i = n; i-- > 0;) {
        double sum = rhs[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            sum = sum - a[i][j] * x[j];
        }
        x[i] = sum / a[i][i];
    }
    return x;
}

// next * values, the expected value of the jackpot that ends a cycle.
Vector times_next(const Matrix& next, const Vector& values) {
    Vector result(next.size(), 0.0);
    for (std::size_t b = 0; b < next.size(); ++b) {
        for (std::size_t c = 0; c < values.size(); ++c) {
            result[b] = result[b] + next[b][c] * values[c];
        }
    }
    return result;
}

Vector plus(Vector a, const Vector& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = a[i] + b[i];
    }
    return a;
}

double dot(const Vector& a, const Vector& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum = sum + a[i] * b[i];
    }
    return sum;
}

Vector outcome_rounds(const std::vector<Outcome>& outcomes) {
    Vector rounds;
    for (const Outcome& outcome : outcomes) {
        rounds.push_back(static_cast<double>(outcome.rounds));
    }
    return rounds;
}

PlayKey cycle_start_key(const Machine& machine) {
    return PlayKey{machine.start, 0, 0, false};
}

std::optional<SequenceLaw> law_of(const Machine& machine, const Tables& tables) {
    SequenceLaw law;
    law.outcomes = tables.outcomes;
    const std::size_t n = law.outcomes.size();
    std::int64_t budget = LAW_SPIN_CAP;
    for (std::size_t o = 0; o < n; ++o) {
        const PlayKey start = key_after_jackpot(machine, law.outcomes[o]);
        const WalkShape shape = walk_shape(machine, start, true, budget);
        if (!shape.within_cap) {
            return std::nullopt;
        }
        const WalkSums sums = walk(machine, tables, start, true, shape);
        law.next.push_back(sums.exits);
        law.ends.push_back(sums.reach);
        law.cycle_spins.push_back(sums.bonus_spins);
    }
    // Before the first hit: the cash mode, and a ceiling's bonus play, until a jackpot.
    const PlayKey start = cycle_start_key(machine);
    const WalkShape shape = walk_shape(machine, start, false, budget);
    if (!shape.within_cap) {
        return std::nullopt;
    }
    const WalkSums first = walk(machine, tables, start, false, shape);
    law.first_kind = first.exits;
    law.cash_spins = first.cash_spins;
    law.first_bonus_spins = first.bonus_spins;
    // Where nothing but the cash mode comes before a first hit, its chance per cash spin is
    // the cash mode's own, as counted from the words.
    const bool cash_alone = key_after_miss(machine, start) == start;
    law.first_hits_per_cash_spin =
        cash_alone ? tables.modes[at(machine.start)].hit : 1 / first.cash_spins;

    // Later values v = cycle + next * (jackpot + v), that is (I - next) v = cycle + next * jackpot.
    const Vector ones(n, 1.0);
    law.later_jackpots = solve_with_next(law.next, times_next(law.next, ones));
    law.later_rounds =
        solve_with_next(law.next, times_next(law.next, outcome_rounds(law.outcomes)));
    law.later_spins = solve_with_next(law.next, law.cycle_spins);
    return law;
}

}  // namespace

std::vector<double> band_word_shares(const Machine& machine, ModeIndex mode) {
    const ModeRule& rule = rule_of(machine, mode);
    std::vector<double> shares;
    for (std::int32_t band = rule.first_band; band < rule.first_band + rule.band_count; ++band) {
        shares.push_back(static_cast<double>(band_words(machine, rule, band)) / WORD_COUNT);
    }
    return shares;
}

double miss_word_share(const Machine& machine, ModeIndex mode) {
    const std::int64_t jackpot_words = std::int64_t{rule_of(machine, mode).last_jackpot_word} + 1;
    return static_cast<double>(WORDS - jackpot_words) / WORD_COUNT;
}

PlayKey key_after_miss(const Machine& machine, const PlayKey& key) {
    const ModeRule& rule = rule_of(machine, key.mode);
    std::int64_t count = key.count;
    if (machine.ceiling_after > 0 && rule.counted && count < machine.ceiling_after) {
        count = count + 1;
        if (count == machine.ceiling_after) {
            return enter(machine, machine.ceiling_to, count, key.in_sequence);
        }
    }
    if (rule.spins != 0) {
        const std::int64_t spins = key.mode_spins + 1;
        if (spins >= rule.spins) {
            return enter(machine, rule.then, count, key.in_sequence);
        }
        return PlayKey{key.mode, spins, count, key.in_sequence};
    }
    return PlayKey{key.mode, 0, count, key.in_sequence};
}

PlayKey key_after_jackpot(const Machine& machine, const Outcome& outcome) {
    return enter(machine, outcome.to, 0, true);
}

std::optional<SequenceLaw> sequence_law(const Machine& machine) {
    return law_of(machine, tables_of(machine));
}

double mean_chain(const Machine& machine) {
    const std::optional<SequenceLaw> law = sequence_law(machine);
    if (!law) {
        return std::numeric_limits<double>::infinity();
    }
    const double chain = 1 + dot(law->first_kind, law->later_jackpots);
    return std::isfinite(chain) && chain >= 1 ? chain : std::numeric_limits<double>::infinity();
}

ChainLaw chain_law(const SequenceLaw& law, std::size_t count) {
    const std::size_t n = law.outcomes.size();
    ChainLaw chain;
    Vector reached = law.first_kind;  // P(chain >= k and the k-th jackpot is outcome b)
    for (std::size_t k = 1; k <= count; ++k) {
        chain.probabilities.push_back(dot(reached, law.ends));
        Vector following(n, 0.0);
        for (std::size_t b = 0; b < n; ++b) {
            for (std::size_t c = 0; c < n; ++c) {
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

// Play's states as a graph: each state's successor after a miss is certain. values[x] =
// own[x] + miss[x] * values[next[x]], where a state in the cash mode is worth nothing (the
// values are "until play next enters the cash mode"); a circle of states is solved in closed
// form.
struct MissGraph {
    std::vector<std::int32_t> next;
    std::vector<bool> cash;
    std::vector<double> miss;
};

Vector values_until_cash(const MissGraph& graph, const Vector& own) {
    const std::size_t n = graph.next.size();
    Vector values(n, 0.0);
    enum Mark : unsigned char { NEW, ON_PATH, DONE };
    std::vector<Mark> marks(n, NEW);
    std::vector<std::size_t> path;
    for (std::size_t x = 0; x < n; ++x) {
        if (graph.cash[x] || marks[x] != NEW) {
            continue;
        }
        path.clear();
        std::size_t y = x;
        while (!graph.cash[y] && marks[y] == NEW) {
            marks[y] = ON_PATH;
            path.push_back(y);
            y = at(graph.next[y]);
        }
        if (!graph.cash[y] && marks[y] == ON_PATH) {
            // A circle from y to the path's end: its value at y, as a + b * (its value at y).
            double a = 0;
            double b = 1;
            std::size_t i = path.size();
            do {
                --i;
                a = own[path[i]] + graph.miss[path[i]] * a;
                b = graph.miss[path[i]] * b;
            } while (path[i] != y);
            values[y] = a / (1 - b);
            marks[y] = DONE;
            for (std::size_t k = path.size(); path[--k] != y;) {
                const std::size_t z = path[k];
                values[z] = own[z] + graph.miss[z] * values[at(graph.next[z])];
                marks[z] = DONE;
            }
            path.resize(i);
        }
        for (std::size_t k = path.size(); k-- > 0;) {
            const std::size_t z = path[k];
            const auto after = at(graph.next[z]);
            double value = own[z];
            if (!graph.cash[after]) {
                value = value + graph.miss[z] * values[after];
            }
            values[z] = value;
            marks[z] = DONE;
        }
    }
    return values;
}

// The balls of a jackpot of each outcome and of the rest of its sequence.
Vector jackpot_balls(const SequenceLaw& law, const PlayParameters& params) {
    Vector balls;
    for (std::size_t c = 0; c < law.outcomes.size(); ++c) {
        const double later = params.payout_per_round * law.later_rounds[c] +
                             params.bonus_ball_delta * law.later_spins[c];
        balls.push_back(params.payout_per_round * static_cast<double>(law.outcomes[c].rounds) +
                        later);
    }
    return balls;
}

// The states a day can reach: before the first hit keyed by where play stands; in a sequence,
// also by the outcome that began the sequence's walk since the last jackpot (each jackpot's
// states apart, as today's sums were made).
struct DayGraph {
    std::vector<PlayKey> keys;
    MissGraph graph;
    std::vector<std::int32_t> jackpot_to;  // the state after a jackpot of each outcome
};

struct BlockKey {
    std::int64_t block = -1;  // the outcome, in a sequence
    PlayKey key;
    friend bool operator==(const BlockKey&, const BlockKey&) = default;
};

struct BlockKeyHash {
    std::size_t operator()(const BlockKey& k) const {
        return KeyHash{}(k.key) * 31 + static_cast<std::size_t>(k.block + 1);
    }
};

// Adds the states from key along its misses until a known state; the index of key's state, or
// -1 past max_states.
std::int32_t add_chain(const Machine& machine, DayGraph& day,
                       std::unordered_map<BlockKey, std::int32_t, BlockKeyHash>& index, PlayKey key,
                       std::int64_t block, std::size_t max_states) {
    std::int32_t first = -1;
    std::int32_t previous = -1;
    for (;;) {
        const BlockKey here{key.in_sequence ? block : -1, key};
        const auto known = index.find(here);
        std::int32_t state = 0;
        if (known != index.end()) {
            state = known->second;
        } else {
            if (day.keys.size() >= max_states) {
                return -1;
            }
            state = static_cast<std::int32_t>(day.keys.size());
            index.emplace(here, state);
            day.keys.push_back(key);
            day.graph.next.push_back(-1);
            day.graph.cash.push_back(in_cash(machine, key));
        }
        if (previous >= 0) {
            day.graph.next[at(previous)] = state;
        }
        if (first < 0) {
            first = state;
        }
        if (known != index.end()) {
            return first;
        }
        previous = state;
        key = key_after_miss(machine, key);
    }
}

// The day's first state (0) is the cash mode at the ceiling count the day begins with.
std::optional<DayGraph> day_graph(const Machine& machine, const Tables& tables,
                                  std::int64_t start_count, std::size_t max_states) {
    DayGraph day;
    std::unordered_map<BlockKey, std::int32_t, BlockKeyHash> index;
    const PlayKey start{machine.start, 0, start_count, false};
    if (add_chain(machine, day, index, start, -1, max_states) < 0) {
        return std::nullopt;
    }
    for (std::size_t o = 0; o < tables.outcomes.size(); ++o) {
        const std::int32_t state =
            add_chain(machine, day, index, key_after_jackpot(machine, tables.outcomes[o]),
                      static_cast<std::int64_t>(o), max_states);
        if (state < 0) {
            return std::nullopt;
        }
        day.jackpot_to.push_back(state);
    }
    for (const PlayKey& key : day.keys) {
        day.graph.miss.push_back(tables.modes[at(key.mode)].miss);
    }
    return day;
}

std::optional<DayExpectation> day_of(const Machine& machine, const Tables& tables,
                                     const SequenceLaw& law, const PlayParameters& params) {
    // The day's limits exactly as the day sets them.
    const double spin_limit = SPINS_PER_HOUR * params.play_hours;
    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const auto normal_until = static_cast<std::int64_t>(std::ceil(spin_limit));
    const auto bonus_until = static_cast<std::int64_t>(std::floor(spin_limit)) + 1;
    const bool carry_over = params.carry_over != 0;
    const std::int64_t horizon = carry_over ? normal_until : std::max(normal_until, bonus_until);
    const double steps = static_cast<double>(horizon) + 1;
    if (steps > DAY_WORK_CAP) {
        return std::nullopt;
    }
    const auto max_states = static_cast<std::size_t>(std::min(DAY_WORK_CAP / steps, DAY_STATE_CAP));
    const std::optional<DayGraph> graph =
        day_graph(machine, tables, params.start_count, max_states);
    if (!graph) {
        return std::nullopt;
    }
    const std::size_t n = graph->keys.size();

    // What a bonus state's play is still worth when carry_over plays it out past the limit.
    const Vector jackpot = jackpot_balls(law, params);
    Vector own_balls(n, 0.0);
    Vector own_first_hits(n, 0.0);
    for (std::size_t x = 0; x < n; ++x) {
        const PlayKey& key = graph->keys[x];
        double balls = params.bonus_ball_delta;
        double first_hits = 0;
        for (const OutcomeShare& share : tables.modes[at(key.mode)].hits) {
            balls = balls + share.probability * jackpot[share.outcome];
            first_hits = first_hits + share.probability;
        }
        own_balls[x] = balls;
        own_first_hits[x] = key.in_sequence ? 0.0 : first_hits;
    }
    const Vector rest_balls = values_until_cash(graph->graph, own_balls);
    const Vector rest_first_hits = values_until_cash(graph->graph, own_first_hits);

    DayExpectation day;
    Vector mass(n, 0.0);
    Vector next(n, 0.0);
    mass[0] = 1;
    // mass[x] is P(the day has played s spins and is in state x).
    for (std::int64_t s = 0; s <= horizon; ++s) {
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t x = 0; x < n; ++x) {
            const double m = mass[x];
            if (m == 0) {
                continue;
            }
            const PlayKey& key = graph->keys[x];
            if (graph->graph.cash[x]) {
                if (s >= normal_until) {
                    continue;  // the day is over
                }
                day.normal_spins = day.normal_spins + m;
                day.balls = day.balls - m * spin_cost;
            } else if (!carry_over && s >= bonus_until) {
                continue;  // the bonus play is cut off with the day
            } else if (carry_over && s >= normal_until) {
                // Played out until the cash mode, then the day ends.
                day.balls = day.balls + m * rest_balls[x];
                if (!key.in_sequence) {
                    day.first_hits = day.first_hits + m * rest_first_hits[x];
                }
                continue;
            } else {
                day.balls = day.balls + m * params.bonus_ball_delta;
            }
            const ModeShares& shares = tables.modes[at(key.mode)];
            for (const OutcomeShare& share : shares.hits) {
                const double hit = m * share.probability;
                if (!key.in_sequence) {
                    day.first_hits = day.first_hits + hit;
                }
                const double rounds = static_cast<double>(law.outcomes[share.outcome].rounds);
                day.balls = day.balls + hit * (params.payout_per_round * rounds);
                const auto to = at(graph->jackpot_to[share.outcome]);
                next[to] = next[to] + hit;
            }
            const auto after = at(graph->graph.next[x]);
            next[after] = next[after] + m * shares.miss;
        }
        std::swap(mass, next);
    }
    return day;
}

// The mode that first hits lead to most often (the first such mode on a tie).
ModeIndex first_hits_mode(const SequenceLaw& law, std::size_t modes) {
    Vector share(modes, 0.0);
    for (std::size_t o = 0; o < law.outcomes.size(); ++o) {
        share[at(law.outcomes[o].to)] = share[at(law.outcomes[o].to)] + law.first_kind[o];
    }
    return static_cast<ModeIndex>(std::max_element(share.begin(), share.end()) - share.begin());
}

Theory unavailable_theory() {
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    Theory theory;
    theory.first_hit_probability = NOT_A_NUMBER;
    theory.st_hit_probability = NOT_A_NUMBER;
    theory.continuation_rate = NOT_A_NUMBER;
    theory.mean_chain = NOT_A_NUMBER;
    theory.chain_probabilities.fill(NOT_A_NUMBER);
    theory.mean_rounds_per_first_hit = NOT_A_NUMBER;
    theory.mean_bonus_spins_per_first_hit = NOT_A_NUMBER;
    theory.mean_bonus_balls_per_first_hit = NOT_A_NUMBER;
    theory.cash_spins_per_first_hit = NOT_A_NUMBER;
    theory.balls_per_normal_spin = NOT_A_NUMBER;
    return theory;
}

}  // namespace

std::optional<DayExpectation> expected_day(const Machine& machine, const PlayParameters& params) {
    const Tables tables = tables_of(machine);
    const std::optional<SequenceLaw> law = law_of(machine, tables);
    if (!law) {
        return std::nullopt;
    }
    return day_of(machine, tables, *law, params);
}

namespace {

Theory theory_of(const Machine& machine, const Tables& tables,
                 const std::optional<SequenceLaw>& found, const PlayParameters& params) {
    if (!found) {
        return unavailable_theory();
    }
    const SequenceLaw& law = *found;
    const std::size_t n = law.outcomes.size();
    Theory theory;
    theory.first_hit_probability = tables.modes[at(machine.start)].hit;
    theory.st_hit_probability = tables.modes[at(first_hits_mode(law, machine.modes.size()))].hit;
    const ChainLaw chain = chain_law(law, CHAIN_LAW_LENGTH);
    for (std::size_t k = 0; k < CHAIN_LAW_LENGTH; ++k) {
        theory.chain_probabilities[k] = chain.probabilities[k];
    }
    theory.continuation_rate = 0;
    for (std::size_t b = 0; b < n; ++b) {
        double goes_on = 0;
        for (std::size_t c = 0; c < n; ++c) {
            goes_on = goes_on + law.next[b][c];
        }
        theory.continuation_rate = theory.continuation_rate + law.first_kind[b] * goes_on;
    }
    theory.mean_chain = 1 + dot(law.first_kind, law.later_jackpots);
    theory.mean_rounds_per_first_hit =
        dot(law.first_kind, plus(outcome_rounds(law.outcomes), law.later_rounds));
    theory.mean_bonus_spins_per_first_hit =
        law.first_bonus_spins + dot(law.first_kind, law.later_spins);
    theory.mean_bonus_balls_per_first_hit =
        params.payout_per_round * theory.mean_rounds_per_first_hit +
        params.bonus_ball_delta * theory.mean_bonus_spins_per_first_hit;
    theory.cash_spins_per_first_hit = law.cash_spins;

    const double spin_cost = BALLS_PER_1000_YEN / params.spin_rate;
    const double first_hit_balls =
        law.first_hits_per_cash_spin * theory.mean_bonus_balls_per_first_hit;
    theory.balls_per_normal_spin = first_hit_balls - spin_cost;
    if (first_hit_balls > 0) {
        theory.border_balls = BALLS_PER_1000_YEN / first_hit_balls;
    }
    return theory;
}

}  // namespace

Theory sequence_theory(const Machine& machine, const PlayParameters& params) {
    const Tables tables = tables_of(machine);
    return theory_of(machine, tables, law_of(machine, tables), params);
}

Theory compute_theory(const Machine& machine, const PlayParameters& params) {
    const Tables tables = tables_of(machine);
    const std::optional<SequenceLaw> law = law_of(machine, tables);
    Theory theory = theory_of(machine, tables, law, params);
    if (!law) {
        return theory;
    }
    if (const auto day = day_of(machine, tables, *law, params)) {
        theory.day_available = true;
        theory.normal_spins_per_day = day->normal_spins;
        theory.first_hits_per_day = day->first_hits;
        theory.balls_per_day = day->balls;
    }
    return theory;
}

SequenceRest rest_from(const Machine& machine, const SequenceLaw& law, const PlayKey& key) {
    // The states from key along its misses, until the cash mode or a state met before.
    std::vector<PlayKey> keys;
    MissGraph graph;
    std::unordered_map<PlayKey, std::int32_t, KeyHash> index;
    PlayKey here = key;
    for (;;) {
        const auto known = index.find(here);
        if (known != index.end()) {
            graph.next.back() = known->second;
            break;
        }
        const auto state = static_cast<std::int32_t>(keys.size());
        if (!graph.next.empty()) {
            graph.next.back() = state;
        }
        index.emplace(here, state);
        keys.push_back(here);
        graph.next.push_back(-1);
        graph.cash.push_back(in_cash(machine, here));
        if (graph.cash.back()) {
            break;
        }
        here = key_after_miss(machine, here);
    }
    if (graph.cash.front()) {
        return SequenceRest{};
    }
    const Tables tables = tables_of(machine);
    Vector own_rounds(keys.size(), 0.0);
    Vector own_spins(keys.size(), 0.0);
    for (std::size_t x = 0; x < keys.size(); ++x) {
        const ModeShares& shares = tables.modes[at(keys[x].mode)];
        graph.miss.push_back(shares.miss);
        double rounds = 0;
        double spins = 1;
        for (const OutcomeShare& share : shares.hits) {
            const std::size_t c = share.outcome;
            rounds = rounds + share.probability * (static_cast<double>(law.outcomes[c].rounds) +
                                                   law.later_rounds[c]);
            spins = spins + share.probability * law.later_spins[c];
        }
        own_rounds[x] = rounds;
        own_spins[x] = spins;
    }
    return SequenceRest{values_until_cash(graph, own_rounds)[0],
                        values_until_cash(graph, own_spins)[0]};
}

std::optional<NormalSpinBalls> normal_spin_balls(const Machine& machine,
                                                 const PlayParameters& params) {
    const Tables tables = tables_of(machine);
    const std::optional<SequenceLaw> found = law_of(machine, tables);
    if (!found) {
        return std::nullopt;
    }
    const SequenceLaw& law = *found;
    const Theory theory = theory_of(machine, tables, found, params);
    NormalSpinBalls balls;
    balls.mean = law.first_hits_per_cash_spin * theory.mean_bonus_balls_per_first_hit;
    const PlayKey start = cycle_start_key(machine);
    if (!(key_after_miss(machine, start) == start)) {
        return balls;  // a first hit's chance depends on the count since the last one
    }
    const std::optional<DayGraph> day = day_graph(machine, tables, 0, DAY_STATE_CAP);
    if (!day) {
        return balls;
    }
    // W_x, the balls from state x until play is back in the cash mode: a bonus spin adds the
    // delta, then a jackpot of outcome c pays a_c and play goes on from jackpot_to[c], or a
    // miss goes on from next[x]. E[W] as the day's carried-over balls are; E[W^2] = known_x +
    // sum_c P(x's next jackpot is c) s_c with s_c = E[W^2] after a jackpot of c, so that
    // (I - next) s = known at the states after each jackpot.
    const std::size_t n = day->keys.size();
    const Vector jackpot = jackpot_balls(law, params);  // a_c + E[W after c]
    const double delta = params.bonus_ball_delta;
    Vector own_first(n, 0.0);
    for (std::size_t x = 0; x < n; ++x) {
        double value = delta;
        for (const OutcomeShare& share : tables.modes[at(day->keys[x].mode)].hits) {
            value = value + share.probability * jackpot[share.outcome];
        }
        own_first[x] = value;
    }
    const Vector first = values_until_cash(day->graph, own_first);
    Vector own_known(n, 0.0);
    for (std::size_t x = 0; x < n; ++x) {
        if (day->graph.cash[x]) {
            continue;
        }
        const ModeShares& shares = tables.modes[at(day->keys[x].mode)];
        const auto after = at(day->graph.next[x]);
        const double miss_first = day->graph.cash[after] ? 0.0 : first[after];
        double mean_after_spin = shares.miss * miss_first;  // E[W - delta]
        double square = 0;                                  // E[(W - delta)^2] less the s terms
        for (const OutcomeShare& share : shares.hits) {
            const double a =
                params.payout_per_round * static_cast<double>(law.outcomes[share.outcome].rounds);
            const double later = jackpot[share.outcome] - a;
            mean_after_spin = mean_after_spin + share.probability * jackpot[share.outcome];
            square = square + share.probability * (a * a + 2 * a * later);
        }
        own_known[x] = delta * delta + 2 * delta * mean_after_spin + square;
    }
    const Vector known = values_until_cash(day->graph, own_known);
    const std::size_t outcomes = law.outcomes.size();
    Vector known_after(outcomes, 0.0);
    for (std::size_t c = 0; c < outcomes; ++c) {
        const auto state = at(day->jackpot_to[c]);
        known_after[c] = day->graph.cash[state] ? 0.0 : known[state];
    }
    const Vector later_square = solve_with_next(law.next, known_after);
    double square = 0;  // E[S^2] of a first hit's sequence
    for (std::size_t o = 0; o < outcomes; ++o) {
        const double a = params.payout_per_round * static_cast<double>(law.outcomes[o].rounds);
        const double later = jackpot[o] - a;
        square = square + law.first_kind[o] * (a * a + 2 * a * later + later_square[o]);
    }
    const double p = law.first_hits_per_cash_spin;
    const double variance = p * square - balls.mean * balls.mean;
    balls.variance = std::max(variance, 0.0);
    return balls;
}

}  // namespace kestrel::analysis
