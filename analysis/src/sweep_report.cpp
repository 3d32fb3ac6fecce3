/*
 * Writes the figures of a sweep as JSON, as an aligned text table or as CSV. All three pair
 * figures[p] with request.points[p], so the two must be in the same order. The fields chosen by
 * axes come first for each point, followed by a fixed set of figures.
 */
#include "kestrel/analysis/sweep_report.hpp"

#include <ostream>

#include "json_parts.hpp"
#include "kestrel/analysis/csv.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/analysis/text_table.hpp"
#include "kestrel/fields.hpp"

namespace kestrel::analysis {
namespace {

// The entries of axes are indices into INPUT_FIELDS, so the value read here belongs to the key or
// label taken from the same entry.
double input_value(const PlayParameters& params, std::size_t field) {
    return field_value(INPUT_FIELDS[field], params);
}

}  // namespace

// Returns an array with one object per point. Seed and runs repeat in every object, so each can be
// read without the request.
std::string sweep_json(const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures) {
    Json json = Json::array();
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        Json point = Json::object();
        for (std::size_t field : axes) {
            point[std::string(INPUT_FIELDS[field].key)] = input_value(request.points[p], field);
        }
        point["seed"] = request.seed;
        point["runs"] = request.runs;
        point["mean_profit"] = f.mean_profit;
        point["mean_profit_ci95"] = optional_interval(f.mean_profit_ci95);
        point["hourly_profit"] = f.hourly_profit;
        point["losing_day_probability"] = f.losing_day_probability;
        point["investment_p95"] = f.investment_p95;
        // The amount means little without the risk it was computed for, so the two are kept
        // together.
        point["bankroll_for_risk"] = Json{{"risk", request.risk}, {"yen", f.bankroll_yen}};
        json.push_back(point);
    }
    return json.dump();
}

void write_sweep_table(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                       const std::vector<SweepFigures>& figures) {
    std::vector<std::string> header;
    for (std::size_t field : axes) {
        header.emplace_back(INPUT_FIELDS[field].label);
    }
    // These titles must stay in the order in which the row cells are pushed below.
    for (const char* title : {"平均収支(円/日)", "95%信頼区間(円)", "時給(円)", "負ける日",
                              "投資95%(円)", "必要資金(円)"}) {
        header.emplace_back(title);
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        std::vector<std::string> row;
        for (std::size_t field : axes) {
            row.push_back(plain_number(input_value(request.points[p], field)));
        }
        row.push_back(fixed(f.mean_profit, 0));
        // A point with fewer than two days has no interval; the dash keeps its column filled.
        row.push_back(f.mean_profit_ci95 ? fixed(f.mean_profit_ci95->low, 0) + " ～ " +
                                               fixed(f.mean_profit_ci95->high, 0)
                                         : std::string("-"));
        row.push_back(fixed(f.hourly_profit, 0));
        // The probability is a share from 0 to 1, so 0.375 is shown as 37.5 %.
        row.push_back(fixed(f.losing_day_probability * 100, 1) + " %");
        row.push_back(fixed(f.investment_p95, 0));
        row.push_back(fixed(f.bankroll_yen, 0));
        rows.push_back(row);
    }
    // The header goes in as an ordinary row because write_table takes the column widths from all
    // rows together.
    rows.insert(rows.begin(), header);
    write_table(out, rows);
    // The first point's days serve for the whole sweep, and an empty request prints 0.
    out << "試行: " << request.runs << " 回 × "
        << (request.points.empty() ? 0 : request.points[0].days)
        << " 日 (どの点も同じ乱数)、必要資金は資金が尽きる確率 " << percent_text(request.risk)
        << " % で\n";
}

void write_sweep_csv(std::ostream& out, const SweepRequest& request, SweepAxes axes,
                     const std::vector<SweepFigures>& figures) {
    // Every axis column brings its own comma, which works because fixed columns always follow.
    for (std::size_t field : axes) {
        out << INPUT_FIELDS[field].key << ",";
    }
    // The names must match the order of the values written below. The risk has no column here,
    // unlike in the JSON and the table's closing line.
    out << "mean_profit,mean_profit_ci95_low,mean_profit_ci95_high,hourly_profit,"
           "losing_day_probability,investment_p95,bankroll_yen"
        << CSV_LINE_END;
    for (std::size_t p = 0; p < figures.size(); ++p) {
        const SweepFigures& f = figures[p];
        for (std::size_t field : axes) {
            out << plain_number(input_value(request.points[p], field)) << ",";
        }
        // Figures go through plain_number here, not cut to whole yen as in the table.
        out << plain_number(f.mean_profit) << ","
            << (f.mean_profit_ci95 ? plain_number(f.mean_profit_ci95->low) : "") << ","
            << (f.mean_profit_ci95 ? plain_number(f.mean_profit_ci95->high) : "") << ","
            << plain_number(f.hourly_profit) << "," << plain_number(f.losing_day_probability) << ","
            << plain_number(f.investment_p95) << "," << plain_number(f.bankroll_yen)
            << CSV_LINE_END;
    }
}

}  // namespace kestrel::analysis
