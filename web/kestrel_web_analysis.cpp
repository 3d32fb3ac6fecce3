// The analysis for the web page, played by a pool of workers a piece of runs at a time so that
// the page can show its progress: run i always plays seed S + i, so the pieces, played by any
// worker in any order and joined in run order, are the simulation that one call would play,
// and give the same figures. A piece travels between workers as bytes (AnalysisPiece, then
// its runs' records, days and chain counts), which every worker's copy of the same module
// lays out alike.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

constexpr CountBox RUNS_BOX{RUNS_MAX_DIGITS, analysis::MIN_RUNS, analysis::MAX_RUNS,
                            "解析回数：１～１００００の整数を半角で入力してください"};

struct PageAnalysis {
    analysis::AnalysisRequest request;
    analysis::Simulation simulation;  // sized for every run once the first piece is taken
    std::vector<bool> taken;          // the runs whose piece has been taken
    std::int32_t runs_taken = 0;
};

// The head of a piece's bytes: runs [first, first + count) of days days, and the length of
// its chain counts.
struct AnalysisPiece {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t days = 0;
    std::uint32_t chain_lengths = 0;
};
static_assert(std::is_trivially_copyable_v<analysis::RunRecord>);

std::optional<PageAnalysis> current;

// The last piece played, and the room for a piece to be taken.
std::vector<std::uint8_t> played_piece;
std::vector<std::uint8_t> piece_room;

template <class T>
void append_bytes(std::vector<std::uint8_t>& bytes, const T* values, std::size_t count) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(values);
    bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

std::vector<std::uint8_t> piece_bytes(std::int32_t first, const analysis::Simulation& part,
                                      std::int32_t days) {
    const AnalysisPiece head{first, static_cast<std::int32_t>(part.runs.size()), days,
                             static_cast<std::uint32_t>(part.chain_counts.size())};
    std::vector<std::uint8_t> bytes;
    append_bytes(bytes, &head, 1);
    append_bytes(bytes, part.runs.data(), part.runs.size());
    append_bytes(bytes, part.profits.data(), part.profits.size());
    append_bytes(bytes, part.investments.data(), part.investments.size());
    append_bytes(bytes, part.chain_counts.data(), part.chain_counts.size());
    return bytes;
}

// Copies count values of T from bytes at offset into to, moving offset on.
template <class T>
void read_bytes(const std::vector<std::uint8_t>& bytes, std::size_t& offset, T* to,
                std::size_t count) {
    std::memcpy(to, bytes.data() + offset, count * sizeof(T));
    offset += count * sizeof(T);
}

// Puts the piece in bytes at its runs' place in page's simulation; false when it is not a
// piece of this analysis (its runs out of range or already taken, or its length wrong).
bool take_piece(PageAnalysis& page, const std::vector<std::uint8_t>& bytes) {
    AnalysisPiece head;
    if (bytes.size() < sizeof head) {
        return false;
    }
    std::size_t offset = 0;
    read_bytes(bytes, offset, &head, 1);
    const std::int32_t runs = page.request.runs;
    const auto days = static_cast<std::size_t>(page.request.params.days);
    if (head.days != page.request.params.days || head.first < 0 || head.count < 1 ||
        head.count > runs - head.first) {
        return false;
    }
    const auto first = static_cast<std::size_t>(head.first);
    const auto count = static_cast<std::size_t>(head.count);
    const std::size_t length = sizeof head + count * sizeof(analysis::RunRecord) +
                               2 * count * days * sizeof(double) +
                               head.chain_lengths * sizeof(std::uint64_t);
    if (bytes.size() != length ||
        std::any_of(page.taken.begin() + head.first, page.taken.begin() + head.first + head.count,
                    [](bool taken) { return taken; })) {
        return false;
    }
    analysis::Simulation& whole = page.simulation;
    if (whole.runs.empty()) {
        whole.runs.resize(static_cast<std::size_t>(runs));
        whole.profits.resize(static_cast<std::size_t>(runs) * days);
        whole.investments.resize(static_cast<std::size_t>(runs) * days);
    }
    read_bytes(bytes, offset, whole.runs.data() + first, count);
    read_bytes(bytes, offset, whole.profits.data() + first * days, count * days);
    read_bytes(bytes, offset, whole.investments.data() + first * days, count * days);
    // Chain counts are whole numbers: their sums do not depend on the pieces' order.
    std::vector<std::uint64_t> chains(head.chain_lengths);
    read_bytes(bytes, offset, chains.data(), chains.size());
    if (chains.size() > whole.chain_counts.size()) {
        whole.chain_counts.resize(chains.size(), 0);
    }
    for (std::size_t k = 0; k < chains.size(); ++k) {
        whole.chain_counts[k] += chains[k];
    }
    std::fill(page.taken.begin() + head.first, page.taken.begin() + head.first + head.count, true);
    page.runs_taken += head.count;
    return true;
}

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// The analyze button: the seed box, the eight texts as the window judges them and the runs
// box. Answers {"runs":…,"days":…,"chart_runs":…} when the analysis can begin, or
// {"error":"message"}.
KESTREL_WEB_EXPORT const char* kestrel_analysis_begin(const char* seed_text,
                                                      std::uint32_t clock_seed,
                                                      const char* runs_text) {
    current.reset();
    const CountedStartCheck check = check_counted_start(seed_text, clock_seed, runs_text, RUNS_BOX);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return set_answer(error_json(*message));
    }
    const CheckedStart& start = std::get<CountedStart>(check).start;
    const auto runs = static_cast<std::int32_t>(std::get<CountedStart>(check).count);
    PageAnalysis page;
    page.request.machine = &page_machine();
    page.request.params = start.params;
    page.request.seed = start.seed;
    page.request.runs = runs;
    page.request.threads = 1;  // a worker has one thread
    page.taken.assign(static_cast<std::size_t>(runs), false);
    current = std::move(page);
    plan_border_chart(start.params, start.seed, runs);
    return set_answer(json_text(
        {{"runs", runs}, {"days", start.params.days}, {"chart_runs", border_chart_runs()}}));
}

// Plays runs [first, first + count) of the analysis begun (count clamped to the runs left
// from first) into a piece; answers its length in bytes (0 when no analysis is begun or first
// is out of range), the piece itself at kestrel_analysis_piece().
KESTREL_WEB_EXPORT std::int32_t kestrel_analysis_play(std::int32_t first, std::int32_t count) {
    played_piece.clear();
    if (!current || first < 0 || first >= current->request.runs) {
        return 0;
    }
    analysis::AnalysisRequest part = current->request;
    part.seed = analysis::run_seed(current->request.seed, first);
    part.runs = std::clamp(count, 1, current->request.runs - first);
    played_piece = piece_bytes(first, analysis::simulate(part, nullptr), part.params.days);
    return static_cast<std::int32_t>(played_piece.size());
}

KESTREL_WEB_EXPORT const std::uint8_t* kestrel_analysis_piece() {
    return played_piece.data();
}

// Room for a piece of bytes bytes (played by this worker or another), which the page writes
// before kestrel_analysis_take; null for a negative length.
KESTREL_WEB_EXPORT std::uint8_t* kestrel_analysis_room(std::int32_t bytes) {
    return room_for(piece_room, bytes);
}

// Takes the piece in the room into the analysis begun; answers the runs taken so far, or -1
// when it is no piece of this analysis.
KESTREL_WEB_EXPORT std::int32_t kestrel_analysis_take() {
    if (!current || !take_piece(*current, piece_room)) {
        return -1;
    }
    return current->runs_taken;
}

// The figures of the analysis once the pieces of all its runs are taken: kestrel-cli analyze
// --json's.
KESTREL_WEB_EXPORT const char* kestrel_analysis_finish() {
    if (!current || current->runs_taken < current->request.runs) {
        return set_answer(error_json("no analysis is complete"));
    }
    const analysis::AnalysisRequest request = current->request;
    analysis::Simulation simulation = std::move(current->simulation);
    current.reset();
    return set_answer(analysis::analysis_json(analysis::summarize(request, std::move(simulation))));
}
