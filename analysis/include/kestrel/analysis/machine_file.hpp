#pragma once
// Machine files (format kestrel-machine/1): a UTF-8 JSON object that describes a machine's
// modes, band sets and ceiling. Reading one checks everything a machine must be before any
// day is played, and says what is wrong and where.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kestrel/machine.hpp"

namespace kestrel::analysis {

inline constexpr std::string_view MACHINE_FORMAT = "kestrel-machine/1";
inline constexpr std::size_t MAX_MACHINE_FILE_BYTES = 1000000;
// A machine whose sequences would run longer than this on average is refused.
inline constexpr double MAX_MEAN_CHAIN = 1000;

// Where a machine file is wrong: "line:column" for text that is no JSON, else the key path
// ("modes.st.spins"), and what is wrong, as one sentence.
struct MachineFileError {
    std::string where;
    std::string what;
};

struct MachineRead {
    std::optional<Machine> machine;
    MachineFileError error;  // when there is no machine
};

// Reads and checks a machine file's text, and compiles the machine.
MachineRead read_machine_text(std::string_view text);

// The error as one line, naming the file: "FILE: WHERE: WHAT".
std::string machine_error_line(std::string_view file, const MachineFileError& error);

// The ceiling count every day begins with, from a text: 0 without a ceiling, else 0 to one
// below the ceiling's count; or the message, which begins with shown (the text as named by
// the front end, e.g. `--start-count: "600"`).
std::variant<std::int32_t, std::string> read_start_count(std::string_view text,
                                                         const Machine& machine,
                                                         const std::string& shown);

}  // namespace kestrel::analysis
