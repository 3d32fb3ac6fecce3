/*
 * Turns one Analysis into JSON, a Japanese text report and a CSV of its runs, and plays an
 * AnalysisRequest to write a CSV of its days. The JSON and the report both walk the figure tables
 * for theory, day and run, so a figure's place in its table sets its place in both. A row that is
 * not one plain number goes to a writer found by its key, and static_asserts keep writers and rows
 * matched. The day CSV is the part that simulates: threads play batches of runs into text buffers,
 * which are then written in run order.
 */
#include "kestrel/analysis/report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>
#include <vector>

#include "kestrel/analysis/figures.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/random_source.hpp"

// Emscripten's libc++ (3.1) has no floating-point to_chars; its C library's snprintf and
// strtod stand in there. The web page uses neither the report nor the CSV.
#if defined(__cpp_lib_to_chars) || !defined(__EMSCRIPTEN__)
#define KESTREL_FLOATING_TO_CHARS 1
#else
#define KESTREL_FLOATING_TO_CHARS 0
#endif

namespace kestrel::analysis {
namespace {

// The decimals of the smallest subnormal double, which round-trips with no more.
[[maybe_unused]] constexpr int MAX_FIXED_DECIMALS = 1074;

using Json = nlohmann::ordered_json;

// An absent figure stays in the JSON as null, so a reader finds the same keys for every analysis.
Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Written as a two-element array, low before high; null when there is no interval.
Json optional_interval(const std::optional<Interval>& interval) {
    return interval ? Json::array({interval->low, interval->high}) : Json(nullptr);
}

// Pairs the two arrays by index: values[i] is the figure for the level named in table[i]. The
// shared N makes a table of another length a compile error, but the order is for the caller to
// match.
template <std::size_t N>
Json percentiles_json(const std::array<double, N>& values, const std::array<Percentile, N>& table) {
    Json json = Json::object();
    for (std::size_t i = 0; i < N; ++i) {
        json[std::string(table[i].name)] = values[i];
    }
    return json;
}

// Walks INPUT_FIELDS, so a field added to that table appears here without further work. A row
// points either at an integer member or at a real one, and the integer pointer is tested first.
Json parameters_json(const PlayParameters& params) {
    Json json = Json::object();
    for (const InputField& field : INPUT_FIELDS) {
        if (field.integer != nullptr) {
            json[std::string(field.key)] = params.*field.integer;
        } else {
            const double value = params.*field.real;
            // The JSON library dumps an infinity as null, which would lose the setting, so an
            // infinite value is written as the string "Infinity" or "-Infinity". A NaN gets no
            // text here and does come out as null.
            const std::optional<std::string> text = non_finite_json_text(value);
            json[std::string(field.key)] = text ? Json(*text) : Json(value);
        }
    }
    if (params.start_count != 0) {  // only a machine taken part-way to its ceiling
        json["start_count"] = params.start_count;
    }
    return json;
}

// A figure that is not one number, written by hand in its table row's place.
template <class Record>
struct JsonByHand {
    // Must equal the key of the figure's table row; figures_json finds the writer by this
    // comparison.
    std::string_view key;
    Json (*write)(const Record&);
};

// The whole array goes into the JSON, while the text report shows its first five entries.
inline constexpr std::array<JsonByHand<Theory>, 1> THEORY_JSON_BY_HAND{{
    {"chain_probabilities", [](const Theory& theory) { return Json(theory.chain_probabilities); }},
}};

// The text report has no hand-written line for mean_profit_ci95, profit_histogram or chain_counts.
// The interval is shown there as part of the mean_profit line.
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

// One member per share in AHEAD_SHARES, matched by index with days_until_ahead; null stands for a
// share that has no such day.
Json days_until_ahead_json(const RunFigures& run) {
    Json ahead = Json::object();
    for (std::size_t i = 0; i < AHEAD_SHARES.size(); ++i) {
        const auto& day = run.days_until_ahead[i];
        ahead[std::string(AHEAD_SHARES[i].name)] = day ? Json(*day) : Json(nullptr);
    }
    return ahead;
}

// One array per percentile, each holding a value for every day of the plan: element 0 is day 1, as
// write_fan reads it.
Json cumulative_profit_json(const RunFigures& run) {
    Json fan = Json::object();
    for (std::size_t i = 0; i < FAN_PERCENTILES.size(); ++i) {
        fan[std::string(FAN_PERCENTILES[i].name)] = run.cumulative_profit_percentiles[i];
    }
    return fan;
}

// The writers may stand in any order, since the row order of RUN_FIGURES decides where each one's
// member goes.
inline constexpr std::array<JsonByHand<RunFigures>, 7> RUN_JSON_BY_HAND{{
    {"mean_profit_ci95",
     [](const RunFigures& run) { return optional_interval(run.mean_profit_ci95); }},
    {"max_drawdown_percentiles",
     [](const RunFigures& run) {
         return percentiles_json(run.max_drawdown_percentiles, UPPER_PERCENTILES);
     }},
    {"bankroll_for_risk",
     [](const RunFigures& run) {
         return Json{{"risk", run.risk}, {"yen", run.bankroll_yen}};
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

// A row with neither member pointer has nothing figures_json could read directly. This test is
// separate from line_by_hand: mean_profit is a plain number in the JSON but has a hand-written
// report line.
template <class Record>
constexpr bool json_by_hand(const Figure<Record>& figure) {
    return figure.value == nullptr && figure.optional == nullptr;
}

// Whether the rows that pass by_hand have a writer each, and every writer its row.
template <class Record, std::size_t N, class Writer, std::size_t M>
constexpr bool written_by_hand_exactly(const std::array<Figure<Record>, N>& figures,
                                       const std::array<Writer, M>& writers,
                                       bool (*by_hand)(const Figure<Record>&)) {
    // Counts the rows that need a writer and fails as soon as one has none or two. With distinct
    // keys, equal totals then mean no writer is left over: 5 such rows, each matched once, against
    // 6 writers gives 5 == 6, which is false.
    std::size_t rows = 0;
    for (const Figure<Record>& figure : figures) {
        if (!by_hand(figure)) {
            continue;
        }
        ++rows;
        std::size_t found = 0;
        for (const Writer& writer : writers) {
            found += writer.key == figure.key ? 1 : 0;
        }
        if (found != 1) {
            return false;
        }
    }
    return rows == M;
}

// Without these checks a missing writer would leave its JSON member null, and a writer with a
// mistyped key would never be called. Here either one stops the build.
static_assert(written_by_hand_exactly(THEORY_FIGURES, THEORY_JSON_BY_HAND, json_by_hand));
static_assert(written_by_hand_exactly(DAY_FIGURES, DAY_JSON_BY_HAND, json_by_hand));
static_assert(written_by_hand_exactly(RUN_FIGURES, RUN_JSON_BY_HAND, json_by_hand));

// The record's figures in their table's order.
template <class Record, std::size_t N, std::size_t M>
Json figures_json(const Record& record, const std::array<Figure<Record>, N>& figures,
                  const std::array<JsonByHand<Record>, M>& by_hand) {
    Json json = Json::object();
    for (const Figure<Record>& figure : figures) {
        // Creates the member at once, which fixes its place in the table's order. The reference is
        // good only until the next key is added, since ordered_json keeps its members in a vector
        // that may move.
        Json& member = json[std::string(figure.key)];
        if (figure.value != nullptr) {
            // A NaN or an infinity stored here is dumped as null.
            member = record.*figure.value;
        } else if (figure.optional != nullptr) {
            member = optional_number(record.*figure.optional);
        } else {
            // A linear search is enough for a few writers, and the static_asserts above guarantee
            // one match.
            for (const JsonByHand<Record>& writer : by_hand) {
                if (writer.key == figure.key) {
                    member = writer.write(record);
                }
            }
        }
    }
    return json;
}

// Report texts ------------------------------------------------------------------------------

}  // namespace

std::string percent_text(double share) {
    constexpr int FEWEST_DECIMALS = 1;
    constexpr int MOST_DECIMALS = 6;
    constexpr double UNROUNDED = 1e-9;  // relative: what is left is the binary fraction's
    const double percent = share * 100;
    int decimals = FEWEST_DECIMALS;
    while (decimals < MOST_DECIMALS) {
        const double scale = std::pow(10.0, decimals);
        // The tolerance scales with the value because 0.07 * 100 is not exactly 7 in binary. An
        // exact comparison would run on to six decimals and print 7.000000.
        if (std::fabs(std::round(percent * scale) / scale - percent) <= UNROUNDED * percent) {
            break;
        }
        ++decimals;
    }
    return fixed(percent, decimals);
}

// Returns a text for the two infinities only; a NaN gives nothing, just as a finite number does.
std::optional<std::string> non_finite_json_text(double value) {
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return std::nullopt;
}

// The report's rounding for people to read: yen, percent, joined and shown_value all go through
// it, so a NaN or an infinity appears as "-" in each of them.
std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    std::string text(buffer, result.ptr);
#else
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
#endif
    // True when nothing but a minus sign, zeros and a point is left after rounding. So -0.04 at
    // one digit becomes "-0.0" and then "0.0", while "-0.4" keeps its sign because of the 4.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);  // no "-0"
    }
    return text;
}

namespace {

std::string yen(double value) {
    return fixed(value, 0);
}

// Takes a share, not a percentage: 0.125 gives "12.5 %". It is fixed at one decimal, unlike
// percent_text.
std::string percent(double share) {
    return fixed(share * 100, 1) + " %";
}

// Keeps the array's order, which must be the order of the levels named in the line's label. Each
// value is rounded separately, so one that is not finite shows as "-" between its neighbours.
template <std::size_t N>
std::string joined(const std::array<double, N>& values, int digits) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            text.append(" / ");
        }
        text.append(fixed(values[i], digits));
    }
    return text;
}

// The shape of every figure line: label, colon, value, then the unit after a space if there is
// one. An empty unit leaves no trailing space.
void line(std::ostream& out, std::string_view label, const std::string& value,
          std::string_view unit = "") {
    out << label << ": " << value;
    if (!unit.empty()) {
        out << " " << unit;
    }
    out << "\n";
}

// For rows that hold a number. Rows shown by hand or hidden must not come here: with both member
// pointers null there would be nothing to read. write_figures filters them out first.
template <class Record>
std::string shown_value(const Figure<Record>& figure, const Record& record) {
    // Tested before the value is read, since the last case of the expression below dereferences
    // the optional.
    if (figure.optional != nullptr && !(record.*figure.optional)) {
        return "-";
    }
    const double value =
        figure.value != nullptr ? record.*figure.value : *(record.*figure.optional);
    switch (figure.shown) {
        case Shown::odds:
            // A probability is shown as odds: 0.003125 with one digit becomes "1/320.0".
            return "1/" + fixed(1 / value, figure.digits);
        case Shown::percent:
            return fixed(value * 100, figure.digits) + " %";
        default:
            return fixed(value, figure.digits);
    }
}

// A report line written by hand in its table row's place.
struct LineByHand {
    // Compared with the figure's key in the same way as for the JSON writers. The writer gets the
    // whole Analysis rather than one record, because write_fan also needs the request.
    std::string_view key;
    void (*write)(std::ostream&, const Analysis&);
};

inline constexpr std::array<LineByHand, 1> THEORY_LINES_BY_HAND{{
    {"chain_probabilities",
     [](std::ostream& out, const Analysis& analysis) {
         std::string chains;
         // Shows the first five chain lengths; index k holds the probability of k + 1, so the
         // label adds one. chain_probabilities must have at least five entries.
         for (std::size_t k = 0; k < 5; ++k) {
             if (k > 0) {
                 chains.append(" / ");
             }
             chains.append(std::to_string(k + 1))
                 .append("回 ")
                 .append(percent(analysis.theory.chain_probabilities[k]));
         }
         line(out, "連チャン数の確率", chains);
     }},
}};

// The interval is added in brackets only when there is one; otherwise the mean stands alone.
std::string mean_with_interval(double mean, const std::optional<Interval>& interval) {
    std::string text = yen(mean) + " 円";
    if (interval) {
        text += " (95%信頼区間 " + yen(interval->low) + " ～ " + yen(interval->high) + " 円)";
    }
    return text;
}

inline constexpr std::array<LineByHand, 3> DAY_LINES_BY_HAND{{
    {"mean_profit",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "平均収支",
              mean_with_interval(analysis.day.mean_profit, analysis.day.mean_profit_ci95));
     }},
    {"profit_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         // The levels in this label are plain text, not taken from PROFIT_PERCENTILES. A change to
         // that table needs the same change here, and likewise for the other percentile lines
         // below.
         line(out, "収支 (1% / 5% / 25% / 50% / 75% / 95% / 99%)",
              joined(analysis.day.profit_percentiles, 0), "円");
     }},
    {"investment_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "投資 (50% / 95% / 99%)", joined(analysis.day.investment_percentiles, 0), "円");
     }},
}};

std::string optional_day(const std::optional<std::int32_t>& day) {
    return day ? std::to_string(*day) : std::string("-");
}

// The fan at five days of the plan.
void write_fan(std::ostream& out, const Analysis& analysis) {
    const RunFigures& run = analysis.run;
    const std::int32_t days = analysis.request.params.days;
    constexpr int POINTS = 5;
    for (int point = 1; point <= POINTS; ++point) {
        // Splits the plan into fifths, rounding down: 30 days give days 6, 12, 18, 24 and 30. The
        // lower limit of 1 matters for plans under five days, where the first fifth is 0.
        const std::int32_t day = std::max(1, days * point / POINTS);
        // Short plans give the same day twice. For 3 days the five points are 1, 1, 1, 2 and 3, so
        // the second and third are skipped and three lines remain.
        if (point > 1 && day == std::max(1, days * (point - 1) / POINTS)) {
            continue;
        }
        std::array<double, FAN_PERCENTILES.size()> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Days count from 1 and the arrays from 0, hence day - 1. Each percentile's array must
            // cover all days of the plan.
            values[i] = run.cumulative_profit_percentiles[i][static_cast<std::size_t>(day - 1)];
        }
        line(out, std::to_string(day) + "日目の累積収支 (5% / 25% / 50% / 75% / 95%)",
             joined(values, 0), "円");
    }
}

inline constexpr std::array<LineByHand, 7> RUN_LINES_BY_HAND{{
    {"mean_profit",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "合計収支の平均",
              mean_with_interval(analysis.run.mean_profit, analysis.run.mean_profit_ci95));
     }},
    {"max_drawdown_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "最大ドローダウン (50% / 95% / 99%)",
              joined(analysis.run.max_drawdown_percentiles, 0), "円");
     }},
    {"bankroll_for_risk",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "必要な資金 (資金が尽きる確率 " + percent_text(analysis.run.risk) + " %)",
              yen(analysis.run.bankroll_yen), "円");
     }},
    {"longest_losing_streak_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "最長連敗 (50% / 95% / 99%)",
              joined(analysis.run.longest_losing_streak_percentiles, 1), "日");
     }},
    {"longest_underwater_days_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, "最高値を下回る最長期間 (50% / 95% / 99%)",
              joined(analysis.run.longest_underwater_days_percentiles, 1), "日");
     }},
    {"days_until_ahead",
     [](std::ostream& out, const Analysis& analysis) {
         // Reads entries 0 and 1 by position, so the shares named in the label must stay in the
         // order of AHEAD_SHARES.
         line(out, "プラスになる日 (84% / 95% の計画)",
              optional_day(analysis.run.days_until_ahead[0]) + " / " +
                  optional_day(analysis.run.days_until_ahead[1]),
              "日目");
     }},
    {"cumulative_profit_percentiles", write_fan},
}};

template <class Record>
constexpr bool line_by_hand(const Figure<Record>& figure) {
    return figure.shown == Shown::by_hand;
}

// The same check as for the JSON writers, with the other test of what counts as by hand. It makes
// a row marked Shown::by_hand without a line writer a compile error.
static_assert(written_by_hand_exactly(THEORY_FIGURES, THEORY_LINES_BY_HAND, line_by_hand));
static_assert(written_by_hand_exactly(DAY_FIGURES, DAY_LINES_BY_HAND, line_by_hand));
static_assert(written_by_hand_exactly(RUN_FIGURES, RUN_LINES_BY_HAND, line_by_hand));

// The record's report lines in their table's order.
template <class Record, std::size_t N, std::size_t M>
void write_figures(std::ostream& out, const Analysis& analysis, const Record& record,
                   const std::array<Figure<Record>, N>& figures,
                   const std::array<LineByHand, M>& by_hand) {
    for (const Figure<Record>& figure : figures) {
        if (figure.shown == Shown::hidden) {
            continue;
        }
        // Ordinary rows need no code of their own: label, format, digits and unit all come from
        // the table.
        if (figure.shown != Shown::by_hand) {
            line(out, figure.label, shown_value(figure, record), figure.unit);
            continue;
        }
        for (const LineByHand& writer : by_hand) {
            if (writer.key == figure.key) {
                writer.write(out, analysis);
            }
        }
    }
}

void write_theory(std::ostream& out, const Analysis& analysis) {
    out << "【理論値】機械の確率から計算 (シミュレーションなし)\n";
    write_figures(out, analysis, analysis.theory, THEORY_FIGURES, THEORY_LINES_BY_HAND);
}

void write_days(std::ostream& out, const Analysis& analysis) {
    // Widened before multiplying, because 100000 runs of 30000 days make 3000000000, more than 32
    // bits can hold.
    const std::int64_t days =
        std::int64_t{analysis.request.runs} * std::int64_t{analysis.request.params.days};
    out << "【1日ごと】" << days << " 日 (" << analysis.request.runs << " 回 × "
        << analysis.request.params.days << " 日)\n";
    write_figures(out, analysis, analysis.day, DAY_FIGURES, DAY_LINES_BY_HAND);
}

void write_plan(std::ostream& out, const Analysis& analysis) {
    out << "【計画全体】" << analysis.request.params.days << " 日の収支 (" << analysis.request.runs
        << " 回)\n";
    write_figures(out, analysis, analysis.run, RUN_FIGURES, RUN_LINES_BY_HAND);
}

// CSV ---------------------------------------------------------------------------------------

struct DayColumn {
    std::string_view name;
    double DayRecord::*member;
};

// Gives both the header and the cells of the day CSV, so the two cannot get out of step. A column
// is added or moved here alone.
inline constexpr std::array<DayColumn, 7> DAY_COLUMNS{{
    {"spins", &DayRecord::spins},
    {"normal_spins", &DayRecord::normal_spins},
    {"first_hits", &DayRecord::first_hits},
    {"balance", &DayRecord::balance},
    {"lowest_balance", &DayRecord::lowest_balance},
    {"investment", &DayRecord::investment},
    {"profit", &DayRecord::profit},
}};

// Writes each played day of a run as a row.
struct DayRows {
    std::int32_t run;
    // Refers to a buffer owned by write_days_csv, which must neither move nor be destroyed while
    // the run is played.
    std::string& rows;
    std::int32_t next_day = 1;

    // Relies on being called once per day in day order, since the day number comes from its own
    // counter and not from the record.
    void day(const DayRecord& record) {
        rows.append(std::to_string(run)).append(",").append(std::to_string(next_day));
        for (const DayColumn& column : DAY_COLUMNS) {
            rows.append(",").append(plain_number(record.*column.member));
        }
        rows.append(CSV_LINE_END);
        ++next_day;
    }
    void sequence(double) {}
};

}  // namespace

// Members come out in the order they are set here, because ordered_json keeps insertion order. The
// text is one line without indentation.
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

void write_report(std::ostream& out, const Analysis& analysis) {
    write_theory(out, analysis);
    out << "\n";
    write_days(out, analysis);
    out << "\n";
    write_plan(out, analysis);
    out << "\n";
}

// Gives a finite double in full without an exponent, in the shortest form that reads back as the
// same double: 0.1 gives "0.1" and 1e21 gives a 1 with 21 zeros. The CSV figures use it so that no
// precision is lost, unlike fixed.
std::string plain_number(double value) {
    if (value == 0) {
        return "0";  // also for -0
    }
    char buffer[400];  // the longest fixed double
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
#else
    // The fewest decimals that read back as the same double.
    for (int digits = 0;; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        // For 0.1 the first try "0" reads back as 0 and fails, and "0.1" succeeds. A NaN never
        // equals what is read back, so the limit on decimals is what ends the loop for it.
        if (std::strtod(buffer, nullptr) == value || digits >= MAX_FIXED_DECIMALS) {
            return std::string(buffer);
        }
    }
#endif
}

// One row per run, numbered from 0 as in the day CSV, so rows of the two files can be matched by
// run. The header and the cells walk RESULT_FIELDS in the same order; the four plan columns are
// written by hand in both places and must be changed together.
void write_runs_csv(std::ostream& out, const Analysis& analysis) {
    out << "run,seed";
    for (const ResultField& field : RESULT_FIELDS) {
        out << "," << field.key;
    }
    out << ",total_profit,max_drawdown,bankroll_need,longest_losing_streak" << CSV_LINE_END;
    for (std::size_t run = 0; run < analysis.runs.size(); ++run) {
        const RunRecord& record = analysis.runs[run];
        out << run << "," << record.seed;
        for (const ResultField& field : RESULT_FIELDS) {
            out << "," << record.results.*field.member;
        }
        out << "," << plain_number(record.plan.total_profit) << ","
            << plain_number(record.plan.max_drawdown) << ","
            << plain_number(record.plan.bankroll_need) << "," << record.plan.longest_losing_streak
            << CSV_LINE_END;
    }
}

// Works in rounds, so that only one round's text is held in memory at a time. Within a round the
// batches finish in any order, but each run has its own buffer and the buffers are written in run
// order. Each run's seed depends on the request's seed and the run number, not on the thread.
// request.machine must not be null.
void write_days_csv(std::ostream& out, const AnalysisRequest& request,
                    std::atomic<std::uint64_t>* days_done) {
    out << "run,day";
    for (const DayColumn& column : DAY_COLUMNS) {
        out << "," << column.name;
    }
    out << CSV_LINE_END;
    constexpr std::int32_t BATCHES_PER_THREAD = 4;
    const unsigned threads = std::max(request.threads, 1U);
    // Several batches per thread let a thread that finishes early take another one. With 3 threads
    // a round is 12 batches.
    const std::int32_t round = static_cast<std::int32_t>(threads) * BATCHES_PER_THREAD;
    std::vector<std::string> rows(static_cast<std::size_t>(round * RUNS_PER_BATCH));
    for (std::int32_t first = 0; first < request.runs; first += round * RUNS_PER_BATCH) {
        const std::int32_t count = std::min(round * RUNS_PER_BATCH, request.runs - first);
        // Starts again at 0 for each round: b counts from the round's first run, which is why the
        // run number below is first + b + i.
        std::atomic<std::int32_t> next{0};
        const auto work = [&] {
            // fetch_add gives each batch to exactly one thread, so no two threads touch the same
            // buffer. A thread stops when the number it draws is past the round's end.
            for (std::int32_t b = next.fetch_add(RUNS_PER_BATCH); b < count;
                 b = next.fetch_add(RUNS_PER_BATCH)) {
                // The last batch of the last round may be shorter.
                const std::int32_t runs = std::min(RUNS_PER_BATCH, count - b);
                std::vector<RandomSource> sources(static_cast<std::size_t>(runs));
                std::vector<RunTotals> totals(static_cast<std::size_t>(runs));
                std::vector<DayRows> hooks;
                for (std::int32_t i = 0; i < runs; ++i) {
                    std::string& text = rows[static_cast<std::size_t>(b + i)];
                    // The buffer still holds the run's text from the previous round, and DayRows
                    // only appends.
                    text.clear();
                    hooks.push_back(DayRows{first + b + i, text});
                    seed(sources[static_cast<std::size_t>(i)],
                         run_seed(request.seed, first + b + i));
                }
                play_runs(*request.machine, request.params, std::span(sources), std::span(totals),
                          std::span(hooks));
                if (days_done != nullptr) {
                    // A progress count for another thread to read. Nothing else is published
                    // through it, so relaxed order is enough.
                    days_done->fetch_add(std::uint64_t(runs) * std::uint64_t(request.params.days),
                                         std::memory_order_relaxed);
                }
            }
        };
        std::vector<std::thread> workers;
        // Rounded up so that a partial batch counts as one. No more threads are started than there
        // are batches.
        const auto batches = static_cast<unsigned>((count + RUNS_PER_BATCH - 1) / RUNS_PER_BATCH);
        for (unsigned t = 1; t < std::min(threads, batches); ++t) {
            workers.emplace_back(work);
        }
        // The calling thread works too, so the loop above starts one thread fewer; with one thread
        // none is started.
        work();
        for (std::thread& worker : workers) {
            // All threads must be done before the buffers are read, and before the variables the
            // lambda refers to go out of scope.
            worker.join();
        }
        for (std::int32_t i = 0; i < count; ++i) {
            out << rows[static_cast<std::size_t>(i)];
        }
    }
}

}  // namespace kestrel::analysis
