#pragma once
// A machine file named on the command line: read (never written), checked and compiled.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kestrel/machine.hpp"

namespace kestrel::cli {

// The machine, or the one line that says why there is none: "FILE: WHERE: WHAT".
struct MachineLoad {
    std::shared_ptr<const Machine> machine;
    std::string error;
};

MachineLoad load_machine_file(const std::string& path);

// A machine as a session log names it: "standard" is the built-in machine; a text with a
// folder separator or ending in ".json" is a machine file's path (a relative one from
// `relative_to`); any other plain name ([A-Za-z0-9_-]) is NAME.json in machines_dir when
// given, else the bundled machine of that name.
MachineLoad load_named_machine(const std::string& name, const std::filesystem::path& relative_to,
                               const std::optional<std::string>& machines_dir);

// The built-in standard machine, shared without copying.
std::shared_ptr<const Machine> built_in_machine();

}  // namespace kestrel::cli
