// What kestrel-cli writes reaches its reader whole, or the exit status says it did not: a
// standard output that fails, files named twice or unwritable, interruptions and running out
// of memory, through the built binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.hpp"

extern char** environ;

namespace {

using namespace kestrel::cli_process;
namespace fs = std::filesystem;

// A folder of this test's own, empty.
fs::path fresh_folder(const std::string& name) {
    const fs::path folder = temp_path(name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::vector<std::string> SMALL_ANALYZE{"analyze", "--runs", "2", "--days",
                                             "2",       "--seed", "1"};

// Every command, its JSON and its help, into a full disk and into a closed descriptor.
TEST(CliOutput, AFailedWriteToStandardOutputIsAnError) {
    const std::vector<std::vector<std::string>> commands{
        {"--seed", "1", "--days", "2"},
        {"--seed", "1", "--days", "2", "--json"},
        {"--help"},
        {"--version"},
        SMALL_ANALYZE,
        with(SMALL_ANALYZE, {"--json"}),
        {"analyze", "--help"},
        {"border", "--runs", "2", "--days", "2", "--seed", "1"},
        {"border", "--runs", "2", "--days", "2", "--seed", "1", "--json"},
        {"border", "--help"},
        {"sweep", "--vary", "play-hours=1:2:1", "--runs", "2", "--days", "2", "--seed", "1"},
        {"sweep", "--vary", "play-hours=1:2:1", "--runs", "2", "--days", "2", "--seed", "1",
         "--json"},
        {"sweep", "--help"},
    };
    for (const std::string stdout_to : {">/dev/full", ">&-"}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(stdout_to + " " + args[0] + " " + args.back());
            const Outcome o = run_cli(args, "", stdout_to);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
            EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
        }
    }
}

// Results that did not reach their reader do not put the files in place either.
TEST(CliOutput, FilesStayAsTheyWereWhenStandardOutputFails) {
    const fs::path folder = fresh_folder("stdout_fails");
    write_text(folder / "runs.csv", "old\n");
    const Outcome o = run_cli(
        with(SMALL_ANALYZE, {"--runs-csv", folder / "runs.csv", "--days-csv", folder / "days.csv"}),
        "", ">/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(slurp(folder / "runs.csv"), "old\n");
    EXPECT_EQ(names_in(folder), std::set<std::string>{"runs.csv"});
}

// The same file under two names is refused before anything is written.
TEST(CliOutput, TheSameFileNamedTwiceIsRefused) {
    const fs::path folder = fresh_folder("same_file");
    write_text(folder / "keep.csv", "data\n");
    fs::create_symlink("keep.csv", folder / "link.csv");
    const std::string keep = folder / "keep.csv";
    const std::vector<std::vector<std::string>> pairs{
        {keep, keep},
        {keep, (folder / "." / "keep.csv").string()},
        {keep, (folder / ".." / folder.filename() / "keep.csv").string()},
        {keep, folder / "link.csv"},
        {folder / "new.csv", folder / "." / "new.csv"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0] + " " + pair[1]);
        const Outcome o =
            run_cli(with(SMALL_ANALYZE, {"--runs-csv", pair[0], "--days-csv", pair[1]}));
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
        EXPECT_EQ(slurp(keep), "data\n");
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"keep.csv", "link.csv"}));
    }
}

// A refusal, whichever option or check it comes from, leaves every named file as it was.
TEST(CliOutput, NoFileIsTouchedUntilEveryCheckHasPassed) {
    const fs::path folder = fresh_folder("checks_first");
    const std::string keep = folder / "keep.csv";
    write_text(keep, "data\n");
    const struct {
        std::vector<std::string> extra;
        int status;
    } cases[] = {
        {{"--days-csv", "/proc/x"}, 2}, {{"--days-csv", "/nonexistent-folder/days.csv"}, 2},
        {{"--days-csv", folder}, 2},    {{"--days-csv", ""}, 2},
        {{"--spin-rate", "14"}, 1},     {{"--runs", "0"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
        const Outcome o = run_cli(with(with(SMALL_ANALYZE, {"--runs-csv", keep}), c.extra));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(slurp(keep), "data\n");
        EXPECT_EQ(names_in(folder), std::set<std::string>{"keep.csv"});
    }
    // And a complete file takes the old one's place, through a link too, with nothing left
    // beside it.
    fs::create_symlink("keep.csv", folder / "link.csv");
    const Outcome o = run_cli(with(SMALL_ANALYZE, {"--runs-csv", folder / "link.csv"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.csv"));
    EXPECT_EQ(lines_of(slurp(keep)).size(), 3U);  // the header and two runs
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"keep.csv", "link.csv"}));
}

// A process of the CLI with the signals at their defaults (a shell starts background jobs
// with SIGINT ignored), its output thrown away.
pid_t spawn_cli(const std::vector<std::string>& args) {
    std::vector<std::string> words{KESTREL_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Whether a file beside the others, not one of them, has grown past a few rows.
bool a_part_is_being_written(const fs::path& folder, const std::set<std::string>& others) {
    constexpr std::uintmax_t SOME_ROWS = 4096;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        if (!others.contains(entry.path().filename().string()) &&
            fs::file_size(entry.path(), error) > SOME_ROWS) {
            return true;
        }
    }
    return false;
}

// Stopped while its days are being written, a command leaves the old files and nothing else.
TEST(CliOutput, AnInterruptedCommandLeavesTheOldFiles) {
    const std::set<std::string> old_files{"runs.csv", "days.csv"};
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const fs::path folder = fresh_folder("interrupted");
        write_text(folder / "runs.csv", "old runs\n");
        write_text(folder / "days.csv", "old days\n");
        const pid_t pid =
            spawn_cli({"analyze", "--runs", "500", "--days", "1000", "--seed", "1", "--threads",
                       "1", "--runs-csv", folder / "runs.csv", "--days-csv", folder / "days.csv"});
        ASSERT_GT(pid, 0);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool ended = false;
        while (!ended && !a_part_is_being_written(folder, old_files) &&
               std::chrono::steady_clock::now() < give_up) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ended) {
            kill(pid, signal_number);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(slurp(folder / "runs.csv"), "old runs\n");
        EXPECT_EQ(slurp(folder / "days.csv"), "old days\n");
        EXPECT_EQ(names_in(folder), old_files);
    }
}

#ifndef KESTREL_SANITIZED  // the sanitizers reserve more address space than any limit leaves
TEST(CliOutput, RunningOutOfMemoryIsOneLineAndStatusOne) {
    const fs::path folder = fresh_folder("out_of_memory");
    const Outcome o = run_cli({"analyze", "--runs", "10000", "--days", "1000", "--seed", "1",
                               "--runs-csv", folder / "runs.csv"},
                              "ulimit -v 120000;");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines_of(o.err).size(), 1U) << o.err;
    EXPECT_NE(o.err.find("out of memory"), std::string::npos) << o.err;
    EXPECT_TRUE(names_in(folder).empty());
}
#endif

}  // namespace
