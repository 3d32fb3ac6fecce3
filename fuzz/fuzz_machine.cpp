// Fuzz target: machine files. Any text gives a machine or one message saying where and what,
// never a crash, a hang or a sanitizer report; and a machine it gives is played, by every
// build of the run and by the runs from marks, bit for bit as the reference walker plays it
// (one draw per spin, straight from the rules), each day's figures alike and the source left
// at the same word.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"

namespace kestrel::fuzz {
namespace {

// Carried-over sequences of a machine with a long bonus loop can run very long; such a
// machine is played with carry_over 0 only, whose days end at their limit.
constexpr double LONGEST_CARRIED_ODDS = 500;

struct Recorder {
    std::vector<DayRecord> days;
    std::vector<double> chains;
    void day(const DayRecord& record) { days.push_back(record); }
    void sequence(double chain) { chains.push_back(chain); }
};

struct OneDrawAtATime {
    RandomSource source;
};

std::int32_t draw_lot(OneDrawAtATime& lots, double odds) {
    return kestrel::draw_lot(lots.source, odds);
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_days(const Recorder& a, const Recorder& b) {
    if (a.days.size() != b.days.size() || a.chains != b.chains) {
        return false;
    }
    for (std::size_t d = 0; d < a.days.size(); ++d) {
        const DayRecord& x = a.days[d];
        const DayRecord& y = b.days[d];
        if (!same_bits(x.spins, y.spins) || !same_bits(x.normal_spins, y.normal_spins) ||
            !same_bits(x.first_hits, y.first_hits) || !same_bits(x.balance, y.balance) ||
            !same_bits(x.lowest_balance, y.lowest_balance) || !same_bits(x.profit, y.profit) ||
            !same_bits(x.investment, y.investment)) {
            return false;
        }
    }
    return true;
}

bool same_totals(const RunTotals& a, const RunTotals& b) {
    return same_bits(a.max_chain, b.max_chain) && same_bits(a.first_hits, b.first_hits) &&
           same_bits(a.bonus_balls, b.bonus_balls) && same_bits(a.max_win, b.max_win) &&
           same_bits(a.max_investment, b.max_investment) &&
           same_bits(a.investment_sum, b.investment_sum) && same_bits(a.profit_sum, b.profit_sum);
}

void check(bool ok, const char* what, const Machine& machine, const PlayParameters& params) {
    if (!ok) {
        std::fprintf(stderr, "%s: machine \"%s\", carry_over %d, hours %g, start count %d\n", what,
                     machine.design.name.c_str(), params.carry_over, params.play_hours,
                     params.start_count);
        std::abort();
    }
}

void play_every_way(const Machine& machine, const PlayParameters& params,
                    std::uint32_t seed_value) {
    OneDrawAtATime lots;
    seed(lots.source, seed_value);
    RunTotals expected;
    Recorder expected_seen;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day_reference(machine, params, lots, expected, expected_seen);
        const DaySettlement settlement = settle_day(state, params);
        record_day(expected, settlement);
        expected_seen.day(day_record(state, settlement));
    }
    const std::uint32_t next = next_word(lots.source);
    for (const RunBuild build : RUN_BUILDS) {
        if (!run_build_available(build)) {
            continue;
        }
        RandomSource source;
        seed(source, seed_value);
        Recorder seen;
        check(same_totals(play_run_built_for(build, machine, params, source, seen), expected),
              "the day loop differs from the reference walker", machine, params);
        check(same_days(seen, expected_seen), "the day loop's days differ", machine, params);
        check(next_word(source) == next, "the day loop leaves the source elsewhere", machine,
              params);

        std::vector<RandomSource> sources(1);
        seed(sources[0], seed_value);
        std::vector<RunTotals> totals(1);
        std::vector<Recorder> marked_seen(1);
        play_runs_built_for(build, machine, params, std::span(sources), std::span(totals),
                            [&](std::size_t) -> Recorder& { return marked_seen[0]; });
        check(same_totals(totals[0], expected), "runs from marks differ from the reference walker",
              machine, params);
        check(same_days(marked_seen[0], expected_seen), "runs from marks' days differ", machine,
              params);
        check(next_word(sources[0]) == next, "runs from marks leave the source elsewhere", machine,
              params);
    }
}

double longest_bonus_odds(const Machine& machine) {
    double longest = 0;
    for (const ModeRule& mode : machine.modes) {
        if (!mode.cash && mode.odds > longest) {
            longest = mode.odds;
        }
    }
    return longest;
}

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const analysis::MachineRead read = analysis::read_machine_text(text);
    if (!read.machine) {
        if (read.error.what.empty()) {
            std::abort();  // a refusal always says what is wrong
        }
        return 0;
    }
    const Machine& machine = *read.machine;
    // Short days: a spin, a fraction of an hour, an hour; a run of a few days.
    for (const double hours : {0.001, 0.37, 1.0}) {
        PlayParameters params{2.7, 17.3, 97.3, -0.3, hours, 1234.5, 0, 3};
        fuzz::play_every_way(machine, params, static_cast<std::uint32_t>(size) * 2654435761U);
        if (fuzz::longest_bonus_odds(machine) <= fuzz::LONGEST_CARRIED_ODDS) {
            params.carry_over = 1;
            fuzz::play_every_way(machine, params, static_cast<std::uint32_t>(size) + 7U);
        }
    }
    // Days begun part-way to the ceiling, at a count the input picks.
    if (machine.ceiling_after > 0) {
        PlayParameters params{2.7, 17.3, 97.3, -0.3, 0.37, 1234.5, 0, 3};
        params.start_count = static_cast<std::int32_t>(size % machine.ceiling_after);
        fuzz::play_every_way(machine, params, static_cast<std::uint32_t>(size) + 11U);
    }
    return 0;
}
