// The default command: one run of the six results, as the window shows them.

#include <memory>

#include "command.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {

// The options go on the program itself and the returned app is the program, which is what makes
// this run without a subcommand name.
Command add_run_command(CLI::App& program, TypedOptions& values) {
    auto options = std::make_shared<PlayOptions>();
    add_play_options(program, values, *options);
    const auto action = [options](const Context& context) {
        const PlaySetup setup = read_play_options(*options, context);
        // Missing params mean the status is already decided. The machine and params are
        // dereferenced below on the strength of this check.
        if (!setup.params) {
            return setup.status;
        }
        RandomSource source;
        // The same seed is printed with the results, so a run can be repeated from its output.
        seed(source, setup.seed);
        const RunResults results = run_simulation(*setup.machine, *setup.params, source);
        if (options->json) {
            write_results_json(context.out, results, setup.seed);
        } else {
            write_results_text(context.out, results, setup.seed);
        }
        return EXIT_OK;
    };
    return {&program, action};
}

}  // namespace kestrel::cli
