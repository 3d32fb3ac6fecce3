// The border chart of the web page: the border in yen for the analysis's inputs, then a sweep
// of spin rates around it and the player's own rate, the same calls kestrel-cli border and
// kestrel-cli sweep --vary spin-rate=FROM:TO:STEP make, so their JSON is the commands'.
// The page's workers share the chart's runs: each pass of the border search and the sweep are
// played in pieces of runs by any worker, and the first worker takes the pieces (as bytes, a
// ChartPiece and its values) at their runs' place and combines them in run order, as one
// call combines them: the same figures for any number of workers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/border_report.hpp"
#include "kestrel/analysis/sweep.hpp"
#include "kestrel/analysis/sweep_report.hpp"
#include "kestrel/fields.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

// The sweep has 11 to 21 points, spin rates FROM + k * STEP in hundredths of a spin.
constexpr std::int64_t MIN_INTERVALS = 10;
constexpr std::int64_t MAX_INTERVALS = 20;
// Round steps, rising; the first that spans the chart in at most MAX_INTERVALS is taken.
constexpr std::array<std::int64_t, 17> STEPS{
    10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000, 20000, 25000, 50000, 100000};
// Spin rates beyond this (10000 per 1000 yen) are charted as this.
constexpr double CHART_HIGHEST = 1000000;
// Around the rates to show: a quarter more than they span, and at least 12 % of their centre
// either side, so that the curve's bend around the border shows.
constexpr double SPAN_MARGIN = 1.25;
constexpr double LEAST_HALF_WIDTH = 0.12;
constexpr int HUNDREDTHS_DECIMALS = 2;
// No grid that chart_grid makes reaches this far (its centre is at most CHART_HIGHEST); a grid
// handed over that does is refused.
constexpr std::int64_t GRID_HIGHEST = 4 * static_cast<std::int64_t>(CHART_HIGHEST);

struct ChartPlan {
    analysis::BorderRequest request;
    // The border search: the rates counted so far, the passes, and the pass under way (its
    // candidates and the sums of its runs taken so far, [candidate * runs + run]).
    analysis::CountedCandidates counted;
    std::int32_t passes = 0;
    std::vector<std::int32_t> wanted;
    std::vector<analysis::RunSums> sums;
    std::int32_t runs_taken = 0;
    std::optional<analysis::Border> border;
    // The sweep: its points' days of all runs, joined in run order.
    std::optional<analysis::SweepRequest> sweep;
    std::vector<analysis::PointDays> points;
};

// The head of a piece's bytes: runs [first, first + count) of items candidates or points.
struct ChartPiece {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t items = 0;
};
static_assert(std::is_trivially_copyable_v<analysis::RunSums>);
static_assert(std::is_trivially_copyable_v<analysis::PointRun>);

// The last piece played, and the room for a piece to be taken.
std::vector<std::uint8_t> played_piece;
std::vector<std::uint8_t> piece_room;

template <class T>
void append_bytes(std::vector<std::uint8_t>& bytes, const T* values, std::size_t count) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(values);
    bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

template <class T>
void read_bytes(const std::vector<std::uint8_t>& bytes, std::size_t& offset, T* to,
                std::size_t count) {
    std::memcpy(to, bytes.data() + offset, count * sizeof(T));
    offset += count * sizeof(T);
}

// The head of the piece in the room when it holds runs of the chart's [0, runs) and items
// items of per_item_run bytes for each of its runs.
std::optional<ChartPiece> piece_head(std::int32_t runs, std::size_t items,
                                     std::size_t per_item_run) {
    ChartPiece head;
    if (piece_room.size() < sizeof head) {
        return std::nullopt;
    }
    std::memcpy(&head, piece_room.data(), sizeof head);
    if (head.first < 0 || head.count < 1 || head.count > runs - head.first ||
        static_cast<std::size_t>(head.items) != items ||
        piece_room.size() !=
            sizeof head + items * static_cast<std::size_t>(head.count) * per_item_run) {
        return std::nullopt;
    }
    return head;
}

// "1500,100000,…": the candidates of a pass as the page hands them over; none for a text that
// is not a list of the rates searched.
std::optional<std::vector<std::int32_t>> parse_rates(std::string_view text) {
    std::vector<std::int32_t> rates;
    std::int64_t value = -1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            if (value < analysis::BORDER_LOWEST || value > analysis::BORDER_HIGHEST) {
                return std::nullopt;
            }
            rates.push_back(static_cast<std::int32_t>(value));
            value = -1;
        } else if (text[i] >= '0' && text[i] <= '9' && value <= analysis::BORDER_HIGHEST) {
            value = std::max<std::int64_t>(value, 0) * 10 + (text[i] - '0');
        } else {
            return std::nullopt;
        }
    }
    return rates;
}

std::optional<ChartPlan> plan;

constexpr std::size_t field_index(std::string_view option) {
    std::size_t i = 0;
    while (i < INPUT_FIELDS.size() && INPUT_FIELDS[i].option != option) {
        ++i;
    }
    return i;
}
constexpr std::size_t SPIN_RATE_FIELD = field_index("spin-rate");
static_assert(SPIN_RATE_FIELD < INPUT_FIELDS.size());

// The grid of the sweep: count spin rates from + k * step, in hundredths.
struct Grid {
    std::int64_t from = 0;
    std::int64_t step = 0;
    std::int64_t count = 0;
};

double chart_hundredths(double rate) {
    const double hundredths = rate * analysis::BORDER_STEPS_PER_SPIN;
    const auto lowest = static_cast<double>(analysis::BORDER_LOWEST);
    return hundredths >= lowest ? std::min(hundredths, CHART_HIGHEST) : lowest;
}

// A grid of round steps over the rates to show (the player's rate, the border and its
// interval), never below the lowest spin rate the rules allow.
Grid chart_grid(const std::vector<double>& rates) {
    double low = CHART_HIGHEST;
    double high = 0;
    for (double rate : rates) {
        low = std::min(low, chart_hundredths(rate));
        high = std::max(high, chart_hundredths(rate));
    }
    const double centre = (low + high) / 2;
    const double half = std::max((high - low) / 2 * SPAN_MARGIN, centre * LEAST_HALF_WIDTH);
    Grid grid;
    for (std::int64_t step : STEPS) {
        const auto from = static_cast<std::int64_t>(std::floor((centre - half) / step)) * step;
        const auto to = static_cast<std::int64_t>(std::ceil((centre + half) / step)) * step;
        grid = {from, step, (to - from) / step + 1};
        if (grid.count <= MAX_INTERVALS + 1) {
            break;
        }
    }
    for (bool below = true; grid.count < MIN_INTERVALS + 1; below = !below) {
        grid.from -= below ? grid.step : 0;
        ++grid.count;
    }
    grid.from = std::max<std::int64_t>(grid.from, analysis::BORDER_LOWEST);
    return grid;
}

// "16.75": the text a player would type, which the rules then read as they read the box.
std::string hundredths_text(std::int64_t hundredths) {
    std::string digits = std::to_string(hundredths);
    digits.insert(digits.size() - HUNDREDTHS_DECIMALS, ".");
    return digits;
}

// The inputs of one point: the plan's, with the spin rate read from its text.
PlayParameters at_spin_rate(const PlayParameters& params, std::int64_t hundredths) {
    const std::string text = hundredths_text(hundredths);
    InputTexts texts = initial_texts();
    texts[SPIN_RATE_FIELD] = text;
    PlayParameters point = params;
    point.spin_rate = std::get<PlayParameters>(parse_parameters(texts)).spin_rate;
    return point;
}

// The sweep of the chart over grid, on the chart's runs.
analysis::SweepRequest chart_sweep_request(const analysis::BorderRequest& chart, const Grid& grid) {
    analysis::SweepRequest request;
    for (std::int64_t k = 0; k < grid.count; ++k) {
        request.points.push_back(at_spin_rate(chart.params, grid.from + k * grid.step));
    }
    request.machine = chart.machine;
    request.seed = chart.seed;
    request.runs = chart.runs;
    request.threads = 1;
    return request;
}

// The one pass of a chart's sweep: all its points share the play hours, and the chart's days
// are few enough for one pass.
std::vector<std::size_t> every_point(const analysis::SweepRequest& request) {
    std::vector<std::size_t> pass(request.points.size());
    for (std::size_t i = 0; i < pass.size(); ++i) {
        pass[i] = i;
    }
    return pass;
}

std::string grid_json(const Grid& grid) {
    return json_text({{"from", grid.from}, {"step", grid.step}, {"count", grid.count}});
}

}  // namespace

std::int32_t border_chart_runs() {
    return plan ? plan->request.runs : 0;
}

void plan_border_chart(const PlayParameters& params, std::uint32_t seed, std::int32_t runs) {
    ChartPlan chart;
    chart.request.machine = &page_machine();
    chart.request.params = params;
    chart.request.seed = seed;
    chart.request.runs = static_cast<std::int32_t>(
        std::min<std::int64_t>(runs, std::max<std::int64_t>(1, BORDER_CHART_DAYS / params.days)));
    chart.request.threads = 1;  // a worker has one thread
    plan = std::move(chart);
}

}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The candidates of the border search's next pass, {"hundredths":[…]}, once the pieces of every
// run of the pass before are taken; none ([]) once the border is found.
KESTREL_WEB_EXPORT const char* kestrel_chart_next() {
    if (!plan || (!plan->wanted.empty() && plan->runs_taken < plan->request.runs)) {
        return set_answer(error_json("no border search is under way"));
    }
    ChartPlan& chart = *plan;
    if (!chart.wanted.empty()) {
        for (const analysis::CandidateFigures& figures :
             analysis::combine_candidates(chart.wanted, chart.sums, chart.request.runs)) {
            chart.counted[figures.hundredths] = figures;
        }
        ++chart.passes;
    }
    chart.wanted = analysis::next_border_candidates(chart.counted);
    chart.sums.assign(chart.wanted.size() * static_cast<std::size_t>(chart.request.runs), {});
    chart.runs_taken = 0;
    return set_answer(json_text({{"hundredths", chart.wanted}}));
}

// Counts runs [first, first + count) of the chart for the candidates in rates ("1500,1850,…");
// answers the piece's length in bytes (0 for no chart, runs out of range or a bad list), the
// piece at kestrel_chart_piece().
KESTREL_WEB_EXPORT std::int32_t kestrel_chart_count(const char* rates_text, std::int32_t first,
                                                    std::int32_t count) {
    played_piece.clear();
    const auto rates = parse_rates(rates_text != nullptr ? rates_text : "");
    if (!plan || !rates || first < 0 || count < 1 || count > plan->request.runs - first) {
        return 0;
    }
    const auto sums = analysis::count_candidate_runs(plan->request, *rates, first, count);
    const ChartPiece head{first, count, static_cast<std::int32_t>(rates->size())};
    append_bytes(played_piece, &head, 1);
    append_bytes(played_piece, sums.data(), sums.size());
    return static_cast<std::int32_t>(played_piece.size());
}

// The sweep's grid around the border found and the player's rate, {"from":…,"step":…,"count":…}
// in hundredths, for the workers' kestrel_chart_sweep_play.
KESTREL_WEB_EXPORT const char* kestrel_chart_sweep_grid() {
    if (!plan || !plan->border) {
        return set_answer(error_json("no border is found"));
    }
    const analysis::Border& border = *plan->border;
    std::vector<double> rates{plan->request.params.spin_rate};
    for (const std::optional<double>& rate : {border.border, border.ci95_low, border.ci95_high}) {
        if (rate) {
            rates.push_back(*rate);
        }
    }
    const Grid grid = chart_grid(rates);
    plan->sweep = chart_sweep_request(plan->request, grid);
    plan->points.assign(plan->sweep->points.size(), {});
    plan->runs_taken = 0;
    return set_answer(grid_json(grid));
}

// Plays runs [first, first + count) of the chart's sweep over the grid (from + k * step, k below
// points, in hundredths); answers the piece's length in bytes (0 for no chart, runs out of
// range or a grid out of the rates searched), the piece at kestrel_chart_piece().
KESTREL_WEB_EXPORT std::int32_t kestrel_chart_sweep_play(std::int32_t from, std::int32_t step,
                                                         std::int32_t points, std::int32_t first,
                                                         std::int32_t count) {
    played_piece.clear();
    const Grid grid{from, step, points};
    const std::int64_t highest = std::int64_t{from} + std::int64_t{step} * (points - 1);
    if (!plan || first < 0 || count < 1 || count > plan->request.runs - first ||
        from < analysis::BORDER_LOWEST || step < 1 || points < 1 || points > MAX_INTERVALS + 1 ||
        highest > GRID_HIGHEST) {
        return 0;
    }
    const analysis::SweepRequest request = chart_sweep_request(plan->request, grid);
    const auto days = analysis::play_sweep_runs(request, every_point(request), first, count);
    const ChartPiece head{first, count, points};
    append_bytes(played_piece, &head, 1);
    for (const analysis::PointDays& point : days) {
        append_bytes(played_piece, point.profits.data(), point.profits.size());
        append_bytes(played_piece, point.investments.data(), point.investments.size());
        append_bytes(played_piece, point.runs.data(), point.runs.size());
    }
    return static_cast<std::int32_t>(played_piece.size());
}

KESTREL_WEB_EXPORT const std::uint8_t* kestrel_chart_piece() {
    return played_piece.data();
}

// Room for a piece of bytes bytes, which the page writes before kestrel_chart_take; null for a
// negative length.
KESTREL_WEB_EXPORT std::uint8_t* kestrel_chart_room(std::int32_t bytes) {
    return room_for(piece_room, bytes);
}

// Takes the piece in the room into the border search's pass under way, or into the sweep once
// its grid is set; answers the runs taken so far, or -1 when it is no piece of either.
KESTREL_WEB_EXPORT std::int32_t kestrel_chart_take() {
    if (!plan) {
        return -1;
    }
    ChartPlan& chart = *plan;
    const std::int32_t runs = chart.request.runs;
    const auto days = static_cast<std::size_t>(chart.request.params.days);
    std::size_t offset = sizeof(ChartPiece);
    if (chart.sweep) {
        const auto head = piece_head(runs, chart.points.size(),
                                     2 * days * sizeof(double) + sizeof(analysis::PointRun));
        if (!head) {
            return -1;
        }
        const auto first = static_cast<std::size_t>(head->first);
        const auto count = static_cast<std::size_t>(head->count);
        for (analysis::PointDays& point : chart.points) {
            // Pieces come in any order: every point's days are kept for all runs.
            point.profits.resize(static_cast<std::size_t>(runs) * days);
            point.investments.resize(static_cast<std::size_t>(runs) * days);
            point.runs.resize(static_cast<std::size_t>(runs));
            read_bytes(piece_room, offset, point.profits.data() + first * days, count * days);
            read_bytes(piece_room, offset, point.investments.data() + first * days, count * days);
            read_bytes(piece_room, offset, point.runs.data() + first, count);
        }
        chart.runs_taken += head->count;
        return chart.runs_taken;
    }
    const auto head = piece_head(runs, chart.wanted.size(), sizeof(analysis::RunSums));
    if (!head || chart.wanted.empty()) {
        return -1;
    }
    for (std::size_t c = 0; c < chart.wanted.size(); ++c) {
        read_bytes(piece_room, offset,
                   chart.sums.data() + c * static_cast<std::size_t>(runs) +
                       static_cast<std::size_t>(head->first),
                   static_cast<std::size_t>(head->count));
    }
    chart.runs_taken += head->count;
    return chart.runs_taken;
}

// The border the search found, once it has no next pass: kestrel-cli border --json's answer.
KESTREL_WEB_EXPORT const char* kestrel_chart_border() {
    if (!plan || !plan->wanted.empty() || plan->counted.empty()) {
        return set_answer(error_json("no border is found"));
    }
    plan->border = analysis::border_of(plan->request, plan->counted, plan->passes);
    return set_answer(analysis::border_json(plan->request, *plan->border));
}

// The sweep, once the pieces of all its runs are taken: kestrel-cli sweep --vary
// spin-rate=FROM:TO:STEP --json's answer.
KESTREL_WEB_EXPORT const char* kestrel_chart_sweep() {
    if (!plan || !plan->sweep || plan->runs_taken < plan->request.runs) {
        return set_answer(error_json("no sweep is complete"));
    }
    const analysis::SweepRequest request = *plan->sweep;
    std::vector<analysis::SweepFigures> figures;
    for (std::size_t i = 0; i < request.points.size(); ++i) {
        figures.push_back(
            analysis::point_figures(request.points[i], request.risk, plan->points[i]));
    }
    plan.reset();
    const std::array<std::size_t, 1> axes{SPIN_RATE_FIELD};
    return set_answer(analysis::sweep_json(request, axes, figures));
}
