// The analysis for the web page, a batch of runs at a time so that the page can show its
// progress: run i always plays seed S + i, so batches played one after another and joined
// are the simulation that one call would play, and give the same figures.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

constexpr std::string_view RUNS_MESSAGE = "解析回数：１～１００００の整数を半角で入力してください";
constexpr std::size_t RUNS_MAX_DIGITS = 5;

struct PageAnalysis {
    analysis::AnalysisRequest request;
    analysis::Simulation simulation;
    std::int32_t runs_done = 0;
};

std::optional<PageAnalysis> current;

// A runs text is 1 to 5 decimal digits with a value from MIN_RUNS to MAX_RUNS.
std::optional<std::int32_t> parse_runs(std::string_view text) {
    if (text.empty() || text.size() > RUNS_MAX_DIGITS) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < analysis::MIN_RUNS || value > analysis::MAX_RUNS) {
        return std::nullopt;
    }
    return value;
}

// Joins a batch of runs, played after the ones in whole, to it.
void join(analysis::Simulation& whole, analysis::Simulation&& batch) {
    whole.runs.insert(whole.runs.end(), batch.runs.begin(), batch.runs.end());
    whole.profits.insert(whole.profits.end(), batch.profits.begin(), batch.profits.end());
    whole.investments.insert(whole.investments.end(), batch.investments.begin(),
                             batch.investments.end());
    if (batch.chain_counts.size() > whole.chain_counts.size()) {
        whole.chain_counts.resize(batch.chain_counts.size(), 0);
    }
    for (std::size_t k = 0; k < batch.chain_counts.size(); ++k) {
        whole.chain_counts[k] += batch.chain_counts[k];
    }
}

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The analyze button: the seed box, the eight texts as the window judges them and the runs
// box. Answers {"runs":…,"days":…} when the analysis can begin, or {"error":"message"}.
KESTREL_WEB_EXPORT const char* kestrel_analysis_begin(const char* seed_text,
                                                      std::uint32_t clock_seed,
                                                      const char* runs_text) {
    current.reset();
    const StartCheck check = check_start(seed_text, clock_seed);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return set_answer(error_json(*message));
    }
    const std::optional<std::int32_t> runs = parse_runs(runs_text != nullptr ? runs_text : "");
    if (!runs) {
        return set_answer(error_json(RUNS_MESSAGE));
    }
    const auto& start = std::get<CheckedStart>(check);
    PageAnalysis page;
    page.request.params = start.params;
    page.request.seed = start.seed;
    page.request.runs = *runs;
    page.request.threads = 1;  // a worker has one thread
    current = std::move(page);
    plan_border_chart(start.params, start.seed, *runs);
    return set_answer("{\"runs\":" + std::to_string(*runs) +
                      ",\"days\":" + std::to_string(start.params.days) + "}");
}

// Plays up to batch more runs of the analysis begun; returns the runs played so far.
KESTREL_WEB_EXPORT std::int32_t kestrel_analysis_step(std::int32_t batch) {
    if (!current) {
        return 0;
    }
    PageAnalysis& page = *current;
    if (page.runs_done >= page.request.runs) {
        return page.runs_done;  // all played: no runs are left to clamp a batch to
    }
    analysis::AnalysisRequest part = page.request;
    part.seed = analysis::run_seed(page.request.seed, page.runs_done);
    part.runs = std::clamp(batch, 1, page.request.runs - page.runs_done);
    join(page.simulation, analysis::simulate(part, nullptr));
    page.runs_done += part.runs;
    return page.runs_done;
}

// The figures of the analysis once all its runs are played: kestrel-cli analyze --json's.
KESTREL_WEB_EXPORT const char* kestrel_analysis_finish() {
    if (!current || current->runs_done < current->request.runs) {
        return set_answer(error_json("no analysis is complete"));
    }
    const analysis::AnalysisRequest request = current->request;
    analysis::Simulation simulation = std::move(current->simulation);
    current.reset();
    return set_answer(analysis::analysis_json(analysis::summarize(request, std::move(simulation))));
}
