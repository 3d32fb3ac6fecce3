// The border chart of the web page: the border in yen for the analysis's inputs, then a sweep
// of spin rates around it and the player's own rate, the same calls kestrel-cli border and
// kestrel-cli sweep --vary spin-rate=FROM:TO:STEP make, so their JSON is the commands'.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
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

struct ChartPlan {
    analysis::BorderRequest request;
    std::optional<analysis::Border> border;
};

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

}  // namespace

void plan_border_chart(const PlayParameters& params, std::uint32_t seed, std::int32_t runs) {
    ChartPlan chart;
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

// The border for the analysis begun, on the chart's runs: kestrel-cli border --json's answer.
KESTREL_WEB_EXPORT const char* kestrel_chart_border() {
    if (!plan) {
        return set_answer(error_json("no analysis is begun"));
    }
    plan->border = analysis::find_border(plan->request);
    return set_answer(analysis::border_json(plan->request, *plan->border));
}

// The sweep of spin rates around the border and the player's rate, on the same runs:
// kestrel-cli sweep --vary spin-rate=FROM:TO:STEP --json's answer.
KESTREL_WEB_EXPORT const char* kestrel_chart_sweep() {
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
    analysis::SweepRequest request;
    for (std::int64_t k = 0; k < grid.count; ++k) {
        request.points.push_back(at_spin_rate(plan->request.params, grid.from + k * grid.step));
    }
    request.seed = plan->request.seed;
    request.runs = plan->request.runs;
    request.threads = 1;
    const std::array<std::size_t, 1> axes{SPIN_RATE_FIELD};
    const std::vector<analysis::SweepFigures> figures = analysis::sweep(request);
    plan.reset();
    return set_answer(analysis::sweep_json(request, axes, figures));
}
