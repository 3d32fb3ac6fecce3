#pragma once
// What the web page's C functions share: the answer they hand back, and the check of a start.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define KESTREL_WEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define KESTREL_WEB_EXPORT extern "C"
#endif

namespace kestrel::web {

// Keeps answer as the last answer, which the page reads before its next call.
const char* set_answer(std::string answer);

// The text of input box field (0 to INPUT_COUNT - 1) as last handed over.
const std::u16string& typed_text(std::size_t field);

using Json = nlohmann::ordered_json;

// An answer's one line of JSON. Every text in it is the engine's or the page's own UTF-8; a
// byte that is not would be replaced rather than stop the page.
std::string json_text(const Json& json);

// {"error":"message"}
std::string error_json(std::string_view message);

// What a start checks before anything is played: the seed, then the eight texts.
struct CheckedStart {
    PlayParameters params;
    std::uint32_t seed = 0;
};
// The checked start, or the message of the first check that failed.
using StartCheck = std::variant<CheckedStart, std::string_view>;

// The seed box's text (empty: clock_seed), then the boxes' texts as last handed over, judged
// as the window judges them.
StartCheck check_start(const char* seed_text, std::uint32_t clock_seed);

// The machine the page chose (kestrel_web_machine.cpp): the standard one until it chooses.
const Machine& page_machine();
// A bundled machine by name, compiled once for the life of the worker; or the error line,
// naming it.
std::variant<const Machine*, std::string> bundled_page_machine(const std::string& name);
// Where it came from: a bundled machine's name or a file's.
const std::string& page_machine_source();
// Sets params' start count from the start count's text, read against the page's machine; or
// the message that the text is no count the machine allows.
std::optional<std::string_view> apply_start_count(PlayParameters& params);
// The bundled machines for the page's picker: [{"name":…,"source":…,…}], by source.
Json bundled_machines_json();

// A box for a whole number (runs, trials): the digits it holds, the values it allows, and
// the message for any other text.
struct CountBox {
    std::size_t max_digits = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::string_view message;
};

// A runs box holds five digits, enough for MAX_RUNS.
inline constexpr std::size_t RUNS_MAX_DIGITS = 5;

// The box's text read as the box allows, or none.
std::optional<std::int64_t> parse_count(std::string_view text, const CountBox& box);

// A start with its box's count.
struct CountedStart {
    CheckedStart start;
    std::int64_t count = 0;
};
using CountedStartCheck = std::variant<CountedStart, std::string_view>;

// check_start, then the box's text (null reads as empty): what a button that plays many runs
// or trials checks before it begins.
CountedStartCheck check_counted_start(const char* seed_text, std::uint32_t clock_seed,
                                      const char* count_text, const CountBox& box);

// Room for `bytes` bytes in room (a vector or string of bytes), which the page then writes
// through the pointer; null for a negative length.
template <class Room>
typename Room::value_type* room_for(Room& room, std::int32_t bytes) {
    if (bytes < 0) {
        return nullptr;
    }
    room.assign(static_cast<std::size_t>(bytes), typename Room::value_type{});
    return room.data();
}

// The border chart plays at most this many days (the first runs of the analysis), so that it
// stays quick on a phone: about a second for the border and the sweep together.
inline constexpr std::int64_t BORDER_CHART_DAYS = 20000;

// Keeps the inputs, seed and runs of the analysis begun for its border chart, which plays the
// first of those runs.
void plan_border_chart(const PlayParameters& params, std::uint32_t seed, std::int32_t runs);
// The runs the border chart planned plays (0 when none is planned).
std::int32_t border_chart_runs();

}  // namespace kestrel::web
