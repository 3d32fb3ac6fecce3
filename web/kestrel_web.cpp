// The engine for the web page: a few C functions that the page's worker calls. The boxes'
// texts go in as UTF-16, exactly as the page holds them; answers come out as one line of JSON.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kestrel/analysis/figures.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"
#include "kestrel/text_conversion.hpp"
#include "kestrel/texts.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

constexpr std::string_view SEED_HINT = "空欄なら時計から";
constexpr std::string_view SEED_MESSAGE =
    "シード：空欄か、０～４２９４９６７２９５の整数を半角で入力してください";
constexpr std::size_t SEED_MAX_DIGITS = 10;
// The analysis's button and its box of runs.
constexpr std::string_view ANALYZE_TEXT = "解析開始";
constexpr std::string_view RUNS_LABEL = "解析回数";
constexpr std::string_view RUNS_UNIT = "回";
constexpr std::string_view RUNS_INITIAL = "100";

// The eight texts of the boxes as last handed over, UTF-16 as the page holds them.
std::array<std::u16string, INPUT_COUNT> typed_texts;
// The page's one random source, seeded afresh for every run.
RandomSource page_random;
// The last answer; the page reads it before its next call.
std::string answer;

// {"id":…,"label":…,"unit":…} for one field; initial is left out when empty.
Json field_json(std::string_view id, std::string_view label, std::string_view unit,
                std::string_view initial) {
    Json json = {{"id", id}, {"label", label}, {"unit", unit}};
    if (!initial.empty()) {
        json["initial"] = initial;
    }
    return json;
}

// A result key as the page's element id: "max_chain" is "max-chain".
std::string element_id(std::string_view key) {
    std::string id(key);
    for (char& c : id) {
        c = c == '_' ? '-' : c;
    }
    return id;
}

// A seed is 1 to 10 decimal digits with a value of at most 4294967295, as kestrel-cli's (which
// also takes longer runs of leading zeros; the box holds ten digits).
std::optional<std::uint32_t> parse_seed(std::string_view text) {
    if (text.size() > SEED_MAX_DIGITS) {
        return std::nullopt;
    }
    return analysis::parse_seed(text);
}

}  // namespace

std::optional<std::int64_t> parse_count(std::string_view text, const CountBox& box) {
    if (text.size() > box.max_digits) {
        return std::nullopt;
    }
    const auto count = analysis::parse_whole(text, box.low, box.high);
    return count ? std::optional<std::int64_t>(static_cast<std::int64_t>(*count)) : std::nullopt;
}

namespace {

// The answer of kestrel-cli --json: the seed, then the six results as plain integers.
std::string results_json(std::uint32_t seed_value, const RunResults& results) {
    Json json = {{"seed", seed_value}};
    for (const ResultField& field : RESULT_FIELDS) {
        json[std::string(field.key)] = results.*field.member;
    }
    return json_text(json);
}

// {"KEY":"label",…} of one figures' table, for the figures that have a label.
template <class Record, std::size_t N>
Json figure_labels(const std::array<analysis::Figure<Record>, N>& figures) {
    Json labels = Json::object();
    for (const analysis::Figure<Record>& figure : figures) {
        if (!figure.label.empty()) {
            labels[std::string(figure.key)] = figure.label;
        }
    }
    return labels;
}

// The standard machine's table, for the page's short description of it, read from its
// tables: the cash mode's odds; the St that every jackpot enters (its odds and spins); and for
// each band of the cash mode its rounds, its share of jackpots and the Jitan after its St.
Json machine_json() {
    const Machine& machine = standard_machine();
    const ModeSpec& cash = machine.design.modes[static_cast<std::size_t>(machine.start)];
    const auto mode = [&](ModeIndex index) -> const ModeSpec& {
        return machine.design.modes[static_cast<std::size_t>(index)];
    };
    const ModeSpec& st = mode(cash.bands.front().to);
    Json kinds = Json::array();
    std::int32_t first_lot = 1;
    for (const BandSpec& band : cash.bands) {
        const double share = static_cast<double>(band.last_lot - first_lot + 1) /
                             static_cast<double>(JACKPOT_LOT_MAX);
        kinds.push_back(
            {{"rounds", band.rounds}, {"share", share}, {"jitan", mode(mode(band.to).then).spins}});
        first_lot = band.last_lot + 1;
    }
    return {{"normal_odds", cash.odds},
            {"st_odds", st.odds},
            {"st_length", st.spins},
            {"kinds", kinds}};
}

}  // namespace

std::string json_text(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string error_json(std::string_view message) {
    return json_text(Json{{"error", message}});
}

const std::u16string& typed_text(std::size_t field) {
    return typed_texts[field];
}

CountedStartCheck check_counted_start(const char* seed_text, std::uint32_t clock_seed,
                                      const char* count_text, const CountBox& box) {
    const StartCheck check = check_start(seed_text, clock_seed);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return *message;
    }
    const std::optional<std::int64_t> count =
        parse_count(count_text != nullptr ? count_text : "", box);
    if (!count) {
        return box.message;
    }
    return CountedStart{std::get<CheckedStart>(check), *count};
}

const char* set_answer(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

StartCheck check_start(const char* seed_text, std::uint32_t clock_seed) {
    const std::string_view seed_view = seed_text != nullptr ? seed_text : "";
    CheckedStart start;
    start.seed = clock_seed;
    // As kestrel-cli reads them: the seed, the machine's start count, then the texts.
    PlayParameters counted;
    if (!seed_view.empty()) {
        const std::optional<std::uint32_t> parsed_seed = parse_seed(seed_view);
        if (!parsed_seed) {
            return SEED_MESSAGE;
        }
        start.seed = *parsed_seed;
    }
    if (const auto problem = apply_start_count(counted)) {
        return *problem;
    }
    std::array<std::string, INPUT_COUNT> bytes;
    InputTexts texts;
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        bytes[i] = input_text_from_utf16(typed_texts[i]);
        texts[i] = bytes[i];
    }
    const ParseResult parsed = parse_parameters(texts);
    if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
        return failure->message;
    }
    start.params = std::get<PlayParameters>(parsed);
    start.params.start_count = counted.start_count;
    return start;
}

}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// Everything the page shows that the engine defines: labels, units, initial texts, the
// message caption, as {"inputs":[…],"results":[…],…}.
KESTREL_WEB_EXPORT const char* kestrel_page_texts() {
    Json inputs = Json::array();
    for (const InputField& field : INPUT_FIELDS) {
        inputs.push_back(field_json(field.option, field.label, field.unit, field.initial_text));
    }
    Json results = Json::array();
    for (const ResultField& field : RESULT_FIELDS) {
        results.push_back(field_json(element_id(field.key), field.label, field.unit, {}));
    }
    const Json texts = {{"inputs", inputs},
                        {"results", results},
                        {"seed_label", analysis::SEED_LABEL},
                        {"seed_hint", SEED_HINT},
                        {"start", START_BUTTON_TEXT},
                        {"caption", MESSAGE_CAPTION},
                        {"max_input_bytes", MAX_INPUT_BYTES},
                        {"analyze", ANALYZE_TEXT},
                        {"runs_label", RUNS_LABEL},
                        {"runs_unit", RUNS_UNIT},
                        {"runs_initial", RUNS_INITIAL},
                        {"border_chart_days", BORDER_CHART_DAYS},
                        {"machine", machine_json()},
                        {"machines", bundled_machines_json()},
                        {"figure_labels",
                         {{"theory", figure_labels(analysis::THEORY_FIGURES)},
                          {"day", figure_labels(analysis::DAY_FIGURES)},
                          {"run", figure_labels(analysis::RUN_FIGURES)}}}};
    return set_answer(json_text(texts));
}

// Room for the text of input box field (0 to 7), units UTF-16 units long, which the page
// then writes; null for a field that does not exist.
KESTREL_WEB_EXPORT char16_t* kestrel_input_text(int field, int units) {
    if (field < 0 || field >= static_cast<int>(INPUT_COUNT) || units < 0) {
        return nullptr;
    }
    std::u16string& text = typed_texts[static_cast<std::size_t>(field)];
    text.assign(static_cast<std::size_t>(units), u'\0');
    return text.data();
}

// The start button: the seed box's text (empty: clock_seed), then the eight texts as the
// window judges them. Answers {"seed":…,"max_chain":…,…} or {"error":"message"}.
KESTREL_WEB_EXPORT const char* kestrel_start(const char* seed_text, std::uint32_t clock_seed) {
    const StartCheck check = check_start(seed_text, clock_seed);
    if (const auto* message = std::get_if<std::string_view>(&check)) {
        return set_answer(error_json(*message));
    }
    const auto& start = std::get<CheckedStart>(check);
    seed(page_random, start.seed);
    const RunResults results = run_simulation(page_machine(), start.params, page_random);
    return set_answer(results_json(start.seed, results));
}
