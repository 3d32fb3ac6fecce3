#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <chrono>
#include <ostream>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "kestrel/version.hpp"
#include "output.hpp"
#include "output_file.hpp"
#include "value_options.hpp"

namespace kestrel::cli {
namespace {

constexpr std::string_view VERSION = KESTREL_VERSION;

constexpr std::string_view DESCRIPTION =
    "Estimates by simulation what a player can expect from playing one pachinko machine day "
    "after day. Each input option takes the text as it would be typed into the window's box. "
    "Without a command, one run prints its six results.";

// The chosen command: a subcommand that was named, else the default one (the first).
const Command& chosen_command(const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        if (command.app->get_parent() != nullptr && command.app->parsed()) {
            return command;
        }
    }
    return commands.front();
}

// The first option of the program itself given with a named subcommand: the subcommand's
// options follow its name, so that one is a mistake.
const CLI::Option* misplaced_option(const CLI::App& program, const Command& chosen) {
    if (chosen.app == &program) {
        return nullptr;
    }
    for (const CLI::Option* option : program.get_options()) {
        if (option->count() > 0) {
            return option;
        }
    }
    return nullptr;
}

// The command line's exit status, before the output is known to have gone out.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     std::uint32_t (*clock_seed)()) {
    CLI::App program;
    program.name(std::string(PROGRAM));
    program.description(std::string(DESCRIPTION));
    program.set_version_flag("--version", std::string(PROGRAM) + " " + std::string(VERSION));
    ValueOptions values;
    const std::vector<Command> commands{
        add_run_command(program, values),
        add_analyze_command(program, values),
        add_border_command(program, values),
        add_sweep_command(program, values),
    };

    const SetAside aside = set_values_aside(args, values);
    if (!aside.repeated.empty()) {
        return usage_error(err, aside.repeated + " given more than once");
    }
    std::vector<std::string> reversed(aside.args.rbegin(), aside.args.rend());
    try {
        program.parse(reversed);  // CLI11 takes its arguments back to front
    } catch (const CLI::CallForHelp&) {
        out << program.help();
        return EXIT_OK;
    } catch (const CLI::CallForVersion&) {
        out << PROGRAM << " " << VERSION << "\n";
        return EXIT_OK;
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    restore_values(values, aside);

    const Command& command = chosen_command(commands);
    if (const CLI::Option* option = misplaced_option(program, command)) {
        return usage_error(err, option->get_name() + " goes after the command name '" +
                                    command.app->get_name() + "'");
    }
    return command.action(Context{out, err, clock_seed});
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            std::uint32_t (*clock_seed)()) {
    end_cleanly_when_out_of_memory();
    const int status = run_command_line(args, out, err, clock_seed);
    // Results, help or a version that did not reach their reader are no success.
    if (!output_written(out) && status == EXIT_OK) {
        return output_failure(err);
    }
    return status;
}

std::uint32_t millisecond_clock() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace kestrel::cli
