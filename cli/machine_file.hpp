#pragma once
// A machine file named on the command line: read (never written), checked and compiled.

#include <memory>
#include <string>

#include "kestrel/machine.hpp"

namespace kestrel::cli {

// The machine, or the one line that says why there is none: "FILE: WHERE: WHAT".
struct MachineLoad {
    std::shared_ptr<const Machine> machine;
    std::string error;
};

MachineLoad load_machine_file(const std::string& path);

// The built-in standard machine, shared without copying.
std::shared_ptr<const Machine> built_in_machine();

}  // namespace kestrel::cli
