/*
 * Reads the machine files in the folder KESTREL_MACHINES_DIR through analysis::read_machine_text
 * and hands them to tests as Machine values. The list of ceiling machines goes through the
 * single-file function, so an unreadable file is reported the same way on both paths.
 */
#pragma once
// The machines bundled in machines/, read as kestrel-cli reads them, for the analysis tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kestrel/analysis/machine_file.hpp"

namespace kestrel::fixtures {

inline Machine bundled_machine(const std::string& file_name) {
    std::ifstream file(std::filesystem::path(KESTREL_MACHINES_DIR) / file_name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    analysis::MachineRead read = analysis::read_machine_text(text);
    EXPECT_TRUE(read.machine) << file_name << ": " << read.error.what;
    // EXPECT_TRUE records the failure but doesn't stop, so the caller still needs a machine to go
    // on with.
    return read.machine ? std::move(*read.machine) : standard_machine();
}

// Every bundled machine with a ceiling.
inline std::vector<Machine> bundled_ceiling_machines() {
    std::vector<Machine> machines;
    // The order of directory entries is unspecified, so don't rely on positions in the result.
    for (const auto& entry : std::filesystem::directory_iterator(KESTREL_MACHINES_DIR)) {
        if (entry.path().extension() == ".json") {
            Machine machine = bundled_machine(entry.path().filename().string());
            if (machine.ceiling_after > 0) {
                machines.push_back(std::move(machine));
            }
        }
    }
    return machines;
}

}  // namespace kestrel::fixtures
