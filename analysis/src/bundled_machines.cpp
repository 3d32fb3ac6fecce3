/*
 * Looks up bundled machines by exact name, joins their names into one list, and sorts a given text
 * into the standard machine, a file path, a plain name or neither. The sorting goes by spelling
 * alone, so a plain name may still match no bundled machine.
 */
#include "kestrel/analysis/bundled_machines.hpp"

#include <algorithm>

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

MachineNaming machine_naming(std::string_view name) {
    constexpr std::string_view STANDARD_NAME = "standard";
    constexpr std::string_view MACHINE_FILE_END = ".json";
    if (name == STANDARD_NAME) {
        return MachineNaming::standard;
    }
    // "my.json" is a path even without a slash, while "my.txt" ends as neither, for its dot.
    if (name.find_first_of("/\\") != std::string_view::npos || name.ends_with(MACHINE_FILE_END)) {
        return MachineNaming::file_path;
    }
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    // std::all_of is true for an empty range, so the empty name needs its own test.
    if (name.empty() || !std::all_of(name.begin(), name.end(), plain)) {
        return MachineNaming::neither;
    }
    return MachineNaming::plain_name;
}

}  // namespace kestrel::analysis
