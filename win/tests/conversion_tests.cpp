// kestrel-conversion-tests: the engine's conversion of texts to code page 932 held to Windows'
// own, WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS) with "?" (what the window used before the
// engine had a conversion of its own), for every UTF-16 unit and every surrogate pair; the
// Windows CLI's path (wide command line, UTF-8, engine) against the window's; and kestrel-cli.exe
// with the texts every front end is tested with.
//
//   kestrel-conversion-tests [kestrel-cli.exe's path]
//
// Prints one line per check, each difference found, and last "N passed, M failed".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrel/parameters.hpp"
#include "kestrel/text_conversion.hpp"
#include "tricky_texts.hpp"

namespace {

// Converts texts both through the engine and through the platform's own functions, compares the
// bytes, and counts one pass or failure for each named check. The sweeps over units and pairs
// gather their mismatches in a Differences and hand check() one verdict with the total, while the
// tricky texts call check() directly. check() alone changes the shared tally, from which wmain
// takes the last line and the exit status. The program check runs last, only when a path is given,
// and reads the child's output through pipes.
constexpr UINT CODE_PAGE = 932;
// A limit for each Differences, so one broken check can't flood the output; mismatches beyond it
// are still counted.
constexpr std::size_t SHOWN_DIFFERENCES = 20;
// Applies to the wait for the child's end, which starts after both its outputs have been read to
// their end.
constexpr DWORD CLI_LIMIT_MS = 60000;
constexpr char16_t FIRST_HIGH = 0xD800;
constexpr char16_t FIRST_LOW = 0xDC00;
// 0x400 is 1024: high surrogates run from U+D800 to U+DBFF and low ones from U+DC00 to U+DFFF.
constexpr int SURROGATES_OF_A_KIND = 0x400;

struct Tally {
    int passed = 0;
    int failed = 0;
};

// Only check() writes to it, so a comparison that doesn't end in a check() call has no effect on
// the exit status.
Tally tally;

// Counts and prints one verdict. The detail is printed on failure only, but callers build it
// either way, so a passing sweep passes "0 differences" unseen.
bool check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++tally.passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++tally.failed;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Flushed after each line, so the verdicts so far are not lost in the buffer if a later check
    // crashes.
    std::fflush(stdout);
    return ok;
}

// --- Windows' conversions ---------------------------------------------------------------------

const wchar_t* wide_data(std::u16string_view text) {
    // The cast below reinterprets the units in place, which works only where both types have the
    // same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "a wchar_t is one UTF-16 unit");
    return reinterpret_cast<const wchar_t*>(text.data());
}

// As the window converted its texts before the engine did: no best fit, "?" for the rest.
std::string windows_cp932(std::u16string_view text) {
    // The platform function treats a length of 0 as an error, so the empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // The first call has no buffer and only measures. The length is passed explicitly, so U+0000
    // inside a text is converted like any other unit and no terminator is added to the result.
    const int size = WideCharToMultiByte(CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide_data(text), length,
                                         nullptr, 0, "?", nullptr);
    // A failed measurement gives 0 and so an empty string, which shows up as a mismatch wherever
    // the engine gives bytes.
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide_data(text), length, bytes.data(),
                        size, "?", nullptr);
    return bytes;
}

// As kestrel-cli.exe's wmain passes its wide arguments on.
std::string windows_utf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide_data(text), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide_data(text), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Flags of 0 make the decoder replace malformed bytes instead of failing, which check_invalid_utf8
// relies on to get a text for every input.
std::u16string windows_utf16(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return std::u16string(wide.begin(), wide.end());
}

// --- showing differences ----------------------------------------------------------------------

std::string hex_bytes(std::string_view bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminator.
    char byte[4];
    for (const char b : bytes) {
        // The cast to unsigned char matters where char is signed: 0x82 would otherwise widen to
        // FFFFFF82 and be cut off by the buffer.
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ",
                      static_cast<unsigned char>(b));
        text += byte;
    }
    // An empty conversion is named, so that it stays visible in a line of differences.
    return text.empty() ? "(none)" : text;
}

std::string hex_units(std::u16string_view units) {
    std::string text;
    // Room for a space, "U+", four hex digits and the terminator: 1 + 2 + 4 + 1 = 8.
    char unit[8];
    for (const char16_t u : units) {
        std::snprintf(unit, sizeof unit, "%sU+%04X", text.empty() ? "" : " ",
                      static_cast<unsigned>(u));
        text += unit;
    }
    return text;
}

// The differences one check found; the first few are printed.
struct Differences {
    std::size_t count = 0;
};

// Records one mismatch. With 25 of them, 20 lines are printed and the count still reaches 25, so
// the verdict tells the full number.
void note(Differences& found, const std::string& input, const std::string& windows,
          const std::string& engine) {
    if (found.count < SHOWN_DIFFERENCES) {
        std::printf("     differs: %s: Windows %s, engine %s\n", input.c_str(),
                    hex_bytes(windows).c_str(), hex_bytes(engine).c_str());
    }
    ++found.count;
}

std::string counted(const Differences& found) {
    return std::to_string(found.count) + " differences";
}

// --- the engine against Windows ---------------------------------------------------------------

void check_every_unit_alone() {
    Differences found;
    // The counter is wider than a UTF-16 unit: a char16_t would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const std::u16string text(1, static_cast<char16_t>(c));
        const std::string windows = windows_cp932(text);
        const std::string engine = kestrel::utf16_to_cp932(text);
        if (windows != engine) {
            note(found, hex_units(text), windows, engine);
        }
    }
    check(found.count == 0,
          "each of the 65536 UTF-16 units alone (surrogates unpaired) converts as Windows does",
          counted(found));
}

// Tests conversion in context, where a unit's neighbours could matter. In ascending order U+DBFF
// stands right before U+DC00, so the text holds exactly one surrogate pair, and all other
// surrogates in it are unpaired.
void check_every_unit_in_one_text() {
    std::u16string text;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        text.push_back(static_cast<char16_t>(c));
    }
    check(windows_cp932(text) == kestrel::utf16_to_cp932(text),
          "all 65536 units in one text convert as Windows does");
}

// Each high surrogate with each of the 1024 low ones after it, one text per high surrogate.
std::u16string pairs_of(char16_t high) {
    std::u16string text;
    for (int low = 0; low < SURROGATES_OF_A_KIND; ++low) {
        // The high surrogate is repeated before each low one, giving 1024 pairs in 2048 units.
        text.push_back(high);
        text.push_back(static_cast<char16_t>(FIRST_LOW + low));
    }
    return text;
}

// Compares 1024 texts of 1024 pairs each, which is 1048576 pairs in 2048 conversions. A mismatch
// therefore counts once for a high surrogate, however many of its pairs differ.
void check_every_surrogate_pair() {
    Differences found;
    for (int high = 0; high < SURROGATES_OF_A_KIND; ++high) {
        const std::u16string text = pairs_of(static_cast<char16_t>(FIRST_HIGH + high));
        const std::string windows = windows_cp932(text);
        const std::string engine = kestrel::utf16_to_cp932(text);
        if (windows != engine) {
            // The label shows only the high surrogate, the first unit of the text, as the whole
            // text would be 2048 units long.
            note(found, "the pairs of " + hex_units(text.substr(0, 1)), windows, engine);
        }
    }
    check(found.count == 0, "each of the 1048576 surrogate pairs converts as Windows does",
          counted(found));
}

void check_surrogates_among_others() {
    // The literals are split before "2" because a hex escape takes every hex digit after it:
    // \xD8002 would be one value too large for a unit.
    const std::u16string texts[] = {
        u"1\xD800"
        "2",
        u"1\xDC00"
        "2",
        u"\xDC00\xD800",
        u"\xD800\xD800\xDC00",
        u"\xD800\xDC00\xDC00",
        u"\xD83D\xDE00\xD83D",
        u"あ\xDBFF\xDFFFい",
    };
    Differences found;
    for (const std::u16string& text : texts) {
        const std::string windows = windows_cp932(text);
        const std::string engine = kestrel::utf16_to_cp932(text);
        if (windows != engine) {
            note(found, hex_units(text), windows, engine);
        }
    }
    check(found.count == 0, "unpaired and paired surrogates among other units", counted(found));
}

// kestrel-cli.exe takes its arguments wide, passes them on as UTF-8, and the engine converts
// that: every unit and every pair must come out as from the window's UTF-16.
void check_the_clis_path() {
    Differences found;
    // Both sides come from the engine here. The UTF-16 route takes the place of Windows in note(),
    // so a difference line shows its bytes under that name.
    const auto compare = [&found](const std::u16string& text, const std::string& input) {
        const std::string window = kestrel::utf16_to_cp932(text);
        const std::string cli = kestrel::utf8_to_cp932(windows_utf8(text));
        if (window != cli) {
            note(found, input, window, cli);
        }
    };
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const std::u16string text(1, static_cast<char16_t>(c));
        compare(text, hex_units(text));
    }
    for (int high = 0; high < SURROGATES_OF_A_KIND; ++high) {
        const std::u16string text = pairs_of(static_cast<char16_t>(FIRST_HIGH + high));
        compare(text, "the pairs of " + hex_units(text.substr(0, 1)));
    }
    check(found.count == 0,
          "through Windows' UTF-8 (as kestrel-cli.exe) every unit and pair converts as from "
          "UTF-16 (as the window; differences show the window's bytes first)",
          counted(found));
}

// Windows' bytes of each unit, added while they fit in MAX_INPUT_BYTES: the cut at whole
// characters, built from Windows' own conversion.
std::string windows_input_text(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        const std::string form = windows_cp932(std::u16string_view(&unit, 1));
        if (bytes.size() + form.size() > kestrel::MAX_INPUT_BYTES) {
            // Stops at the first form that doesn't fit instead of skipping it. With one byte left,
            // a two-byte character ends the text even if a digit follows.
            break;
        }
        bytes += form;
    }
    return bytes;
}

void check_tricky_texts() {
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        const std::string windows = windows_input_text(t.utf16);
        const std::string engine = kestrel::input_text_from_utf16(t.utf16);
        // Both conversions must also equal the expected bytes stored with the text, so an error
        // shared by the two would still fail.
        check(windows == engine && engine == t.cp932, "tricky text: " + t.name,
              "Windows " + hex_bytes(windows) + ", engine " + hex_bytes(engine));
        // One direction is enough: an unpaired surrogate or a malformed byte is replaced on
        // conversion, so such a text can't be recovered in the other direction.
        check(windows_utf8(t.utf16) == t.utf8 || windows_utf16(t.utf8) == t.utf16,
              "tricky text: " + t.name + ": its UTF-8 and UTF-16 are one text to Windows",
              hex_bytes(windows_utf8(t.utf16)) + " / " + hex_units(windows_utf16(t.utf8)));
        const std::string cli = kestrel::input_text_from_utf8(windows_utf8(t.utf16));
        check(cli == t.cp932, "tricky text: " + t.name + ": through Windows' UTF-8 alike",
              hex_bytes(cli));
    }
}

// Texts that are not UTF-8 never reach the engine on Windows (both front ends start from
// UTF-16), only on Linux and the web. The engine makes one "?" of each maximal invalid part, as
// Unicode recommends; Wine's MultiByteToWideChar makes one U+FFFD of some longer parts (E0 80)
// and swallows an ASCII byte after some cut-short sequences (E0 32). Such differences are
// shown as notes: a "?" ends any number, so only the reading must not differ.
void check_invalid_utf8() {
    const unsigned char probes[] = {0x00, 0x31, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                    0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4};
    std::size_t texts = 0;
    std::size_t counted_otherwise = 0;
    Differences readings;
    // 128 lead bytes with 16 values in each of the three places after them make 128 x 4096 =
    // 524288 texts, some of which may be valid UTF-8.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (const unsigned char second : probes) {
            for (const unsigned char third : probes) {
                for (const unsigned char fourth : probes) {
                    // The digits on both sides make the reading sensitive to the middle: a
                    // conversion that lost the bytes between them would read as 12 instead of 1.
                    std::string text = "1";
                    text += {static_cast<char>(lead), static_cast<char>(second),
                             static_cast<char>(third), static_cast<char>(fourth)};
                    text += "2";
                    const std::string windows = windows_cp932(windows_utf16(text));
                    const std::string engine = kestrel::utf8_to_cp932(text);
                    ++texts;
                    if (windows == engine) {
                        continue;
                    }
                    if (counted_otherwise < 5) {
                        std::printf("note invalid UTF-8 %s: Windows %s, engine %s\n",
                                    hex_bytes(text).c_str(), hex_bytes(windows).c_str(),
                                    hex_bytes(engine).c_str());
                    }
                    ++counted_otherwise;
                    // Only a different number counts as a failure; different bytes alone just
                    // raise the count in the note below.
                    if (kestrel::read_real(windows) != kestrel::read_real(engine)) {
                        note(readings, hex_bytes(text), windows, engine);
                    }
                }
            }
        }
    }
    std::printf(
        "note invalid UTF-8: %zu of %zu texts convert otherwise than through Windows' "
        "decoder\n",
        counted_otherwise, texts);
    check(readings.count == 0,
          "invalid UTF-8: every text reads as the same number as Windows' conversion of it",
          counted(readings));
}

// --- kestrel-cli.exe ---------------------------------------------------------------------------

struct CliOutcome {
    // True only if the program started, ended within the limit and gave its exit status; status
    // means nothing otherwise.
    bool ran = false;
    DWORD status = 0;
    std::string out;
    std::string err;
};

std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once every write end of the pipe is closed, which is the normal end of the
    // output here.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

// Lets a printed line be compared with the bare message, whether it ends in LF or CR LF.
std::string without_line_ends(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Runs kestrel-cli.exe with the arguments (none holds a quote or a backslash) and collects what
// it writes; the outputs are small enough for the pipes' buffers.
CliOutcome run_cli(const std::wstring& program, const std::vector<std::wstring>& args) {
    CliOutcome outcome;
    std::wstring command = L"\"" + program + L"\"";
    for (const std::wstring& arg : args) {
        command += L" \"" + arg + L"\"";
    }
    // The TRUE makes the pipe handles inheritable, which the child needs to write to them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0)) {
        return outcome;
    }
    // The read ends stay with this process; only the write ends are to pass to the child.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer,
    // not a constant one.
    outcome.ran = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &process) != 0;
    // This process must drop its write ends before reading: while one stays open, the pipe never
    // ends and read_all would wait forever.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (outcome.ran) {
        outcome.out = read_all(out_read);
        outcome.err = read_all(err_read);
        // The exit status is asked for only after the wait succeeds, since a running process would
        // report a placeholder status.
        outcome.ran = WaitForSingleObject(process.hProcess, CLI_LIMIT_MS) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(process.hProcess, &outcome.status) != 0;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return outcome;
}

// Takes the expected message from the engine itself, by parsing texts whose last one, the days, is
// 0. std::get throws if these texts are ever accepted.
std::string days_message() {
    const kestrel::ParseResult parsed =
        kestrel::parse_parameters({"3.0", "20.0", "98.0", "0", "12", "2500", "1", "0"});
    return std::string(std::get<kestrel::ValidationFailure>(parsed).message);
}

void check_cli_program(const std::wstring& program) {
    const std::string message = days_message();
    const auto json_of_days = [&program](const std::wstring& days) {
        return run_cli(program, {L"--days", days, L"--seed", L"7", L"--json"});
    };
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        const std::string name = "kestrel-cli.exe --days, tricky: " + t.name;
        const CliOutcome got = json_of_days(std::wstring(t.utf16.begin(), t.utf16.end()));
        // Zero days marks a text the program must refuse, with the message on its error output.
        if (t.days == 0) {
            check(got.ran && got.status == 1 && without_line_ends(got.err) == message,
                  name + ": rule 8's message and status 1",
                  "status " + std::to_string(got.status) + ", " + got.err);
            continue;
        }
        // An accepted text must give the same output as its number written plainly. Both runs use
        // seed 7, so a different number of days read from the text is what the comparison looks
        // for.
        const CliOutcome plain = json_of_days(std::to_wstring(t.days));
        check(got.ran && got.status == 0 && !got.out.empty() && got.out == plain.out,
              name + ": the run of " + std::to_string(t.days) + " days",
              "status " + std::to_string(got.status) + ", " + got.out + got.err);
    }
}

}  // namespace

// The wide entry point keeps the program's path in UTF-16 all the way to CreateProcessW.
int wmain(int argc, wchar_t** argv) {
    check_every_unit_alone();
    check_every_unit_in_one_text();
    check_every_surrogate_pair();
    check_surrogates_among_others();
    check_the_clis_path();
    check_tricky_texts();
    check_invalid_utf8();
    if (argc > 1) {
        check_cli_program(argv[1]);
    } else {
        std::printf("note kestrel-cli.exe: no path given, not run\n");
    }
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
