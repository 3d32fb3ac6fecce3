#pragma once
// Runs the built kestrel-cli as a player would, through the shell, with its standard output
// and error in files of their own (so that neither is a terminal), for the CLI's end-to-end
// tests.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel::cli_process {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Quotes one argument for the shell.
inline std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// This test process's own folder (tests run side by side, one process each), removed with
// all in it when the process ends, so that runs of the tests leave nothing behind.
inline const std::string& process_folder() {
    struct Folder {
        std::string path = ::testing::TempDir() + "kestrel_cli_" + std::to_string(getpid());
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline std::string temp_path(const std::string& name) {
    return process_folder() + "/" + name;
}

// Runs the CLI with args; shell_before goes in front of it ("ulimit -v 100000;"), and
// stdout_to, when given, takes the place of the standard output's file (">/dev/full", ">&-").
inline Outcome run_cli(const std::vector<std::string>& args, const std::string& shell_before = "",
                       const std::string& stdout_to = "") {
    const std::string out_path = temp_path("out");
    const std::string err_path = temp_path("err");
    std::string command = shell_before + " " + quoted(KESTREL_CLI_PATH);
    for (const std::string& arg : args) {
        command += " " + quoted(arg);
    }
    command += (stdout_to.empty() ? " >" + quoted(out_path) : " " + stdout_to) + " 2>" +
               quoted(err_path) + " </dev/null";
    std::remove(out_path.c_str());
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    return outcome;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kestrel::cli_process
