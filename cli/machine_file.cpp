/*
 * Turns a path or a logged name into a shared, compiled machine, or into a message saying why
 * there is none. Text from a file and text from a bundled machine both end in machine_from_text,
 * so they pass the same checks. load_named_machine sorts the name into a kind first and then hands
 * over to the file loader, the bundled text or the built-in machine. Callers tell success from
 * failure by whether the machine pointer is set.
 */
#include "machine_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "output.hpp"
#include "output_file.hpp"

namespace kestrel::cli {

using analysis::bundled_machine;
using analysis::bundled_machine_names;
using analysis::BundledMachine;

namespace {

// A machine file's text, checked and compiled; path names it in the message.
MachineLoad machine_from_text(const std::string& path, std::string_view text) {
    MachineLoad load;
    analysis::MachineRead read = analysis::read_machine_text(text);
    if (!read.machine) {
        // Escaped as a whole, because both the path and the details of the error may carry control
        // characters.
        load.error = escape_controls(analysis::machine_error_line(path, read.error));
        return load;
    }
    load.machine = std::make_shared<const Machine>(std::move(*read.machine));
    return load;
}

// Both separators count on every platform, so a name typed with a backslash is also treated as a
// path.
bool has_folder_part(const std::string& path) {
    return path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
}

}  // namespace

MachineLoad load_machine_file(const std::string& path) {
    MachineLoad load;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Saved at once, since the bundled lookup below may change errno before strerror needs it.
        const int error = errno;
        // A file of that name comes first; a bare name may be a bundled machine's.
        if (const std::optional<BundledMachine> bundled = bundled_machine(path)) {
            return machine_from_text(path, bundled->text);
        }
        load.error = escape_controls(path) + ": cannot be read: " + std::strerror(error);
        // The list of bundled names helps just for a bare name; a path with a folder was plainly
        // meant as a file.
        if (!has_folder_part(path)) {
            load.error += " (nor is it a bundled machine: " + bundled_machine_names() + ")";
        }
        return load;
    }
    // One byte past the limit tells a file that is too long without reading all of it.
    std::string text(analysis::MAX_MACHINE_FILE_BYTES + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the normal case here.
    // bad() singles out a real read error.
    if (file.bad()) {
        load.error = escape_controls(path) + ": cannot be read";
        return load;
    }
    // Cuts the buffer to the bytes read. A file over the limit keeps its one extra byte, which
    // lets the length show in the text passed on.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return machine_from_text(path, text);
}

MachineLoad load_named_machine(const std::string& name, const std::filesystem::path& relative_to,
                               const std::optional<std::string>& machines_dir) {
    // Three kinds return from inside the switch; a plain name leaves it and is looked up below.
    switch (analysis::machine_naming(name)) {
        case analysis::MachineNaming::standard:
            return MachineLoad{built_in_machine(), {}};
        case analysis::MachineNaming::file_path: {
            const std::filesystem::path path = path_of(name);
            // An absolute path is passed on as typed; a relative one is joined to relative_to, not
            // to the working directory.
            return load_machine_file(path.is_absolute() ? name : (relative_to / path).string());
        }
        case analysis::MachineNaming::neither: {
            // Appended piece by piece: GCC 12 takes "\"" + text for an overlapping copy.
            std::string problem = "\"";
            problem.append(escape_controls(name))
                .append(
                    "\" is neither a bundled machine's name nor a machine file's path (ending in "
                    ".json)");
            return MachineLoad{nullptr, problem};
        }
        case analysis::MachineNaming::plain_name:
            break;
    }
    // A given folder replaces the bundled machines: a name missing there is an error, even if a
    // bundled machine has that name.
    if (machines_dir) {
        const std::string file_name = name + ".json";
        const std::filesystem::path file = path_of(*machines_dir) / file_name;
        std::error_code code;
        // The overload with an error code returns false on a failed lookup instead of throwing, so
        // such a failure gives the same message as a missing file.
        if (!std::filesystem::is_regular_file(file, code)) {
            std::string problem = "no machine file ";
            problem.append(file_name).append(" in ").append(escape_controls(*machines_dir));
            return MachineLoad{nullptr, problem};
        }
        return load_machine_file(file.string());
    }
    if (const std::optional<BundledMachine> bundled = bundled_machine(name)) {
        return machine_from_text(name, bundled->text);
    }
    return MachineLoad{nullptr, "no bundled machine is named \"" + name +
                                    "\" (a machine file is named by its path, ending in .json)"};
}

// The pointer is usable and tests true, yet has no owner count and deletes nothing when released.
std::shared_ptr<const Machine> built_in_machine() {
    // Aliasing an empty owner: the standard machine lives as long as the program.
    return std::shared_ptr<const Machine>(std::shared_ptr<const Machine>(), &standard_machine());
}

}  // namespace kestrel::cli
