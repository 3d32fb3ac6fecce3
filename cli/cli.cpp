#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>

#include "encoding.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/run.hpp"
#include "kestrel/texts.hpp"
#include "kestrel/version.hpp"

namespace kestrel::cli {
namespace {

constexpr std::string_view PROGRAM = "kestrel-cli";
constexpr std::string_view VERSION = KESTREL_VERSION;

// One option for each input box, in box order.
constexpr std::array<std::string_view, INPUT_COUNT> INPUT_OPTIONS{
    "--exchange-rate", "--spin-rate",    "--payout-per-round", "--bonus-ball-delta",
    "--play-hours",    "--stored-balls", "--carry-over",       "--days",
};

constexpr std::array<std::string_view, RESULT_COUNT> RESULT_KEYS{
    "max_chain",          "average_bonus_balls", "max_win",
    "average_investment", "max_investment",      "average_profit",
};

constexpr std::string_view SEED_OPTION = "--seed";
constexpr std::string_view SEED_LABEL = "シード";

struct CommandLine {
    std::array<std::string, INPUT_COUNT> texts;  // UTF-8, as typed
    std::optional<std::string> seed;
    bool json = false;
};

// The name of the value option that arg is, with or without "=value", or empty.
std::string_view value_option_of(std::string_view arg) {
    const std::string_view name = arg.substr(0, arg.find('='));
    if (name == SEED_OPTION) {
        return SEED_OPTION;
    }
    for (std::string_view option : INPUT_OPTIONS) {
        if (name == option) {
            return option;
        }
    }
    return {};
}

// The arguments with every value of a value option moved aside, so that the parser sees only
// "--option=#k" and each value reaches the rules exactly as typed: "--bonus-ball-delta -2.5",
// "--days=" and "--days ''" included.
struct SetAside {
    std::vector<std::string> args;
    std::vector<std::string> values;
    std::string_view repeated;  // a value option given more than once
};

constexpr char VALUE_MARK = '#';

SetAside set_values_aside(const std::vector<std::string>& args) {
    SetAside result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string_view option = value_option_of(arg);
        if (option.empty() || (arg.size() == option.size() && i + 1 == args.size())) {
            result.args.push_back(arg);  // not a value option, or its value is missing
            continue;
        }
        const std::string mark_prefix = std::string(option) + "=" + VALUE_MARK;
        for (const std::string& earlier : result.args) {
            if (earlier.starts_with(mark_prefix) && result.repeated.empty()) {
                result.repeated = option;
            }
        }
        if (arg.size() > option.size()) {
            result.values.push_back(arg.substr(option.size() + 1));
        } else {
            result.values.push_back(args[++i]);
        }
        result.args.push_back(mark_prefix + std::to_string(result.values.size() - 1));
    }
    return result;
}

// The value that a "#k" mark stands for.
std::string restore_value(const std::string& mark, const std::vector<std::string>& values) {
    return values[std::stoul(mark.substr(1))];
}

std::string input_help(std::size_t field) {
    const FieldLabel& label = INPUT_LABELS[field];
    return std::string(label.label) + " (" + std::string(label.unit) + "), default \"" +
           std::string(INPUT_DEFAULTS[field]) + "\"";
}

void describe(CLI::App& app, CommandLine& line) {
    app.description(
        "Estimates by simulation what a player can expect from playing one pachinko machine day "
        "after day. Each option takes the text as it would be typed into the window's box.");
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        line.texts[field] = std::string(INPUT_DEFAULTS[field]);
        app.add_option(std::string(INPUT_OPTIONS[field]), line.texts[field], input_help(field))
            ->type_name("TEXT");
    }
    app.add_option(std::string(SEED_OPTION), line.seed,
                   "32-bit seed, 0 to 4294967295; default: a millisecond clock")
        ->type_name("N");
    app.add_flag("--json", line.json, "print one JSON object on one line")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    app.set_version_flag("--version", std::string(PROGRAM) + " " + std::string(VERSION));
}

// A seed is 1 to 10 decimal digits with a value of at most 4294967295.
std::optional<std::uint32_t> parse_seed(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

int usage_error(std::ostream& err, const std::string& problem) {
    err << PROGRAM << ": " << problem << " (see '" << PROGRAM << " --help')\n";
    return EXIT_USAGE;
}

void print_results(std::ostream& out, const ResultTexts& texts, std::uint32_t seed_value) {
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        out << RESULT_LABELS[i].label << ": " << texts[i] << " " << RESULT_LABELS[i].unit << "\n";
    }
    out << SEED_LABEL << ": " << seed_value << "\n";
}

void print_json_results(std::ostream& out, const RunResults& results, std::uint32_t seed_value) {
    const std::array<std::int32_t, RESULT_COUNT> values{
        results.max_chain,          results.average_bonus_balls, results.max_win,
        results.average_investment, results.max_investment,      results.average_profit,
    };
    nlohmann::ordered_json json;
    json["seed"] = seed_value;
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        json[std::string(RESULT_KEYS[i])] = values[i];
    }
    out << json.dump() << "\n";
}

int run_parsed(const CommandLine& line, std::ostream& out, std::ostream& err,
               std::uint32_t (*clock_seed)()) {
    std::optional<std::uint32_t> seed_value;
    if (line.seed) {
        seed_value = parse_seed(*line.seed);
        if (!seed_value) {
            return usage_error(
                err, "--seed: \"" + *line.seed + "\" is not a whole number from 0 to 4294967295");
        }
    }

    // The texts are judged as the window judges them: in code page 932, cut to 254 bytes.
    std::array<std::string, INPUT_COUNT> boxes;
    InputTexts texts;
    for (std::size_t field = 0; field < INPUT_COUNT; ++field) {
        boxes[field] = utf8_to_cp932(line.texts[field]);
        texts[field] = fit_input_text(boxes[field]);
    }
    const ParseResult parsed = parse_parameters(texts);
    if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
        err << failure->message << "\n";
        if (line.json) {
            nlohmann::ordered_json json;
            json["error"] = std::string(failure->message);
            out << json.dump() << "\n";
        }
        return EXIT_INVALID_INPUT;
    }

    const std::uint32_t used_seed = seed_value ? *seed_value : clock_seed();
    RandomSource source;
    seed(source, used_seed);
    const RunResults results = run_simulation(std::get<PlayParameters>(parsed), source);
    if (line.json) {
        print_json_results(out, results, used_seed);
    } else {
        print_results(out, format_results(results), used_seed);
    }
    return EXIT_OK;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            std::uint32_t (*clock_seed)()) {
    CLI::App app;
    app.name(std::string(PROGRAM));
    CommandLine line;
    describe(app, line);

    const SetAside aside = set_values_aside(args);
    if (!aside.repeated.empty()) {
        return usage_error(err, std::string(aside.repeated) + " given more than once");
    }
    std::vector<std::string> reversed(aside.args.rbegin(), aside.args.rend());
    try {
        app.parse(reversed);  // CLI11 takes its arguments back to front
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return EXIT_OK;
    } catch (const CLI::CallForVersion&) {
        out << PROGRAM << " " << VERSION << "\n";
        return EXIT_OK;
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    for (std::string& text : line.texts) {
        if (!text.empty() && text[0] == VALUE_MARK) {
            text = restore_value(text, aside.values);
        }
    }
    if (line.seed) {
        line.seed = restore_value(*line.seed, aside.values);
    }
    return run_parsed(line, out, err, clock_seed);
}

std::uint32_t millisecond_clock() {
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace kestrel::cli
