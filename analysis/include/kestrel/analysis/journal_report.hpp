#pragma once
// How a journal is written: one JSON object, a readable report with Japanese labels, and a
// CSV of its sessions (RFC 4180, a header row, CRLF).

#include <iosfwd>
#include <span>
#include <string>

#include "kestrel/analysis/journal.hpp"
#include "kestrel/analysis/session_log.hpp"

namespace kestrel::analysis {

std::string journal_json(std::span<const Session> sessions, const Journal& journal);

void write_journal_report(std::ostream& out, std::span<const Session> sessions,
                          const Journal& journal);

// One row per session, then a row "total"; a text cell that a spreadsheet would take for a
// formula (it starts with =, +, -, @, a tab or a carriage return) is written after a "'", so
// that opening the file never evaluates it.
void write_journal_csv(std::ostream& out, std::span<const Session> sessions,
                       const Journal& journal);

}  // namespace kestrel::analysis
