// Fuzz target: kestrel-cli's command line, through run_cli.
//   - the exit status is 0, 1 or 2;
//   - 2: nothing on stdout, one line on stderr, without control characters;
//   - 1: one rule's message on stderr;
//   - 0: nothing on stderr;
//   - the same command line gives the same outputs twice.
// Input: the arguments separated by TEXT_SEPARATOR (see fuzz_input.hpp). Runs are kept short:
// a --days value that reads as more than MAX_DAYS becomes "1", and without --days the line
// gets "--days=1"; analyze, border, sweep and compare play one run on one thread, ceiling two
// trials, and none writes files.
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "fuzz_input.hpp"
#include "kestrel/parameters.hpp"

namespace kestrel::fuzz {
namespace {

constexpr std::int32_t MAX_DAYS = 3;
constexpr std::size_t MAX_ARGS = 64;
constexpr std::string_view DAYS = "--days";

std::uint32_t fixed_clock() {
    return 20240601U;
}

bool too_many_days(std::string_view value) {
    return read_integer(fit_input_text(value)) > MAX_DAYS;
}

// Keeps every run short: see the top of this file.
void limit_days(std::vector<std::string>& args) {
    bool has_days = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string& arg = args[i];
        if (arg == DAYS) {
            has_days = true;
            if (i + 1 < args.size() && too_many_days(args[i + 1])) {
                args[i + 1] = "1";
            }
        } else if (arg.starts_with(std::string(DAYS) + "=")) {
            has_days = true;
            if (too_many_days(std::string_view(arg).substr(DAYS.size() + 1))) {
                arg = std::string(DAYS) + "=1";
            }
        }
    }
    if (!has_days) {
        args.push_back(std::string(DAYS) + "=1");
    }
}

// The commands that play many runs or trials: theirs are kept to one run (ceiling: two trials,
// its least) on one thread, and the options that write files are taken out with their values,
// so that a try is quick and writes nothing anywhere.
struct PinnedCommand {
    std::string_view command;
    std::array<std::string_view, 2> pins;
};
constexpr std::array<PinnedCommand, 5> PINNED_COMMANDS{{
    {"analyze", {"--runs=1", "--threads=1"}},
    {"border", {"--runs=1", "--threads=1"}},
    {"sweep", {"--runs=1", "--threads=1"}},
    {"compare", {"--runs=1", "--threads=1"}},
    {"ceiling", {"--trials=2", "--threads=1"}},
}};
constexpr std::array<std::string_view, 3> FILE_OPTIONS{"--runs-csv", "--days-csv", "--csv"};
constexpr std::array<std::string_view, 3> PINNED_OPTIONS{"--runs", "--threads", "--trials"};

bool is_option(std::string_view arg, std::string_view option) {
    return arg == option ||
           (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=');
}

template <std::size_t N>
bool is_any_option(std::string_view arg, const std::array<std::string_view, N>& options) {
    for (std::string_view option : options) {
        if (is_option(arg, option)) {
            return true;
        }
    }
    return false;
}

void limit_many_runs(std::vector<std::string>& args) {
    const PinnedCommand* pinned = nullptr;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        for (const PinnedCommand& command : PINNED_COMMANDS) {
            if (pinned == nullptr && arg == command.command) {
                pinned = &command;
            }
        }
        if (is_any_option(arg, FILE_OPTIONS) || is_any_option(arg, PINNED_OPTIONS)) {
            if (arg.find('=') == std::string::npos) {
                ++i;  // its value
            }
            continue;
        }
        kept.push_back(arg);
    }
    if (pinned != nullptr) {
        kept.insert(kept.end(), pinned->pins.begin(), pinned->pins.end());
    }
    args = std::move(kept);
}

std::string shown_args(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += shown(arg) + " ";
    }
    return text;
}

bool is_one_clean_line(const std::string& text) {
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// A command line that reads a file (a machine file, a session log): a file that cannot be read
// or is refused gets one line naming it, with exit status 1 as a rule does. compare and ceiling
// take machine files as their words.
constexpr std::array<std::string_view, 5> FILE_READERS{"--machine", "machine", "journal", "compare",
                                                       "ceiling"};

bool reads_a_file(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        for (std::string_view reader : FILE_READERS) {
            if (arg == reader || (reader.starts_with("--") && is_option(arg, reader))) {
                return true;
            }
        }
    }
    return false;
}

bool is_file_message(const std::string& text) {
    return std::string_view(text).starts_with("kestrel-cli: ") && is_one_clean_line(text);
}

bool is_bare_rule_message(std::string_view text) {
    for (std::string_view message : RULE_MESSAGES) {
        if (text.size() == message.size() + 1 && text.starts_with(message) && text.back() == '\n') {
            return true;
        }
    }
    return false;
}

// One rule's message, or for a sweep the point it failed at before it:
// "--vary spin-rate=14: 回転率：…".
bool is_rule_message(const std::string& text) {
    if (is_bare_rule_message(text)) {
        return true;
    }
    constexpr std::string_view POINT = "--vary ";
    const std::size_t colon = text.rfind(": ");
    return std::string_view(text).starts_with(POINT) && colon != std::string::npos &&
           is_one_clean_line(text) &&
           is_bare_rule_message(std::string_view(text).substr(colon + 2));
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run_cli(args, out, err, fixed_clock);
    return {status, out.str(), err.str()};
}

}  // namespace
}  // namespace kestrel::fuzz

namespace {

// Whether every line of err is a warning about a quiet reading (or err is empty).
bool only_warnings(const std::string& err) {
    constexpr std::string_view WARNING = "kestrel-cli: warning: ";
    std::size_t from = 0;
    while (from < err.size()) {
        const std::size_t end = err.find('\n', from);
        if (end == std::string::npos ||
            std::string_view(err).substr(from, WARNING.size()) != WARNING) {
            return false;
        }
        from = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel::fuzz;
    std::vector<std::string> args = split_texts(data, size);
    if (args.size() == 1 && args[0].empty()) {
        args.clear();  // no input: no arguments
    }
    if (args.size() > MAX_ARGS) {
        args.resize(MAX_ARGS);
    }
    limit_many_runs(args);
    limit_days(args);
    const auto what = [&] { return shown_args(args); };

    const Outcome outcome = run(args);
    switch (outcome.status) {
        case kestrel::cli::EXIT_OK:
            // A text that reads as 0 or only in part is warned about, one line an option.
            check(only_warnings(outcome.err), "status 0 with an error",
                  [&] { return outcome.err + what(); });
            check(!outcome.out.empty() && outcome.out.back() == '\n', "status 0 without output",
                  [&] { return what(); });
            break;
        case kestrel::cli::EXIT_INVALID_INPUT:
            check(is_rule_message(outcome.err) ||
                      (reads_a_file(args) && is_file_message(outcome.err)),
                  "status 1 without one rule's message or one line about a file read",
                  [&] { return shown(outcome.err) + " " + what(); });
            break;
        case kestrel::cli::EXIT_USAGE:
            check(outcome.out.empty(), "status 2 with output", [&] { return what(); });
            check(is_one_clean_line(outcome.err), "a usage error not on one clean line",
                  [&] { return shown(outcome.err) + " " + what(); });
            break;
        default:
            fail("an exit status other than 0, 1 and 2",
                 std::to_string(outcome.status) + " " + what());
    }
    const Outcome again = run(args);
    check(again.status == outcome.status && again.out == outcome.out && again.err == outcome.err,
          "the same command line gave two outcomes", [&] { return what(); });
    return 0;
}
