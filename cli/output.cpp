/*
 * Turns results and failures into the text, JSON and exit statuses that a command ends with. The
 * failure functions write their line to err and return the status, so a caller can return the call
 * itself. With json set, out also gets an error object, so its reader finds JSON after a refusal
 * too.
 */
#include "output.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

#include "kestrel/fields.hpp"

namespace kestrel::cli {

std::string escape_controls(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20;
        // unsigned, they pass through and UTF-8 stays whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            // High half first: 0x1B becomes \x1b.
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

int usage_error(std::ostream& err, std::string_view problem) {
    err << PROGRAM << ": " << escape_controls(problem) << " (see '" << PROGRAM << " --help')\n";
    return EXIT_USAGE;
}

namespace {

// {"error": message} on one line. A message may quote a file's name or bytes, which need not
// be UTF-8 (a machine file saved as Shift_JIS): such bytes are written as U+FFFD.
std::string error_object(std::string_view message) {
    nlohmann::ordered_json object;
    object["error"] = std::string(message);
    // The default error handler would throw on invalid UTF-8; -1 keeps the object on one line.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

int rule_failure(std::ostream& out, std::ostream& err, std::string_view message, bool json) {
    err << message << "\n";
    if (json) {
        out << error_object(message) << "\n";
    }
    return EXIT_INVALID_INPUT;
}

int machine_failure(std::ostream& out, std::ostream& err, std::string_view line, bool json) {
    err << PROGRAM << ": " << line << "\n";
    if (json) {
        out << error_object(line) << "\n";
    }
    return EXIT_INVALID_INPUT;
}

bool output_written(std::ostream& out) {
    // Buffered text may fail only here, and the failure state sticks, so the test covers earlier
    // writes too.
    out.flush();
    return static_cast<bool>(out);
}

int output_failure(std::ostream& err) {
    err << PROGRAM << ": writing to standard output failed\n";
    return EXIT_FAILED;
}

void write_results_text(std::ostream& out, const RunResults& results, std::uint32_t seed) {
    const ResultTexts texts = format_results(results);
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        // Texts and fields are paired by index, so both must keep the same order.
        out << RESULT_FIELDS[i].label << ": " << texts[i] << " " << RESULT_FIELDS[i].unit << "\n";
    }
    out << SEED_LABEL << ": " << seed << "\n";
}

void write_results_json(std::ostream& out, const RunResults& results, std::uint32_t seed) {
    nlohmann::ordered_json object;
    object["seed"] = seed;
    for (const ResultField& field : RESULT_FIELDS) {
        // ordered_json keeps insertion order: seed first, then the results as RESULT_FIELDS lists
        // them.
        object[std::string(field.key)] = results.*field.member;
    }
    out << object.dump() << "\n";
}

}  // namespace kestrel::cli
