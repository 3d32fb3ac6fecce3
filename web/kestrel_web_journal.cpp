// The journal view's engine side: a session log's bytes read by the same reader as
// kestrel-cli journal, each session's machine taken from the machines built into the engine,
// and the journal's figures as kestrel-cli journal --json gives them. A page cannot read a
// machine file a row names by its path, so such a row is refused, naming the row.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/journal.hpp"
#include "kestrel/analysis/journal_report.hpp"
#include "kestrel/analysis/session_log.hpp"
#include "kestrel/machine.hpp"
#include "kestrel_web.hpp"

namespace kestrel::web {
namespace {

// The log's bytes as the page writes them, before kestrel_journal reads them.
std::string log_room;

// The machine a row names, or why the page cannot have it (as kestrel-cli says it, where the
// CLI would find it).
struct NamedMachine {
    const Machine* machine = nullptr;
    std::string problem;
};

NamedMachine named_machine(const std::string& name) {
    const analysis::MachineNaming naming = analysis::machine_naming(name);
    if (naming == analysis::MachineNaming::standard) {
        return {&standard_machine(), {}};
    }
    if (naming == analysis::MachineNaming::file_path) {
        std::string problem = "\"";
        problem.append(name).append(
            "\" is a machine file's path, which the page cannot read; the page knows the "
            "bundled machines (");
        problem.append(analysis::bundled_machine_names())
            .append("): use kestrel-cli journal for this log");
        return {nullptr, problem};
    }
    if (!analysis::bundled_machine(name)) {
        std::string problem = "no bundled machine is named \"";
        problem.append(name).append("\" (the bundled machines: ");
        problem.append(analysis::bundled_machine_names()).append(")");
        return {nullptr, problem};
    }
    const auto compiled = bundled_page_machine(name);
    if (const auto* problem = std::get_if<std::string>(&compiled)) {
        return {nullptr, *problem};
    }
    return {std::get<const Machine*>(compiled), {}};
}

Json cells_json(const std::vector<analysis::SessionCells>& cells) {
    Json rows = Json::array();
    for (const analysis::SessionCells& row : cells) {
        rows.push_back(Json(row));
    }
    return rows;
}

}  // namespace
}  // namespace kestrel::web

using namespace kestrel;
using namespace kestrel::web;

// Room for a log of bytes bytes, which the page writes before kestrel_journal; null for a
// negative length. The page hands over at most one byte beyond the reader's limit, so that
// the reader tells a log that is too long.
KESTREL_WEB_EXPORT char* kestrel_journal_room(std::int32_t bytes) {
    return room_for(log_room, bytes);
}

// The journal of the log in the room, whose messages name it file_name:
// {"journal": kestrel-cli journal --json's object, "cells": each session's cells in the
// columns' order (when cells is non-zero)}, or {"error": "FILE: row R, column C: what"}.
KESTREL_WEB_EXPORT const char* kestrel_journal(const char* file_name, std::int32_t cells) {
    const analysis::SessionLogRead read = analysis::read_session_log(log_room, cells != 0);
    log_room = std::string();
    if (read.error) {
        return set_answer(error_json(analysis::session_log_error_line(file_name, *read.error)));
    }
    std::vector<const Machine*> machines;
    machines.reserve(read.sessions.size());
    for (const analysis::Session& session : read.sessions) {
        const NamedMachine named = named_machine(session.machine);
        if (named.machine == nullptr) {
            std::string line(file_name);
            line.append(": row ").append(std::to_string(session.row)).append(", column machine: ");
            return set_answer(error_json(line.append(named.problem)));
        }
        machines.push_back(named.machine);
    }
    const analysis::Journal journal = analysis::compute_journal(read.sessions, machines);
    Json answer;
    answer["journal"] = Json::parse(analysis::journal_json(read.sessions, journal), nullptr, false);
    if (cells != 0) {
        answer["cells"] = cells_json(read.cells);
    }
    return set_answer(json_text(answer));
}

// The log's columns in the order it is written, and the machines a row may name:
// {"columns": [...], "machines": ["standard", ...]}.
KESTREL_WEB_EXPORT const char* kestrel_journal_texts() {
    Json columns = Json::array();
    for (std::size_t c = 0; c < analysis::SESSION_LOG_COLUMNS; ++c) {
        columns.push_back(std::string(analysis::session_log_column(c)));
    }
    Json machines = Json::array();
    for (const analysis::BundledMachine& machine : analysis::bundled_machines()) {
        machines.push_back(std::string(machine.name));
    }
    return set_answer(json_text(Json{{"columns", columns}, {"machines", machines}}));
}
