// The page's machine: a bundled machine chosen by name, or a machine file loaded from the
// device, read and checked as kestrel-cli reads one; and the start count of its ceiling. The
// page hands its choice to every worker with each task, so every figure follows it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/analysis/machine_report.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/text_conversion.hpp"
#include "kestrel/texts.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

// How the start count's box is named in its messages, as kestrel-cli names --start-count.
constexpr std::string_view START_COUNT_NAME = "打ち始めの回転数";
// Every machine used so far, by name and file bytes (none for a bundled one): a machine stays
// where it is while a plan made with it still points at it.
std::map<std::pair<std::string, std::string>, Machine> machines;
const Machine* chosen = nullptr;  // the standard machine until the page chooses one
std::string chosen_source = "standard";
std::string start_count_text = "0";
std::string start_count_message;
// The bytes of a machine file, written by the page before kestrel_machine_use.
std::vector<char> file_room;

Json machine_answer(const Machine& machine, std::string_view source) {
    return {{"name", machine.design.name},
            {"source", source},
            {"description", machine.design.description},
            {"ceiling_after", machine.ceiling_after}};
}

// The machine of that name and bytes, read once; or the error line, naming it.
std::variant<const Machine*, std::string> machine_of(const std::string& name, bool from_file) {
    std::string text;
    if (from_file) {
        text.assign(file_room.begin(), file_room.end());
    } else if (const auto bundled = analysis::bundled_machine(name)) {
        text = std::string(bundled->text);
    } else {
        return "no bundled machine is named \"" + name + "\"";
    }
    auto key = std::make_pair(name, from_file ? text : std::string());
    if (const auto found = machines.find(key); found != machines.end()) {
        return &found->second;
    }
    analysis::MachineRead read = analysis::read_machine_text(text);
    if (!read.machine) {
        return analysis::machine_error_line(name, read.error);
    }
    return &machines.emplace(std::move(key), std::move(*read.machine)).first->second;
}

}  // namespace

std::variant<const Machine*, std::string> bundled_page_machine(const std::string& name) {
    return machine_of(name, false);
}

const Machine& page_machine() {
    return chosen != nullptr ? *chosen : standard_machine();
}

const std::string& page_machine_source() {
    return chosen_source;
}

std::optional<std::string_view> apply_start_count(PlayParameters& params) {
    const auto count = analysis::read_start_count(
        start_count_text, page_machine(),
        std::string(START_COUNT_NAME) + ": \"" + start_count_text + "\"");
    if (const auto* problem = std::get_if<std::string>(&count)) {
        start_count_message = *problem;
        return start_count_message;
    }
    params.start_count = std::get<std::int32_t>(count);
    return std::nullopt;
}

Json bundled_machines_json() {
    Json list = Json::array();
    for (const analysis::BundledMachine& bundled : analysis::bundled_machines()) {
        const auto machine = machine_of(std::string(bundled.name), false);
        if (const auto* read = std::get_if<const Machine*>(&machine)) {
            list.push_back(machine_answer(**read, bundled.name));
        }
    }
    return list;
}

}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// Room for a machine file of bytes bytes, which the page writes before kestrel_machine_use;
// null for a negative length.
KESTREL_WEB_EXPORT char* kestrel_machine_room(std::int32_t bytes) {
    return room_for(file_room, bytes);
}

// Chooses the machine: the bundled machine name, or (from_file) the machine file in the room,
// named name in its messages. Answers {"name":…,"source":…,"description":…,"ceiling_after":…},
// or {"error":"FILE: WHERE: WHAT"} as kestrel-cli says it, and the choice stays as it was.
KESTREL_WEB_EXPORT const char* kestrel_machine_use(const char* name, int from_file) {
    const std::string source = name != nullptr ? name : "";
    const auto machine = machine_of(source, from_file != 0);
    if (const auto* problem = std::get_if<std::string>(&machine)) {
        return set_answer(error_json(*problem));
    }
    chosen = std::get<const Machine*>(machine);
    chosen_source = source;
    return set_answer(json_text(machine_answer(*chosen, chosen_source)));
}

// The start count's text, read against the machine when a start is checked.
KESTREL_WEB_EXPORT void kestrel_start_count(const char* text) {
    start_count_text = text != nullptr ? text : "";
}

// The chosen machine as kestrel-cli machine --json shows it, its theory at the payout and
// bonus ball delta of the boxes as last handed over; or {"error":"message"} of their rule.
KESTREL_WEB_EXPORT const char* kestrel_machine_describe() {
    std::vector<std::string> bytes(INPUT_COUNT);
    InputTexts texts = initial_texts();
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        if (analysis::is_theory_input(INPUT_FIELDS[i].option)) {
            bytes[i] = input_text_from_utf16(typed_text(i));
            texts[i] = bytes[i];
        }
    }
    const ParseResult parsed = parse_parameters(texts);
    if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
        return set_answer(error_json(failure->message));
    }
    const PlayParameters& params = std::get<PlayParameters>(parsed);
    return set_answer(analysis::machine_json(
        page_machine(), analysis::compute_theory(page_machine(), params), params));
}
