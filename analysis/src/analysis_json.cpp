/*
 * Turns an analysis into one JSON text. The theory, day and run sections are driven by the shared
 * figure tables: a row that points at a member is copied from it, and a row that points at none is
 * filled by a function with the same key from the by-hand tables here. Checks at compile time tie
 * the two kinds of table together, so a change to one needs a matching change to the other.
 */
#include <string>

#include "by_hand.hpp"
#include "json_parts.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "kestrel/analysis/figures.hpp"

namespace kestrel::analysis {
namespace {

// Names each value by the table row at the same index, so the array must have been computed from
// that very table. The shared N lets the compiler reject tables of another length, but not a
// different table of equal length.
template <std::size_t N>
Json percentiles_json(const std::array<double, N>& values, const std::array<Percentile, N>& table) {
    Json json = Json::object();
    for (std::size_t i = 0; i < N; ++i) {
        json[std::string(table[i].name)] = values[i];
    }
    return json;
}

// A figure that is not one number, written by hand in its table row's place.
template <class Record>
struct JsonByHand {
    // Must equal the key of the figure's table row, since figures_json finds the writer by
    // comparing the two.
    std::string_view key;
    // A plain function pointer, so that the tables can be constexpr. Lambdas serve as writers as
    // long as they capture nothing.
    Json (*write)(const Record&);
};

inline constexpr std::array<JsonByHand<Theory>, 1> THEORY_JSON_BY_HAND{{
    {"chain_probabilities", [](const Theory& theory) { return Json(theory.chain_probabilities); }},
}};

// Rows are looked up by key, so their order here does not set the order of the output. In
// chain_counts the first element counts chains of 1, as AnalysisHooks::sequence stores them.
inline constexpr std::array<JsonByHand<DayFigures>, 5> DAY_JSON_BY_HAND{{
    {"mean_profit_ci95",
     [](const DayFigures& day) { return optional_interval(day.mean_profit_ci95); }},
    {"profit_percentiles",
     [](const DayFigures& day) {
         return percentiles_json(day.profit_percentiles, PROFIT_PERCENTILES);
     }},
    {"investment_percentiles",
     [](const DayFigures& day) {
         return percentiles_json(day.investment_percentiles, UPPER_PERCENTILES);
     }},
    {"profit_histogram",
     [](const DayFigures& day) {
         return Json{{"bin_start", day.profit_histogram.bin_start},
                     {"bin_width", day.profit_histogram.bin_width},
                     {"counts", day.profit_histogram.counts}};
     }},
    {"chain_counts", [](const DayFigures& day) { return Json(day.chain_counts); }},
}};

Json days_until_ahead_json(const RunFigures& run) {
    Json ahead = Json::object();
    for (std::size_t i = 0; i < AHEAD_SHARES.size(); ++i) {
        const auto& day = run.days_until_ahead[i];
        // A share that the runs never reached is written as null, so its key is present in every
        // output and readers can tell it from a day number.
        ahead[std::string(AHEAD_SHARES[i].name)] = day ? Json(*day) : Json(nullptr);
    }
    return ahead;
}

// One array per percentile, with an element for each day of a run: element 0 is the spread of
// totals after the first day.
Json cumulative_profit_json(const RunFigures& run) {
    Json fan = Json::object();
    for (std::size_t i = 0; i < FAN_PERCENTILES.size(); ++i) {
        fan[std::string(FAN_PERCENTILES[i].name)] = run.cumulative_profit_percentiles[i];
    }
    return fan;
}

inline constexpr std::array<JsonByHand<RunFigures>, 7> RUN_JSON_BY_HAND{{
    {"mean_profit_ci95",
     [](const RunFigures& run) { return optional_interval(run.mean_profit_ci95); }},
    {"max_drawdown_percentiles",
     [](const RunFigures& run) {
         return percentiles_json(run.max_drawdown_percentiles, UPPER_PERCENTILES);
     }},
    {"bankroll_for_risk",
     [](const RunFigures& run) {
         return Json{{"risk", run.bankroll_for_risk.risk}, {"yen", run.bankroll_for_risk.yen}};
     }},
    {"longest_losing_streak_percentiles",
     [](const RunFigures& run) {
         return percentiles_json(run.longest_losing_streak_percentiles, UPPER_PERCENTILES);
     }},
    {"longest_underwater_days_percentiles",
     [](const RunFigures& run) {
         return percentiles_json(run.longest_underwater_days_percentiles, UPPER_PERCENTILES);
     }},
    {"days_until_ahead", days_until_ahead_json},
    {"cumulative_profit_percentiles", cumulative_profit_json},
}};

// A figure belongs to the by-hand tables exactly when its row names neither a plain nor an
// optional member. figures_json reaches its writer search under the same condition, so the two
// must change together.
template <class Record>
constexpr bool json_by_hand(const Figure<Record>& figure) {
    return figure.value == nullptr && figure.optional == nullptr;
}

// Without a matching writer, a figure would come out as null with no error at run time. Comparing
// the tables here stops the build instead.
static_assert(written_by_hand_exactly(THEORY_FIGURES, THEORY_JSON_BY_HAND, json_by_hand));
static_assert(written_by_hand_exactly(DAY_FIGURES, DAY_JSON_BY_HAND, json_by_hand));
static_assert(written_by_hand_exactly(RUN_FIGURES, RUN_JSON_BY_HAND, json_by_hand));

// The record's figures in their table's order.
template <class Record, std::size_t N, std::size_t M>
Json figures_json(const Record& record, const std::array<Figure<Record>, N>& figures,
                  const std::array<JsonByHand<Record>, M>& by_hand) {
    Json json = Json::object();
    for (const Figure<Record>& figure : figures) {
        // Creates the member at once, as null, before its value is known. The branches below then
        // fill it through the reference, which stays valid because nothing else is added to the
        // object meanwhile.
        Json& member = json[std::string(figure.key)];
        if (figure.value != nullptr) {
            member = record.*figure.value;
        } else if (figure.optional != nullptr) {
            member = optional_number(record.*figure.optional);
        } else {
            for (const JsonByHand<Record>& writer : by_hand) {
                // For mean_profit_ci95 in the day table, both pointers are null, so the search
                // runs until the writer with that key is met and its interval is stored.
                if (writer.key == figure.key) {
                    member = writer.write(record);
                }
            }
        }
    }
    return json;
}

}  // namespace

// Seed, runs and parameters come first, so that the figures can be traced to their input. The
// thread count is left out, as it does not affect the results, and so are the records of single
// runs, which write_runs_csv gives.
std::string analysis_json(const Analysis& analysis) {
    Json json = Json::object();
    json["seed"] = analysis.request.seed;
    json["runs"] = analysis.request.runs;
    json["parameters"] = parameters_json(analysis.request.params);
    json["theory"] = figures_json(analysis.theory, THEORY_FIGURES, THEORY_JSON_BY_HAND);
    json["day"] = figures_json(analysis.day, DAY_FIGURES, DAY_JSON_BY_HAND);
    json["run"] = figures_json(analysis.run, RUN_FIGURES, RUN_JSON_BY_HAND);
    return json.dump();
}

}  // namespace kestrel::analysis
