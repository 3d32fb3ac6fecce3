/*
 * Turns an Analysis into the plain-text report: theory, single days, then the whole plan, each as
 * a heading with labelled lines below it. For each section write_figures walks a table of figures
 * in order, and a row is skipped, formatted generically by shown_value, or handed to the writer
 * whose key matches. Labels of the handwritten lines come from the same tables at compile time,
 * and static_asserts compare the writers with the tables. The code only reads the analysis; its
 * one effect is on the stream passed down from write_report.
 */
#include <algorithm>
#include <ostream>
#include <string>

#include "by_hand.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "kestrel/analysis/figures.hpp"
#include "kestrel/analysis/number_text.hpp"

namespace kestrel::analysis {
namespace {

// Rounds to whole yen but adds no unit: line puts the unit after the value, while
// mean_with_interval places it inside its own text.
std::string yen(double value) {
    return fixed(value, 0);
}

// Takes a share of 1, not a percentage: 0.125 becomes "12.5 %".
std::string percent(double share) {
    return fixed(share * 100, 1) + " %";
}

// Keeps the array's order and puts the separator before every value but the first, so 1, 2, 3 with
// no digits gives "1 / 2 / 3".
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

void line(std::ostream& out, std::string_view label, const std::string& value,
          std::string_view unit = "") {
    out << label << ": " << value;
    // An empty unit also drops the space before it, so values that carry their own unit end
    // without trailing blanks.
    if (!unit.empty()) {
        out << " " << unit;
    }
    out << "\n";
}

template <class Record>
std::string shown_value(const Figure<Record>& figure, const Record& record) {
    // A row reaches its field through one of two member pointers, value or optional. This test has
    // to come before the read below, which dereferences the optional; an absent figure is shown as
    // "-".
    if (figure.optional != nullptr && !(record.*figure.optional)) {
        return "-";
    }
    const double value =
        figure.value != nullptr ? record.*figure.value : *(record.*figure.optional);
    switch (figure.shown) {
        // The value is a probability and is shown as its inverse: 0.005 with no digits becomes
        // "1/200".
        case Shown::odds:
            return "1/" + fixed(1 / value, figure.digits);
        case Shown::percent:
            return fixed(value * 100, figure.digits) + " %";
        // Hidden and by_hand rows never get here, because write_figures handles them before it
        // calls this function.
        default:
            return fixed(value, figure.digits);
    }
}

// The labels of the lines written by hand, from the figures' tables.
constexpr std::string_view CHAIN_PROBABILITIES_LABEL =
    label_of(THEORY_FIGURES, "chain_probabilities");
constexpr std::string_view DAY_MEAN_PROFIT_LABEL = label_of(DAY_FIGURES, "mean_profit");
constexpr std::string_view PROFIT_PERCENTILES_LABEL = label_of(DAY_FIGURES, "profit_percentiles");
constexpr std::string_view INVESTMENT_PERCENTILES_LABEL =
    label_of(DAY_FIGURES, "investment_percentiles");
constexpr std::string_view RUN_MEAN_PROFIT_LABEL = label_of(RUN_FIGURES, "mean_profit");
constexpr std::string_view MAX_DRAWDOWN_LABEL = label_of(RUN_FIGURES, "max_drawdown_percentiles");
constexpr std::string_view BANKROLL_LABEL = label_of(RUN_FIGURES, "bankroll_for_risk");
constexpr std::string_view LOSING_STREAK_LABEL =
    label_of(RUN_FIGURES, "longest_losing_streak_percentiles");
constexpr std::string_view UNDERWATER_LABEL =
    label_of(RUN_FIGURES, "longest_underwater_days_percentiles");
constexpr std::string_view DAYS_UNTIL_AHEAD_LABEL = label_of(RUN_FIGURES, "days_until_ahead");
constexpr std::string_view CUMULATIVE_PROFIT_LABEL =
    label_of(RUN_FIGURES, "cumulative_profit_percentiles");
// An empty label would print a line that begins with a colon, so it stops the build instead.
static_assert(!CHAIN_PROBABILITIES_LABEL.empty() && !DAY_MEAN_PROFIT_LABEL.empty() &&
              !PROFIT_PERCENTILES_LABEL.empty() && !INVESTMENT_PERCENTILES_LABEL.empty() &&
              !RUN_MEAN_PROFIT_LABEL.empty() && !MAX_DRAWDOWN_LABEL.empty() &&
              !BANKROLL_LABEL.empty() && !LOSING_STREAK_LABEL.empty() &&
              !UNDERWATER_LABEL.empty() && !DAYS_UNTIL_AHEAD_LABEL.empty() &&
              !CUMULATIVE_PROFIT_LABEL.empty());

// "LABEL (POINTS)": a line of several percentiles.
std::string with_points(std::string_view label, std::string_view points) {
    std::string text(label);
    text.append(" (").append(points).append(")");
    return text;
}

// A report line written by hand in its table row's place.
struct LineByHand {
    // Must equal the key of the table row it stands in for; write_figures finds the writer by this
    // text.
    std::string_view key;
    // A plain function pointer, which lambdas without captures convert to, so the arrays can be
    // constexpr. It takes the whole Analysis because write_fan needs the request's days besides
    // the record.
    void (*write)(std::ostream&, const Analysis&);
};

// The array size must grow with the entries: a size larger than the list would leave an entry with
// an empty key and a null writer.
inline constexpr std::array<LineByHand, 1> THEORY_LINES_BY_HAND{{
    {"chain_probabilities",
     [](std::ostream& out, const Analysis& analysis) {
         std::string chains;
         // The array counts from 0 and the text from 1, so element 0 is printed as 1回 and element
         // 4 as 5回.
         for (std::size_t k = 0; k < 5; ++k) {
             if (k > 0) {
                 chains.append(" / ");
             }
             chains.append(std::to_string(k + 1))
                 .append("回 ")
                 .append(percent(analysis.theory.chain_probabilities[k]));
         }
         line(out, CHAIN_PROBABILITIES_LABEL, chains);
     }},
}};

// The text already holds its 円, so callers pass no unit to line. Without an interval only the mean
// is shown.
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
         line(out, DAY_MEAN_PROFIT_LABEL,
              mean_with_interval(analysis.day.mean_profit, analysis.day.mean_profit_ci95));
     }},
    {"profit_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         // The points in the label are fixed text, not derived from the array, so they must be
         // kept in step with its length and order by hand.
         line(out, with_points(PROFIT_PERCENTILES_LABEL, "1% / 5% / 25% / 50% / 75% / 95% / 99%"),
              joined(analysis.day.profit_percentiles, 0), "円");
     }},
    {"investment_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, with_points(INVESTMENT_PERCENTILES_LABEL, "50% / 95% / 99%"),
              joined(analysis.day.investment_percentiles, 0), "円");
     }},
}};

// Leaves out the unit because two of these share one line: 12 and an absent day give "12 / - 日目".
std::string optional_day(const std::optional<std::int32_t>& day) {
    return day ? std::to_string(*day) : std::string("-");
}

// The fan at five days of the plan.
void write_fan(std::ostream& out, const Analysis& analysis) {
    const RunFigures& run = analysis.run;
    const std::int32_t days = analysis.request.params.days;
    constexpr int POINTS = 5;
    for (int point = 1; point <= POINTS; ++point) {
        // Fifths of the plan, rounded down: 30 days give 6, 12, 18, 24 and 30. The lower bound
        // matters for plans under five days, where the first fifth would be day 0 and the index
        // below would fall before the array.
        const std::int32_t day = std::max(1, days * point / POINTS);
        // Short plans repeat days: 3 days give 1, 1, 1, 2, 3, and only 1, 2 and 3 are printed.
        // Comparing with the previous point is enough because the days never fall from one point
        // to the next.
        if (point > 1 && day == std::max(1, days * (point - 1) / POINTS)) {
            continue;
        }
        std::array<double, FAN_PERCENTILES.size()> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The first index picks the percentile, the second the day counted from 0, so day 6 is
            // read at index 5.
            values[i] = run.cumulative_profit_percentiles[i][static_cast<std::size_t>(day - 1)];
        }
        line(out,
             std::to_string(day) + "日目の" +
                 with_points(CUMULATIVE_PROFIT_LABEL, "5% / 25% / 50% / 75% / 95%"),
             joined(values, 0), "円");
    }
}

inline constexpr std::array<LineByHand, 7> RUN_LINES_BY_HAND{{
    {"mean_profit",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, RUN_MEAN_PROFIT_LABEL,
              mean_with_interval(analysis.run.mean_profit, analysis.run.mean_profit_ci95));
     }},
    {"max_drawdown_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, with_points(MAX_DRAWDOWN_LABEL, "50% / 95% / 99%"),
              joined(analysis.run.max_drawdown_percentiles, 0), "円");
     }},
    {"bankroll_for_risk",
     [](std::ostream& out, const Analysis& analysis) {
         // This label is built at run time because it names the risk stored with the result.
         line(out,
              std::string(BANKROLL_LABEL) + " (資金が尽きる確率 " +
                  percent_text(analysis.run.bankroll_for_risk.risk) + " %)",
              yen(analysis.run.bankroll_for_risk.yen), "円");
     }},
    {"longest_losing_streak_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, with_points(LOSING_STREAK_LABEL, "50% / 95% / 99%"),
              joined(analysis.run.longest_losing_streak_percentiles, 1), "日");
     }},
    {"longest_underwater_days_percentiles",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, with_points(UNDERWATER_LABEL, "50% / 95% / 99%"),
              joined(analysis.run.longest_underwater_days_percentiles, 1), "日");
     }},
    {"days_until_ahead",
     [](std::ostream& out, const Analysis& analysis) {
         line(out, with_points(DAYS_UNTIL_AHEAD_LABEL, "84% / 95% の計画"),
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

// Without a matching writer, write_figures would print nothing for a by_hand row and give no sign
// of it; these checks compare both sides at compile time.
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
        if (figure.shown != Shown::by_hand) {
            // Only generic rows read record; the handwritten ones pick their part out of analysis,
            // so both arguments must describe the same analysis.
            line(out, figure.label, shown_value(figure, record), figure.unit);
            continue;
        }
        // The scan does not stop at a match, so a key listed twice would print its line twice. The
        // order of the writers has no effect on the report.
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
    // Both factors are widened before multiplying: 1,000,000 runs of 3,000 days make
    // 3,000,000,000, more than 32 signed bits hold.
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

}  // namespace

// A blank line follows the last section too, so text written to the stream afterwards stands
// apart.
void write_report(std::ostream& out, const Analysis& analysis) {
    write_theory(out, analysis);
    out << "\n";
    write_days(out, analysis);
    out << "\n";
    write_plan(out, analysis);
    out << "\n";
}

}  // namespace kestrel::analysis
