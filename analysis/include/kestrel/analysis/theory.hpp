#pragma once
// Exact expectations of the machine, computed from its tables with no simulation: the share
// of the 2^32 words that gives each jackpot band at each odds, the rounds and Jitan lengths of
// the bands and the length of a St.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kestrel/detail/day_play.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {

inline constexpr std::size_t BAND_COUNT = JACKPOT_BANDS.size();

// What one jackpot band means to a spin and to the player.
struct BandLaw {
    double rounds = 0;
    std::int64_t jitan_length = 0;  // Jitan spins after the St that follows this jackpot
    double normal_probability = 0;  // per spin in Normal and Jitan
    double st_probability = 0;      // per spin in St
};

// The machine as the theory sees it: a table, so that a machine described by other data
// gets its theory from the same code.
struct MachineModel {
    std::array<BandLaw, BAND_COUNT> bands{};
    double normal_miss = 1;  // probability that a Normal or Jitan spin is no jackpot
    double st_miss = 1;      // the same for a St spin
    std::int64_t st_length = 0;
};

// The share of the 2^32 words that gives each band at the odds of draw.
std::array<double, BAND_COUNT> band_word_shares(const detail::DrawOdds& draw);
// The same share for no jackpot at all, counted from the words, not as 1 minus the others.
double miss_word_share(const detail::DrawOdds& draw);
// The machine that Kestrel plays, from its tables.
MachineModel kestrel_machine();

// A sequence: the jackpots from a first hit until play is back in Normal.
using BandVector = std::array<double, BAND_COUNT>;
using BandMatrix = std::array<BandVector, BAND_COUNT>;

struct SequenceLaw {
    BandVector first_kind{};   // P(a first hit is of band b)
    BandMatrix next{};         // P(the next jackpot is of band c | a St after a jackpot of band b)
    BandVector ends{};         // P(the sequence ends | a St after a jackpot of band b)
    BandVector cycle_spins{};  // expected spins from that St to the next jackpot or the end
    // Expected from a St after a jackpot of band b to the sequence's end:
    BandVector later_jackpots{};
    BandVector later_rounds{};
    BandVector later_spins{};  // St and Jitan spins
};

SequenceLaw sequence_law(const MachineModel& machine);

// P(chain = k) for k = 1 to count, and P(chain > count), each summed as its own product.
struct ChainLaw {
    std::vector<double> probabilities;  // [k - 1] is P(chain = k)
    double beyond = 0;                  // P(chain > count)
};
ChainLaw chain_law(const SequenceLaw& law, std::size_t count);

inline constexpr std::size_t CHAIN_LAW_LENGTH = 30;

struct Theory {
    double first_hit_probability = 0;  // per Normal spin
    double st_hit_probability = 0;     // per St spin
    double continuation_rate = 0;      // P(chain >= 2)
    double mean_chain = 0;
    std::array<double, CHAIN_LAW_LENGTH> chain_probabilities{};
    double mean_rounds_per_first_hit = 0;
    double mean_bonus_spins_per_first_hit = 0;
    double mean_bonus_balls_per_first_hit = 0;
    double balls_per_normal_spin = 0;
    std::optional<double> border_balls;  // none when a first hit is worth no balls
    double normal_spins_per_day = 0;
    double first_hits_per_day = 0;
    double balls_per_day = 0;
};

// Expectations of one day: its spin limit and carry_over as play_day applies them.
struct DayExpectation {
    double normal_spins = 0;
    double first_hits = 0;
    double balls = 0;  // the day's balance: payouts and bonus deltas less Normal-spin costs
};
DayExpectation expected_day(const MachineModel& machine, const PlayParameters& params);

Theory compute_theory(const MachineModel& machine, const PlayParameters& params);

}  // namespace kestrel::analysis
