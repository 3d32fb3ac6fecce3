#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "kestrel/version.hpp"
#include "output.hpp"
#include "output_file.hpp"
#include "typed_options.hpp"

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

// After this argument every argument is a plain word, never an option or a command name.
constexpr std::string_view END_OF_OPTIONS = "--";

// How the commands are called where they are named: the one without a name too.
std::string command_name(const Command& command) {
    return command.app->get_parent() == nullptr ? "a run without a command"
                                                : command.app->get_name();
}

// Whether a command takes only options, no files or other words.
bool takes_no_words(const Command& command) {
    const auto positionals = command.app->get_options(
        [](const CLI::Option* option) { return option->get_positional(); });
    return positionals.empty();
}

// "analyze, border or sweep"
std::string either_of(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

// What is wrong with the command line's command names and value options, seen before CLI11
// parses it (which would name the value options by their marks): a second command name, or
// a value option that belongs to other commands than the one named. Empty when nothing is.
std::string misused_command_or_option(const std::vector<std::string>& args,
                                      const std::vector<Command>& commands,
                                      const TypedOptions& values) {
    const Command* named = nullptr;
    std::optional<std::string> word_after_end;  // the first word after "--"
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (*arg == END_OF_OPTIONS) {
            if (arg + 1 != args.end()) {
                word_after_end = *(arg + 1);
            }
            break;
        }
        for (const Command& command : commands) {
            if (command.app->get_parent() != nullptr && *arg == command.app->get_name()) {
                if (named != nullptr) {
                    return "one command per command line: '" + command_name(*named) + "', then '" +
                           *arg + "'";
                }
                named = &command;
            }
        }
    }
    const Command& chosen = named != nullptr ? *named : commands.front();
    // After "--" come files ("compare -- -odd.json"), for the commands that take them.
    if (word_after_end && takes_no_words(chosen)) {
        return "\"" + *word_after_end + "\" after " + std::string(END_OF_OPTIONS) + ": " +
               command_name(chosen) + " takes no words other than options";
    }
    for (const std::string& arg : args) {
        if (arg == END_OF_OPTIONS) {
            break;
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(values.names.begin(), values.names.end(), name) == values.names.end() ||
            chosen.app->get_option_no_throw(name) != nullptr) {
            continue;
        }
        std::vector<std::string> owners;
        for (const Command& command : commands) {
            if (command.app->get_option_no_throw(name) != nullptr) {
                owners.push_back(command_name(command));
            }
        }
        return name + " is not an option of " + command_name(chosen) + "; it goes with " +
               either_of(owners);
    }
    return {};
}

// The command line's exit status, before the output is known to have gone out.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     std::uint32_t (*clock_seed)()) {
    CLI::App program;
    program.name(std::string(PROGRAM));
    program.description(std::string(DESCRIPTION));
    program.set_version_flag("--version", std::string(PROGRAM) + " " + std::string(VERSION));
    TypedOptions values;
    const std::vector<Command> commands{
        add_run_command(program, values),     add_analyze_command(program, values),
        add_border_command(program, values),  add_sweep_command(program, values),
        add_compare_command(program, values), add_machine_command(program, values),
        add_ceiling_command(program, values), add_journal_command(program, values),
    };

    const SetAside aside = set_values_aside(args, values);
    if (!aside.repeated.empty()) {
        return usage_error(err, aside.repeated + " given more than once");
    }
    if (const std::string problem = misused_command_or_option(aside.args, commands, values);
        !problem.empty()) {
        return usage_error(err, problem);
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
