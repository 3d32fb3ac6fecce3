// Fuzz target: whole runs from valid parameters, the extremes included.
//   - no sanitizer report;
//   - play_run gives the totals of the plain day loop that draws one lot at a time, and every
//     build of the run this program holds and this processor executes gives them again from
//     the same seed, bit for bit;
//   - play_runs, every build, gives the same totals and leaves the source where play_run does;
//   - hooks see every day once, their days add up to the totals, and they change nothing;
//   - every build of play_runs and of play_run shows the plain loop's days and sequences, each
//     figure of each day bit for bit (a day's rounding can cancel out in the totals);
//   - the results are whole numbers whatever the totals (infinite, NaN).
// Input: per field a choice among its extremes (the first is the default) or a value within
// its rule's range; then the carry-over, the days (1 to MAX_DAYS, short runs) and the seed;
// then, optionally, a fine bonus-ball delta in place of the first (see fine_delta).
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "kestrel/reference_day.hpp"
#include "kestrel/run.hpp"

namespace kestrel::fuzz {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TINY = std::numeric_limits<double>::denorm_min();
constexpr std::int32_t MAX_DAYS = 2;

// One field: its extremes, and the range its other values are drawn from.
struct FieldChoice {
    std::array<double, 4> extremes;  // unused places repeat the default
    double lowest;
    double highest;
};

constexpr std::array<FieldChoice, 6> REAL_FIELDS{{
    {{3.0, 4.0, TINY, 0.0001}, TINY, 4.0},    // exchange rate
    {{20.0, 15.0, INF, 1e300}, 15.0, 100.0},  // spin rate
    {{98.0, 0.0, 200.0, 64.0}, 0.0, 200.0},   // payout per round; 64: four rounds pay 2^8 balls
    {{0.0, -10.0, 10.0, -2.5}, -10.0, 10.0},  // bonus-ball delta
    {{12.0, 20.0, TINY, 1.0 / 300.0}, 1.0 / 1024.0, 20.0},  // play hours
    {{2500.0, 0.0, INF, 1e300}, 0.0, 100000.0},             // stored balls
}};

double choose(ByteReader& bytes, const FieldChoice& field) {
    const std::uint8_t pick = bytes.byte() % (field.extremes.size() + 1);
    if (pick < field.extremes.size()) {
        return field.extremes[pick];
    }
    return field.lowest + bytes.fraction() * (field.highest - field.lowest);
}

PlayParameters decode(ByteReader& bytes) {
    std::array<double, REAL_FIELDS.size()> reals{};
    for (std::size_t field = 0; field < REAL_FIELDS.size(); ++field) {
        reals[field] = choose(bytes, REAL_FIELDS[field]);
    }
    PlayParameters params{reals[0], reals[1], reals[2], reals[3], reals[4], reals[5], 0, 0};
    params.carry_over = bytes.byte() & 1;
    params.days = 1 + bytes.byte() % MAX_DAYS;
    return params;
}

// Deltas far below a ball, down to under half a unit of a balance's last place, where the
// repeated additions round differently at a binade's edge: a byte (0 keeps the delta; else
// the sign and the power of two, 2^-10 to 2^-60) and a fraction for the digits. Read after
// the seed, so that inputs without it decode as before.
constexpr int FINE_DELTA_FIRST_POWER = 10;
constexpr int FINE_DELTA_POWERS = 51;

void read_fine_delta(ByteReader& bytes, PlayParameters& params) {
    const std::uint8_t choice = bytes.byte();
    if (choice == 0) {
        return;
    }
    const int power = FINE_DELTA_FIRST_POWER + (choice >> 1) % FINE_DELTA_POWERS;
    const double magnitude = std::ldexp(1.0 + bytes.fraction(), -power);
    params.bonus_ball_delta = (choice & 1) != 0 ? -magnitude : magnitude;
}

std::string describe(const PlayParameters& p, std::uint32_t seed_value) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "exchange %a spin %a payout %a delta %a hours %a stored %a carry %d days %d "
                  "seed %u",
                  p.exchange_rate, p.spin_rate, p.payout_per_round, p.bonus_ball_delta,
                  p.play_hours, p.stored_balls, p.carry_over, p.days, seed_value);
    return text;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_totals(const RunTotals& a, const RunTotals& b) {
    return same_bits(a.max_chain, b.max_chain) && same_bits(a.first_hits, b.first_hits) &&
           same_bits(a.bonus_balls, b.bonus_balls) && same_bits(a.max_win, b.max_win) &&
           same_bits(a.max_investment, b.max_investment) &&
           same_bits(a.investment_sum, b.investment_sum) && same_bits(a.profit_sum, b.profit_sum);
}

// The random source drawn one lot per call, through the generic path of play_day.
struct OneDrawAtATime {
    RandomSource source;
};

std::int32_t draw_lot(OneDrawAtATime& lots, double odds) {
    return kestrel::draw_lot(lots.source, odds);
}

// Hooks that add up the settled days in day order, as the run's totals do.
struct DaySums {
    std::int32_t days = 0;
    double profit_sum = 0;
    double investment_sum = 0;
    double first_hits = 0;

    void day(const DayRecord& record) {
        ++days;
        profit_sum = profit_sum + record.profit;
        investment_sum = investment_sum + record.investment;
        first_hits = first_hits + record.first_hits;
    }
    void sequence(double) {}
};

// Hooks that keep every day and every sequence as shown.
struct RunLog {
    std::vector<DayRecord> days;
    std::vector<double> chains;

    void day(const DayRecord& record) { days.push_back(record); }
    void sequence(double chain) { chains.push_back(chain); }
};

bool same_day(const DayRecord& a, const DayRecord& b) {
    return same_bits(a.spins, b.spins) && same_bits(a.normal_spins, b.normal_spins) &&
           same_bits(a.first_hits, b.first_hits) && same_bits(a.balance, b.balance) &&
           same_bits(a.lowest_balance, b.lowest_balance) && same_bits(a.investment, b.investment) &&
           same_bits(a.profit, b.profit);
}

bool same_log(const RunLog& a, const RunLog& b) {
    if (a.days.size() != b.days.size() || a.chains.size() != b.chains.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.days.size(); ++i) {
        if (!same_day(a.days[i], b.days[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.chains.size(); ++i) {
        if (!same_bits(a.chains[i], b.chains[i])) {
            return false;
        }
    }
    return true;
}

// The first day where two logs differ, for the message.
std::string first_difference(const RunLog& got, const RunLog& plain) {
    for (std::size_t i = 0; i < got.days.size() && i < plain.days.size(); ++i) {
        if (!same_day(got.days[i], plain.days[i])) {
            char text[256];
            std::snprintf(text, sizeof text, "day %zu: balance %a, plain %a; profit %a, plain %a",
                          i, got.days[i].balance, plain.days[i].balance, got.days[i].profit,
                          plain.days[i].profit);
            return text;
        }
    }
    return "the days' or sequences' counts, or a sequence";
}

RunTotals plain_run(const PlayParameters& params, std::uint32_t seed_value, RunLog& log) {
    OneDrawAtATime lots;
    seed(lots.source, seed_value);
    RunTotals totals;
    for (std::int32_t day = 0; day < params.days; ++day) {
        const DayState state = play_day_reference(standard_machine(), params, lots, totals, log);
        const DaySettlement settlement = settle_day(state, params);
        record_day(totals, settlement);
        log.day(day_record(state, settlement));
    }
    return totals;
}

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    using namespace kestrel::fuzz;
    ByteReader bytes{data, size};
    PlayParameters params = decode(bytes);
    const std::uint32_t seed_value = bytes.word();
    read_fine_delta(bytes, params);
    const auto what = [&] { return describe(params, seed_value); };

    // play_run, then every build of the run (the widest one is play_run's: the same seed
    // twice), each against the plain day loop.
    RunLog plain_log;
    const RunTotals plain = plain_run(params, seed_value, plain_log);
    RandomSource source;
    seed(source, seed_value);
    const RunTotals totals = play_run(standard_machine(), params, source);
    check(same_totals(totals, plain), "play_run differs from the plain day loop",
          [&] { return what(); });
    for (const RunBuild build : RUN_BUILDS) {
        if (!run_build_available(build)) {
            continue;
        }
        RandomSource again;
        seed(again, seed_value);
        RunLog log;
        check(
            same_totals(play_run_built_for(build, standard_machine(), params, again, log), totals),
            "a build of the run differs from play_run",
            [&] { return "build " + std::to_string(static_cast<int>(build)) + ": " + what(); });
        check(same_log(log, plain_log), "a build of the run shows other days than the plain loop",
              [&] {
                  return "build " + std::to_string(static_cast<int>(build)) + ": " +
                         first_difference(log, plain_log) + ": " + what();
              });
    }

    // Runs from marks, each build: the same totals, and the source left at the same place in
    // its stream as play_run leaves it (the next word the same: play_run may regenerate a
    // used-up block before it knows no spin is left, which moves no word), the phases'
    // additions made at once rounding as one at a time.
    for (const RunBuild build : RUN_BUILDS) {
        if (!run_build_available(build)) {
            continue;
        }
        std::array<RandomSource, 1> marked{};
        seed(marked[0], seed_value);
        std::array<RunTotals, 1> marked_totals{};
        RunLog log;
        play_runs_built_for(build, standard_machine(), params, std::span(marked),
                            std::span(marked_totals),
                            [&log](std::size_t) -> RunLog& { return log; });
        RandomSource after_run = source;
        check(same_totals(marked_totals[0], totals) && next_word(marked[0]) == next_word(after_run),
              "runs from marks differ from play_run",
              [&] { return "build " + std::to_string(static_cast<int>(build)) + ": " + what(); });
        check(same_log(log, plain_log), "runs from marks show other days than the plain loop", [&] {
            return "build " + std::to_string(static_cast<int>(build)) + ": " +
                   first_difference(log, plain_log) + ": " + what();
        });
    }

    // Hooks see every day once and change nothing.
    DaySums sums;
    RandomSource hooked;
    seed(hooked, seed_value);
    check(same_totals(play_run(standard_machine(), params, hooked, sums), totals),
          "hooks changed the run", [&] { return what(); });
    check(sums.days == params.days && same_bits(sums.profit_sum, totals.profit_sum) &&
              same_bits(sums.investment_sum, totals.investment_sum) &&
              same_bits(sums.first_hits, totals.first_hits),
          "the days the hooks saw do not add up to the run's totals", [&] { return what(); });

    const ResultTexts texts = format_results(summarize_run(totals, params.days));
    for (const std::string& text : texts) {
        check(!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos,
              "a result is no whole number", [&] { return text + ": " + what(); });
    }
    return 0;
}
