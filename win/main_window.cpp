// The main window: its 43 controls, its light red background, its labels and the start action.

#include "kestrel_win.hpp"

#include <mmsystem.h>

#include <array>
#include <string>
#include <variant>

namespace kestrel::win {

namespace {

constexpr std::string_view EMPTY_TEXT = "";

constexpr const wchar_t* BUTTON_CLASS = L"BUTTON";
constexpr const wchar_t* EDIT_CLASS = L"EDIT";
constexpr const wchar_t* STATIC_CLASS = L"STATIC";

// Enough UTF-16 units to cover the first MAX_INPUT_BYTES bytes of any text: every unit, and
// every surrogate pair, becomes at least one byte of code page 932.
constexpr int INPUT_FETCH_UNITS = 2 * static_cast<int>(MAX_INPUT_BYTES) + 2;

// The program's one random source, seeded afresh at the start of every message.
RandomSource app_random;

// The fourteen edit boxes: the eight inputs, then the six results.
std::array<HWND, EDIT_BOX_COUNT> edit_boxes{};

bool is_edit_box(int id) {
    return id >= FIRST_INPUT_ID && id < FIRST_INPUT_ID + static_cast<int>(EDIT_BOX_COUNT);
}

HWND create_control(HWND parent, const ControlEntry& control) {
    const std::wstring text = widen(control.text);
    return CreateWindowExW(0, control.class_name, text.c_str(), control.style, control.x, control.y,
                           control.width, control.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), app_instance,
                           nullptr);
}

// The text of an input box as the engine reads it.
std::string read_input_box(HWND box) {
    std::array<wchar_t, INPUT_FETCH_UNITS + 1> buffer{};
    const int length = GetWindowTextW(box, buffer.data(), static_cast<int>(buffer.size()));
    return engine_input_text(std::wstring_view(buffer.data(), length > 0 ? length : 0));
}

void show_message(HWND window, std::string_view message) {
    const std::wstring text = widen(message);
    const std::wstring caption = widen(MESSAGE_CAPTION);
    MessageBoxW(window, text.c_str(), caption.c_str(), MB_OK);
}

// Validates the eight inputs, then runs and shows the six results, or shows the first
// failed rule's message and changes nothing.
void start_action(HWND window) {
    std::array<std::string, INPUT_COUNT> bytes;
    InputTexts texts;
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        bytes[i] = read_input_box(edit_boxes[i]);
        texts[i] = bytes[i];
    }
    const ParseResult parsed = parse_parameters(texts);
    if (const auto* failure = std::get_if<ValidationFailure>(&parsed)) {
        show_message(window, failure->message);
        return;
    }
    const RunResults results = run_simulation(std::get<PlayParameters>(parsed), app_random);
    const ResultTexts result_texts = format_results(results);
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        SetWindowTextW(edit_boxes[INPUT_COUNT + i], widen(result_texts[i]).c_str());
    }
}

LRESULT on_create(HWND window) {
    for (const ControlEntry& control : CONTROLS) {
        const HWND handle = create_control(window, control);
        if (is_edit_box(control.id)) {
            edit_boxes[static_cast<std::size_t>(control.id - FIRST_INPUT_ID)] = handle;
        }
    }
    return 0;
}

LRESULT on_destroy() {
    PostQuitMessage(EXIT_CODE);
    return 0;
}

LRESULT on_paint(HWND window) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    paint_background(dc);
    EndPaint(window, &paint);
    return 0;
}

LRESULT on_close(HWND window) {
    DestroyWindow(window);
    return 0;
}

LRESULT on_command(HWND window, WPARAM wparam) {
    if (LOWORD(wparam) == IDC_START) {
        start_action(window);
    }
    return 0;
}

// The labels draw black text on the window's light red and fill no background of their own.
LRESULT on_ctlcolor_static(HDC dc) {
    SetTextColor(dc, LABEL_TEXT_COLOR);
    SetBkColor(dc, BACKGROUND_COLOR);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

}  // namespace

// clang-format off
const std::array<ControlEntry, CONTROL_COUNT> CONTROLS{{
    {IDC_START,               BUTTON_CLASS, START_BUTTON_TEXT,         40, 195, 400, 40, BUTTON_STYLE},
    {IDC_EXCHANGE_RATE,       EDIT_CLASS,   INPUT_FIELDS[0].initial_text,        105,  20,  50, 22, EDIT_STYLE},
    {IDC_SPIN_RATE,           EDIT_CLASS,   INPUT_FIELDS[1].initial_text,        315,  20,  50, 22, EDIT_STYLE},
    {IDC_PAYOUT_PER_ROUND,    EDIT_CLASS,   INPUT_FIELDS[2].initial_text,        105,  65,  50, 22, EDIT_STYLE},
    {IDC_BONUS_BALL_DELTA,    EDIT_CLASS,   INPUT_FIELDS[3].initial_text,        315,  65,  50, 22, EDIT_STYLE},
    {IDC_PLAY_HOURS,          EDIT_CLASS,   INPUT_FIELDS[4].initial_text,        105, 110,  50, 22, EDIT_STYLE},
    {IDC_STORED_BALLS,        EDIT_CLASS,   INPUT_FIELDS[5].initial_text,        315, 110,  50, 22, EDIT_STYLE},
    {IDC_CARRY_OVER,          EDIT_CLASS,   INPUT_FIELDS[6].initial_text,        105, 155,  50, 22, EDIT_STYLE},
    {IDC_DAYS,                EDIT_CLASS,   INPUT_FIELDS[7].initial_text,        312, 155,  55, 22, EDIT_STYLE},
    {IDC_MAX_CHAIN,           EDIT_CLASS,   EMPTY_TEXT,               135, 260,  70, 22, EDIT_STYLE},
    {IDC_AVERAGE_BONUS_BALLS, EDIT_CLASS,   EMPTY_TEXT,               350, 260,  70, 22, EDIT_STYLE},
    {IDC_MAX_WIN,             EDIT_CLASS,   EMPTY_TEXT,               135, 305,  70, 22, EDIT_STYLE},
    {IDC_AVERAGE_INVESTMENT,  EDIT_CLASS,   EMPTY_TEXT,               350, 305,  70, 22, EDIT_STYLE},
    {IDC_MAX_INVESTMENT,      EDIT_CLASS,   EMPTY_TEXT,               135, 350,  70, 22, EDIT_STYLE},
    {IDC_AVERAGE_PROFIT,      EDIT_CLASS,   EMPTY_TEXT,               350, 350,  70, 22, EDIT_STYLE},
    {IDC_FIRST_LABEL + 0,     STATIC_CLASS, INPUT_FIELDS[0].label,     50,  21, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 1,     STATIC_CLASS, INPUT_FIELDS[0].unit,     160,  21, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 2,     STATIC_CLASS, INPUT_FIELDS[1].label,    260,  21, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 3,     STATIC_CLASS, INPUT_FIELDS[1].unit,     370,  21, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 4,     STATIC_CLASS, INPUT_FIELDS[2].label,     35,  65, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 5,     STATIC_CLASS, INPUT_FIELDS[2].unit,     160,  65, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 6,     STATIC_CLASS, INPUT_FIELDS[3].label,    245,  65, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 7,     STATIC_CLASS, INPUT_FIELDS[3].unit,     370,  65, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 8,     STATIC_CLASS, INPUT_FIELDS[4].label,     35, 111, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 9,     STATIC_CLASS, INPUT_FIELDS[4].unit,     160, 111, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 10,    STATIC_CLASS, INPUT_FIELDS[5].label,    275, 111, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 11,    STATIC_CLASS, INPUT_FIELDS[5].unit,     370, 111, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 12,    STATIC_CLASS, INPUT_FIELDS[6].label,     35, 156, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 13,    STATIC_CLASS, INPUT_FIELDS[6].unit,     160, 156, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 14,    STATIC_CLASS, INPUT_FIELDS[7].label,    272, 156, 180, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 15,    STATIC_CLASS, INPUT_FIELDS[7].unit,     372, 156, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 16,    STATIC_CLASS, RESULT_FIELDS[0].label,    35, 261, 180, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 17,    STATIC_CLASS, RESULT_FIELDS[0].unit,    210, 261, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 18,    STATIC_CLASS, RESULT_FIELDS[1].label,   280, 261, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 19,    STATIC_CLASS, RESULT_FIELDS[1].unit,    425, 261, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 20,    STATIC_CLASS, RESULT_FIELDS[2].label,    50, 306, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 21,    STATIC_CLASS, RESULT_FIELDS[2].unit,    210, 306, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 22,    STATIC_CLASS, RESULT_FIELDS[3].label,   280, 306, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 23,    STATIC_CLASS, RESULT_FIELDS[3].unit,    425, 306, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 24,    STATIC_CLASS, RESULT_FIELDS[4].label,    65, 351, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 25,    STATIC_CLASS, RESULT_FIELDS[4].unit,    210, 351, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 26,    STATIC_CLASS, RESULT_FIELDS[5].label,   280, 351, 100, 22, LABEL_STYLE},
    {IDC_FIRST_LABEL + 27,    STATIC_CLASS, RESULT_FIELDS[5].unit,    425, 351, 100, 22, LABEL_STYLE},
}};
// clang-format on

void paint_background(HDC dc) {
    const HBRUSH brush = CreateSolidBrush(BACKGROUND_COLOR);
    const HGDIOBJ replaced = SelectObject(dc, brush);
    Rectangle(dc, CLIENT_WIDTH, CLIENT_HEIGHT, 0, 0);
    SelectObject(dc, replaced);
    DeleteObject(brush);
}

// Every message first reseeds the random source from the millisecond clock; then each
// message goes to its handler.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    seed(app_random, timeGetTime());
    switch (message) {
        case WM_CREATE:
            return on_create(window);
        case WM_DESTROY:
            return on_destroy();
        case WM_PAINT:
            return on_paint(window);
        case WM_CLOSE:
            return on_close(window);
        case WM_COMMAND:
            return on_command(window, wparam);
        case WM_CTLCOLORSTATIC:
            return on_ctlcolor_static(reinterpret_cast<HDC>(wparam));
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace kestrel::win
