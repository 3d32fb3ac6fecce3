// The ceiling view of the web page: what taking the chosen machine at each count is worth,
// exactly and by a seeded simulation, as kestrel-cli ceiling --json finds it. Count c plays
// its own seed, so the page's workers play the rows in any order, a row each, and the first
// worker takes them (as bytes, a CeilingRow each) in the table's order: the same figures for
// any number of workers.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "kestrel/analysis/ceiling.hpp"
#include "kestrel/analysis/ceiling_report.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

constexpr CountBox TRIALS_BOX{9, 2, analysis::MAX_CEILING_TRIALS,
                              "試行回数：２～１００００００００の整数を半角で入力してください"};
constexpr std::string_view BEYOND_CAP_MESSAGE = "この台の理論値は計算の上限を超えています";

struct PageCeiling {
    analysis::CeilingRequest request;
    analysis::CeilingTheory theory;
    std::vector<analysis::CeilingRow> rows;  // in the table's order, once taken
    std::vector<bool> taken;
};
static_assert(std::is_trivially_copyable_v<analysis::CeilingRow>);

std::optional<PageCeiling> current;
analysis::CeilingRow played_row;
analysis::CeilingRow row_room;

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The ceiling button: the seed box, the eight texts and the trials box, for the page's
// machine at the default step. Answers {"rows":…} when the table can begin, or
// {"error":"message"}.
KESTREL_WEB_EXPORT const char* kestrel_ceiling_begin(const char* seed_text,
                                                     std::uint32_t clock_seed,
                                                     const char* trials_text) {
    current.reset();
    const Machine& machine = page_machine();
    if (const auto refusal = analysis::ceiling_refusal(machine)) {
        return set_answer(error_json(page_machine_source() + ": " + *refusal));
    }
    const CountedStartCheck check =
        check_counted_start(seed_text, clock_seed, trials_text, TRIALS_BOX);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return set_answer(error_json(*message));
    }
    const CheckedStart& start = std::get<CountedStart>(check).start;
    PageCeiling page;
    page.request.machine = &machine;
    page.request.params = start.params;
    page.request.seed = start.seed;
    page.request.trials = std::get<CountedStart>(check).count;
    page.request.threads = 1;  // a worker has one thread
    page.request.counts = analysis::ceiling_counts(
        machine.ceiling_after, analysis::default_ceiling_step(machine.ceiling_after));
    std::optional<analysis::CeilingTheory> theory = analysis::ceiling_theory(machine, start.params);
    if (!theory) {
        return set_answer(
            error_json(page_machine_source() + ": " + std::string(BEYOND_CAP_MESSAGE)));
    }
    page.theory = std::move(*theory);
    page.rows.resize(page.request.counts.size());
    page.taken.assign(page.request.counts.size(), false);
    const auto rows = static_cast<std::int32_t>(page.request.counts.size());
    current = std::move(page);
    return set_answer(json_text({{"rows", rows}, {"seed", current->request.seed}}));
}

// Plays row index of the table begun; answers the bytes of its CeilingRow (0 when there is no
// such row), the row at kestrel_ceiling_row().
KESTREL_WEB_EXPORT std::int32_t kestrel_ceiling_play(std::int32_t index) {
    if (!current || index < 0 || index >= static_cast<std::int32_t>(current->rows.size())) {
        return 0;
    }
    analysis::CeilingRequest one = current->request;
    one.counts = {current->request.counts[static_cast<std::size_t>(index)]};
    played_row = analysis::ceiling_table(one, current->theory).rows.front();
    return static_cast<std::int32_t>(sizeof played_row);
}

KESTREL_WEB_EXPORT const analysis::CeilingRow* kestrel_ceiling_row() {
    return &played_row;
}

// Room for a row played by any worker, which the page writes before kestrel_ceiling_take.
KESTREL_WEB_EXPORT analysis::CeilingRow* kestrel_ceiling_room() {
    return &row_room;
}

// Takes the row in the room at row index; answers 0, or -1 when it is no row of this table.
KESTREL_WEB_EXPORT std::int32_t kestrel_ceiling_take(std::int32_t index) {
    if (!current || index < 0 || index >= static_cast<std::int32_t>(current->rows.size())) {
        return -1;
    }
    const auto at = static_cast<std::size_t>(index);
    if (current->taken[at] || row_room.count != current->request.counts[at]) {
        return -1;
    }
    current->rows[at] = row_room;
    current->taken[at] = true;
    return 0;
}

// The table once every row is taken: kestrel-cli ceiling --json's.
KESTREL_WEB_EXPORT const char* kestrel_ceiling_finish() {
    if (!current) {
        return set_answer(error_json("no ceiling table is begun"));
    }
    for (const bool taken : current->taken) {
        if (!taken) {
            return set_answer(error_json("no ceiling table is complete"));
        }
    }
    analysis::CeilingTable table;
    table.rows = current->rows;
    table.break_even_count = current->theory.break_even_count;
    table.break_even_count_balls = current->theory.break_even_count_balls;
    const std::string json = analysis::ceiling_json(current->request, table);
    current.reset();
    return set_answer(json);
}
