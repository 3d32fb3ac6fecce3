#pragma once
// The machine files of machines/, built into the program: `compare` without files and
// `--machine NAME` work from any folder, and need no file beside the program.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrel::analysis {

struct BundledMachine {
    std::string_view name;  // the file's name without ".json"
    std::string_view text;  // the file's bytes
};

// Every bundled machine, by name in alphabetical order.
std::span<const BundledMachine> bundled_machines();

// The bundled machine of that name, if there is one.
std::optional<BundledMachine> bundled_machine(std::string_view name);

// "challenge-rush, light-st, ...": the names, for messages.
std::string bundled_machine_names();

// How a session log names a machine: "standard", the built-in machine; a text with a folder
// separator or ending in ".json", a machine file's path; any other plain name
// ([A-Za-z0-9_-]), a bundled machine's; anything else, neither.
enum class MachineNaming { standard, file_path, plain_name, neither };
MachineNaming machine_naming(std::string_view name);

}  // namespace kestrel::analysis
