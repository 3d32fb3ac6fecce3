// kestrel-cli analyze: many seeded runs of the plan reduced to what a player can expect, with
// its uncertainty, beside the machine's exact theory.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "command.hpp"
#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/report.hpp"
#include "option_values.hpp"
#include "output.hpp"
#include "play_options.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrel::cli {
namespace {

constexpr std::uint64_t MAX_THREADS = 1024;

struct AnalyzeOptions {
    PlayOptions play;
    std::optional<std::string> runs;
    std::optional<std::string> risk;
    std::optional<std::string> threads;
    std::optional<std::string> runs_csv;
    std::optional<std::string> days_csv;
};

unsigned all_cores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// The analysis options as a request, or the usage error's status.
struct AnalyzeSetup {
    analysis::AnalysisRequest request;
    int status = EXIT_OK;
};

AnalyzeSetup read_analyze_options(const AnalyzeOptions& options, const Context& context) {
    AnalyzeSetup setup;
    analysis::AnalysisRequest& request = setup.request;
    request.threads = all_cores();
    if (options.runs) {
        const auto runs = parse_whole(*options.runs, analysis::MIN_RUNS, analysis::MAX_RUNS);
        if (!runs) {
            setup.status = usage_error(context.err, "--runs: \"" + *options.runs +
                                                        "\" is not a whole number from 1 to 10000");
            return setup;
        }
        request.runs = static_cast<std::int32_t>(*runs);
    }
    if (options.risk) {
        const auto risk = parse_decimal(*options.risk);
        if (!risk || !(*risk > 0 && *risk < 1)) {
            setup.status = usage_error(
                context.err, "--risk: \"" + *options.risk + "\" is not a number between 0 and 1");
            return setup;
        }
        request.risk = *risk;
    }
    if (options.threads) {
        const auto threads = parse_whole(*options.threads, 1, MAX_THREADS);
        if (!threads) {
            setup.status = usage_error(context.err, "--threads: \"" + *options.threads +
                                                        "\" is not a whole number from 1 to " +
                                                        std::to_string(MAX_THREADS));
            return setup;
        }
        request.threads = static_cast<unsigned>(*threads);
    }
    return setup;
}

// A CSV file named on the command line (UTF-8), opened for writing before any simulation.
struct CsvFile {
    std::string option;
    std::optional<std::string> path;
    std::ofstream stream;
};

bool open_csv(CsvFile& file, const Context& context) {
    if (!file.path) {
        return true;
    }
    const std::u8string name(file.path->begin(), file.path->end());
    if (!file.path->empty()) {
        file.stream.open(std::filesystem::path(name), std::ios::binary | std::ios::trunc);
    }
    if (!file.stream.is_open()) {
        usage_error(context.err, file.option + ": cannot write to \"" + *file.path + "\"");
        return false;
    }
    return true;
}

bool finish_csv(CsvFile& file, const Context& context) {
    if (!file.path) {
        return true;
    }
    file.stream.close();
    if (!file.stream) {
        usage_error(context.err, file.option + ": writing \"" + *file.path + "\" failed");
        return false;
    }
    return true;
}

bool stderr_is_terminal(const Context& context) {
    if (&context.err != &std::cerr) {
        return false;
    }
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

constexpr auto PROGRESS_AFTER = std::chrono::seconds(1);
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);
constexpr int PROGRESS_WIDTH = 40;

void draw_progress(std::ostream& err, std::uint64_t done, std::uint64_t total) {
    const auto filled = static_cast<int>(done * PROGRESS_WIDTH / total);
    err << "\r解析中 [" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(PROGRESS_WIDTH - filled), ' ') << "] "
        << done * 100 / total << "%" << std::flush;
}

// Runs the analysis; when show_progress, a bar on err once it has taken a second.
analysis::Analysis analyze_with_progress(const analysis::AnalysisRequest& request,
                                         std::ostream& err, bool show_progress) {
    if (!show_progress) {
        return analysis::analyze(request);
    }
    std::atomic<std::uint64_t> days_done{0};
    std::atomic<bool> finished{false};
    analysis::Analysis result;
    std::thread worker([&] {
        result = analysis::analyze(request, &days_done);
        finished.store(true);
    });
    const std::uint64_t total = std::uint64_t(request.runs) * std::uint64_t(request.params.days);
    const auto start = std::chrono::steady_clock::now();
    bool drawn = false;
    while (!finished.load()) {
        std::this_thread::sleep_for(PROGRESS_EVERY);
        if (std::chrono::steady_clock::now() - start >= PROGRESS_AFTER && !finished.load()) {
            draw_progress(err, days_done.load(std::memory_order_relaxed), total);
            drawn = true;
        }
    }
    worker.join();
    if (drawn) {
        err << "\r" << std::string(PROGRESS_WIDTH + 20, ' ') << "\r" << std::flush;
    }
    return result;
}

}  // namespace

Command add_analyze_command(CLI::App& program, ValueOptions& values) {
    CLI::App* app = program.add_subcommand(
        "analyze",
        "Plays many seeded runs of the plan and reports what a player can expect: money per day "
        "and per plan with its uncertainty, the money to bring, and the machine's exact theory.");
    auto options = std::make_shared<AnalyzeOptions>();
    add_play_options(*app, values, options->play);
    add_optional_option(*app, values, "--runs", options->runs,
                        "runs of the plan, 1 to 10000; run i plays seed S+i; default 100")
        ->type_name("R");
    add_optional_option(*app, values, "--risk", options->risk,
                        "the chance of running out of money for the bankroll, between 0 and 1; "
                        "default 0.05")
        ->type_name("r");
    add_optional_option(*app, values, "--threads", options->threads,
                        "threads to play the runs on; default: all cores")
        ->type_name("N");
    add_optional_option(*app, values, "--runs-csv", options->runs_csv,
                        "write one CSV row per run to FILE")
        ->type_name("FILE");
    add_optional_option(*app, values, "--days-csv", options->days_csv,
                        "write one CSV row per simulated day to FILE")
        ->type_name("FILE");

    const auto action = [options](const Context& context) {
        AnalyzeSetup setup = read_analyze_options(*options, context);
        if (setup.status != EXIT_OK) {
            return setup.status;
        }
        const PlaySetup play = read_play_options(options->play, context);
        if (!play.params) {
            return play.status;
        }
        analysis::AnalysisRequest& request = setup.request;
        request.params = *play.params;
        request.seed = play.seed;
        CsvFile runs_csv{"--runs-csv", options->runs_csv, {}};
        CsvFile days_csv{"--days-csv", options->days_csv, {}};
        if (!open_csv(runs_csv, context) || !open_csv(days_csv, context)) {
            return EXIT_USAGE;
        }

        const bool progress = !options->play.json && stderr_is_terminal(context);
        const analysis::Analysis result = analyze_with_progress(request, context.err, progress);
        if (options->play.json) {
            context.out << analysis::analysis_json(result) << "\n";
        } else {
            analysis::write_report(context.out, result);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        if (runs_csv.path) {
            analysis::write_runs_csv(runs_csv.stream, result);
        }
        if (days_csv.path) {
            analysis::write_days_csv(days_csv.stream, request);
        }
        if (!finish_csv(runs_csv, context) || !finish_csv(days_csv, context)) {
            return EXIT_USAGE;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
