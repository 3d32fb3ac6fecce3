/*
 * Declares the options of a simulating command and turns their texts into a machine, validated
 * parameters and a seed. add_play_options sets the defaults and registers the options before
 * parsing; read_play_options then checks seed, machine, start count and input texts in that order
 * and ends at the first refusal. judge_texts and warn_about_readings convert the input texts in
 * the same way, so a warning is about the very text that was judged.
 */
#include "play_options.hpp"

#include <ostream>
#include <sstream>
#include <string>
#include <variant>

#include "kestrel/analysis/bundled_machines.hpp"
#include "kestrel/analysis/machine_file.hpp"
#include "kestrel/analysis/strict_numbers.hpp"
#include "kestrel/fields.hpp"
#include "kestrel/text_conversion.hpp"
#include "machine_file.hpp"
#include "output.hpp"

namespace kestrel::cli {
namespace {

std::string input_help(const InputField& field) {
    return std::string(field.label) + " (" + std::string(field.unit) + "), default \"" +
           std::string(field.initial_text) + "\"";
}

}  // namespace

void add_play_options(CLI::App& app, TypedOptions& values, PlayOptions& options,
                      bool with_machine) {
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        const InputField& field = INPUT_FIELDS[i];
        // Put in place before parsing, so an input that is not typed is judged like any other
        // text.
        options.texts[i] = std::string(field.initial_text);
        add_text_option(app, values, "--" + std::string(field.option), options.texts[i],
                        input_help(field));
    }
    add_optional_option(app, values, "--seed", options.seed,
                        "32-bit seed, 0 to 4294967295; default: a millisecond clock")
        ->type_name("N");
    // Remembered for read_play_options, which then leaves the start count to the command.
    options.machines_of_their_own = !with_machine;
    if (with_machine) {
        add_optional_option(app, values, "--machine", options.machine_file,
                            "a machine file (kestrel-machine/1) to play, or a bundled machine's "
                            "name (" +
                                analysis::bundled_machine_names() +
                                "); default: the standard machine")
            ->type_name("FILE");
    }
    add_optional_option(app, values, "--start-count", options.start_count,
                        "the ceiling count each day begins with (a machine taken part-way to its "
                        "ceiling), 0 to one below the ceiling; default 0")
        ->type_name("N");
    app.add_flag("--json", options.json, "print one JSON object on one line")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app.add_flag("--quiet", options.quiet,
                 "no warnings on stderr about input texts that read as 0 or only in part")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

ParseResult judge_texts(const std::array<std::string, INPUT_COUNT>& texts) {
    // The texts are judged as the window judges them: in code page 932, cut to 254 bytes.
    std::array<std::string, INPUT_COUNT> boxes;
    InputTexts views;
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        boxes[i] = input_text_from_utf8(texts[i]);
        views[i] = boxes[i];
    }
    return parse_parameters(views);
}

// Only reports: it changes neither the texts nor the parameters. The message quotes the text as
// typed, while the value shown comes from its converted form.
void warn_about_readings(const std::array<std::string, INPUT_COUNT>& texts, std::ostream& err) {
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        const InputField& field = INPUT_FIELDS[i];
        const std::string box = input_text_from_utf8(texts[i]);
        // A field with an integer member is a whole-number input; the choice must be the same for
        // the reading's verdict and for the value shown.
        const bool integer = field.integer != nullptr;
        const TextReading reading = integer ? integer_text_reading(box) : real_text_reading(box);
        if (reading == TextReading::Whole) {
            continue;
        }
        // A fresh stream formats the number, so formatting flags set on err cannot change how it
        // looks.
        std::ostringstream value;
        if (integer) {
            value << read_integer(box);
        } else {
            value << read_real(box);
        }
        err << PROGRAM << ": warning: --" << field.option << " \"" << escape_controls(texts[i])
            << "\" reads as " << value.str()
            << (reading == TextReading::NoNumber ? " (no number)" : " (the rest is not read)")
            << "\n";
    }
}

// The string alternative is the complete problem, ready for usage_error. The text is escaped here
// and again there, which does no harm because the second pass finds no control characters left.
std::variant<std::int32_t, std::string> start_count_for(const std::string& text,
                                                        const Machine& machine) {
    return analysis::read_start_count(text, machine,
                                      "--start-count: \"" + escape_controls(text) + "\"");
}

// setup.params stays empty on every refusal and is filled only after the last check, so callers
// can test it for success. On a refusal the other fields may already be set, such as the machine
// when a text breaks a rule.
PlaySetup read_play_options(const PlayOptions& options, const Context& context) {
    PlaySetup setup;
    std::optional<std::uint32_t> seed;
    if (options.seed) {
        // Checked before the machine file is loaded, so a malformed seed is reported whatever that
        // file holds.
        seed = analysis::parse_seed(*options.seed);
        if (!seed) {
            setup.status = usage_error(context.err, "--seed: \"" + *options.seed +
                                                        "\" is not a whole number from 0 to "
                                                        "4294967295");
            return setup;
        }
    }
    // The default, replaced below only by a file that loaded.
    setup.machine = built_in_machine();
    if (options.machine_file) {
        MachineLoad load = load_machine_file(*options.machine_file);
        if (!load.machine) {
            setup.status = machine_failure(context.out, context.err, load.error, options.json);
            return setup;
        }
        setup.machine = std::move(load.machine);
    }
    std::int32_t start_count = 0;
    // Comes after the machine is settled, because the machine's ceiling decides which counts are
    // allowed: with a ceiling of 500, 499 is the highest. With machines_of_their_own the text is
    // not checked here at all.
    if (options.start_count && !options.machines_of_their_own) {
        const auto count = start_count_for(*options.start_count, *setup.machine);
        if (const auto* problem = std::get_if<std::string>(&count)) {
            setup.status = usage_error(context.err, *problem);
            return setup;
        }
        start_count = std::get<std::int32_t>(count);
    }
    const ParseResult parsed = judge_texts(options.texts);
    if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
        setup.status = rule_failure(context.out, context.err, failure->message, options.json);
        return setup;
    }
    // Only for texts that pass: where a rule fails, its message alone is the answer.
    if (!options.quiet) {
        warn_about_readings(options.texts, context.err);
    }
    setup.params = std::get<PlayParameters>(parsed);
    // judge_texts sees only the input texts, so the start count is added to its result afterwards.
    setup.params->start_count = start_count;
    // Testing the optional rather than its value lets a typed seed of 0 count as a seed. The clock
    // is asked only when none was typed.
    setup.seed = seed ? *seed : context.clock_seed();
    return setup;
}

}  // namespace kestrel::cli
