#include "output_file.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "cli.hpp"
#include "output.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kestrel::cli {
namespace {

// Temporary names tried beside a file before giving up: others are left by programs that
// were killed outright, or are being written by another one right now.
constexpr int TEMPORARY_NAMES_TRIED = 100;

// The temporary files being written, for a signal handler to remove: plain pointers that
// it may read at any moment, set and cleared by the files themselves.
constexpr std::size_t CLEANUP_SLOTS = 8;
std::array<std::atomic<const char*>, CLEANUP_SLOTS> temporaries_to_remove{};

void remove_temporaries() {
#ifndef _WIN32
    for (std::atomic<const char*>& slot : temporaries_to_remove) {
        if (const char* path = slot.load()) {
            unlink(path);  // safe in a signal handler, unlike std::filesystem
        }
    }
#endif
}

#ifndef _WIN32
// Removes the temporary files, then lets the signal end the program as it would have.
extern "C" void remove_temporaries_and_end(int signal_number) {
    remove_temporaries();
    std::raise(signal_number);  // the handler was reset: delivered with its default action
}

void remove_temporaries_on_signals() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        if (before.sa_handler != SIG_IGN) {  // a signal ignored by whoever started us stays so
            sigaction(signal_number, &action, nullptr);
        }
    }
}
#endif

int register_temporary(const std::filesystem::path& temporary) {
#ifdef _WIN32
    (void)temporary;  // Windows ends a program without handlers: the part is never moved
    return -1;
#else
    remove_temporaries_on_signals();
    for (std::size_t slot = 0; slot < CLEANUP_SLOTS; ++slot) {
        const char* none = nullptr;
        if (temporaries_to_remove[slot].compare_exchange_strong(none, temporary.c_str())) {
            return static_cast<int>(slot);
        }
    }
    return -1;
#endif
}

void release_temporary(OutputFile& file) {
    if (file.cleanup_slot >= 0) {
        temporaries_to_remove[static_cast<std::size_t>(file.cleanup_slot)].store(nullptr);
        file.cleanup_slot = -1;
    }
}

unsigned long process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A name beside target that no file has yet: ".name.PID-N.part".
std::optional<std::filesystem::path> free_temporary_beside(const std::filesystem::path& target) {
    for (int n = 0; n < TEMPORARY_NAMES_TRIED; ++n) {
        std::filesystem::path name = ".";
        name += target.filename();
        // Appended piece by piece: "." + std::string trips GCC 12's -Wrestrict in MinGW's
        // build of std::string, a false alarm.
        std::string suffix = ".";
        suffix += std::to_string(process_id());
        suffix += '-';
        suffix += std::to_string(n);
        suffix += ".part";
        name += suffix;
        const std::filesystem::path candidate = target.parent_path() / name;
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The path with its folders and links resolved as far as they exist, or nothing.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    std::filesystem::path result = std::filesystem::weakly_canonical(absolute, error);
    if (error) {
        return std::nullopt;
    }
    return result;
}

void out_of_memory() {
    remove_temporaries();
    std::fputs("kestrel-cli: out of memory\n", stderr);
    std::_Exit(EXIT_FAILED);
}

}  // namespace

OutputFile::~OutputFile() {
    discard_output_file(*this);
}

std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<std::string> output_path_problem(const std::string& path) {
    if (path.empty()) {
        return "no file named";
    }
    std::error_code error;
    if (std::filesystem::is_directory(path_of(path), error)) {
        return "\"" + path + "\" is a folder";
    }
    return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(path_of(a), path_of(b), error)) {
        return true;
    }
    const std::optional<std::filesystem::path> resolved_a = resolved(path_of(a));
    const std::optional<std::filesystem::path> resolved_b = resolved(path_of(b));
    return resolved_a && resolved_b ? *resolved_a == *resolved_b : a == b;
}

bool open_output_file(OutputFile& file, const std::string& path) {
    discard_output_file(file);
    std::error_code error;
    const std::filesystem::path named = path_of(path);
    const std::filesystem::file_status status = std::filesystem::status(named, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        file.target = named;  // a device or a pipe: nothing to replace
        file.stream.open(named, std::ios::binary | std::ios::out);
        return file.stream.is_open();
    }
    // Beside the file a link leads to, so that the link stays and its file is replaced.
    file.target = resolved(named).value_or(named);
    const std::optional<std::filesystem::path> temporary = free_temporary_beside(file.target);
    if (!temporary) {
        return false;
    }
    file.temporary = *temporary;
    file.cleanup_slot = register_temporary(file.temporary);
    file.stream.open(file.temporary, std::ios::binary | std::ios::trunc);
    if (!file.stream.is_open()) {
        release_temporary(file);
        file.temporary.clear();
        return false;
    }
    return true;
}

bool commit_output_file(OutputFile& file) {
    file.stream.close();
    if (!file.stream) {
        discard_output_file(file);
        return false;
    }
    if (file.temporary.empty()) {
        return true;
    }
    std::error_code error;
    std::filesystem::rename(file.temporary, file.target, error);
    if (error) {
        discard_output_file(file);
        return false;
    }
    release_temporary(file);
    file.temporary.clear();
    return true;
}

void discard_output_file(OutputFile& file) {
    if (file.stream.is_open()) {
        file.stream.close();
    }
    if (!file.temporary.empty()) {
        std::error_code error;
        std::filesystem::remove(file.temporary, error);
        release_temporary(file);
        file.temporary.clear();
    }
}

void end_cleanly_when_out_of_memory() {
    std::set_new_handler(out_of_memory);
}

}  // namespace kestrel::cli
