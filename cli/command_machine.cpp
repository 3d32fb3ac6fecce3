// kestrel-cli machine FILE: a machine file's modes, bands and ceiling, and the theory its
// tables give at the player's payout and bonus ball delta.

#include <memory>
#include <ostream>
#include <string>
#include <variant>

#include "command.hpp"
#include "kestrel/analysis/machine_report.hpp"
#include "kestrel/analysis/number_text.hpp"
#include "kestrel/analysis/theory.hpp"
#include "kestrel/fields.hpp"
#include "machine_file.hpp"
#include "output.hpp"
#include "play_options.hpp"

namespace kestrel::cli {
namespace {

// The chain law's first terms shown.
constexpr std::size_t CHAINS_SHOWN = 10;

// The command line parser writes into these members after add_machine_command has returned, so the
// object is kept on the heap and shared with the action. texts has the same order as INPUT_FIELDS.
struct MachineOptions {
    std::string file;
    std::array<std::string, INPUT_COUNT> texts;
    bool json = false;
};

// The index is not checked: mode must be a valid position in design.modes. The name comes back
// raw, so callers escape it before printing.
std::string mode_name(const Machine& machine, ModeIndex mode) {
    return machine.design.modes[static_cast<std::size_t>(mode)].name;
}

// A band's lots: from the band before's last lot + 1 to its own.
struct Lots {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// Lots count from 1 and a band stores just its upper end, so bands must be in ascending order of
// last_lot. Bands ending at 60 and 100 give 1-60 and 61-100.
Lots lots_of(const ModeSpec& mode, std::size_t band) {
    return {band == 0 ? 1 : mode.bands[band - 1].last_lot + 1, mode.bands[band].last_lot};
}

// Takes the N of "1 in N", not a probability: 199.8 becomes "1/199.80".
std::string odds_text(double odds) {
    return "1/" + analysis::fixed(odds, 2);
}

// Prints each mode with its bands, then the ceiling if there is one. Every mode name passes
// through escape_controls, since it comes from the machine file and could otherwise send control
// characters to the terminal.
void write_modes_text(std::ostream& out, const Machine& machine) {
    out << "モード:\n";
    for (const ModeSpec& mode : machine.design.modes) {
        out << "  " << escape_controls(mode.name) << ": "
            << (mode.pay == Pay::Cash ? "現金" : "ボーナス") << ", 1/" << mode.odds;
        // A spin count of 0 marks a mode that lasts until a hit, so its follow-on mode is shown
        // just for a limited one.
        if (mode.spins != 0) {
            out << ", " << mode.spins << " 回 → " << escape_controls(mode_name(machine, mode.then));
        } else {
            out << ", 大当りまで";
        }
        out << "\n";
        for (std::size_t b = 0; b < mode.bands.size(); ++b) {
            const Lots lots = lots_of(mode, b);
            out << "    " << lots.first << "-" << lots.last << ": " << mode.bands[b].rounds
                << "R → " << escape_controls(mode_name(machine, mode.bands[b].to)) << "\n";
        }
    }
    // A machine without a ceiling leaves this optional empty, and the whole line is left out.
    if (const auto& ceiling = machine.design.ceiling) {
        out << "天井: ";
        for (std::size_t i = 0; i < ceiling->counts.size(); ++i) {
            out << (i > 0 ? ", " : "") << escape_controls(mode_name(machine, ceiling->counts[i]));
        }
        out << " で " << ceiling->after << " 回大当りなし → "
            << escape_controls(mode_name(machine, ceiling->to)) << "\n";
    }
}

// Rates in theory are fractions and are multiplied by 100 here for display; the payout and delta
// in the heading are those the ball figures were computed with.
void write_theory_text(std::ostream& out, const analysis::Theory& theory,
                       const PlayParameters& params) {
    using analysis::fixed;
    out << "理論値 (大当出玉 " << params.payout_per_round << " 玉／１Ｒ, 時短増減 "
        << params.bonus_ball_delta << " 玉／回転):\n";
    // odds_text wants the denominator, so the probability is inverted first: 0.005 gives 200 and
    // prints "1/200.00".
    out << "  初当り確率: " << odds_text(1 / theory.first_hit_probability) << "\n";
    out << "  継続率: " << fixed(theory.continuation_rate * 100, 1) << " %\n";
    out << "  連チャン:";
    // Entry k belongs to a chain of k + 1 hits, so the label is one above the index.
    // chain_probabilities must hold at least CHAINS_SHOWN entries, as no size is checked.
    for (std::size_t k = 0; k < CHAINS_SHOWN; ++k) {
        out << (k > 0 ? " /" : "") << " " << k + 1 << "回 "
            << fixed(theory.chain_probabilities[k] * 100, 1) << " %";
    }
    out << "\n";
    out << "  平均連チャン: " << fixed(theory.mean_chain, 3) << " 回\n";
    out << "  初当り1回の平均ラウンド (A): " << fixed(theory.mean_rounds_per_first_hit, 3)
        << " R\n";
    out << "  初当り1回の平均ボーナス回転 (B): " << fixed(theory.mean_bonus_spins_per_first_hit, 3)
        << " 回\n";
    out << "  初当り1回の平均出玉 (A × 大当出玉 + B × 時短増減): "
        << fixed(theory.mean_bonus_balls_per_first_hit, 1) << " 玉\n";
    out << "  初当り1回の通常回転: " << fixed(theory.cash_spins_per_first_hit, 2) << " 回\n";
    // The border is optional; "-" stands in its place when the theory has none.
    out << "  ボーダー (持ち玉): "
        << (theory.border_balls ? fixed(*theory.border_balls, 2) + " 回／千円" : "-") << "\n";
}

}  // namespace

// Registers the options and returns the action unrun. The action reads the option texts when it is
// called, after parsing has filled them in.
Command add_machine_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "machine",
        "Shows a machine file's modes, bands and ceiling, and the exact theory of its tables: "
        "the first-hit probability, the continuation rate, the chain law, the mean chain, the "
        "rounds, bonus spins and balls per first hit (A x payout + B x delta) and the "
        "ball-basis border, over a cycle from the cash mode at ceiling count 0.");
    // Shared ownership keeps the targets registered below alive: the action's copy of the pointer
    // holds them once this function has returned.
    auto options = std::make_shared<MachineOptions>();
    app->add_option("FILE", options->file, "the machine file (kestrel-machine/1), read only")
        ->required();
    // Each field receives its initial text, including those that get no option here, because
    // judge_texts takes the full set of inputs and would otherwise meet an empty text.
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        const InputField& field = INPUT_FIELDS[i];
        options->texts[i] = std::string(field.initial_text);
        if (analysis::is_theory_input(field.option)) {
            add_text_option(*app, values, "--" + std::string(field.option), options->texts[i],
                            std::string(field.label) + " (" + std::string(field.unit) +
                                "), default \"" + std::string(field.initial_text) + "\"");
        }
    }
    // A second --json is a parse error instead of being silently accepted.
    app->add_flag("--json", options->json, "print one JSON object on one line")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);

    const auto action = [options](const Context& context) {
        // The file is loaded before the inputs are judged, so when both are wrong the file's error
        // is the one reported.
        const MachineLoad load = load_machine_file(options->file);
        if (!load.machine) {
            return machine_failure(context.out, context.err, load.error, options->json);
        }
        // The result holds either the parameters or the first alternative tested here, a failure;
        // std::get below relies on that failure having returned already.
        const ParseResult parsed = judge_texts(options->texts);
        if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
            return rule_failure(context.out, context.err, failure->message, options->json);
        }
        const PlayParameters params = std::get<PlayParameters>(parsed);
        const analysis::Theory theory = analysis::compute_theory(*load.machine, params);
        if (options->json) {
            context.out << analysis::machine_json(*load.machine, theory, params) << "\n";
        } else {
            context.out << "機種: " << escape_controls(load.machine->design.name) << "\n";
            if (!load.machine->design.description.empty()) {
                context.out << escape_controls(load.machine->design.description) << "\n";
            }
            write_modes_text(context.out, *load.machine);
            write_theory_text(context.out, theory, params);
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
