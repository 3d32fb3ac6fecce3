#pragma once
// A file that a command writes, written whole or not at all. Its text goes to a temporary
// file beside it, which takes the file's place only once it is complete and every write has
// succeeded; until then the old file stays as it was. A command stopped by a signal or by
// running out of memory removes its temporary files first, so it leaves the old file or
// none, never a part. A target that exists and is no regular file (/dev/null, a pipe) cannot
// be replaced and is written directly.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kestrel::cli {

struct OutputFile {
    std::filesystem::path target;     // where the file ends up
    std::filesystem::path temporary;  // what is written until then; empty when written directly
    std::ofstream stream;
    int cleanup_slot = -1;  // its place among the files to remove on a signal, or -1

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an uncommitted temporary is removed
};

// A path named on the command line (UTF-8) as a path of this system.
std::filesystem::path path_of(const std::string& utf8);

// Why a file cannot be written at path, known without writing anything: it is empty or a
// folder. Nothing when it may be tried.
std::optional<std::string> output_path_problem(const std::string& path);

// Whether two paths name the same file: the same path once resolved, or the same existing
// file under two names.
bool same_file(const std::string& a, const std::string& b);

// Opens a temporary file beside path for the file's text (or path itself, when it is no
// regular file); false when it cannot be created.
bool open_output_file(OutputFile& file, const std::string& path);

// Closes the file and moves the temporary into the target's place; false, with the temporary
// removed and the target untouched, when a write failed or the move did.
bool commit_output_file(OutputFile& file);

// Removes the temporary file, if any, leaving the target as it was.
void discard_output_file(OutputFile& file);

// From here on, running out of memory ends the program with one line on stderr and status 1,
// after removing the temporary files, instead of aborting.
void end_cleanly_when_out_of_memory();

}  // namespace kestrel::cli
