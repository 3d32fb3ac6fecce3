#include "kestrel/analysis/bundled_machines.hpp"

namespace kestrel::analysis {

std::optional<BundledMachine> bundled_machine(std::string_view name) {
    for (const BundledMachine& machine : bundled_machines()) {
        if (machine.name == name) {
            return machine;
        }
    }
    return std::nullopt;
}

std::string bundled_machine_names() {
    std::string names;
    for (const BundledMachine& machine : bundled_machines()) {
        names.append(names.empty() ? "" : ", ").append(machine.name);
    }
    return names;
}

}  // namespace kestrel::analysis
