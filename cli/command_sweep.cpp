// kestrel-cli sweep: the figures a player reads first, over a grid of one or two inputs, every
// point playing the same seeds.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command.hpp"
#include "kestrel/analysis/sweep.hpp"
#include "kestrel/analysis/sweep_report.hpp"
#include "kestrel/fields.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

// The inputs a sweep may vary; carry_over and days stay as given.
constexpr std::array<std::string_view, 6> VARIABLE_INPUTS{"exchange-rate",    "spin-rate",
                                                          "payout-per-round", "bonus-ball-delta",
                                                          "play-hours",       "stored-balls"};
constexpr std::size_t MAX_AXES = 2;
// Grid values are plain decimals, computed exactly in units of 10^-MAX_DECIMALS at most.
constexpr int MAX_DECIMALS = 6;
// With 12 whole digits and 6 decimals a scaled value stays below 10^18. A 64-bit integer holds
// about 9.2 x 10^18, so even TO - FROM with opposite signs, under 2 x 10^18, cannot overflow.
// Raising either limit needs this sum done again.
constexpr int MAX_WHOLE_DIGITS = 12;

// An unset csv means no file was asked for, which an empty string could not tell apart from an
// empty file name.
struct SweepOptions {
    PlayOptions play;
    RunsOptions runs;
    std::vector<std::string> vary;
    std::optional<std::string> csv;
};

// One varied input: its field and the texts of its values, as a player would type them.
struct Axis {
    // An index into INPUT_FIELDS, and equally into the array of input texts.
    std::size_t field = 0;
    std::vector<std::string> texts;
};

using AxisOrError = std::variant<Axis, std::string>;

// A plain decimal: digits scaled by 10^decimals.
struct Decimal {
    // The sign is kept here: "-1.25" is scaled -125 with decimals 2.
    std::int64_t scaled = 0;
    int decimals = 0;
};

// Accepts an optional sign, digits and at most one point. ".5" and "5." pass; exponents, spaces
// and digit separators do not. Trailing zeros count as decimals, so "1.50" is 150 with 2 decimals,
// and the values of an axis keep the precision that was typed.
std::optional<Decimal> read_decimal(std::string_view text) {
    Decimal value;
    bool negative = false;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int whole_digits = 0;
    int digits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        // A second point is not caught here and falls to the digit test below, which refuses it.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        ++digits;
        if (point) {
            if (++value.decimals > MAX_DECIMALS) {
                return std::nullopt;
            }
        } else if (value.scaled != 0 || c != '0') {
            // Leading zeros are free: "007" uses one whole digit of the limit. The check comes
            // before the multiplication, so scaled never grows past its range.
            if (++whole_digits > MAX_WHOLE_DIGITS) {
                return std::nullopt;
            }
        }
        value.scaled = value.scaled * 10 + (c - '0');
    }
    // Refuses texts such as "", "-" and ".", which pass the loop without giving a number.
    if (digits == 0) {
        return std::nullopt;
    }
    value.scaled = negative ? -value.scaled : value.scaled;
    return value;
}

// Brings a value to a finer unit: 1.5, held as 15 with 1 decimal, becomes 150 at 2 decimals.
// decimals must not be below the value's own, as a coarser unit would leave the number unchanged
// and thus wrong.
std::int64_t rescaled(const Decimal& value, int decimals) {
    std::int64_t scaled = value.scaled;
    for (int d = value.decimals; d < decimals; ++d) {
        scaled *= 10;
    }
    return scaled;
}

// The text of scaled / 10^decimals with exactly `decimals` digits after the point.
std::string decimal_text(std::int64_t scaled, int decimals) {
    // The sign is set aside so that zero padding works on digits alone. For -5 at 2 decimals, "5"
    // is padded to "005", the point goes in before the last two digits, and the sign returns:
    // "-0.05".
    const bool negative = scaled < 0;
    std::string digits = std::to_string(negative ? -scaled : scaled);
    if (decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(decimals)) {
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    }
    return negative ? "-" + digits : digits;
}

// Serves both the option's help and the unknown-input message, so the two lists cannot differ.
std::string variable_names() {
    std::string names;
    for (std::string_view name : VARIABLE_INPUTS) {
        names.append(names.empty() ? "" : ", ").append(name);
    }
    return names;
}

// The name must be in VARIABLE_INPUTS before its index is looked up, so an existing input that may
// not vary gets the same empty answer as a misspelt one.
std::optional<std::size_t> field_of(std::string_view option) {
    for (std::string_view name : VARIABLE_INPUTS) {
        if (name == option) {
            for (std::size_t i = 0; i < INPUT_FIELDS.size(); ++i) {
                if (INPUT_FIELDS[i].option == option) {
                    return i;
                }
            }
        }
    }
    return std::nullopt;
}

// NAME=FROM:TO:STEP as an axis, or the problem with it.
AxisOrError read_axis(const std::string& text) {
    const std::string form = "--vary: \"" + text + "\" is not NAME=FROM:TO:STEP";
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return form;
    }
    const std::string name = text.substr(0, equals);
    const std::optional<std::size_t> field = field_of(name);
    if (!field) {
        return "--vary: unknown input \"" + name + "\" (one of " + variable_names() + ")";
    }
    std::array<std::string, 3> parts;
    std::size_t start = equals + 1;
    // The first two parts must end at a colon and the third must not. "1:2" fails at the second
    // part for want of a colon, and "1:2:3:4" fails at the third for having one.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t colon = text.find(':', start);
        const bool last = i + 1 == parts.size();
        if ((colon == std::string::npos) != last) {
            return form;
        }
        parts[i] = text.substr(start, last ? std::string::npos : colon - start);
        start = colon + 1;
    }
    std::array<Decimal, 3> values;
    int decimals = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<Decimal> value = read_decimal(parts[i]);
        if (!value) {
            return "--vary: \"" + parts[i] +
                   "\" is not a plain decimal number (at most 12 digits before the point and 6 "
                   "after)";
        }
        values[i] = *value;
        // All three numbers move to the finest precision among them: 1:2:0.25 uses 2 decimals and
        // becomes 100, 200 and 25.
        decimals = std::max(decimals, value->decimals);
    }
    const std::int64_t from = rescaled(values[0], decimals);
    const std::int64_t to = rescaled(values[1], decimals);
    const std::int64_t step = rescaled(values[2], decimals);
    // Must come before the division below: a zero step would divide by zero, and a negative one
    // would give a wrong count.
    if (step <= 0) {
        return "--vary: the step of " + name + " must be above 0";
    }
    if (from > to) {
        return "--vary: " + name + " goes from " + parts[0] + " to " + parts[1] +
               ": FROM must not be above TO";
    }
    // Both ends count, and TO is reached just when the step divides the range. 100 to 200 by 25
    // gives 5 values; 1:2:0.3 is 10, 20, 3 and gives 10 / 3 + 1 = 4, namely 1.0, 1.3, 1.6 and 1.9.
    const std::int64_t count = (to - from) / step + 1;
    // Checked before the texts are built, so a tiny step over a wide range cannot fill memory.
    if (count > static_cast<std::int64_t>(analysis::MAX_SWEEP_POINTS)) {
        return "--vary: " + name + " has " + std::to_string(count) + " values, at most " +
               std::to_string(analysis::MAX_SWEEP_POINTS) + " points";
    }
    Axis axis;
    axis.field = *field;
    for (std::int64_t k = 0; k < count; ++k) {
        // Each value is computed from FROM in whole units, so no rounding error builds up along
        // the axis. It is turned back into text so that it meets the same rules as a typed input.
        axis.texts.push_back(decimal_text(from + k * step, decimals));
    }
    return axis;
}

// The axes of the command line, or the status of its usage error.
struct Axes {
    std::vector<Axis> axes;
    int status = EXIT_OK;
};

// Stops at the first problem, which has then been reported already; the caller needs to look at
// status before using axes.
Axes read_axes(const std::vector<std::string>& texts, const Context& context) {
    Axes result;
    if (texts.empty()) {
        result.status = usage_error(context.err, "sweep needs --vary NAME=FROM:TO:STEP");
        return result;
    }
    if (texts.size() > MAX_AXES) {
        result.status = usage_error(context.err, "--vary: at most two inputs can be varied");
        return result;
    }
    std::size_t points = 1;
    for (const std::string& text : texts) {
        AxisOrError axis = read_axis(text);
        if (const auto* problem = std::get_if<std::string>(&axis)) {
            result.status = usage_error(context.err, *problem);
            return result;
        }
        Axis& read = std::get<Axis>(axis);
        // Two axes on one field would overwrite each other's text in read_grid, giving points that
        // differ in index but not in input.
        for (const Axis& other : result.axes) {
            if (other.field == read.field) {
                result.status = usage_error(
                    context.err,
                    "--vary: " + std::string(INPUT_FIELDS[read.field].option) + " is varied twice");
                return result;
            }
        }
        // The size is taken before the move on the next line, which may leave read empty.
        points *= read.texts.size();
        result.axes.push_back(std::move(read));
    }
    // read_axis limits each axis alone; two axes that both fit can still multiply to more points
    // than allowed.
    if (points > analysis::MAX_SWEEP_POINTS) {
        result.status = usage_error(context.err, "--vary: the grid has " + std::to_string(points) +
                                                     " points, at most " +
                                                     std::to_string(analysis::MAX_SWEEP_POINTS));
    }
    return result;
}

// A point as the command line names it: "--vary play-hours=25, stored-balls=0".
std::string point_text(const std::vector<Axis>& axes,
                       const std::array<std::string, INPUT_COUNT>& texts) {
    // The values are looked up in the texts of the point at hand, so texts must already hold that
    // point's values.
    std::string text = "--vary ";
    for (std::size_t a = 0; a < axes.size(); ++a) {
        text += (a == 0 ? "" : ", ") + std::string(INPUT_FIELDS[axes[a].field].option) + "=" +
                texts[axes[a].field];
    }
    return text;
}

// Every point of the grid, the first axis outermost, judged by the inputs' rules; or the
// first failed rule's status.
struct Grid {
    // The order matters: the last axis changes fastest, and the reports receive the points in this
    // sequence along with the axis fields.
    std::vector<PlayParameters> points;
    int status = EXIT_OK;
};

Grid read_grid(const std::vector<Axis>& axes, const PlayOptions& play, const Context& context) {
    Grid grid;
    std::size_t count = 1;
    for (const Axis& axis : axes) {
        count *= axis.texts.size();
    }
    // Starts from the typed texts, so inputs that are not varied keep their values at each point,
    // while the varied ones are overwritten below.
    std::array<std::string, INPUT_COUNT> texts = play.texts;
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t rest = index;
        // Reads index as a number whose digits are the axis positions, last axis first. With 2 and
        // 3 values, index 4 gives 4 % 3 = 1 on the second axis, then 4 / 3 = 1 and 1 % 2 = 1 on
        // the first: the second value of both.
        for (std::size_t a = axes.size(); a-- > 0;) {
            const Axis& axis = axes[a];
            texts[axis.field] = axis.texts[rest % axis.texts.size()];
            rest /= axis.texts.size();
        }
        const ParseResult parsed = judge_texts(texts);
        if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
            // One bad point ends the whole sweep before anything is played, and the message names
            // the point, since the failing value may never have been typed.
            grid.status = rule_failure(
                context.out, context.err,
                point_text(axes, texts) + ": " + std::string(failure->message), play.json);
            return grid;
        }
        grid.points.push_back(std::get<PlayParameters>(parsed));
    }
    return grid;
}

}  // namespace

// The action goes from cheap checks to costly work: options, axes and grid first, then the CSV
// file, then the runs, and last the output. Each stage returns its own status, so a usage error
// appears before any playing starts.
Command add_sweep_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "sweep",
        "Plays the same seeded runs at every point of a grid of one or two inputs and prints, "
        "per point, the mean daily profit with its 95 % interval, the hourly profit, the chance "
        "of a losing day, the 95th percentile of a day's investment and the bankroll for --risk.");
    auto options = std::make_shared<SweepOptions>();
    add_play_options(*app, values, options->play);
    add_runs_options(*app, values, options->runs, true);
    add_list_option(*app, values, "--vary", options->vary,
                    "NAME=FROM:TO:STEP: vary one input (" + variable_names() +
                        ") from FROM to TO by STEP; given twice, a grid of both")
        ->type_name("NAME=FROM:TO:STEP");
    add_optional_option(*app, values, "--csv", options->csv, "write one CSV row per point to FILE")
        ->type_name("FILE");

    const auto action = [options](const Context& context) {
        const RunsSetup runs = read_runs_options(options->runs, context);
        if (runs.status != EXIT_OK) {
            return runs.status;
        }
        const Axes axes = read_axes(options->vary, context);
        if (axes.status != EXIT_OK) {
            return axes.status;
        }
        const PlaySetup play = read_play_options(options->play, context);
        if (!play.params) {
            return play.status;
        }
        Grid grid = read_grid(axes.axes, options->play, context);
        if (grid.status != EXIT_OK) {
            return grid.status;
        }
        // Opened before the sweep, so a path that cannot be written is reported at once and not
        // after all the runs.
        CsvFile csv{"--csv", options->csv, {}};
        if (!check_csv_paths({&csv}, context) || !open_csv(csv, context)) {
            return EXIT_USAGE;
        }

        analysis::SweepRequest request;
        // A bare pointer: play owns the machine and has to stay in scope until the reports below
        // are written.
        request.machine = play.machine.get();
        request.points = std::move(grid.points);
        request.seed = play.seed;
        request.runs = runs.runs;
        request.risk = runs.risk;
        request.threads = runs.threads;
        // The same order as the axes, so the reports can match the inputs to the order in which
        // the points were built.
        std::vector<std::size_t> fields;
        for (const Axis& axis : axes.axes) {
            fields.push_back(axis.field);
        }
        // Progress goes to the error stream, and just when that is a terminal and JSON was not
        // requested, which keeps redirected logs free of it.
        const bool progress = !options->play.json && stderr_is_terminal(context);
        // The lambda captures request by reference and gets the counter from with_progress;
        // sweep_days supplies the total that the counter is measured against.
        const std::vector<analysis::SweepFigures> figures = with_progress(
            context.err, progress, "スイープ中", analysis::sweep_days(request),
            [&](std::atomic<std::uint64_t>* done) { return analysis::sweep(request, done); });
        if (options->play.json) {
            context.out << analysis::sweep_json(request, fields, figures) << "\n";
        } else {
            analysis::write_sweep_table(context.out, request, fields, figures);
            context.out << SEED_LABEL << ": " << request.seed << "\n";
        }
        if (!output_written(context.out)) {
            return output_failure(context.err);  // the file is not put in place either
        }
        // Rows are written after the main output has succeeded. The stream was opened earlier, and
        // finish_csv completes the file.
        if (csv.path) {
            analysis::write_sweep_csv(csv.file.stream, request, fields, figures);
        }
        // A failure here still ends in EXIT_FAILED, although the table or JSON has already been
        // printed.
        if (!finish_csv(csv, context)) {
            return EXIT_FAILED;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
