// kestrel-cli border: the spin rate at which the mean daily profit in yen is 0, with its
// interval, beside the ball-basis border, and what separates the two.

#include <atomic>
#include <memory>
#include <string>

#include "command.hpp"
#include "kestrel/analysis/border.hpp"
#include "kestrel/analysis/border_report.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

struct BorderOptions {
    PlayOptions play;
    RunsOptions runs;
};

}  // namespace

Command add_border_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "border",
        "Finds the spin rate at which the mean daily profit in yen is 0 for these inputs, with "
        "its 95 % interval, beside the ball-basis border; every candidate plays the same seeds. "
        "--spin-rate is checked but not used.");
    auto options = std::make_shared<BorderOptions>();
    add_play_options(*app, values, options->play);
    add_runs_options(*app, values, options->runs, false);

    const auto action = [options](const Context& context) {
        const ManyRunsSetup setup = read_many_runs_setup(options->runs, options->play, context);
        if (setup.status != EXIT_OK) {
            return setup.status;
        }
        const analysis::BorderRequest request =
            analysis::border_request_for(analysis_request_of(setup));
        // The passes over the candidates are not known ahead: the bar shows each in turn.
        const bool progress = !options->play.json && stderr_is_terminal(context);
        const std::uint64_t days_per_pass =
            std::uint64_t(request.runs) * std::uint64_t(request.params.days);
        const analysis::Border border = with_progress(
            context.err, progress, "ボーダー探索中", days_per_pass,
            [&](std::atomic<std::uint64_t>* done) { return analysis::find_border(request, done); });
        if (options->play.json) {
            context.out << analysis::border_json(request, border) << "\n";
        } else {
            analysis::write_border_report(context.out, request, border);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
