#pragma once
// The eight play parameters of one run, and how the eight input texts become them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace kestrel {

// The validated inputs of one run, in input-box order.
struct PlayParameters {
    double exchange_rate = 0;     // yen per ball at the exchange
    double spin_rate = 0;         // spins per 1000 yen (250 balls)
    double payout_per_round = 0;  // balls per jackpot round
    double bonus_ball_delta = 0;  // balls gained (>0) or lost (<0) per St/Jitan spin
    double play_hours = 0;        // hours played per day
    double stored_balls = 0;      // stored balls available to every day
    std::int32_t carry_over = 0;  // 1: a running bonus sequence is played to its end
    std::int32_t days = 0;        // days simulated by one run
    // Not one of the eight inputs: the ceiling count every day begins with (a machine taken
    // part-way to its ceiling); below the ceiling's `after`, and 0 without a ceiling.
    std::int32_t start_count = 0;
};

// The message of the first rule that failed, as UTF-8 text.
struct ValidationFailure {
    std::string_view message;
};

using ParseResult = std::variant<PlayParameters, ValidationFailure>;

inline constexpr std::size_t INPUT_COUNT = 8;
// An input box hands over at most this many bytes of its text.
inline constexpr std::size_t MAX_INPUT_BYTES = 254;

// The eight texts in input-box order, as code page 932 bytes.
using InputTexts = std::array<std::string_view, INPUT_COUNT>;

// Reads a decimal real from the start of text; no number reads as 0, too large as +-infinity.
double read_real(std::string_view text);
// Reads a decimal integer from the start of text, saturating at the int32 bounds.
std::int32_t read_integer(std::string_view text);
// How a text reads, for a front end that says what the window's reading passes over quietly.
enum class TextReading {
    Whole,       // a number up to the text's end, or an empty text
    NoNumber,    // not empty, yet no number at its start: reads as 0 ("abc")
    StopsEarly,  // a number, then bytes the reading leaves ("2,500" reads as 2)
};
TextReading real_text_reading(std::string_view text);
TextReading integer_text_reading(std::string_view text);
// The bytes at the start of text that the reading takes (blanks, sign, number); 0 when it
// finds no number there.
std::size_t real_reading_length(std::string_view text);
std::size_t integer_reading_length(std::string_view text);
// Reads all eight texts, then applies the rules in order; the first failure wins.
ParseResult parse_parameters(const InputTexts& texts);
// The part of a text that an input box hands over: its first MAX_INPUT_BYTES bytes.
std::string_view fit_input_text(std::string_view text);

}  // namespace kestrel
