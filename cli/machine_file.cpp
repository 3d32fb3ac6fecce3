#include "machine_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bundled_machines.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "output.hpp"

namespace kestrel::cli {

namespace {

// A machine file's text, checked and compiled; path names it in the message.
MachineLoad machine_from_text(const std::string& path, std::string_view text) {
    MachineLoad load;
    analysis::MachineRead read = analysis::read_machine_text(text);
    if (!read.machine) {
        load.error = escape_controls(analysis::machine_error_line(path, read.error));
        return load;
    }
    load.machine = std::make_shared<const Machine>(std::move(*read.machine));
    return load;
}

bool has_folder_part(const std::string& path) {
    return path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
}

}  // namespace

MachineLoad load_machine_file(const std::string& path) {
    MachineLoad load;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int error = errno;
        // A file of that name comes first; a bare name may be a bundled machine's.
        if (const std::optional<BundledMachine> bundled = bundled_machine(path)) {
            return machine_from_text(path, bundled->text);
        }
        load.error = escape_controls(path) + ": cannot be read: " + std::strerror(error);
        if (!has_folder_part(path)) {
            load.error += " (nor is it a bundled machine: " + bundled_machine_names() + ")";
        }
        return load;
    }
    // One byte past the limit tells a file that is too long without reading all of it.
    std::string text(analysis::MAX_MACHINE_FILE_BYTES + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        load.error = escape_controls(path) + ": cannot be read";
        return load;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    return machine_from_text(path, text);
}

std::shared_ptr<const Machine> built_in_machine() {
    // Aliasing an empty owner: the standard machine lives as long as the program.
    return std::shared_ptr<const Machine>(std::shared_ptr<const Machine>(), &standard_machine());
}

}  // namespace kestrel::cli
