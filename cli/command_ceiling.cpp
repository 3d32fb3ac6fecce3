// kestrel-cli ceiling FILE: what taking a machine part-way to its ceiling is worth at every
// count, exactly and by a seeded simulation, and the count from which taking it pays.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "command.hpp"
#include "kestrel/analysis/ceiling_report.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel/fields.hpp"
#include "machine_file.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

// Builds the ceiling subcommand, which sets an exact theory beside a seeded simulation for a range
// of counts on one machine. The action first settles whatever can be refused cheaply: the numeric
// options, the machine file, the step and the input texts. It then computes the theory, opens the
// CSV and plays the trials, and the resulting table feeds the JSON or text output and the CSV
// alike. One CeilingRequest is filled along the way and must be complete before the simulation
// gets it. A refusal at any step returns its status without running the later ones.
struct CeilingOptions {
    std::string file;
    // Raw texts in the order of INPUT_FIELDS. They are preset to the fields' initial texts, so an
    // input left off the command line is judged in the same way as a typed one.
    std::array<std::string, INPUT_COUNT> texts;
    std::optional<std::string> seed;
    std::optional<std::string> trials;
    std::optional<std::string> step;
    RunsOptions runs;  // --threads alone
    std::optional<std::string> csv;
    bool json = false;
    bool quiet = false;
};

// The request's options read before the machine is: seed, trials and threads; the exit status
// of a usage error, or 0.
int read_numbers(const CeilingOptions& options, const Context& context,
                 analysis::CeilingRequest& request) {
    if (options.seed) {
        const std::optional<std::uint32_t> seed = analysis::parse_seed(*options.seed);
        if (!seed) {
            return usage_error(context.err, "--seed: \"" + *options.seed +
                                                "\" is not a whole number from 0 to 4294967295");
        }
        request.seed = *seed;
    } else {
        // The text output ends with the seed in use, so a run seeded by the clock can be repeated
        // by passing that number to --seed.
        request.seed = context.clock_seed();
    }
    // Without --trials, request.trials keeps the value CeilingRequest starts with. The bounds are
    // inclusive at the low end: 2 is accepted, while 1 is refused with a usage error.
    if (options.trials) {
        const auto trials = analysis::parse_whole(*options.trials, 2, analysis::MAX_CEILING_TRIALS);
        if (!trials) {
            return usage_error(context.err, "--trials: \"" + *options.trials +
                                                "\" is not a whole number from 2 to " +
                                                std::to_string(analysis::MAX_CEILING_TRIALS));
        }
        request.trials = static_cast<std::int64_t>(*trials);
    }
    // The caller drops the request when the status is not EXIT_OK, so threads can be copied before
    // the status is looked at.
    const RunsSetup runs = read_runs_options(options.runs, context);
    request.threads = runs.threads;
    return runs.status;
}

}  // namespace

Command add_ceiling_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "ceiling",
        "For counts from 0 to a machine's ceiling: the expected balls and yen of taking the "
        "machine at that count and playing until the sequence it leads to ends, or the "
        "ceiling's mode ends without a jackpot, exactly and by a seeded simulation with its "
        "95 % interval; and the count from which taking it pays. Of the eight inputs, hours, "
        "carry-over and days play no part.");
    // The options are bound to these fields by reference and filled during parsing, after this
    // function has returned. The shared pointer captured by the action keeps the fields at a fixed
    // address until then.
    auto options = std::make_shared<CeilingOptions>();
    app->add_option("FILE", options->file, "the machine file (kestrel-machine/1), read only")
        ->required();
    // The initial text is stored before the option is bound to the same string, so parsing
    // replaces it only when the option is given.
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        const InputField& field = INPUT_FIELDS[i];
        options->texts[i] = std::string(field.initial_text);
        add_text_option(*app, values, "--" + std::string(field.option), options->texts[i],
                        std::string(field.label) + " (" + std::string(field.unit) +
                            "), default \"" + std::string(field.initial_text) + "\"");
    }
    add_optional_option(*app, values, "--seed", options->seed,
                        "32-bit seed, 0 to 4294967295; count c plays seed S+c; default: a "
                        "millisecond clock")
        ->type_name("N");
    add_optional_option(*app, values, "--trials", options->trials,
                        "takings simulated at each count, 2 to 100000000; default 10000")
        ->type_name("T");
    add_optional_option(*app, values, "--step", options->step,
                        "counts shown: 0, N, 2N, ... and one below the ceiling; default: a round "
                        "step that gives about 20 rows")
        ->type_name("N");
    add_optional_option(*app, values, "--threads", options->runs.threads,
                        "threads to play the counts on; default: all cores")
        ->type_name("N");
    add_optional_option(*app, values, "--csv", options->csv, "write one CSV row per count to FILE")
        ->type_name("FILE");
    // With the Throw policy a repeated flag is a parse error rather than being silently merged.
    app->add_flag("--json", options->json, "print one JSON object on one line")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app->add_flag("--quiet", options->quiet,
                  "no warnings on stderr about input texts that read as 0 or only in part")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);

    const auto action = [options](const Context& context) {
        analysis::CeilingRequest request;
        // The numeric options come first, so a mistyped seed or trial count is reported without
        // opening the machine file.
        if (const int status = read_numbers(*options, context, request); status != EXIT_OK) {
            return status;
        }
        const MachineLoad load = load_machine_file(options->file);
        if (!load.machine) {
            return machine_failure(context.out, context.err, load.error, options->json);
        }
        // load owns the machine, and request.machine is later set to a plain pointer to it. load
        // must therefore stay in scope until the last call that takes the request.
        const Machine& machine = *load.machine;
        // Asked before ceiling_after is used for the step and the counts, so those are worked out
        // only for a machine that the ceiling analysis accepts.
        if (const auto refusal = analysis::ceiling_refusal(machine)) {
            return usage_error(context.err, escape_controls(options->file) + ": " + *refusal);
        }
        std::int64_t step = analysis::default_ceiling_step(machine.ceiling_after);
        // The upper bound depends on the machine, which is why --step is not read along with the
        // other numbers. With a ceiling of 900, steps of 1 and 900 are accepted, and 0 and 901 are
        // refused.
        if (options->step) {
            const auto read = analysis::parse_whole(
                *options->step, 1, static_cast<std::uint64_t>(machine.ceiling_after));
            if (!read) {
                return usage_error(context.err, "--step: \"" + *options->step +
                                                    "\" is not a whole number from 1 to " +
                                                    std::to_string(machine.ceiling_after) +
                                                    " (the ceiling's count)");
            }
            step = static_cast<std::int64_t>(*read);
        }
        const ParseResult parsed = judge_texts(options->texts);
        if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
            return rule_failure(context.out, context.err, failure->message, options->json);
        }
        // Reached only once the texts have passed the rules, so a refused input prints its failure
        // without these warnings.
        if (!options->quiet) {
            warn_about_readings(options->texts, context.err);
        }
        request.machine = &machine;
        request.params = std::get<PlayParameters>(parsed);
        request.counts = analysis::ceiling_counts(machine.ceiling_after, step);
        // The theory can be refused for the amount of work it needs, so it is computed before the
        // CSV is opened and before any trial is played. The same object is passed on to
        // ceiling_table, which sets it against the simulation.
        const std::optional<analysis::CeilingTheory> theory =
            analysis::ceiling_theory(machine, request.params);
        if (!theory) {
            return rule_failure(context.out, context.err,
                                escape_controls(options->file) +
                                    ": the theory of this machine is beyond its work cap",
                                options->json);
        }
        CsvFile csv{"--csv", options->csv, {}};
        if (!check_csv_paths({&csv}, context) || !open_csv(csv, context)) {
            return EXIT_USAGE;
        }

        const bool progress = !options->json && stderr_is_terminal(context);
        // The total for the progress bar is the number of takings over all counts: 21 counts at
        // 10000 trials each make 210000.
        const std::uint64_t trials = static_cast<std::uint64_t>(request.counts.size()) *
                                     static_cast<std::uint64_t>(request.trials);
        const analysis::CeilingTable table =
            with_progress(context.err, progress, "天井シミュレーション中", trials,
                          [&](std::atomic<std::uint64_t>* done) {
                              return analysis::ceiling_table(request, *theory, done);
                          });
        if (options->json) {
            context.out << analysis::ceiling_json(request, table) << "\n";
        } else {
            context.out << "機種: " << escape_controls(machine.design.name) << " (天井 "
                        << machine.ceiling_after << " 回)\n";
            analysis::write_ceiling_report(context.out, request, table);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        if (!output_written(context.out)) {
            return output_failure(context.err);  // the file is not put in place either
        }
        // Rows are written only when --csv was given, but finish_csv is called either way. If it
        // fails, the command returns EXIT_FAILED even though the report has already been printed.
        if (csv.path) {
            analysis::write_ceiling_csv(csv.file.stream, table);
        }
        if (!finish_csv(csv, context)) {
            return EXIT_FAILED;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
