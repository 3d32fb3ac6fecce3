#include "machine_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kestrel/analysis/machine_file.hpp"
#include "output.hpp"

namespace kestrel::cli {

MachineLoad load_machine_file(const std::string& path) {
    MachineLoad load;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        load.error = escape_controls(path) + ": cannot be read: " + std::strerror(errno);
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
    analysis::MachineRead read = analysis::read_machine_text(text);
    if (!read.machine) {
        load.error = escape_controls(analysis::machine_error_line(path, read.error));
        return load;
    }
    load.machine = std::make_shared<const Machine>(std::move(*read.machine));
    return load;
}

std::shared_ptr<const Machine> built_in_machine() {
    // Aliasing an empty owner: the standard machine lives as long as the program.
    return std::shared_ptr<const Machine>(std::shared_ptr<const Machine>(), &standard_machine());
}

}  // namespace kestrel::cli
