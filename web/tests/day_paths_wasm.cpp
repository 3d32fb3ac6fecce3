// The day paths' counting in WebAssembly, whose additions are written with vectors of two
// doubles of its own, against the run itself: every bundled machine's stored run counted for
// many points at once (inexact spin costs, deltas of both signs, more points than one block
// holds) gives each point's days exactly as play_run plays them, bit for bit. Exits 1 on the
// first day that differs.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/day_paths.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/run.hpp"
#include "run_records.hpp"

namespace {

using namespace kestrel;
using namespace kestrel::analysis;

constexpr std::int32_t DAYS = 60;

using fixtures::RecordDays;
using fixtures::same_bits;

bool same_day(const DayRecord& a, const DayRecord& b) {
    return same_bits(a.balance, b.balance) && same_bits(a.lowest_balance, b.lowest_balance) &&
           same_bits(a.investment, b.investment) && same_bits(a.profit, b.profit) &&
           same_bits(a.spins, b.spins);
}

std::vector<PlayParameters> points(const PlayParameters& base) {
    std::vector<PlayParameters> all;
    for (const double spin_rate : {15.0, 17.3, 20.0, 23.7, 18.5}) {
        for (const double delta : {0.0, -2.5, 0.3, -0.3}) {
            PlayParameters p = base;
            p.spin_rate = spin_rate;
            p.bonus_ball_delta = delta;
            p.payout_per_round = all.size() % 2 == 0 ? 98.0 : 97.3;
            all.push_back(p);
        }
    }
    return all;
}

// The points counted together, and the points without a delta alone (their own blocks).
bool counts_as_the_run(const Machine& machine, const char* name, PlayParameters base,
                       std::uint32_t seed_value, bool deltas) {
    base.days = DAYS;
    std::vector<PlayParameters> all;
    for (const PlayParameters& p : points(base)) {
        if (deltas || p.bonus_ball_delta == 0) {
            all.push_back(p);
        }
    }
    RandomSource source;
    seed(source, seed_value);
    StoredRun run;
    play_run_paths(machine, base, source, run);
    std::vector<BallCounting> countings;
    for (const PlayParameters& p : all) {
        countings.push_back(ball_counting(p));
    }
    std::vector<DayBalls> balls(run.days.size() * countings.size());
    count_stored_run(run, countings, balls);
    for (std::size_t c = 0; c < all.size(); ++c) {
        RandomSource played;
        seed(played, seed_value);
        RecordDays days;
        play_run(machine, all[c], played, days);
        for (std::size_t d = 0; d < run.days.size(); ++d) {
            const DayRecord counted =
                path_day_record(run.days[d], balls[d * countings.size() + c], all[c]);
            if (!same_day(counted, days.days[d])) {
                std::printf("%s, point %zu, day %zu: counted %.17g, played %.17g\n", name, c, d,
                            counted.balance, days.days[d].balance);
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main() {
    const PlayParameters base{3.0, 20.0, 98.0, 0.0, 12.0, 2500.0, 1, DAYS};
    PlayParameters short_days = base;
    short_days.play_hours = 7.33;
    short_days.carry_over = 0;
    bool same = true;
    for (const BundledMachine& bundled : bundled_machines()) {
        const MachineRead read = read_machine_text(bundled.text);
        const char* name = bundled.name.data();
        same = same && read.machine && counts_as_the_run(*read.machine, name, base, 7, true) &&
               counts_as_the_run(*read.machine, name, base, 8, false) &&
               counts_as_the_run(*read.machine, name, short_days, 9, true);
    }
    std::printf("%s: the WebAssembly day paths' counting against play_run, every bundled machine\n",
                same ? "ok" : "FAIL");
    return same ? 0 : 1;
}
