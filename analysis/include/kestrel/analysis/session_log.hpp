#pragma once
// A player's session log: CSV in UTF-8 (RFC 4180 quoting, a header row, one session a row),
// its columns named by the header in any order. Reading it checks every cell and names the
// first one that is wrong; a cell is only ever read as text or a number, never evaluated.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::analysis {

// What a log may hold: beyond these it is refused with a message, never read at length.
inline constexpr std::size_t MAX_SESSION_LOG_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t MAX_SESSIONS = 100000;
inline constexpr std::size_t MAX_CELL_BYTES = 1000;
inline constexpr double MAX_SESSION_COUNT = 1e9;  // spins, balls and yen of one session

// The initial texts of the payout and delta boxes, for a session that leaves them empty.
inline constexpr double DEFAULT_PAYOUT_PER_ROUND = 98;
inline constexpr double DEFAULT_BONUS_BALL_DELTA = 0;

struct Session {
    std::size_t row = 0;  // the file's row, the header being row 1
    std::string date;
    std::string machine;  // a bundled machine's name or a machine file's path, as written
    double hours = 0;
    double normal_spins = 0;
    double cash_yen = 0;
    double stored_balls_used = 0;
    double balls_end = 0;
    double exchange_rate = 0;
    std::optional<double> normal_balls;
    std::optional<double> spin_rate;  // as measured by the player: used without normal_balls
    std::optional<double> first_hits;
    double payout_per_round = DEFAULT_PAYOUT_PER_ROUND;
    double bonus_ball_delta = DEFAULT_BONUS_BALL_DELTA;
};

// The balls the session's normal spins took: as written, else from the measured spin rate.
double balls_played(const Session& session);
// 250 x normal spins / balls played.
double measured_spin_rate(const Session& session);
// Balls in hand at the end at the exchange rate, less the stored balls used at the exchange
// rate and the cash: a day's settlement.
double session_result_yen(const Session& session);

// Where a log is wrong: its row (0 for the file as a whole) and column (empty when no one
// column is), and what is wrong.
struct SessionLogError {
    std::size_t row = 0;
    std::string column;
    std::string what;
};

// The columns a log may have, in the order a log is written back (date, machine, hours, ...).
inline constexpr std::size_t SESSION_LOG_COLUMNS = 13;
std::string_view session_log_column(std::size_t column);

// A session's cells as the log gives them, blanks around them trimmed, in the columns' order;
// empty where the log leaves a cell empty or has no such column. A log written back from them
// reads as the same sessions.
using SessionCells = std::array<std::string, SESSION_LOG_COLUMNS>;

struct SessionLogRead {
    std::vector<Session> sessions;
    std::vector<SessionCells> cells;  // one per session when asked for
    std::optional<SessionLogError> error;
};

SessionLogRead read_session_log(std::string_view text, bool keep_cells = false);

// "FILE: row R, column C: WHAT", one line.
std::string session_log_error_line(std::string_view file, const SessionLogError& error);

}  // namespace kestrel::analysis
