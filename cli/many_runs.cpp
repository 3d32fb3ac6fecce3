/*
 * Turns option texts into checked numbers, guards CSV outputs and draws the progress bar for
 * commands that play many runs. Texts are held as typed and converted after parsing:
 * read_many_runs_setup reads the runs options, then the play options, and stops at the first
 * refusal; a setup with status EXIT_OK can go to analysis_request_of. CSV files pass through
 * check_csv_paths, then open_csv, then, after the last row, finish_csv, and one whose option was
 * not given counts as a success in all three. Problems are written to the context's err, while the
 * caller gets a status or false.
 */
#include "many_runs.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "output.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kestrel::cli {
namespace {

// Bounds a typed --threads only; the default from all_cores is not held to it.
constexpr std::uint64_t MAX_THREADS = 1024;

// hardware_concurrency returns 0 when the count cannot be told; 1 then keeps the default a usable
// number of threads.
unsigned all_cores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

}  // namespace

// Without with_risk nothing here fills options.risk, and read_runs_options then keeps
// DEFAULT_RISK.
void add_runs_options(CLI::App& app, TypedOptions& values, RunsOptions& options, bool with_risk) {
    add_optional_option(app, values, "--runs", options.runs,
                        "runs of the plan, 1 to 10000; run i plays seed S+i; default 100")
        ->type_name("R");
    if (with_risk) {
        add_optional_option(app, values, "--risk", options.risk,
                            "the chance of running out of money for the bankroll, between 0 and "
                            "1; default 0.05")
            ->type_name("r");
    }
    add_optional_option(app, values, "--threads", options.threads,
                        "threads to play the runs on; default: all cores")
        ->type_name("N");
}

// Fills in the defaults first, so an absent option needs no branch of its own. The first bad text
// ends the reading: with both --runs and --threads malformed, only --runs is reported. On success
// status keeps its initial 0.
RunsSetup read_runs_options(const RunsOptions& options, const Context& context) {
    RunsSetup setup;
    setup.runs = analysis::DEFAULT_RUNS;
    setup.risk = analysis::DEFAULT_RISK;
    setup.threads = all_cores();
    if (options.runs) {
        const auto runs =
            analysis::parse_whole(*options.runs, analysis::MIN_RUNS, analysis::MAX_RUNS);
        if (!runs) {
            setup.status = usage_error(context.err, "--runs: \"" + *options.runs +
                                                        "\" is not a whole number from 1 to 10000");
            return setup;
        }
        setup.runs = static_cast<std::int32_t>(*runs);
    }
    if (options.risk) {
        const auto risk = analysis::parse_decimal(*options.risk);
        // Both ends are refused, 0 and 1 included. Testing for "not inside" also refuses a NaN,
        // for which both comparisons are false.
        if (!risk || !(*risk > 0 && *risk < 1)) {
            setup.status = usage_error(
                context.err, "--risk: \"" + *options.risk + "\" is not a number between 0 and 1");
            return setup;
        }
        setup.risk = *risk;
    }
    if (options.threads) {
        const auto threads = analysis::parse_whole(*options.threads, 1, MAX_THREADS);
        if (!threads) {
            setup.status = usage_error(context.err, "--threads: \"" + *options.threads +
                                                        "\" is not a whole number from 1 to " +
                                                        std::to_string(MAX_THREADS));
            return setup;
        }
        setup.threads = static_cast<unsigned>(*threads);
    }
    return setup;
}

ManyRunsSetup read_many_runs_setup(const RunsOptions& runs, const PlayOptions& play,
                                   const Context& context) {
    ManyRunsSetup setup;
    setup.runs = read_runs_options(runs, context);
    // Returning here keeps the output to one error: read_play_options may load a machine file and
    // print messages of its own.
    if (setup.runs.status != EXIT_OK) {
        setup.status = setup.runs.status;
        return setup;
    }
    setup.play = read_play_options(play, context);
    // params is set only at the very end of read_play_options, so an empty one means that some
    // step refused.
    if (!setup.play.params) {
        setup.status = setup.play.status;
    }
    return setup;
}

// Call only when setup.status is EXIT_OK: params is dereferenced unchecked.
analysis::AnalysisRequest analysis_request_of(const ManyRunsSetup& setup) {
    analysis::AnalysisRequest request;
    // A bare pointer that shares no ownership: setup, or another holder of the machine, must
    // outlive the request.
    request.machine = setup.play.machine.get();
    request.params = *setup.play.params;
    request.seed = setup.play.seed;
    request.runs = setup.runs.runs;
    request.risk = setup.runs.risk;
    request.threads = setup.runs.threads;
    return request;
}

bool check_csv_paths(std::initializer_list<const CsvFile*> files, const Context& context) {
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (!(*file)->path) {
            continue;
        }
        const std::string& path = *(*file)->path;
        if (const std::optional<std::string> problem = output_path_problem(path)) {
            usage_error(context.err, (*file)->option + ": " + *problem);
            return false;
        }
        // Looks only at earlier files, so each pair is compared once: for a, b, c that is b-a,
        // c-a, c-b. The message therefore names the options in list order.
        for (auto other = files.begin(); other != file; ++other) {
            if ((*other)->path && same_file(*(*other)->path, path)) {
                usage_error(context.err, (*other)->option + " and " + (*file)->option +
                                             " name the same file \"" + path + "\"");
                return false;
            }
        }
    }
    return true;
}

bool open_csv(CsvFile& file, const Context& context) {
    // The stream stays closed in this case, so rows should be written only when path is set.
    if (!file.path) {
        return true;
    }
    if (!open_output_file(file.file, *file.path)) {
        usage_error(context.err, file.option + ": cannot write to \"" + *file.path + "\"");
        return false;
    }
    return true;
}

// Call after the last write, since committing closes the stream.
bool finish_csv(CsvFile& file, const Context& context) {
    if (!file.path) {
        return true;
    }
    if (!commit_output_file(file.file)) {
        // This line does not go through usage_error, so the path is escaped here; a newline in a
        // file name would otherwise split the message.
        context.err << PROGRAM << ": " << file.option << ": writing \""
                    << escape_controls(*file.path) << "\" failed\n";
        return false;
    }
    return true;
}

bool stderr_is_terminal(const Context& context) {
    // err may be some other stream, about which the terminal test on the process's stderr would
    // say nothing.
    if (&context.err != &std::cerr) {
        return false;
    }
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// total must not be 0, as it is a divisor; with_progress skips the bar in that case.
void draw_progress(std::ostream& err, std::string_view label, std::uint64_t done,
                   std::uint64_t total) {
    std::uint64_t pass = 0;  // passes over the total already made
    if (done > total) {
        // Subtracting 1 keeps an exact multiple in the pass it completes. With total 100, done 200
        // gives pass 1 and done 100, shown as the second pass at 100%; done 201 gives pass 2 and
        // done 1.
        pass = (done - 1) / total;
        done -= pass * total;
    }
    // Rounds down, so the bar is full only when done equals total: 50 of 200 gives 10 marks out of
    // 40, and 199 of 200 gives 39.
    const auto filled = static_cast<int>(done * PROGRESS_WIDTH / total);
    err << "\r" << label;
    if (pass > 0) {
        err << " (" << pass + 1 << " 回目)";
    }
    err << " [" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(PROGRESS_WIDTH - filled), ' ') << "] "
        << done * 100 / total << "%" << std::flush;
}

// Overwrites the line with 80 blanks and returns to its start, so the next message begins on an
// empty line. A longer label needs a larger LABEL_COLUMNS, or its tail stays visible.
void clear_progress(std::ostream& err) {
    constexpr int LABEL_COLUMNS = 40;  // the widest label, its pass and percentage
    err << "\r" << std::string(PROGRESS_WIDTH + LABEL_COLUMNS, ' ') << "\r" << std::flush;
}

}  // namespace kestrel::cli
