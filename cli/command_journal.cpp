// kestrel-cli journal LOG.csv: a player's own sessions against the machine's theory: the spin
// rate they got and how sure it is, the work done, the result and luck, per session, per
// machine (with the spins still needed to tell the rate from the border) and in total.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command.hpp"
#include "kestrel/analysis/journal.hpp"
#include "kestrel/analysis/journal_report.hpp"
#include "kestrel/analysis/session_log.hpp"
#include "machine_file.hpp"
#include "many_runs.hpp"
#include "output.hpp"
#include "output_file.hpp"

namespace kestrel::cli {
namespace {

// Builds the journal subcommand, which measures a player's logged sessions against the theory of
// the machines they were played on. The log is read as raw bytes and parsed into sessions, a
// machine is found for each of them, and compute_journal turns the two matching lists into the
// figures for the report, the JSON and the CSV. Nothing is simulated, so there is no seed and no
// progress bar. The CSV is opened only after the log and all its machines have been read, so
// faulty input is reported first.
struct JournalOptions {
    std::string log;
    std::optional<std::string> csv;
    std::optional<std::string> machines;
    bool json = false;
};

// Either text holds the bytes of the log or error holds a finished message. Callers must test
// error first, because text can be left filled with padding when a read fails. An empty file is
// not an error here and gives an empty text.
struct LogText {
    std::string text;
    std::string error;
};

LogText read_log(const std::string& path) {
    LogText log;
    std::error_code code;
    // Opening a folder as a stream succeeds on some platforms and fails only on reading, so
    // folders get a message of their own first. With the error_code form a missing path gives
    // false instead of an exception and is then caught by the open below.
    if (std::filesystem::is_directory(path_of(path), code)) {
        log.error = escape_controls(path) + ": is a folder, not a session log";
        return log;
    }
    std::ifstream file(path_of(path), std::ios::binary);
    if (!file) {
        log.error = escape_controls(path) + ": cannot be read";
        return log;
    }
    // One byte past the limit tells a file that is too long without reading all of it.
    log.text.resize(analysis::MAX_SESSION_LOG_BYTES + 1);
    // For a file shorter than the buffer, read stops at the end and sets eofbit and failbit. That
    // is the normal case, so only badbit, a real read error, is tested.
    file.read(log.text.data(), static_cast<std::streamsize>(log.text.size()));
    if (file.bad()) {
        log.error = escape_controls(path) + ": cannot be read";
        return log;
    }
    // Cuts the buffer to the bytes actually read: a 500-byte log leaves 500 bytes. A log over the
    // limit keeps one byte more than the limit, which lets the parser see that it is too long.
    log.text.resize(static_cast<std::size_t>(file.gcount()));
    return log;
}

// Each session's machine, each named machine loaded once; an error line names the first
// session whose machine cannot be had.
struct SessionMachines {
    std::vector<std::shared_ptr<const Machine>> owners;
    // One entry per session, in the order of the sessions, while owners has one per distinct name.
    // For sessions on A, B and A, owners holds two machines and this list three pointers, the
    // first and third equal. The pointers are valid only as long as owners is.
    std::vector<const Machine*> machines;
    std::string error;
};

SessionMachines load_session_machines(const std::vector<analysis::Session>& sessions,
                                      const std::string& log_path,
                                      const std::optional<std::string>& machines_dir) {
    SessionMachines loaded;
    std::map<std::string, std::shared_ptr<const Machine>> by_name;
    // A log given as a bare file name has an empty parent path here.
    const std::filesystem::path log_folder = path_of(log_path).parent_path();
    for (const analysis::Session& session : sessions) {
        auto known = by_name.find(session.machine);
        if (known == by_name.end()) {
            const MachineLoad load = load_named_machine(session.machine, log_folder, machines_dir);
            if (!load.machine) {
                loaded.error = escape_controls(log_path) + ": row " + std::to_string(session.row) +
                               ", column machine: " + load.error;
                return loaded;
            }
            known = by_name.emplace(session.machine, load.machine).first;
            // by_name is gone when this function returns, so the machine is also stored in owners;
            // without that the pointers handed back would dangle.
            loaded.owners.push_back(load.machine);
        }
        loaded.machines.push_back(known->second.get());
    }
    return loaded;
}

}  // namespace

Command add_journal_command(CLI::App& program, TypedOptions& values) {
    CLI::App* app = program.add_subcommand(
        "journal",
        "Reads a player's session log (CSV) and tells, per session, per machine and in total, "
        "the spin rate measured with its 95% interval and the chance that it beats the border "
        "in yen, the work done (the spins' expected yen from the machine's theory), the "
        "result, and luck (result less work done, in yen and in standard deviations), and per "
        "machine the spins still needed before the rate's interval lies wholly above or below "
        "the border. The log is only read.");
    // Shared with the action, which runs after parsing has filled these fields and this function
    // has returned.
    auto options = std::make_shared<JournalOptions>();
    app->add_option("LOG", options->log, "the session log (CSV, UTF-8, a header row), read only")
        ->required();
    app->add_flag("--json", options->json, "print one JSON object on one line")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    add_optional_option(*app, values, "--csv", options->csv,
                        "also write one CSV row per session, and the total, to FILE")
        ->type_name("FILE");
    add_optional_option(*app, values, "--machines", options->machines,
                        "a folder of machine files for the plain names the log gives (default: "
                        "the machines built into the program)")
        ->type_name("DIR");

    const auto action = [options](const Context& context) {
        CsvFile csv{"--csv", options->csv, {}};
        if (!check_csv_paths({&csv}, context)) {
            return EXIT_USAGE;
        }
        // Checked before the log is read and before the CSV is opened, since putting the CSV in
        // place would replace the player's own log.
        if (csv.path && same_file(*csv.path, options->log)) {
            return usage_error(context.err,
                               "--csv names the session log itself; the log is only "
                               "read, never written");
        }
        const LogText log = read_log(options->log);
        if (!log.error.empty()) {
            return machine_failure(context.out, context.err, log.error, options->json);
        }
        // The parser gets the whole text at once and reports a problem through error, which is
        // turned into a line naming the log. The sessions are used only when error is unset.
        const analysis::SessionLogRead read = analysis::read_session_log(log.text);
        if (read.error) {
            return machine_failure(
                context.out, context.err,
                escape_controls(analysis::session_log_error_line(options->log, *read.error)),
                options->json);
        }
        // machines.machines matches read.sessions index by index, and compute_journal receives
        // both lists. The local machines object also owns what the pointers refer to, so it must
        // stay in scope during that call.
        const SessionMachines machines =
            load_session_machines(read.sessions, options->log, options->machines);
        if (!machines.error.empty()) {
            return machine_failure(context.out, context.err, machines.error, options->json);
        }
        if (!open_csv(csv, context)) {
            return EXIT_USAGE;
        }
        const analysis::Journal journal =
            analysis::compute_journal(read.sessions, machines.machines);
        if (options->json) {
            context.out << analysis::journal_json(read.sessions, journal) << "\n";
        } else {
            analysis::write_journal_report(context.out, read.sessions, journal);
        }
        if (!output_written(context.out)) {
            return output_failure(context.err);  // the file is not put in place either
        }
        if (csv.path) {
            analysis::write_journal_csv(csv.file.stream, read.sessions, journal);
        }
        // The report is already printed at this point, so a CSV that cannot be finished shows up
        // in the exit status, not in the missing output.
        if (!finish_csv(csv, context)) {
            return EXIT_FAILED;
        }
        return EXIT_OK;
    };
    return {app, action};
}

}  // namespace kestrel::cli
