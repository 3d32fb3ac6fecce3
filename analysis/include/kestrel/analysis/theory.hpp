#pragma once
// Exact expectations of any machine, computed from its tables with no simulation. A jackpot's
// probability in a mode is the share of the 2^32 words that its band holds at the mode's odds.
// Play is a chain over states (mode, spins in the mode, ceiling count, in a sequence): after a
// miss the next state is certain, so only jackpots branch. The sequence theory is an absorbing
// Markov chain over the jackpots' outcomes (the rounds paid and the mode entered), each state
// walked spin by spin to the next jackpot or to the cash mode; the day is the same states'
// probability mass carried spin by spin to the day's limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

// The share of the 2^32 words that gives each band of a mode (its bands in order), and the
// share that gives no jackpot, both counted from the words.
std::vector<double> band_word_shares(const Machine& machine, ModeIndex mode);
double miss_word_share(const Machine& machine, ModeIndex mode);

// What a jackpot does: the rounds it pays and the mode it leads to. The machine's bands with
// the same rounds and mode are one outcome, numbered in the order the bands first give them.
struct Outcome {
    std::int32_t rounds = 0;
    ModeIndex to = NO_MODE;
};

// Where play stands before a spin. mode_spins is 0 in a mode that lasts until a jackpot; the
// ceiling count is 0 without a ceiling and stops at the ceiling's `after` (counts at or above
// it behave alike).
struct PlayKey {
    ModeIndex mode = NO_MODE;
    std::int64_t mode_spins = 0;
    std::int64_t count = 0;
    bool in_sequence = false;  // chain > 0

    friend bool operator==(const PlayKey&, const PlayKey&) = default;
};

// The key play enters after a miss at key, and after a jackpot of outcome o.
PlayKey key_after_miss(const Machine& machine, const PlayKey& key);
PlayKey key_after_jackpot(const Machine& machine, const Outcome& outcome);

// A sequence: the jackpots from a first hit until play is back in the cash mode. Over a cycle
// from the cash mode at ceiling count 0: its cash spins, the bonus spins before its first hit
// (a ceiling's mode), its first hit, then the sequence.
struct SequenceLaw {
    std::vector<Outcome> outcomes;
    std::vector<double> first_kind;         // P(the first hit is outcome o)
    std::vector<std::vector<double>> next;  // [o][c]: P(the next jackpot is c | after o)
    std::vector<double> ends;               // P(the sequence ends | after o)
    std::vector<double> cycle_spins;        // expected spins after o to the next jackpot or end
    // Expected after a jackpot of outcome o to the sequence's end:
    std::vector<double> later_jackpots;
    std::vector<double> later_rounds;
    std::vector<double> later_spins;  // bonus spins
    double cash_spins = 0;            // per cycle
    double first_bonus_spins = 0;     // per cycle, before the first hit
    double first_hits_per_cash_spin = 0;
};

// The law of a machine; none when walking it would take more than the theory's work cap
// (a pathological machine of very long modes and counts).
std::optional<SequenceLaw> sequence_law(const Machine& machine);

// The mean chain of a machine's sequences: +inf when it cannot be computed or is unbounded.
double mean_chain(const Machine& machine);

// P(chain = k) for k = 1 to count, and P(chain > count), each summed as its own product.
struct ChainLaw {
    std::vector<double> probabilities;  // [k - 1] is P(chain = k)
    double beyond = 0;                  // P(chain > count)
};
ChainLaw chain_law(const SequenceLaw& law, std::size_t count);

inline constexpr std::size_t CHAIN_LAW_LENGTH = 30;

struct Theory {
    double first_hit_probability = 0;  // per spin in the cash mode, counted from the words
    double st_hit_probability = 0;     // per spin in the mode that first hits lead to most
    double continuation_rate = 0;      // P(chain >= 2)
    double mean_chain = 0;
    std::array<double, CHAIN_LAW_LENGTH> chain_probabilities{};
    double mean_rounds_per_first_hit = 0;       // A of the balls per first hit
    double mean_bonus_spins_per_first_hit = 0;  // B of the balls per first hit
    double mean_bonus_balls_per_first_hit = 0;  // A * payout + B * delta
    double cash_spins_per_first_hit = 0;
    double balls_per_normal_spin = 0;
    std::optional<double> border_balls;  // none when a first hit is worth no balls
    bool day_available = false;          // the day's figures below are computed
    double normal_spins_per_day = 0;
    double first_hits_per_day = 0;
    double balls_per_day = 0;
};

// Expectations of one day from the ceiling count it begins with (params.start_count): its
// spin limit and carry_over as the day applies them. None when
// the day's states times its spins exceed DAY_WORK_CAP.
struct DayExpectation {
    double normal_spins = 0;
    double first_hits = 0;
    double balls = 0;  // the day's balance: payouts and bonus deltas less cash-spin costs
};
inline constexpr double DAY_WORK_CAP = 2e8;  // states times spins of the day, about a second
std::optional<DayExpectation> expected_day(const Machine& machine, const PlayParameters& params);

// The theory of a machine whose sequence law is within the work cap (every machine that a
// machine file may hold: its mean chain is checked); else every figure is NaN.
Theory compute_theory(const Machine& machine, const PlayParameters& params);
// The same without the day's figures (day_available false): quick, for many spin rates.
Theory sequence_theory(const Machine& machine, const PlayParameters& params);

// The balls one normal spin wins, its cost aside: a first hit's whole sequence played out,
// at params' payout per round and bonus ball delta. The variance is exact, from the sequence
// law's second moments, where a first hit's chance is the same at every normal spin (no
// ceiling counts the cash mode); elsewhere it is none.
struct NormalSpinBalls {
    double mean = 0;
    std::optional<double> variance;
};
std::optional<NormalSpinBalls> normal_spin_balls(const Machine& machine,
                                                 const PlayParameters& params);

// The expected rounds and bonus spins from key until play next enters the cash mode, with no
// limit: the rest of a sequence (or of a ceiling's bonus play) that a day's end cut off.
struct SequenceRest {
    double rounds = 0;
    double spins = 0;
};
SequenceRest rest_from(const Machine& machine, const SequenceLaw& law, const PlayKey& key);

}  // namespace kestrel::analysis
