// End-to-end tests of kestrel.exe. The driver runs beside the program (under Wine on Linux,
// or on Windows), starts it and drives its window through the platform's messages, the way a
// UI-automation tool does: it finds the window by its class, reads and sets texts, clicks
// the start button and closes message boxes and the window.
//
//   kestrel-window-tests [run]   every check; the last line reads "N passed, M failed"
//   kestrel-window-tests show    starts kestrel.exe, runs the defaults once, prints the
//                                client area's screen rectangle and leaves the window open
//   kestrel-window-tests close   closes the open kestrel.exe; exit code 0 when it ended with 0
//   kestrel-window-tests resources
//                                checks the version information and the icon of kestrel.exe
//                                and kestrel-cli.exe beside it (as a release zip holds them);
//                                the last line reads "N passed, M failed"
//
// Exit code 0 when everything passed, 1 otherwise.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/version.hpp"
#include "kestrel_win.hpp"
#include "tricky_texts.hpp"

#include <winver.h>

namespace {

using kestrel::win::FrameMetrics;
using kestrel::win::WindowPlacement;

// --- limits: generous, since a cold Wine start can take a while ---------------------------------

constexpr DWORD START_LIMIT_MS = 60000;
// Serves three places: the timeout of the message click_thread sends, the deadline of
// click_start's polling loop, and the directly sent start command in check_other_commands.
constexpr DWORD CLICK_LIMIT_MS = 120000;
// Bounds the wait for a normal end after a close message, and in wait_for_end also the wait that
// follows TerminateProcess.
constexpr DWORD EXIT_LIMIT_MS = 30000;
// click_start does not look at whether this limit ran out. A box that is still open is then found
// and recorded again on the next pass, so a case that expects exactly one box fails.
constexpr DWORD BOX_CLOSE_LIMIT_MS = 10000;
// Used both as the sleep in wait_until and as the time click_start waits on its thread in each
// pass.
constexpr DWORD POLL_MS = 20;
// Limit for one message to another process, so that a hung window turns into a failed check
// instead of blocking the driver.
constexpr DWORD MESSAGE_LIMIT_MS = 10000;

// The idle check: CPU time the program may use while it waits for input.
constexpr DWORD IDLE_WATCH_MS = 3000;
// GetProcessTimes counts in units of 100 ns, so 5,000,000 units are 0.5 s.
constexpr std::uint64_t IDLE_CPU_LIMIT_100NS = 5000000;  // 0.5 s over 3 s of idling
constexpr int BUSY_RUNS = 5;  // runs of 1000 days of 20 hours, to see the reading move

constexpr const wchar_t* PROGRAM_FILE = L"kestrel.exe";
constexpr const wchar_t* CLI_FILE = L"kestrel-cli.exe";
constexpr const wchar_t* MAIN_CLASS = L"SIMULATOR";
// The platform's class for dialog windows. Message boxes have it too, which is why click_start
// also filters by process.
constexpr const wchar_t* MESSAGE_BOX_CLASS = L"#32770";

// The edit identifiers run without a gap: inputs 1001 to 1008, then results 1009 to 1014.
// edit_texts and the loops over results add an index to the first identifier and depend on this.
constexpr int START_ID = 1000;
constexpr int FIRST_INPUT_ID = 1001;
constexpr int FIRST_RESULT_ID = 1009;
constexpr int INPUT_COUNT = 8;
constexpr int RESULT_COUNT = 6;
constexpr int EDIT_COUNT = INPUT_COUNT + RESULT_COUNT;

// --- what the window must show ------------------------------------------------------------------

struct ExpectedControl {
    // The order of the table matters as well as its contents. check_controls expects the children
    // in this order, and the input with index i (0 to 7) is taken from entry 1 + i, because entry
    // 0 is the start button.
    int id;
    const wchar_t* class_name;
    const wchar_t* text;
    int x;
    int y;
    int width;
    int height;
    // Not compared with the window directly: a control may report another style than it was
    // created with, so check_controls creates a probe with this value and compares the two
    // reports.
    DWORD style;  // as created
};

// clang-format off
constexpr std::array<ExpectedControl, 43> EXPECTED_CONTROLS{{
    {1000, L"BUTTON", L"シミュレーション開始！", 40, 195, 400, 40, 0x50000000},
    {1001, L"EDIT", L"3.0", 105, 20, 50, 22, 0x50800002},
    {1002, L"EDIT", L"20.0", 315, 20, 50, 22, 0x50800002},
    {1003, L"EDIT", L"98.0", 105, 65, 50, 22, 0x50800002},
    {1004, L"EDIT", L"0", 315, 65, 50, 22, 0x50800002},
    {1005, L"EDIT", L"12", 105, 110, 50, 22, 0x50800002},
    {1006, L"EDIT", L"2500", 315, 110, 50, 22, 0x50800002},
    {1007, L"EDIT", L"1", 105, 155, 50, 22, 0x50800002},
    {1008, L"EDIT", L"1000", 312, 155, 55, 22, 0x50800002},
    {1009, L"EDIT", L"", 135, 260, 70, 22, 0x50800002},
    {1010, L"EDIT", L"", 350, 260, 70, 22, 0x50800002},
    {1011, L"EDIT", L"", 135, 305, 70, 22, 0x50800002},
    {1012, L"EDIT", L"", 350, 305, 70, 22, 0x50800002},
    {1013, L"EDIT", L"", 135, 350, 70, 22, 0x50800002},
    {1014, L"EDIT", L"", 350, 350, 70, 22, 0x50800002},
    {1020, L"STATIC", L"換金率", 50, 21, 100, 22, 0x50000000},
    {1021, L"STATIC", L"円", 160, 21, 100, 22, 0x50000000},
    {1022, L"STATIC", L"回転率", 260, 21, 100, 22, 0x50000000},
    {1023, L"STATIC", L"回／千円", 370, 21, 100, 22, 0x50000000},
    {1024, L"STATIC", L"大当出玉", 35, 65, 100, 22, 0x50000000},
    {1025, L"STATIC", L"玉／１Ｒ", 160, 65, 100, 22, 0x50000000},
    {1026, L"STATIC", L"時短増減", 245, 65, 100, 22, 0x50000000},
    {1027, L"STATIC", L"玉／回転", 370, 65, 100, 22, 0x50000000},
    {1028, L"STATIC", L"打つ時間", 35, 111, 100, 22, 0x50000000},
    {1029, L"STATIC", L"時間", 160, 111, 100, 22, 0x50000000},
    {1030, L"STATIC", L"貯玉", 275, 111, 100, 22, 0x50000000},
    {1031, L"STATIC", L"玉使用", 370, 111, 100, 22, 0x50000000},
    {1032, L"STATIC", L"持ち越し", 35, 156, 100, 22, 0x50000000},
    {1033, L"STATIC", L"０:無 １:有", 160, 156, 100, 22, 0x50000000},
    {1034, L"STATIC", L"日数", 272, 156, 180, 22, 0x50000000},
    {1035, L"STATIC", L"日", 372, 156, 100, 22, 0x50000000},
    {1036, L"STATIC", L"最大連チャン", 35, 261, 180, 22, 0x50000000},
    {1037, L"STATIC", L"回", 210, 261, 100, 22, 0x50000000},
    {1038, L"STATIC", L"平均出玉", 280, 261, 100, 22, 0x50000000},
    {1039, L"STATIC", L"玉", 425, 261, 100, 22, 0x50000000},
    {1040, L"STATIC", L"最高勝ち額", 50, 306, 100, 22, 0x50000000},
    {1041, L"STATIC", L"円", 210, 306, 100, 22, 0x50000000},
    {1042, L"STATIC", L"平均投資", 280, 306, 100, 22, 0x50000000},
    {1043, L"STATIC", L"円", 425, 306, 100, 22, 0x50000000},
    {1044, L"STATIC", L"最大投資", 65, 351, 100, 22, 0x50000000},
    {1045, L"STATIC", L"円", 210, 351, 100, 22, 0x50000000},
    {1046, L"STATIC", L"平均収支", 280, 351, 100, 22, 0x50000000},
    {1047, L"STATIC", L"円", 425, 351, 100, 22, 0x50000000},
}};
// clang-format on

constexpr const wchar_t* EXPECTED_CAPTION = L"  Kestrel";
// The comparison is exact, so the two leading spaces are part of what is checked.
constexpr const wchar_t* EXPECTED_BOX_CAPTION = L"メッセージ";
constexpr int EXPECTED_CLIENT_WIDTH = 480;
constexpr int EXPECTED_CLIENT_HEIGHT = 400;
constexpr DWORD EXPECTED_MAIN_STYLE = 0x00CA0000;  // WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX

// The messages of the eight rules, in rule order.
constexpr std::array<const wchar_t*, 8> RULE_MESSAGES{
    L"換金率：0<換金率≦4の数字を半角で入れてください",
    L"回転率：１５より大きい数字を半角で入力してください",
    L"大当出玉：０～２００の間の数字を半角で入力してください",
    L"時短増減：－１０～１０の間の数字を半角で入力してください",
    L"打つ時間：０～２０の間の数字を半角で入力してください",
    L"貯玉：０以上の整数を半角で入力してください",
    L"持ち越し：０か１を半角で入力してください",
    L"日数：１～１０００の整数を半角で入力してください",
};

// --- reporting ----------------------------------------------------------------------------------

struct Tally {
    int passed = 0;
    int failed = 0;
};

// Shared by all checks: check adds to it, and run_all and run_resources print it at the end and
// derive the exit code from it. The show and close modes do not touch it.
Tally tally;

// Converts in two passes, first asking for the number of bytes and then filling a string of that
// size. Empty text returns early, because the platform call treats a length of 0 as an error.
std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    // With an explicit length the conversion neither needs nor writes a terminator, so the byte
    // count is exactly the size of the string.
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // A failed size query gives 0 and so an empty string.
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Copies unit by unit. wchar_t holds 16 bits on this platform, so surrogate pairs, and unpaired
// surrogates too, arrive unchanged.
std::wstring wide_of(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string quoted(std::wstring_view text) {
    std::string out = "\"";
    out.append(utf8(text));
    out.push_back('"');
    return out;
}

// Pads to eight digits, so 0x2 prints as 0x00000002; larger values take more digits. The buffer
// has room for the 16 digits of a full 64-bit value.
std::string hex(std::uint64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%08llX", static_cast<unsigned long long>(value));
    return buffer;
}

// Prints one line per check; failures carry what was seen.
bool check(bool ok, const std::string& name, const std::string& detail = {}) {
    // The result is passed back so that a caller can stop when later steps depend on this one, as
    // check_controls does for a missing control.
    if (ok) {
        ++tally.passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++tally.failed;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Output to a pipe or file is buffered; flushing after each line keeps the results so far
    // visible if a later check hangs or the driver is stopped.
    std::fflush(stdout);
    return ok;
}

// --- waiting ------------------------------------------------------------------------------------

// Polls condition until it holds or limit_ms has passed; true when it held.
template <class Condition>
bool wait_until(Condition condition, DWORD limit_ms) {
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    for (;;) {
        // Tested before the deadline, so the condition gets at least one try even with a limit of
        // 0, and one more after the last sleep.
        if (condition()) {
            return true;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(POLL_MS);
    }
}

// --- windows of another process -----------------------------------------------------------------

std::wstring class_name_of(HWND window) {
    // A window class name has at most 256 characters. If the call fails it returns 0 and the
    // result is an empty string, which matches no expected class.
    std::array<wchar_t, 256> buffer{};
    const int length = GetClassNameW(window, buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool same_class(const std::wstring& actual, const wchar_t* expected) {
    // Window class names are not case-sensitive: "BUTTON" and "Button" name one class.
    return CompareStringOrdinal(actual.c_str(), -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// The text of any window, through WM_GETTEXT, which the platform carries across processes.
std::wstring text_of(HWND window) {
    // The timeout variant is used throughout for messages to the program, since a plain
    // SendMessage would wait forever on a window that has stopped answering.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, MESSAGE_LIMIT_MS,
                             &length)) {
        // Stands in for the text in the output, so a failed check shows that the window did not
        // answer, as distinct from an empty text.
        return L"<no answer>";
    }
    // WM_GETTEXTLENGTH does not count the terminator but WM_GETTEXT writes one, hence one more
    // unit: a 4-character text needs a buffer of 5.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, MESSAGE_LIMIT_MS, &copied)) {
        return L"<no answer>";
    }
    // The count returned leaves out the terminator, so this drops it along with any unused room.
    // Without it, comparisons with the expected texts would fail on the trailing null.
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// True only when the message was answered in time and the control itself reported that it took the
// text. The platform carries the string across to the other process for WM_SETTEXT.
bool set_text(HWND window, const std::wstring& text) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                               SMTO_NORMAL, MESSAGE_LIMIT_MS, &result) != 0 &&
           result == TRUE;
}

DWORD process_of(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    return process_id;
}

// Takes the search criteria into the EnumWindows callback and the matches back out, since the
// callback gets just one LPARAM.
struct WindowSearch {
    const wchar_t* class_name;
    DWORD process_id;  // 0: any process
    std::vector<HWND> found;
};

BOOL CALLBACK collect_window(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    // Hidden windows are left out, so a window that has been created but not yet shown does not
    // count as being up.
    if (IsWindowVisible(window) && same_class(class_name_of(window), search->class_name) &&
        (search->process_id == 0 || process_of(window) == search->process_id)) {
        search->found.push_back(window);
    }
    // TRUE asks for the next window; FALSE would end the enumeration at this one.
    return TRUE;
}

// The visible top-level windows of a class, of one process or of all.
std::vector<HWND> top_level_windows(const wchar_t* class_name, DWORD process_id) {
    WindowSearch search{class_name, process_id, {}};
    // EnumWindows returns after its last callback, so a pointer to a local variable is valid for
    // the whole search.
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Children in the platform's order, which is the order of their creation.
std::vector<HWND> children_of(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

RECT rect_in_client(HWND control, HWND parent) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A RECT has the layout of two POINTs, top left and bottom right, so both corners are mapped
    // in one call from screen to client coordinates.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Prints width and height in place of the right and bottom edges, to match how the expected table
// is written.
std::string rect_text(const RECT& rect) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "x %ld y %ld w %ld h %ld", rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top);
    return buffer;
}

// --- the program as a process -------------------------------------------------------------------

struct Program {
    // The process and thread handles belong to this struct and are closed by release. The window
    // handle is just a reference to the program's window and needs no cleanup.
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
};

// The path of a file in the driver's own directory.
std::wstring path_beside_driver(const wchar_t* file) {
    std::array<wchar_t, MAX_PATH> buffer{};
    // A null module means the running executable, that is the driver, so the result does not
    // depend on the current directory.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
    std::wstring path(buffer.data(), length);
    const std::size_t slash = path.find_last_of(L"\\/");
    // Keeps the separator, so the file name can be appended directly: C:\\t\\driver.exe becomes
    // C:\\t\\. Without any separator the path becomes empty and the bare file name is returned.
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + file;
}

std::wstring program_path() {
    return path_beside_driver(PROGRAM_FILE);
}

bool launch(Program& program) {
    const std::wstring path = program_path();
    // CreateProcessW may write into its command line, so this must be a modifiable string and not
    // a constant. The quotes keep a path with spaces together as one argument.
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &program.process) != 0;
}

// Returns null when no visible window matches. A process_id of 0 accepts a window of any process,
// which close_shown uses because it did not start the program itself.
HWND main_window_of(DWORD process_id) {
    const std::vector<HWND> windows = top_level_windows(MAIN_CLASS, process_id);
    return windows.empty() ? nullptr : windows.front();
}

// Starts kestrel.exe and waits until its window is up and it waits for input.
bool start_program(Program& program) {
    if (!launch(program)) {
        return false;
    }
    const DWORD process_id = program.process.dwProcessId;
    // Searching by process id keeps the window of another running copy from being taken for this
    // one.
    if (!wait_until([&] { return main_window_of(process_id) != nullptr; }, START_LIMIT_MS)) {
        return false;
    }
    program.window = main_window_of(process_id);
    // A window can be visible before its thread has finished starting up. This waits until the
    // process has no input pending, so the first messages do not arrive in the middle of startup.
    WaitForInputIdle(program.process.hProcess, START_LIMIT_MS);
    return true;
}

// A wait of 0 ms just asks for the current state and does not block.
bool has_ended(const Program& program) {
    return WaitForSingleObject(program.process.hProcess, 0) == WAIT_OBJECT_0;
}

// Gives a meaningful value only after the process has ended. For a running process, or when the
// call fails, the result is STILL_ACTIVE, so callers wait first and test that result along with
// the code.
DWORD exit_code_of(const Program& program) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(program.process.hProcess, &code);
    return code;
}

// Waits for the process to end by itself; if it does not, ends it so later checks start clean.
bool wait_for_end(Program& program, DWORD limit_ms) {
    if (WaitForSingleObject(program.process.hProcess, limit_ms) == WAIT_OBJECT_0) {
        return true;
    }
    // Ended this way, the process reports exit code 1, which also keeps the result apart from a
    // normal end with 0.
    TerminateProcess(program.process.hProcess, 1);
    // TerminateProcess returns before the process is gone, so its end has to be waited for. The
    // function still returns false, because the process did not end by itself.
    WaitForSingleObject(program.process.hProcess, EXIT_LIMIT_MS);
    return false;
}

// Closing the handles does not end the process. show relies on this to leave the window open after
// the driver exits.
void release(Program& program) {
    if (program.process.hThread != nullptr) {
        CloseHandle(program.process.hThread);
    }
    if (program.process.hProcess != nullptr) {
        CloseHandle(program.process.hProcess);
    }
    // Resetting to null handles makes a second call do nothing and lets the struct be used for
    // another start.
    program = Program{};
}

// Adds the time spent in the kernel and in the program's own code, over all threads. The creation
// and exit times are not used, but the call requires somewhere to put them.
std::uint64_t cpu_time_100ns(const Program& program) {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(program.process.hProcess, &created, &ended, &kernel, &user);
    const auto value = [](const FILETIME& time) {
        // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

// GetDlgItem finds a child by identifier in any parent window, not just in dialogs, and gives null
// when there is none.
HWND control(const Program& program, int id) {
    return GetDlgItem(program.window, id);
}

// Index 0 to 7 are the inputs 1001 to 1008 and index 8 to 13 the results 1009 to 1014. Callers
// split the array at INPUT_COUNT.
std::array<std::wstring, EDIT_COUNT> edit_texts(const Program& program) {
    std::array<std::wstring, EDIT_COUNT> texts;
    for (int i = 0; i < EDIT_COUNT; ++i) {
        texts[static_cast<std::size_t>(i)] = text_of(control(program, FIRST_INPUT_ID + i));
    }
    return texts;
}

std::string describe_edits(const std::array<std::wstring, EDIT_COUNT>& texts) {
    std::string out;
    for (const std::wstring& text : texts) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.append(quoted(text));
    }
    return out;
}

// Puts back the input texts from the expected table and leaves the six result boxes as they are;
// check_rule_case needs those untouched.
bool restore_defaults(const Program& program) {
    bool ok = true;
    for (int i = 0; i < INPUT_COUNT; ++i) {
        const ExpectedControl& expected = EXPECTED_CONTROLS[static_cast<std::size_t>(1 + i)];
        // set_text stands before && ok so that it is still called after an earlier failure. The
        // other way round, one failed box would leave all later ones unset.
        ok = set_text(control(program, expected.id), expected.text) && ok;
    }
    return ok;
}

// --- clicking the start button ------------------------------------------------------------------

struct BoxSeen {
    // The contents are copied out while the box is open, because its window handles are of no use
    // once it has been closed.
    std::wstring caption;
    std::vector<std::wstring> texts;  // the texts of the box's static controls
    int buttons = 0;                  // visible buttons
    bool ok_button = false;           // one of them is OK
    bool owned_by_main = false;
    std::size_t open_at_once = 0;  // message boxes of the program open at that moment
};

// Boxes are listed in the order they were found. If finished stays false, the thread could not be
// created or the deadline passed first.
struct ClickOutcome {
    bool finished = false;  // the handling of the click returned
    std::vector<BoxSeen> boxes;
};

struct ChildSearch {
    std::vector<HWND> found;
};

BOOL CALLBACK collect_child(HWND window, LPARAM parameter) {
    // EnumChildWindows visits nested children as well as direct ones, so the controls are found
    // however deep the box holds them.
    reinterpret_cast<ChildSearch*>(parameter)->found.push_back(window);
    return TRUE;
}

BoxSeen read_box(HWND box, HWND main_window, std::size_t open_at_once) {
    BoxSeen seen;
    seen.caption = text_of(box);
    // The owner is what makes a message box modal to the main window; it is a different relation
    // from the parent of a child control.
    seen.owned_by_main = GetWindow(box, GW_OWNER) == main_window;
    seen.open_at_once = open_at_once;
    ChildSearch search;
    EnumChildWindows(box, collect_child, reinterpret_cast<LPARAM>(&search));
    for (HWND child : search.found) {
        if (!IsWindowVisible(child)) {
            continue;
        }
        const std::wstring kind = class_name_of(child);
        if (same_class(kind, L"STATIC")) {
            const std::wstring text = text_of(child);
            // A static control without text, such as one that holds an icon, is no message and
            // would upset the check for exactly one text.
            if (!text.empty()) {
                seen.texts.push_back(text);
            }
        } else if (same_class(kind, L"BUTTON")) {
            ++seen.buttons;
            // Recognised by its identifier and not by its label, which depends on the language of
            // the system.
            seen.ok_button = seen.ok_button || GetDlgCtrlID(child) == IDOK;
        }
    }
    return seen;
}

// Runs on a thread of its own because BM_CLICK returns only after the program has handled the
// click. With a message box open that is after the box closes, and the driver must be free to
// close it.
DWORD WINAPI click_thread(LPVOID parameter) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(static_cast<HWND>(parameter), BM_CLICK, 0, 0, SMTO_NORMAL, CLICK_LIMIT_MS,
                        &result);
    return 0;
}

// Clicks the start button and waits until the click has been handled, reading and closing
// (with OK) every message box the program shows meanwhile.
ClickOutcome click_start(const Program& program) {
    ClickOutcome outcome;
    const HANDLE thread =
        CreateThread(nullptr, 0, click_thread, control(program, START_ID), 0, nullptr);
    if (thread == nullptr) {
        return outcome;
    }
    const DWORD process_id = program.process.dwProcessId;
    const ULONGLONG deadline = GetTickCount64() + CLICK_LIMIT_MS;
    while (GetTickCount64() < deadline) {
        // This wait also paces the loop: it returns at once when the click has been handled and
        // otherwise takes POLL_MS.
        if (WaitForSingleObject(thread, POLL_MS) == WAIT_OBJECT_0) {
            outcome.finished = true;
            break;
        }
        // Limited to the program's own process, so dialogs of other programs on the desktop are
        // neither read nor closed.
        const std::vector<HWND> boxes = top_level_windows(MESSAGE_BOX_CLASS, process_id);
        if (boxes.empty()) {
            continue;
        }
        const HWND box = boxes.front();
        // Read before it is closed. The number of boxes found in this pass goes along, so a second
        // box open at the same time is noticed although just the first is read here.
        outcome.boxes.push_back(read_box(box, program.window, boxes.size()));
        // Posts the same command a click on OK would produce. Posting returns at once, so the
        // driver does not depend on how long the box takes to handle it.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        // Without this wait the next pass could find the same box while it is still closing and
        // count it twice.
        wait_until([&] { return !IsWindow(box) || !IsWindowVisible(box); }, BOX_CLOSE_LIMIT_MS);
    }
    // Closes the driver's handle; a thread that is still waiting is not stopped by it and ends
    // when its message returns or times out.
    CloseHandle(thread);
    return outcome;
}

// A plain signed decimal integer in the 32-bit range, as "%d" writes it.
bool is_decimal_int32(const std::wstring& text) {
    // Checks the form first and the range second. Forms that "%d" does not produce are refused,
    // such as 007, +5, -0 or a text with spaces.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == L'-';
    if (negative) {
        i = 1;
    }
    const std::size_t digits = text.size() - i;
    // Testing for no digits comes first because it protects the access to text[i] for an empty
    // text or a lone minus sign. Ten digits are the most a 32-bit value needs, and at most
    // 9,999,999,999 cannot overflow the 64-bit sum below.
    if (digits == 0 || digits > 10 || (text[i] == L'0' && (digits > 1 || negative))) {
        return false;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') {
            return false;
        }
        value = value * 10 + (text[i] - L'0');
    }
    // The negative range reaches one further: -2147483648 passes, while 2147483648 without a sign
    // does not.
    return negative ? -value >= INT32_MIN : value <= INT32_MAX;
}

// --- checks without the program: the arithmetic of placement and of input texts -----------------

void check_placement_arithmetic() {
    // The expected positions fit half the screen minus half the window, each half rounded down by
    // itself. For 768 and a height of 425 that is 384 - 212 = 172; halving the difference of 343
    // would give 171. On the 400x300 screen, 200 - 243 = -43 and 150 - 212 = -62.
    struct Case {
        const char* name;
        FrameMetrics metrics;
        WindowPlacement expected;
    };
    // Metrics: cx_edge, cx_border, cx_dlgframe, cy_edge, cy_border, cy_dlgframe, cy_caption,
    // cy_screen, cx_screen.
    const std::array<Case, 4> cases{{
        {"classic metrics on 1024x768", {2, 1, 3, 2, 1, 3, 19, 768, 1024}, {269, 172, 486, 425}},
        {"odd screen halves drop the remainder",
         {2, 1, 3, 2, 1, 3, 19, 767, 1023},
         {268, 171, 486, 425}},
        {"a taller caption on 1920x1080", {2, 1, 3, 2, 1, 3, 23, 1080, 1920}, {717, 326, 486, 429}},
        {"a screen smaller than the window is not clamped",
         {2, 1, 3, 2, 1, 3, 19, 300, 400},
         {-43, -62, 486, 425}},
    }};
    for (const Case& c : cases) {
        const WindowPlacement got = kestrel::win::place_main_window(c.metrics);
        const bool ok = got.x == c.expected.x && got.y == c.expected.y &&
                        got.width == c.expected.width && got.height == c.expected.height;
        char detail[128];
        std::snprintf(detail, sizeof detail, "got x %d y %d w %d h %d", got.x, got.y, got.width,
                      got.height);
        check(ok, std::string("placement: ") + c.name, detail);
    }
}

// Pins the bytes that engine_input_text makes of a box's text. The limit is 254 bytes, not
// characters: after 253 digits a two-byte character would end at byte 255, so it is dropped whole
// and 253 bytes remain.
void check_input_text_conversion() {
    struct Case {
        const char* name;
        std::wstring text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"ASCII passes unchanged", L" 3.5", " 3.5"},
        {"full-width digits become their code page 932 bytes", L"１２", "\x82\x50\x82\x51"},
        {"a unit after the number stays", L"3.5円", "3.5\x89\x7E"},
        {"a character outside code page 932 becomes ?, not a look-alike digit", L"\u00B2", "?"},
        {"a long text is cut to 254 bytes", std::wstring(300, L'7'), std::string(254, '7')},
        {"the cut counts bytes and leaves a double-byte character across it out whole",
         std::wstring(253, L'1') + L"あ", std::string(253, '1')},
        {"empty stays empty", L"", ""},
    };
    for (const Case& c : cases) {
        const std::string got = kestrel::win::engine_input_text(c.text);
        // Reports just the length on failure, since the bytes are code page 932 and the rest of
        // the output is UTF-8.
        check(got == c.expected, std::string("input text: ") + c.name,
              "got " + std::to_string(got.size()) + " bytes");
    }
    // The shared list holds each text as UTF-16 together with the bytes expected for it.
    // tricky_days_cases types the same texts into the window, so conversion and behaviour are
    // tested on the same material.
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        const std::string got = kestrel::win::engine_input_text(wide_of(t.utf16));
        check(got == t.cp932, "input text, tricky: " + t.name,
              "got " + std::to_string(got.size()) + " bytes");
    }
}

// --- checks of the running program --------------------------------------------------------------

void check_main_window(const Program& program) {
    const HWND window = program.window;
    check(same_class(class_name_of(window), MAIN_CLASS), "window: class SIMULATOR",
          quoted(class_name_of(window)));
    check(text_of(window) == EXPECTED_CAPTION, "window: caption \"  Kestrel\"",
          quoted(text_of(window)));

    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    check(client.right == EXPECTED_CLIENT_WIDTH && client.bottom == EXPECTED_CLIENT_HEIGHT,
          "window: client area 480x400", rect_text(client));

    // Outer size and position as the program computes them from this desktop's metrics.
    const WindowPlacement expected =
        kestrel::win::place_main_window(kestrel::win::read_frame_metrics());
    RECT outer{};
    GetWindowRect(window, &outer);
    // The expected values come from the same functions the driver links in, so this shows that the
    // window was placed by them. Whether their arithmetic is right is pinned separately, with
    // fixed metrics, in check_placement_arithmetic.
    check(outer.left == expected.x && outer.top == expected.y &&
              outer.right - outer.left == expected.width &&
              outer.bottom - outer.top == expected.height,
          "window: outer size from the frame metrics, centred on the screen", rect_text(outer));

    // The platform adds WS_CLIPSIBLINGS to every top-level window and WS_VISIBLE once shown.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    // Compares the whole style and not single bits, so an added sizing border or maximize box
    // fails as much as a missing caption.
    check(style == (EXPECTED_MAIN_STYLE | WS_CLIPSIBLINGS | WS_VISIBLE),
          "window: style caption, system menu, minimize box; no sizing, no maximize", hex(style));
    // GetParent alone can report a parent or an owner depending on the window's style, so the
    // owner is also asked for directly.
    check(GetParent(window) == nullptr && GetWindow(window, GW_OWNER) == nullptr,
          "window: no parent, no owner");
    check(GetMenu(window) == nullptr, "window: no menu");
    check(GetClassLongPtrW(window, GCL_STYLE) == (CS_HREDRAW | CS_VREDRAW),
          "window: class style CS_HREDRAW | CS_VREDRAW");
}

// The class record, registered in the driver's own process by the same code: the platform
// hands out a window's icon, cursor and brush to other processes on Windows but not on Wine.
void check_class_record() {
    // Has to be set before registering, because the lookup and the final unregistering below name
    // the class by this same instance.
    kestrel::win::app_instance = GetModuleHandleW(nullptr);
    if (!check(kestrel::win::register_main_class(), "class record: registers")) {
        // Without a registered class the record stays empty, and the checks below would repeat
        // this one failure many times.
        return;
    }
    WNDCLASSEXW info{};
    // GetClassInfoExW requires the size to be filled in. Its result is not tested: after a failure
    // the zeroed record fails the checks that follow.
    info.cbSize = sizeof(info);
    GetClassInfoExW(kestrel::win::app_instance, MAIN_CLASS, &info);
    // With LR_SHARED, loading the same system image again in one process gives the same handle.
    // That is why comparing handles is enough to tell which image the class uses.
    const auto shared_image = [](LPCWSTR resource, UINT type) {
        return LoadImageW(nullptr, resource, type, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    };
    check(info.style == (CS_HREDRAW | CS_VREDRAW), "class record: style CS_HREDRAW | CS_VREDRAW");
    check(info.lpfnWndProc == kestrel::win::MainWindowProc, "class record: MainWindowProc");
    check(info.cbClsExtra == 0 && info.cbWndExtra == 0, "class record: no extra bytes");
    check(info.hIcon != nullptr && info.hIcon == shared_image(IDI_APPLICATION, IMAGE_ICON),
          "class record: the shared system application icon");
    check(info.hIconSm == info.hIcon, "class record: the same icon as the small icon");
    check(info.hCursor != nullptr && info.hCursor == shared_image(IDC_ARROW, IMAGE_CURSOR),
          "class record: the shared system arrow cursor");
    check(info.hbrBackground == GetStockObject(WHITE_BRUSH),
          "class record: the stock white brush as background");
    check(info.lpszMenuName == nullptr, "class record: no menu");
    // Affects the driver's process alone; the class that kestrel.exe registers for itself is
    // separate.
    UnregisterClassW(MAIN_CLASS, kestrel::win::app_instance);
}

// What the platform reports for a control created with exactly the expected class, style and
// size. The edit control, for one, takes WS_BORDER out of its window style and draws the border
// itself; its formatting rectangle (EM_GETRECT) then shows whether the border is there.
struct ReferenceControl {
    DWORD style;
    RECT format;
};

// The platform copies the rectangle across processes for this message. A control that is not an
// edit does not know the message and leaves the zeros in place, so check_controls compares this
// just for edits.
RECT format_rect_of(HWND edit) {
    RECT rect{};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect), SMTO_NORMAL,
                        MESSAGE_LIMIT_MS, &result);
    return rect;
}

ReferenceControl reference_control(HWND parent, const ExpectedControl& expected) {
    // Created in the driver's process with the same class, text, style and size, so differences
    // caused by the platform or its theme appear on both sides and cancel out.
    const HWND probe = CreateWindowExW(0, expected.class_name, expected.text, expected.style,
                                       expected.x, expected.y, expected.width, expected.height,
                                       parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    ReferenceControl reference{};
    reference.style = static_cast<DWORD>(GetWindowLongW(probe, GWL_STYLE));
    reference.format = format_rect_of(probe);
    // Destroyed after both readings. check_controls makes one probe per table entry, and without
    // this they would pile up under the hidden parent.
    DestroyWindow(probe);
    return reference;
}

bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void check_controls(const Program& program) {
    const std::vector<HWND> children = children_of(program.window);
    std::string order;
    // Starts from the count, so missing or surplus children fail even if those present are in
    // order.
    bool in_order = children.size() == EXPECTED_CONTROLS.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const int id = GetDlgCtrlID(children[i]);
        if (i > 0) {
            order.push_back(' ');
        }
        order.append(std::to_string(id));
        // The bounds test must come before the table access, because the window may have more
        // children than the table has entries.
        in_order = in_order && i < EXPECTED_CONTROLS.size() && id == EXPECTED_CONTROLS[i].id;
    }
    check(in_order, "controls: 43 children in table order", order);

    // A parent of the driver's own for probe controls, never shown.
    const HWND probe_parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr,
                                              nullptr, GetModuleHandleW(nullptr), nullptr);
    for (const ExpectedControl& expected : EXPECTED_CONTROLS) {
        const std::string name = "control " + std::to_string(expected.id) + ": ";
        const HWND child = control(program, expected.id);
        if (!check(child != nullptr, name + "exists")) {
            // Goes on to the next control, since nothing below can be asked of a null handle.
            continue;
        }
        check(GetDlgCtrlID(child) == expected.id, name + "identifier");
        check(same_class(class_name_of(child), expected.class_name),
              name + "class " + utf8(expected.class_name), quoted(class_name_of(child)));
        check(text_of(child) == expected.text, name + "text " + quoted(expected.text),
              quoted(text_of(child)));
        const RECT rect = rect_in_client(child, program.window);
        check(rect.left == expected.x && rect.top == expected.y &&
                  rect.right - rect.left == expected.width &&
                  rect.bottom - rect.top == expected.height,
              name + "rectangle", rect_text(rect));
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        const ReferenceControl reference = reference_control(probe_parent, expected);
        check(style == reference.style,
              name + "style " + hex(expected.style) + " (reported as " + hex(reference.style) + ")",
              hex(style));
        // Covers what the style comparison cannot: an edit without its border reports the same
        // style but has a different formatting rectangle.
        if (same_class(class_name_of(child), L"EDIT")) {
            const RECT format = format_rect_of(child);
            check(same_rect(format, reference.format),
                  name + "formatting rectangle inside its border, as created with " +
                      hex(expected.style),
                  rect_text(format) + ", expected " + rect_text(reference.format));
        }
        check(GetWindowLongW(child, GWL_EXSTYLE) == 0, name + "no extended style",
              hex(static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE))));
    }
    // Must come after the loop, because destroying the parent also destroys any child and each
    // probe needs it.
    DestroyWindow(probe_parent);
}

void check_run_with_defaults(const Program& program) {
    for (int i = 0; i < RESULT_COUNT; ++i) {
        // A marker that cannot pass as a decimal integer. Without it, a result box that the run
        // did not write could not be told from one that it did.
        set_text(control(program, FIRST_RESULT_ID + i), L"typed");
    }
    // The inputs are not set here, so this run uses the texts the program itself put into its
    // boxes at startup.
    const ClickOutcome outcome = click_start(program);
    check(outcome.finished && outcome.boxes.empty(),
          "start with the defaults: the click is handled without a message box");
    const std::array<std::wstring, EDIT_COUNT> texts = edit_texts(program);
    for (int i = 0; i < RESULT_COUNT; ++i) {
        // The results follow the eight inputs in the array, so result i is found at index 8 + i.
        const std::wstring& text = texts[static_cast<std::size_t>(INPUT_COUNT + i)];
        check(is_decimal_int32(text),
              "start with the defaults: result " + std::to_string(FIRST_RESULT_ID + i) +
                  " overwritten with a decimal integer",
              quoted(text));
    }
    for (int i = 0; i < INPUT_COUNT; ++i) {
        const ExpectedControl& expected = EXPECTED_CONTROLS[static_cast<std::size_t>(1 + i)];
        check(texts[static_cast<std::size_t>(i)] == expected.text,
              "start with the defaults: input " + std::to_string(expected.id) + " unchanged",
              quoted(texts[static_cast<std::size_t>(i)]));
    }
}

// One text to type over a default; inputs not named in a case keep their default value.
struct InputChange {
    int id;
    std::wstring text;
};

struct RuleCase {
    std::string name;
    std::vector<InputChange> changes;
    int rule;  // 1 to 8: the rule whose message must show; 0: the run must go through
};

std::vector<RuleCase> rule_cases() {
    // "0." and then zeros: the 1 after them is byte 254 or byte 255 of the text.
    const std::wstring tiny_kept = L"0." + std::wstring(251, L'0') + L"1";
    // The text is 2 + 252 + 1 = 255 bytes long, so the cut at 254 removes the final 1 and leaves
    // zero, which breaks rule 1. The text above is exactly 254 bytes and stays whole.
    const std::wstring tiny_cut = L"0." + std::wstring(252, L'0') + L"1";
    return {
        {"exchange rate 0", {{1001, L"0"}}, 1},
        {"exchange rate 4.0001", {{1001, L"4.0001"}}, 1},
        {"exchange rate 1e1 reads as 10", {{1001, L"1e1"}}, 1},
        {"spin rate 14.999", {{1002, L"14.999"}}, 2},
        {"spin rate empty", {{1002, L""}}, 2},
        {"payout per round 200.5", {{1003, L"200.5"}}, 3},
        {"bonus ball delta -10.5", {{1004, L"-10.5"}}, 4},
        {"play hours 0", {{1005, L"0"}}, 5},
        {"play hours in full-width digits read as 0", {{1005, L"１２"}}, 5},
        {"stored balls -1", {{1006, L"-1"}}, 6},
        {"carry over 2", {{1007, L"2"}}, 7},
        {"days 1001", {{1008, L"1001"}}, 8},
        {"days 0", {{1008, L"0"}}, 8},
        {"two rules broken: only the first shows", {{1001, L"4.0001"}, {1008, L"0"}}, 1},
        {"three rules broken, the first of them spin rate",
         {{1008, L"abc"}, {1002, L"1"}, {1005, L"-1"}},
         2},
        {"a 1 past byte 254 is cut off: 0.000... reads as 0", {{1001, tiny_cut}}, 1},
        {"a 1 at byte 254 is kept: 0.000...1 passes", {{1001, tiny_kept}}, 0},
        {"play hours 3.5円 passes", {{1005, L"3.5円"}}, 0},
        {"play hours ² reads as 0: no best fit to 2", {{1005, L"²"}}, 5},
        {"play hours ½ reads as 0", {{1005, L"½"}}, 5},
        {"play hours −5 (a minus sign) reads as 0", {{1005, L"−5"}}, 5},
        {"play hours 2½ reads as 2 and passes", {{1005, L"2½"}}, 0},
        {"edge values all pass",
         {{1001, L"4"},
          {1002, L"15"},
          {1003, L"200"},
          {1004, L"-10"},
          {1005, L"20"},
          {1006, L"2.5"},
          {1007, L"0"},
          {1008, L"1"}},
         0},
    };
}

void check_rule_case(const Program& program, const RuleCase& rule_case) {
    const std::string name = "input " + rule_case.name + ": ";
    // Each case starts from the defaults, so its outcome does not depend on the cases before it
    // and just the listed changes can break a rule.
    restore_defaults(program);
    for (const InputChange& change : rule_case.changes) {
        set_text(control(program, change.id), change.text);
    }
    // The result boxes hold the texts of an earlier run, or something typed over them.
    const std::array<std::wstring, EDIT_COUNT> before = edit_texts(program);
    // The snapshots on either side of the click are what the later comparisons rest on, so nothing
    // may write to the boxes between them.
    const ClickOutcome outcome = click_start(program);
    const std::array<std::wstring, EDIT_COUNT> after = edit_texts(program);
    check(outcome.finished, name + "the click's handling ends");

    // Compared with the texts as read back from the boxes before the click, not with the strings
    // that were sent.
    bool inputs_kept = true;
    for (int i = 0; i < INPUT_COUNT; ++i) {
        inputs_kept = inputs_kept &&
                      after[static_cast<std::size_t>(i)] == before[static_cast<std::size_t>(i)];
    }
    if (rule_case.rule == 0) {
        check(outcome.boxes.empty(), name + "no message box");
        bool filled = true;
        for (int i = INPUT_COUNT; i < EDIT_COUNT; ++i) {
            // The values themselves are not compared with a fixed result; what is checked is that
            // all six are integers.
            filled = filled && is_decimal_int32(after[static_cast<std::size_t>(i)]);
        }
        check(filled && inputs_kept, name + "six results, inputs as typed", describe_edits(after));
        return;
    }
    // Rules count from 1 and the array from 0. Rule 0 has already returned above, so the index
    // cannot go below 0.
    const std::wstring expected = RULE_MESSAGES[static_cast<std::size_t>(rule_case.rule - 1)];
    // Leaving here protects front() below, which is undefined on an empty list.
    if (!check(outcome.boxes.size() == 1, name + "exactly one message box",
               std::to_string(outcome.boxes.size()) + " shown")) {
        return;
    }
    const BoxSeen& box = outcome.boxes.front();
    check(box.open_at_once == 1, name + "no other box open beside it");
    check(box.caption == EXPECTED_BOX_CAPTION, name + "caption \"メッセージ\"",
          quoted(box.caption));
    check(box.texts.size() == 1 && box.texts.front() == expected,
          name + "message of rule " + std::to_string(rule_case.rule),
          box.texts.empty() ? "no text" : quoted(box.texts.front()));
    check(box.buttons == 1 && box.ok_button, name + "one OK button",
          std::to_string(box.buttons) + " buttons");
    check(box.owned_by_main, name + "owned by the main window");
    // Compares all 14 boxes, so a refused input that cleared or recomputed the earlier results
    // would show up here.
    check(after == before, name + "every box unchanged, earlier results included",
          describe_edits(after));
}

// The texts every front end is tested with, in the days box: rule 8's message or a run.
std::vector<RuleCase> tricky_days_cases() {
    std::vector<RuleCase> cases;
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        // A day count of 0 in the shared list marks a text that must be refused, which means the
        // message of rule 8. Any other count means the run goes through.
        cases.push_back(
            {"days, tricky: " + t.name, {{1008, wide_of(t.utf16)}}, t.days == 0 ? 8 : 0});
    }
    return cases;
}

void check_rules(const Program& program) {
    for (const RuleCase& rule_case : rule_cases()) {
        check_rule_case(program, rule_case);
    }
    for (const RuleCase& rule_case : tricky_days_cases()) {
        check_rule_case(program, rule_case);
    }
    // Leaves the defaults behind for the checks that follow, which start a run without setting the
    // inputs first.
    restore_defaults(program);
}

void check_other_commands(const Program& program) {
    // Any run that a command started by mistake would overwrite this marker, and the comparison
    // with before would show it.
    for (int i = 0; i < RESULT_COUNT; ++i) {
        set_text(control(program, FIRST_RESULT_ID + i), L"typed");
    }
    const std::array<std::wstring, EDIT_COUNT> before = edit_texts(program);
    struct Command {
        const char* name;
        WPARAM wparam;
    };
    const std::array<Command, 4> commands{{
        {"a result box's change notice", MAKEWPARAM(FIRST_RESULT_ID, EN_CHANGE)},
        {"an input box's change notice", MAKEWPARAM(FIRST_INPUT_ID, EN_CHANGE)},
        {"the unused identifier 1015", MAKEWPARAM(1015, BN_CLICKED)},
        {"identifier 999", MAKEWPARAM(999, BN_CLICKED)},
    }};
    for (const Command& command : commands) {
        // Starts at 1 so that a reply of 0 must really come from the program and an unanswered
        // message cannot look like one.
        DWORD_PTR result = 1;
        const bool answered = SendMessageTimeoutW(program.window, WM_COMMAND, command.wparam, 0,
                                                  SMTO_NORMAL, MESSAGE_LIMIT_MS, &result) != 0;
        check(answered && result == 0 && edit_texts(program) == before &&
                  top_level_windows(MESSAGE_BOX_CLASS, program.process.dwProcessId).empty(),
              std::string("command: ") + command.name + " changes nothing and returns 0");
    }
    // Only the low word names the command: a start with any notification code runs.
    DWORD_PTR result = 1;
    // Sent from this thread and not through click_start: the inputs hold the defaults, so no
    // message box is expected that would need closing in the meantime.
    SendMessageTimeoutW(program.window, WM_COMMAND, MAKEWPARAM(START_ID, BN_DOUBLECLICKED), 0,
                        SMTO_NORMAL, CLICK_LIMIT_MS, &result);
    const std::array<std::wstring, EDIT_COUNT> after = edit_texts(program);
    bool filled = true;
    for (int i = INPUT_COUNT; i < EDIT_COUNT; ++i) {
        filled = filled && is_decimal_int32(after[static_cast<std::size_t>(i)]);
    }
    // The boxes still held the marker from above, so six integers show that this command started a
    // run.
    check(result == 0 && filled, "command: 1000 with another notification code starts a run",
          describe_edits(after));
}

// Wine answers GetProcessTimes for another process with the calling process's own times (its
// source: "user/kernel times only work for current process"), so under Wine the idle check is
// made from the host instead, from the kernel's account of the process (test-windows.sh).
bool running_under_wine() {
    // ntdll.dll is loaded in every Windows process, so asking for its handle is enough and there
    // is no reference to give back.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one of Windows does not, which makes its presence
    // the usual test.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void check_idle_cpu(const Program& program) {
    if (running_under_wine()) {
        std::printf("note idle: measured by the host under Wine, not by the driver\n");
        return;
    }
    // The reading must follow the program's work, or a small number below would prove nothing.
    restore_defaults(program);
    // Input 1005 holds the hours and the days keep their default of 1000, which gives the load
    // described at BUSY_RUNS.
    set_text(control(program, 1005), L"20");
    const std::uint64_t before_runs = cpu_time_100ns(program);
    for (int i = 0; i < BUSY_RUNS; ++i) {
        click_start(program);
    }
    const std::uint64_t after_runs = cpu_time_100ns(program);
    restore_defaults(program);
    // The idle limit below is an upper bound, which a reading stuck at one value would meet
    // without effort.
    check(after_runs > before_runs, "idle: the CPU-time reading grows while runs compute",
          std::to_string(before_runs) + " then " + std::to_string(after_runs));

    // Lets the work of the last run settle before the first reading, so that it is not counted as
    // idle time.
    WaitForInputIdle(program.process.hProcess, START_LIMIT_MS);
    const std::uint64_t start = cpu_time_100ns(program);
    const bool still_running =
        WaitForSingleObject(program.process.hProcess, IDLE_WATCH_MS) == WAIT_TIMEOUT;
    const std::uint64_t used = cpu_time_100ns(program) - start;
    // 10,000 units of 100 ns make 1 ms, so the limit of 5,000,000 units would print as 500 ms.
    check(still_running && used <= IDLE_CPU_LIMIT_100NS,
          "idle: at most 0.5 s of CPU time over 3 s of waiting for input",
          std::to_string(used / 10000) + " ms");
}

void check_second_start(const Program& first) {
    Program second;
    // Uses launch and not start_program, which would wait the full start limit for a window that
    // this copy must not show.
    if (!check(launch(second), "second start: the process starts")) {
        return;
    }
    const bool ended = wait_for_end(second, START_LIMIT_MS);
    check(ended, "second start: ends by itself while the first runs");
    // ended is tested as well because wait_for_end may have terminated the process, and its exit
    // code would then come from the driver.
    check(ended && exit_code_of(second) == 0, "second start: exit code 0",
          std::to_string(exit_code_of(second)));
    // Searches all processes, so a window shown by either copy counts. Another open window of this
    // class on the desktop would fail the check too.
    const std::vector<HWND> windows = top_level_windows(MAIN_CLASS, 0);
    check(windows.size() == 1 && windows.front() == first.window,
          "second start: showed no window; the first window is the only one",
          std::to_string(windows.size()) + " windows");
    DWORD_PTR result = 0;
    // WM_NULL does nothing, but it is answered only while the window's thread still handles
    // messages, so it tells a live program from a hung one.
    check(SendMessageTimeoutW(first.window, WM_NULL, 0, 0, SMTO_NORMAL, MESSAGE_LIMIT_MS,
                              &result) != 0 &&
              !has_ended(first),
          "second start: the first copy goes on");
    release(second);
}

// Closes the window with the given message and checks the process ends with 0.
void check_close(Program& program, UINT message, WPARAM wparam, const std::string& name) {
    // Posted and not sent, so the driver goes straight on to wait for the process and does not
    // depend on a reply from a window that is being destroyed.
    PostMessageW(program.window, message, wparam, 0);
    const bool ended = wait_for_end(program, EXIT_LIMIT_MS);
    check(ended, name + ": the process ends");
    check(ended && exit_code_of(program) == 0, name + ": exit code 0",
          std::to_string(exit_code_of(program)));
}

// --- a program file's resources: version information and icon -----------------------------------

// What the file properties of every Kestrel program must say.
constexpr const wchar_t* PRODUCT_NAME = L"Kestrel";
// The empty wide literal turns the narrow version literal beside it into a wide one when the
// compiler joins them.
constexpr const wchar_t* VERSION_TEXT = L"" KESTREL_VERSION;
constexpr const wchar_t* COPYRIGHT_HOLDER = L"the Kestrel authors";
// Two 16-bit numbers packed into one DWORD. Version 1.2.3 would give 0x00010002 here and
// 0x00030000 below, where the zero low word is the fourth number.
constexpr DWORD VERSION_HIGH = (KESTREL_VERSION_MAJOR << 16) | KESTREL_VERSION_MINOR;
constexpr DWORD VERSION_LOW = KESTREL_VERSION_PATCH << 16;
constexpr const wchar_t* ICON_NAME = L"KESTREL_ICON";
constexpr WORD ICON_IMAGES = 4;  // 16, 32, 48 and 256 pixels

// One string of a version information block, in its first language; empty when missing.
std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
    // Matches the layout of an entry in the Translation table: two 16-bit words, of which just the
    // first entry is read.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation)) {
        return {};
    }
    const auto* translation = static_cast<const Translation*>(value);
    std::array<wchar_t, 64> path{};
    // The string tables are named by language and code page, each as four hex digits: 0x0409 and
    // 0x04B0 give 040904b0. The longest key asked for makes a path of 41 characters, well within
    // the 64 of the buffer.
    std::swprintf(path.data(), path.size(), L"\\StringFileInfo\\%04x%04x\\%ls",
                  translation->language, translation->code_page, name);
    if (!VerQueryValueW(block.data(), path.data(), &value, &length) || length == 0) {
        return {};
    }
    // The value points into the block, so it is copied into a string that stays valid after the
    // block is gone.
    return std::wstring(static_cast<const wchar_t*>(value));
}

// The number of images in the icon group named name, 0 when the file has no such group.
WORD icon_images(const std::wstring& path, const wchar_t* name) {
    // Loaded as data, the file's code does not run and its imports are not resolved; only its
    // resources can be read.
    const HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return 0;
    }
    WORD images = 0;
    const HRSRC found = FindResourceW(module, name, RT_GROUP_ICON);
    const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* header =
        loaded != nullptr ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    // The group header is three words long, so the size is tested before the third one is read.
    if (header != nullptr && SizeofResource(module, found) >= 3 * sizeof(WORD)) {
        images = header[2];  // after the reserved word and the type
    }
    // The header lies inside the mapped file, so the count has to be copied out before the file is
    // released.
    FreeLibrary(module);
    return images;
}

// The file properties Explorer shows for one program: product, version, copyright, icon.
void check_resources(const wchar_t* file) {
    const std::string name = utf8(file);
    const std::wstring path = path_beside_driver(file);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    // A file without version information gives size 0. Testing that first avoids reading into an
    // empty block, and returning keeps the queries below from using one.
    if (!check(size > 0 && GetFileVersionInfoW(path.c_str(), 0, size, block.data()) != 0,
               name + ": has version information")) {
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    const VS_FIXEDFILEINFO* fixed = nullptr;
    // The path of a single backslash names the root of the block, which holds the fixed numeric
    // version. The length is tested before the cast so that a short block is not read as the full
    // structure.
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(*fixed)) {
        fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    }
    check(fixed != nullptr && fixed->dwFileVersionMS == VERSION_HIGH &&
              fixed->dwFileVersionLS == VERSION_LOW && fixed->dwProductVersionMS == VERSION_HIGH &&
              fixed->dwProductVersionLS == VERSION_LOW,
          name + ": file and product version numbers are " KESTREL_VERSION ".0",
          fixed == nullptr ? "none"
                           : hex(fixed->dwFileVersionMS) + " " + hex(fixed->dwFileVersionLS));
    struct Expected {
        const wchar_t* key;
        std::wstring text;
    };
    // These four must match exactly. OriginalFilename is compared with the file's present name, so
    // a renamed program fails.
    const std::array<Expected, 4> exact{{
        {L"ProductName", PRODUCT_NAME},
        {L"FileVersion", VERSION_TEXT},
        {L"ProductVersion", VERSION_TEXT},
        {L"OriginalFilename", file},
    }};
    for (const Expected& expected : exact) {
        const std::wstring got = version_string(block, expected.key);
        check(got == expected.text,
              name + ": " + utf8(expected.key) + " is " + quoted(expected.text), quoted(got));
    }
    const std::wstring copyright = version_string(block, L"LegalCopyright");
    // The holder may stand anywhere in the text, whereas the description below must begin with the
    // product name.
    check(copyright.find(COPYRIGHT_HOLDER) != std::wstring::npos,
          name + ": LegalCopyright names the Kestrel authors", quoted(copyright));
    const std::wstring description = version_string(block, L"FileDescription");
    check(description.find(PRODUCT_NAME) == 0, name + ": FileDescription starts with Kestrel",
          quoted(description));
    const WORD images = icon_images(path, ICON_NAME);
    check(images == ICON_IMAGES, name + ": the program icon with its four sizes",
          std::to_string(images) + " images");
}

// The files of a release, beside the driver.
int run_resources() {
    // Looks at the files without starting them, so this mode needs no window; both programs must
    // lie in the driver's directory.
    check_resources(PROGRAM_FILE);
    check_resources(CLI_FILE);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}

int run_all() {
    // The checks that need no running program come first, so their results are there even if the
    // window does not appear.
    check_placement_arithmetic();
    check_input_text_conversion();
    check_class_record();
    check_resources(PROGRAM_FILE);

    Program program;
    // Everything in this block needs the window, so it is skipped as a whole when the start fails,
    // and the failure is counted once.
    if (check(start_program(program), "start: the window of class SIMULATOR appears")) {
        check_main_window(program);
        check_controls(program);
        check_run_with_defaults(program);
        check_rules(program);
        check_other_commands(program);
        // Needs the first copy still running, so it must come before the close.
        check_second_start(program);
        check_idle_cpu(program);
        // Has to be last in the block: it ends the process, and the window handle is of no use
        // afterwards.
        check_close(program, WM_CLOSE, 0, "close with WM_CLOSE");
    }
    release(program);

    // A fresh start shows that a copy which has ended no longer keeps the next one from opening
    // its window.
    Program again;
    if (check(start_program(again), "start after the first copy ended: the window appears")) {
        check(top_level_windows(MAIN_CLASS, 0).size() == 1, "start after: one window");
        // Takes the route of the Close entry in the system menu, which reaches the window as a
        // system command and not directly as WM_CLOSE.
        check_close(again, WM_SYSCOMMAND, SC_CLOSE, "close from the system menu");
    }
    release(again);

    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}

// Leaves kestrel.exe open with the results of one run, for a screenshot of the screen.
int show() {
    Program program;
    if (!start_program(program)) {
        std::printf("kestrel.exe did not show its window\n");
        return 1;
    }
    const ClickOutcome outcome = click_start(program);
    POINT origin{0, 0};
    // Maps the client area's corner 0, 0 to its place on the screen.
    ClientToScreen(program.window, &origin);
    RECT outer{};
    GetWindowRect(program.window, &outer);
    // The four numbers are left, top, width and height. Width and height are the expected
    // constants, not measured values, while the window line below is measured.
    std::printf("client %ld %ld %d %d\n", origin.x, origin.y, EXPECTED_CLIENT_WIDTH,
                EXPECTED_CLIENT_HEIGHT);
    std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left,
                outer.bottom - outer.top);
    // Closes just the handles, so kestrel.exe and its window remain for a later call in close
    // mode.
    release(program);
    // Fails if the click did not finish or a message box appeared, since the window would then not
    // show the results of a run.
    return outcome.finished && outcome.boxes.empty() ? 0 : 1;
}

// Closes the kestrel.exe that show left open; 0 when it ends by itself with exit code 0.
int close_shown() {
    // The program was started by an earlier call of the driver, so its process id is not known and
    // any process is accepted.
    const HWND window = main_window_of(0);
    if (window == nullptr) {
        std::printf("no kestrel.exe window is open\n");
        return 1;
    }
    Program program;
    program.window = window;
    // Waiting needs SYNCHRONIZE and reading the exit code needs the query right. The handle is
    // opened before the close message is posted, because afterwards the process may already be
    // gone and its id no longer valid.
    program.process.hProcess =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_of(window));
    if (program.process.hProcess == nullptr) {
        std::printf("cannot open the kestrel.exe process\n");
        return 1;
    }
    PostMessageW(program.window, WM_CLOSE, 0, 0);
    const bool ended = wait_for_end(program, EXIT_LIMIT_MS);
    // Read before release, which closes the handle this call needs.
    const DWORD code = exit_code_of(program);
    release(program);
    if (!ended) {
        std::printf("kestrel.exe did not end after WM_CLOSE\n");
        return 1;
    }
    std::printf("kestrel.exe ended with exit code %lu\n", code);
    return code == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Without an argument all checks run. Arguments after the first are ignored.
    const std::wstring mode = argc > 1 ? argv[1] : L"run";
    if (mode == L"run") {
        return run_all();
    }
    if (mode == L"show") {
        return show();
    }
    if (mode == L"close") {
        return close_shown();
    }
    if (mode == L"resources") {
        return run_resources();
    }
    std::printf("usage: kestrel-window-tests [run | show | close | resources]\n");
    // A different code from 1, so a mistyped mode can be told from a failed check.
    return 2;
}
