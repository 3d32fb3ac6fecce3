// The compare view of the web page: the bundled machines side by side for the boxes' inputs,
// each with its analysis and its border for the same seed, as kestrel-cli compare --json finds
// them. Every machine's row depends only on that machine, so the page's workers play the rows
// in any order, a machine each; the page puts them in the request's order and sorts them as
// compare does.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "kestrel/analysis/compare.hpp"
#include "kestrel/analysis/compare_report.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

constexpr CountBox RUNS_BOX{RUNS_MAX_DIGITS, analysis::MIN_RUNS, analysis::MAX_RUNS,
                            "比較の回数：１～１００００の整数を半角で入力してください"};

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The page's machine compared alone: kestrel-cli compare --json's answer for it, with the
// seed box, the eight texts and the runs box; or {"error":"message"}.
KESTREL_WEB_EXPORT const char* kestrel_compare_play(const char* seed_text, std::uint32_t clock_seed,
                                                    const char* runs_text) {
    const CountedStartCheck check = check_counted_start(seed_text, clock_seed, runs_text, RUNS_BOX);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return set_answer(error_json(*message));
    }
    const CheckedStart& start = std::get<CountedStart>(check).start;
    analysis::CompareRequest request;
    request.machines = {&page_machine()};
    request.sources = {page_machine_source()};
    request.params = start.params;
    request.seed = start.seed;
    request.runs = static_cast<std::int32_t>(std::get<CountedStart>(check).count);
    request.threads = 1;  // a worker has one thread
    return set_answer(analysis::compare_json(request, analysis::compare_machines(request)));
}
