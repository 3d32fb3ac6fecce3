// kestrel-cli analyze: many seeded runs of the plan reduced to what a player can expect, with
// its uncertainty, beside the machine's exact theory.

#include <atomic>
#include <memory>
#include <string>

#include "command.hpp"
#include "kestrel/analysis/analysis.hpp"
#include "kestrel/analysis/analysis_csv.hpp"
#include "kestrel/analysis/analysis_report.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

// Builds the analyze subcommand and the action that carries it out once the command line is
// parsed. The parser fills the option structs, read_many_runs_setup and analysis_request_of turn
// them into a request, and the analysis result is printed as JSON or as a report. CSV paths are
// checked and the files opened before the long computation, and the files are finished after the
// main output has been written. A step that fails ends the action with its exit status.
struct AnalyzeOptions {
    PlayOptions play;
    RunsOptions runs;
    std::optional<std::string> runs_csv;
    std::optional<std::string> days_csv;
};

}  // namespace

Command add_analyze_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "analyze",
        "Plays many seeded runs of the plan and reports what a player can expect: money per day "
        "and per plan with its uncertainty, the money to bring, and the machine's exact theory.");
    // The parser writes into these fields after this function has returned, so they live on the
    // heap, and the action's captured copy of the pointer keeps them alive.
    auto options = std::make_shared<AnalyzeOptions>();
    add_play_options(*app, values, options->play);
    add_runs_options(*app, values, options->runs, true);
    add_optional_option(*app, values, "--runs-csv", options->runs_csv,
                        "write one CSV row per run to FILE")
        ->type_name("FILE");
    add_optional_option(*app, values, "--days-csv", options->days_csv,
                        "write one CSV row per simulated day to FILE")
        ->type_name("FILE");

    const auto action = [options](const Context& context) {
        const ManyRunsSetup setup = read_many_runs_setup(options->runs, options->play, context);
        if (setup.status != EXIT_OK) {
            return setup.status;
        }
        const analysis::AnalysisRequest request = analysis_request_of(setup);
        CsvFile runs_csv{"--runs-csv", options->runs_csv, {}};
        CsvFile days_csv{"--days-csv", options->days_csv, {}};
        // Both paths are checked together before either file is opened, and all of this comes
        // before the simulation, so a bad path costs no playing time.
        if (!check_csv_paths({&runs_csv, &days_csv}, context) || !open_csv(runs_csv, context) ||
            !open_csv(days_csv, context)) {
            return EXIT_USAGE;
        }

        const bool progress = !options->play.json && stderr_is_terminal(context);
        // Both factors are widened before they are multiplied: 100000 runs of 50000 days would
        // make 5000000000, which does not fit in 32 bits.
        const std::uint64_t days = std::uint64_t(request.runs) * std::uint64_t(request.params.days);
        const analysis::Analysis result = with_progress(
            context.err, progress, "解析中", days,
            [&](std::atomic<std::uint64_t>* done) { return analysis::analyze(request, done); });
        if (options->play.json) {
            context.out << analysis::analysis_json(result) << "\n";
        } else {
            analysis::write_report(context.out, result);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        if (!output_written(context.out)) {
            return output_failure(context.err);  // the files are not put in place either
        }
        if (runs_csv.path) {
            analysis::write_runs_csv(runs_csv.file.stream, result);
        }
        if (days_csv.path) {
            // Millions of rows take a while: a bar of its own once the report is out.
            with_progress(context.err, progress, "日ごとのCSVを書き出し中", days,
                          [&](std::atomic<std::uint64_t>* done) {
                              // The rows are produced from the request, not from result, so this
                              // pass counts its own days up to the same total.
                              analysis::write_days_csv(days_csv.file.stream, request, done);
                              return true;
                          });
        }
        if (!finish_csv(runs_csv, context) || !finish_csv(days_csv, context)) {
            return EXIT_FAILED;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
