#pragma once
// What the commands that play many seeded runs share: --runs, --risk and --threads, CSV files
// checked and opened before any simulation, and a progress bar on a terminal.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "command.hpp"
#include "kestrel/analysis/analysis.hpp"
#include "output_file.hpp"
#include "play_options.hpp"
#include "typed_options.hpp"

namespace kestrel::cli {

struct RunsOptions {
    std::optional<std::string> runs;
    std::optional<std::string> risk;
    std::optional<std::string> threads;
};

// Adds --runs and --threads to app, and --risk when with_risk.
void add_runs_options(CLI::App& app, TypedOptions& values, RunsOptions& options, bool with_risk);

// The options' values, or the usage error's status.
struct RunsSetup {
    std::int32_t runs = 0;
    double risk = 0;
    unsigned threads = 1;  // all cores by default
    int status = 0;
};

RunsSetup read_runs_options(const RunsOptions& options, const Context& context);

// The runs options, then the play options, of a command that plays many runs; status is the
// exit status to end with when either was refused.
struct ManyRunsSetup {
    RunsSetup runs;
    PlaySetup play;
    int status = 0;
};

ManyRunsSetup read_many_runs_setup(const RunsOptions& runs, const PlayOptions& play,
                                   const Context& context);

// The analysis that a setup read without a refusal asks for.
analysis::AnalysisRequest analysis_request_of(const ManyRunsSetup& setup);

// A CSV file named on the command line (UTF-8), written whole or not at all.
struct CsvFile {
    std::string option;
    std::optional<std::string> path;
    OutputFile file;
};

// Whether the named files can be tried, before anything is opened: each names a file that is
// no folder, and no two name the same file; false with a usage error on err.
bool check_csv_paths(std::initializer_list<const CsvFile*> files, const Context& context);
// Opens the file's temporary if one was named; false (with a usage error on err) when it
// cannot be created.
bool open_csv(CsvFile& file, const Context& context);
// Puts the complete file in place; false (with one line on err) when writing it failed.
bool finish_csv(CsvFile& file, const Context& context);

// Whether err is the process's stderr and that is a terminal.
bool stderr_is_terminal(const Context& context);

inline constexpr auto PROGRESS_AFTER = std::chrono::seconds(1);
inline constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);
inline constexpr int PROGRESS_WIDTH = 40;

void draw_progress(std::ostream& err, std::string_view label, std::uint64_t done,
                   std::uint64_t total);
void clear_progress(std::ostream& err);

// Runs work(std::atomic<std::uint64_t>* done) and returns its result as soon as it is done;
// when show, a bar of done out of total on err once it has taken a second, cleared at the
// end. Work that goes over its total again and again (passes) shows the pass it is in.
template <class Work>
auto with_progress(std::ostream& err, bool show, std::string_view label, std::uint64_t total,
                   Work work) -> decltype(work(nullptr)) {
    if (!show || total == 0) {
        return work(nullptr);
    }
    std::atomic<std::uint64_t> done{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    decltype(work(nullptr)) result;
    std::thread worker([&] {
        auto value = work(&done);
        const std::lock_guard<std::mutex> lock(mutex);
        result = std::move(value);
        finished = true;
        ended.notify_one();
    });
    const auto start = std::chrono::steady_clock::now();
    bool drawn = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended.wait_for(lock, PROGRESS_EVERY, [&] { return finished; })) {
            if (std::chrono::steady_clock::now() - start >= PROGRESS_AFTER) {
                draw_progress(err, label, done.load(std::memory_order_relaxed), total);
                drawn = true;
            }
        }
    }
    worker.join();
    if (drawn) {
        clear_progress(err);
    }
    return result;
}

}  // namespace kestrel::cli
