// kestrel-cli compare [FILE...]: machines side by side for one player's inputs, each with its
// analysis and its border for the same seeds, the highest hourly profit first.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command.hpp"
#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/compare.hpp"
#include "kestrel/analysis/compare_report.hpp"
#include "machine_file.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "output_file.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

// Builds the compare subcommand, which plays several machines on the same inputs and seed and
// prints them side by side. machine_sources decides which names to use, load_machines turns them
// into loaded machines, and the action joins these with the play and run options in one
// CompareRequest. A failure in any of these steps ends the command before anything is played. The
// request holds plain pointers into the loaded machines, so the Machines object has to outlive the
// comparison.
struct CompareOptions {
    PlayOptions play;
    RunsOptions runs;
    std::vector<std::string> files;
    std::optional<std::string> machines_dir;
    std::optional<std::string> csv;
};

// Where the machines come from: their names on the command line, or the files ending in
// ".json" in a folder (by name), or the bundled ones.
struct MachineSources {
    std::vector<std::string> paths;
    bool bundled = false;
    int status = EXIT_OK;
};

// Picks exactly one source. Files on the command line and --machines-dir together are a usage
// error, a folder is listed, and with neither given bundled is set and paths stays empty. On
// failure the status is set and the caller must not use the paths.
MachineSources machine_sources(const CompareOptions& options, const Context& context) {
    MachineSources sources;
    if (!options.files.empty() && options.machines_dir) {
        sources.status =
            usage_error(context.err, "compare takes machine files or --machines-dir, not both");
        return sources;
    }
    if (!options.machines_dir) {
        sources.paths = options.files;
        sources.bundled = sources.paths.empty();
        return sources;
    }
    const std::string& dir = *options.machines_dir;
    std::error_code error;
    // The error_code forms report a failure in error instead of throwing. A folder that cannot be
    // opened leaves entries equal to the end iterator, so the loop is skipped and the check after
    // it reports the error; a failure part-way through the listing ends up there too.
    std::filesystem::directory_iterator entries(path_of(dir), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        // The comparison is case-sensitive, so "a.json" is taken and "a.JSON" is passed over. A
        // file named just ".json" has no extension and is passed over as well.
        if (path.extension() == ".json") {
            const std::u8string file = path.filename().u8string();
            // The path keeps the folder as the user typed it: both "machines" and "machines/" give
            // "machines/a.json". The file name arrives as UTF-8 in char8_t, which does not convert
            // to std::string by itself, so its bytes are copied across.
            sources.paths.push_back(dir + (dir.ends_with('/') ? "" : "/") +
                                    std::string(file.begin(), file.end()));
        }
    }
    if (error) {
        context.err << PROGRAM << ": --machines-dir: \"" << escape_controls(dir)
                    << "\" cannot be read: " << error.message() << "\n";
        sources.status = EXIT_INVALID_INPUT;
        return sources;
    }
    // An empty list must stop here as an error. Passed on, it would leave nothing to compare,
    // because bundled stays false when a folder was given.
    if (sources.paths.empty()) {
        context.err << PROGRAM << ": --machines-dir: \"" << escape_controls(dir)
                    << "\" holds no machine files (*.json)\n";
        sources.status = EXIT_INVALID_INPUT;
        return sources;
    }
    // A directory iterator gives entries in no specified order, so sorting makes the order of the
    // machines repeatable. The order is by bytes, which puts "B.json" before "a.json".
    std::sort(sources.paths.begin(), sources.paths.end());
    return sources;
}

// Every machine, read before any is played; or the status of the first that is none.
struct Machines {
    // Runs parallel to sources: entry i of one belongs to entry i of the other, and load_machines
    // appends to both together. The shared pointers here keep the machines alive for the request.
    std::vector<std::shared_ptr<const Machine>> machines;
    std::vector<std::string> sources;
    int status = EXIT_OK;
};

Machines load_machines(const MachineSources& sources, const Context& context, bool json) {
    Machines loaded;
    std::vector<std::string> names = sources.paths;
    // bundled is set only when paths is empty, so the bundled names are the whole list here, and
    // they go through the same loader as file names do.
    if (sources.bundled) {
        for (const analysis::BundledMachine& bundled : analysis::bundled_machines()) {
            names.emplace_back(bundled.name);
        }
    }
    for (const std::string& name : names) {
        MachineLoad load = load_machine_file(name);
        // Loading stops at the first name that fails. The machines loaded so far are still
        // returned, but the status tells the caller to drop them.
        if (!load.machine) {
            loaded.status = machine_failure(context.out, context.err, load.error, json);
            return loaded;
        }
        loaded.machines.push_back(std::move(load.machine));
        loaded.sources.push_back(name);
    }
    return loaded;
}

}  // namespace

Command add_compare_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "compare",
        "Plays the same seeded runs on several machines and prints, per machine, the mean profit "
        "per day and per hour with its 95 % interval, the border in yen, the chance of a losing "
        "day, the bankroll for --risk, and the theory's ball-basis border and continuation rate; "
        "the highest hourly profit first. Without files, the bundled machines.");
    // Parsing fills these fields after this function has returned, so the action shares ownership
    // of them.
    auto options = std::make_shared<CompareOptions>();
    add_play_options(*app, values, options->play, false);
    add_runs_options(*app, values, options->runs, true);
    app->add_option("FILE", options->files,
                    "machine files (kestrel-machine/1) or bundled machines' names, read only")
        ->type_name("FILE");
    add_optional_option(*app, values, "--machines-dir", options->machines_dir,
                        "compare every machine file (*.json) in DIR")
        ->type_name("DIR");
    add_optional_option(*app, values, "--csv", options->csv,
                        "write one CSV row per machine to FILE")
        ->type_name("FILE");

    const auto action = [options](const Context& context) {
        const RunsSetup runs = read_runs_options(options->runs, context);
        if (runs.status != EXIT_OK) {
            return runs.status;
        }
        const MachineSources sources = machine_sources(*options, context);
        if (sources.status != EXIT_OK) {
            return sources.status;
        }
        const Machines machines = load_machines(sources, context, options->play.json);
        if (machines.status != EXIT_OK) {
            return machines.status;
        }
        const PlaySetup play = read_play_options(options->play, context);
        if (!play.params) {
            return play.status;
        }
        // Every machine compared begins its days at the start count, so each must allow it.
        std::int32_t start_count = 0;
        // The count is read against each machine in turn, and the first one that refuses it is
        // named in the error. Without the option the loop body does not run and start_count stays
        // 0.
        for (std::size_t i = 0; i < machines.machines.size() && options->play.start_count; ++i) {
            const auto count = start_count_for(*options->play.start_count, *machines.machines[i]);
            if (const auto* problem = std::get_if<std::string>(&count)) {
                return usage_error(context.err, machines.sources[i] + ": " + *problem);
            }
            start_count = std::get<std::int32_t>(count);
        }
        CsvFile csv{"--csv", options->csv, {}};
        if (!check_csv_paths({&csv}, context) || !open_csv(csv, context)) {
            return EXIT_USAGE;
        }

        analysis::CompareRequest request;
        for (const auto& machine : machines.machines) {
            // Borrowed pointers: machines is declared earlier in this action and so outlives
            // request.
            request.machines.push_back(machine.get());
        }
        request.sources = machines.sources;
        request.params = *play.params;
        // This must follow the copy of play.params on the line before, which would otherwise
        // overwrite the checked start count.
        request.params.start_count = start_count;
        request.seed = play.seed;
        request.runs = runs.runs;
        request.risk = runs.risk;
        request.threads = runs.threads;
        const bool progress = !options->play.json && stderr_is_terminal(context);
        // compare_days gives the total that the bar counts toward, so the request has to be
        // completely filled before this call.
        const std::vector<analysis::MachineComparison> rows =
            with_progress(context.err, progress, "機種を比較中", analysis::compare_days(request),
                          [&](std::atomic<std::uint64_t>* done) {
                              return analysis::compare_machines(request, done);
                          });
        if (options->play.json) {
            context.out << analysis::compare_json(request, rows) << "\n";
        } else {
            analysis::write_compare_table(context.out, request, rows);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        if (!output_written(context.out)) {
            return output_failure(context.err);  // the file is not put in place either
        }
        if (csv.path) {
            analysis::write_compare_csv(csv.file.stream, rows);
        }
        if (!finish_csv(csv, context)) {
            return EXIT_FAILED;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
