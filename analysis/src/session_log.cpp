/*
 * Reads a CSV log of play sessions into Session records and works out the balls, spin rate and
 * result of a session. The text is first checked for size and encoding, then split into records by
 * next_record; the header decides which column each cell belongs to, and the COLUMNS table says
 * how a cell is checked and where it is stored. The first problem ends the reading with a row, a
 * column and a message and no sessions. The later calculations rely on the checks made here.
 */
#include "kestrel/analysis/session_log.hpp"

#include <array>
#include <cmath>

#include "kestrel/analysis/number_text.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::analysis {
namespace {

// How a column's cells read: text as it is, or a number within bounds (whole for counts).
enum class Kind { Text, Number };

// Exactly one of the three member pointers is set: text for Kind::Text, otherwise number for a
// plain double or optional for a value that may be absent. The bounds and whole are ignored for
// text. lowest_allowed says whether lowest itself passes: normal_balls has lowest 0 and false, so
// 0 is refused and 1 accepted.
struct Column {
    std::string_view name;
    bool required;
    Kind kind;
    double lowest;
    bool lowest_allowed;
    double highest;
    bool whole;
    std::string Session::*text;
    double Session::*number;
    std::optional<double> Session::*optional;
};

// Looked up at compile time by option name. A name that is not found gives the first field, so an
// option renamed in INPUT_FIELDS has to be renamed in the calls below as well.
constexpr const InputField& box(std::string_view option) {
    for (const InputField& field : INPUT_FIELDS) {
        if (field.option == option) {
            return field;
        }
    }
    return INPUT_FIELDS[0];
}

// The same bounds as the boxes of the same name, where there is one.
constexpr RealBounds EXCHANGE = box("exchange-rate").bounds;
constexpr RealBounds HOURS = box("play-hours").bounds;
constexpr RealBounds PAYOUT = box("payout-per-round").bounds;
constexpr RealBounds DELTA = box("bonus-ball-delta").bounds;
constexpr double COUNT = MAX_SESSION_COUNT;
// A measured spin rate: far beyond any machine's either way, so that the balls it implies stay
// finite.
constexpr double MIN_SPIN_RATE = 0.01;
constexpr double MAX_SPIN_RATE = 1000;

// clang-format off
constexpr std::array<Column, SESSION_LOG_COLUMNS> COLUMNS{{
    {"date", true, Kind::Text, 0, true, 0, false, &Session::date, nullptr, nullptr},
    {"machine", true, Kind::Text, 0, true, 0, false, &Session::machine, nullptr, nullptr},
    {"hours", true, Kind::Number, HOURS.lowest, HOURS.lowest_allowed, HOURS.highest, false,
     nullptr, &Session::hours, nullptr},
    {"normal_spins", true, Kind::Number, 1, true, COUNT, true, nullptr, &Session::normal_spins,
     nullptr},
    {"cash_yen", true, Kind::Number, 0, true, COUNT, true, nullptr, &Session::cash_yen, nullptr},
    {"stored_balls_used", true, Kind::Number, 0, true, COUNT, true, nullptr,
     &Session::stored_balls_used, nullptr},
    {"balls_end", true, Kind::Number, 0, true, COUNT, true, nullptr, &Session::balls_end, nullptr},
    {"exchange_rate", true, Kind::Number, EXCHANGE.lowest, EXCHANGE.lowest_allowed,
     EXCHANGE.highest, false, nullptr, &Session::exchange_rate, nullptr},
    {"normal_balls", false, Kind::Number, 0, false, COUNT, true, nullptr, nullptr,
     &Session::normal_balls},
    {"spin_rate", false, Kind::Number, MIN_SPIN_RATE, true, MAX_SPIN_RATE, false, nullptr,
     nullptr, &Session::spin_rate},
    {"first_hits", false, Kind::Number, 0, true, COUNT, true, nullptr, nullptr,
     &Session::first_hits},
    {"payout_per_round", false, Kind::Number, PAYOUT.lowest, PAYOUT.lowest_allowed,
     PAYOUT.highest, false, nullptr, &Session::payout_per_round, nullptr},
    {"bonus_ball_delta", false, Kind::Number, DELTA.lowest, DELTA.lowest_allowed, DELTA.highest,
     false, nullptr, &Session::bonus_ball_delta, nullptr},
}};
// clang-format on

constexpr std::size_t NO_COLUMN = COLUMNS.size();

// Matches exactly, including case; the caller trims the name first. NO_COLUMN is one past the last
// index and must not be used to read COLUMNS.
std::size_t column_named(std::string_view name) {
    for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
        if (COLUMNS[c].name == name) {
            return c;
        }
    }
    return NO_COLUMN;
}

std::string column_list() {
    std::string list;
    for (const Column& column : COLUMNS) {
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    }
    return list;
}

// The length of the UTF-8 character at text[i], or 0 when none starts there (overlong forms,
// surrogates and code points beyond U+10FFFF included).
std::size_t utf8_length(std::string_view text, std::size_t i) {
    // char may be signed, which would make bytes from 0x80 up negative and break the comparisons
    // below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte's high bits give the length and its low bits the start of the code point. For
    // the bytes E5 86 86 the length is 3 and code starts as 5, then becomes 0x146 and 0x5186. A
    // continuation byte in this place matches none of the patterns.
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        code = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        code = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        code = b & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop so that a character cut off by the end of the text is not read past
    // it.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below the 0x80 for two bytes, and is refused as overlong.
    constexpr std::array<std::uint32_t, 5> SMALLEST{0, 0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// A cell as a message shows it: cut to 40 bytes at a whole character, on one line (a control
// character as "?").
std::string shown(std::string_view cell) {
    constexpr std::size_t SHOWN_BYTES = 40;
    std::size_t end = 0;
    while (end < cell.size()) {
        const std::size_t length = utf8_length(cell, end);
        // A character that would pass the limit is left out whole: 13 characters of three bytes
        // make 39, and a 14th would make 42. Stopping at length 0 also keeps the loop from
        // standing still.
        if (length == 0 || end + length > SHOWN_BYTES) {
            break;
        }
        end += length;
    }
    std::string text(cell.substr(0, end));
    // Going byte by byte cannot damage a longer character, since all of its bytes are 0x80 or
    // above.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return end < cell.size() ? text + "…" : text;
}

// Returns a view into the given text, so it is valid only as long as that text is. Line ends are
// not removed.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A plain decimal: an optional sign, digits with at most one point, nothing else.
std::optional<double> plain_decimal(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        ++pos;
    }
    std::size_t digits = 0;
    bool point = false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const double value = read_real(text);  // the engine's reading: correctly rounded
    // The form alone does not limit the size, so a value that reads as not finite is refused here.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string bound_text(double value) {
    return plain_number(value);
}

// Why a number breaks its column's bounds, or nothing.
std::optional<std::string> out_of_bounds(const Column& column, double value) {
    // The limits are tested before wholeness, so a value that breaks both rules is reported with
    // the range.
    const bool above = column.lowest_allowed ? value >= column.lowest : value > column.lowest;
    if (!above || value > column.highest) {
        return "must be " + std::string(column.lowest_allowed ? "from " : "above ") +
               bound_text(column.lowest) + " to " + bound_text(column.highest);
    }
    if (column.whole && std::floor(value) != value) {
        return "must be a whole number";
    }
    return std::nullopt;
}

// The cells of one CSV record (RFC 4180: quoted cells may hold commas, doubled quotes and
// line ends), from text at pos; pos moves past the record's line end.
struct Record {
    // Complete only when error is empty; after an error the record must not be used.
    std::vector<std::string> cells;
    std::optional<std::string> error;
};

// Goes through the text byte by byte with two flags for quoting. The record a,"b ""c""",d gives
// the cells a, b "c" and d. A blank line gives one empty cell. Without an error each call on
// remaining text moves pos forward, which is what ends the caller's loop.
Record next_record(std::string_view text, std::size_t& pos) {
    Record record;
    std::string cell;
    bool quoted = false;      // inside quotes
    bool was_quoted = false;  // the cell began with a quote
    for (;;) {
        // The end of the text ends a record just as a line end does, so the last row needs none.
        if (pos >= text.size()) {
            if (quoted) {
                record.error = "a quoted cell is not closed";
            }
            record.cells.push_back(std::move(cell));
            return record;
        }
        const char c = text[pos];
        if (quoted) {
            ++pos;
            if (c == '"') {
                // Two quotes inside a quoted cell stand for one; a single one closes it.
                if (pos < text.size() && text[pos] == '"') {
                    cell += '"';
                    ++pos;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == ',') {
            ++pos;
            record.cells.push_back(std::move(cell));
            // Leaves the moved-from string in a known state. The flag is reset too, so that the
            // next cell may be quoted.
            cell.clear();
            was_quoted = false;
        } else if (c == '\n' || c == '\r') {
            // A CR LF pair counts as one line end; counting it as two would add a blank record
            // after every row.
            pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            record.cells.push_back(std::move(cell));
            return record;
        } else if (c == '"') {
            // Blanks before the opening quote are allowed and dropped by the clear below. Other
            // text before it, or a second quoted part in the same cell, is an error.
            if (was_quoted || !trimmed(cell).empty()) {
                record.error = "a quote inside a cell that is not quoted as a whole";
                return record;
            }
            cell.clear();
            quoted = true;
            was_quoted = true;
            ++pos;
        } else {
            // Blanks after the closing quote are kept in the cell for now; read_session_log trims
            // them later.
            if (was_quoted && c != ' ' && c != '\t') {
                record.error = "text after a quoted cell's closing quote";
                return record;
            }
            cell += c;
            ++pos;
        }
        // Tested at every step, so an unclosed quote cannot gather the rest of the file into one
        // cell.
        if (cell.size() > MAX_CELL_BYTES) {
            record.error = "a cell longer than " + std::to_string(MAX_CELL_BYTES) + " bytes";
            return record;
        }
    }
}

// Why a log's bytes are no UTF-8 text, or nothing; a byte-order mark is skipped.
std::optional<std::string> not_utf8(std::string_view text, std::size_t& row) {
    // These bytes are not valid UTF-8 in any case; testing for them first allows a message that
    // names the encoding. row is left as the caller set it.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        return "the file is UTF-16; save it as UTF-8 (CSV UTF-8)";
    }
    // On failure row is one more than the line feeds before the bad byte; on success it is set
    // back to 0. A UTF-8 byte-order mark passes as an ordinary character and is removed by the
    // caller.
    row = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\0') {
            return "a NUL byte: the file is no text";
        }
        if (text[i] == '\n') {
            ++row;
        }
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            return "not UTF-8 (Shift_JIS?); save the file as UTF-8 (CSV UTF-8)";
        }
        i += length;
    }
    row = 0;
    return std::nullopt;
}

// True for a blank line and also for a row of nothing but commas and blanks.
bool all_empty(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        if (!trimmed(cell).empty()) {
            return false;
        }
    }
    return true;
}

// Row 0 stands for a problem with the file as a whole and an empty column for one not tied to a
// column; session_log_error_line leaves those parts out.
SessionLogRead failed(std::size_t row, std::string column, std::string what) {
    SessionLogRead read;
    read.error = SessionLogError{row, std::move(column), std::move(what)};
    return read;
}

}  // namespace

// A counted number of balls is preferred to one derived from the spin rate. At 20 spins per 1000
// yen, 2000 spins took the balls of 100 such amounts. One of the two must be set, which
// read_session_log ensures.
double balls_played(const Session& session) {
    if (session.normal_balls) {
        return *session.normal_balls;
    }
    return BALLS_PER_1000_YEN * session.normal_spins / session.spin_rate.value_or(0);
}

// The reverse of the calculation in balls_played. When only spin_rate was logged it gives that
// rate back, up to rounding.
double measured_spin_rate(const Session& session) {
    return BALLS_PER_1000_YEN * session.normal_spins / balls_played(session);
}

// Stored balls count as money spent, at the same rate as the balls left at the end. With 2500
// balls left, 500 stored balls used, 5000 yen cash and a rate of 4, the result is 10000 - (2000 +
// 5000) = 3000.
double session_result_yen(const Session& session) {
    return session.balls_end * session.exchange_rate -
           (session.stored_balls_used * session.exchange_rate + session.cash_yen);
}

// The index is the table's own, the same one that orders SessionCells; past the end the name is
// empty.
std::string_view session_log_column(std::size_t column) {
    return column < COLUMNS.size() ? COLUMNS[column].name : std::string_view();
}

SessionLogRead read_session_log(std::string_view text, bool keep_cells) {
    if (text.size() > MAX_SESSION_LOG_BYTES) {
        return failed(0, "",
                      "the file is over " + std::to_string(MAX_SESSION_LOG_BYTES) + " bytes");
    }
    std::size_t bad_row = 0;
    if (const auto problem = not_utf8(text, bad_row)) {
        return failed(bad_row, "", *problem);
    }
    // Left in place, the mark would become part of the first column's name, which would then match
    // no column.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t pos = 0;
    const Record header = next_record(text, pos);
    if (header.error) {
        return failed(1, "", *header.error);
    }
    if (all_empty(header.cells)) {
        return failed(1, "",
                      "no header row: the first row names the columns (" + column_list() + ")");
    }
    // Maps a cell's position to its index in COLUMNS, so the header may name the columns in any
    // order. A header starting "machine,date" gives 1, 0.
    std::vector<std::size_t> column_of_cell;
    std::vector<bool> present(COLUMNS.size(), false);
    for (const std::string& cell : header.cells) {
        const std::string_view name = trimmed(cell);
        const std::size_t c = column_named(name);
        if (c == NO_COLUMN) {
            return failed(1, shown(name), "no such column (the columns: " + column_list() + ")");
        }
        if (present[c]) {
            return failed(1, std::string(name), "the column is named twice");
        }
        present[c] = true;
        column_of_cell.push_back(c);
    }
    for (std::size_t c = 0; c < COLUMNS.size(); ++c) {
        if (COLUMNS[c].required && !present[c]) {
            return failed(1, std::string(COLUMNS[c].name), "the column is missing");
        }
    }

    SessionLogRead read;
    // The header is row 1. Blank rows are skipped but counted, and a quoted line end does not
    // start a new row.
    for (std::size_t row = 2; pos < text.size(); ++row) {
        const Record record = next_record(text, pos);
        if (record.error) {
            return failed(row, "", *record.error);
        }
        if (all_empty(record.cells)) {
            continue;  // a blank row, as spreadsheets leave them
        }
        if (record.cells.size() != column_of_cell.size()) {
            return failed(row, "",
                          std::to_string(record.cells.size()) + " cells where the header has " +
                              std::to_string(column_of_cell.size()));
        }
        // Tested before the session is added, so exactly MAX_SESSIONS are accepted; blank rows do
        // not count towards it.
        if (read.sessions.size() == MAX_SESSIONS) {
            return failed(row, "", "more than " + std::to_string(MAX_SESSIONS) + " sessions");
        }
        Session session;
        session.row = row;
        SessionCells cells;
        for (std::size_t k = 0; k < record.cells.size(); ++k) {
            const Column& column = COLUMNS[column_of_cell[k]];
            const std::string_view cell = trimmed(record.cells[k]);
            const std::string name(column.name);
            if (keep_cells) {
                // Stored trimmed and in the table's order, whatever order the header has.
                cells[column_of_cell[k]] = std::string(cell);
            }
            if (cell.empty()) {
                if (column.required) {
                    return failed(row, name, "empty");
                }
                // The optional member stays unset, which later code can tell apart from a logged
                // 0.
                continue;
            }
            if (column.kind == Kind::Text) {
                session.*column.text = std::string(cell);
                continue;
            }
            const std::optional<double> value = plain_decimal(cell);
            if (!value) {
                return failed(row, name,
                              "\"" + shown(cell) +
                                  "\" is no plain number (digits and one point, such "
                                  "as 2500 or 3.57)");
            }
            if (const auto problem = out_of_bounds(column, *value)) {
                return failed(row, name, "\"" + shown(cell) + "\" " + *problem);
            }
            if (column.number != nullptr) {
                session.*column.number = *value;
            } else {
                session.*column.optional = *value;
            }
        }
        // Needs the whole row, so it comes after the loop. It also catches a header that names
        // neither column, since each is optional by itself.
        if (!session.normal_balls && !session.spin_rate) {
            return failed(row, "normal_balls", "empty, and so is spin_rate: give one of them");
        }
        read.sessions.push_back(std::move(session));
        // Added together with the session, so cells and sessions share one index.
        if (keep_cells) {
            read.cells.push_back(std::move(cells));
        }
    }
    if (read.sessions.empty()) {
        return failed(0, "", "no sessions: only a header row");
    }
    return read;
}

// Gives lines such as "log.csv: row 3, column hours: empty". Without a row the column follows a
// colon instead of a comma.
std::string session_log_error_line(std::string_view file, const SessionLogError& error) {
    std::string line(file);
    if (error.row > 0) {
        line += ": row " + std::to_string(error.row);
    }
    if (!error.column.empty()) {
        line += (error.row > 0 ? ", column " : ": column ") + error.column;
    }
    return line + ": " + error.what;
}

}  // namespace kestrel::analysis
