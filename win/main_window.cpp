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

namespace {

// Where the controls of one field stand: its box, its label and its unit.
struct Place {
    int x;
    int y;
    int width;
    int height;
};

struct FieldPlaces {
    Place box;
    Place label;
    Place unit;
};

// clang-format off
constexpr Place START_PLACE{40, 195, 400, 40};

constexpr std::array<FieldPlaces, INPUT_COUNT> INPUT_PLACES{{
    {{105,  20, 50, 22}, { 50,  21, 100, 22}, {160,  21, 100, 22}},
    {{315,  20, 50, 22}, {260,  21, 100, 22}, {370,  21, 100, 22}},
    {{105,  65, 50, 22}, { 35,  65, 100, 22}, {160,  65, 100, 22}},
    {{315,  65, 50, 22}, {245,  65, 100, 22}, {370,  65, 100, 22}},
    {{105, 110, 50, 22}, { 35, 111, 100, 22}, {160, 111, 100, 22}},
    {{315, 110, 50, 22}, {275, 111, 100, 22}, {370, 111, 100, 22}},
    {{105, 155, 50, 22}, { 35, 156, 100, 22}, {160, 156, 100, 22}},
    {{312, 155, 55, 22}, {272, 156, 180, 22}, {372, 156, 100, 22}},
}};

constexpr std::array<FieldPlaces, RESULT_COUNT> RESULT_PLACES{{
    {{135, 260, 70, 22}, { 35, 261, 180, 22}, {210, 261, 100, 22}},
    {{350, 260, 70, 22}, {280, 261, 100, 22}, {425, 261, 100, 22}},
    {{135, 305, 70, 22}, { 50, 306, 100, 22}, {210, 306, 100, 22}},
    {{350, 305, 70, 22}, {280, 306, 100, 22}, {425, 306, 100, 22}},
    {{135, 350, 70, 22}, { 65, 351, 100, 22}, {210, 351, 100, 22}},
    {{350, 350, 70, 22}, {280, 351, 100, 22}, {425, 351, 100, 22}},
}};
// clang-format on

constexpr ControlEntry control_at(int id, const wchar_t* class_name, std::string_view text,
                                  Place place, DWORD style) {
    return {id, class_name, text, place.x, place.y, place.width, place.height, style};
}

// The start button, the input boxes, the result boxes, then each field's label and unit.
constexpr std::array<ControlEntry, CONTROL_COUNT> make_controls() {
    std::array<ControlEntry, CONTROL_COUNT> controls{};
    std::size_t next = 0;
    int label_id = IDC_FIRST_LABEL;
    controls[next++] =
        control_at(IDC_START, BUTTON_CLASS, START_BUTTON_TEXT, START_PLACE, BUTTON_STYLE);
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        controls[next++] =
            control_at(FIRST_INPUT_ID + static_cast<int>(i), EDIT_CLASS,
                       INPUT_FIELDS[i].initial_text, INPUT_PLACES[i].box, EDIT_STYLE);
    }
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        controls[next++] = control_at(FIRST_RESULT_ID + static_cast<int>(i), EDIT_CLASS, EMPTY_TEXT,
                                      RESULT_PLACES[i].box, EDIT_STYLE);
    }
    const auto add_label_and_unit = [&](std::string_view label, std::string_view unit,
                                        const FieldPlaces& places) {
        controls[next++] = control_at(label_id++, STATIC_CLASS, label, places.label, LABEL_STYLE);
        controls[next++] = control_at(label_id++, STATIC_CLASS, unit, places.unit, LABEL_STYLE);
    };
    for (std::size_t i = 0; i < INPUT_COUNT; ++i) {
        add_label_and_unit(INPUT_FIELDS[i].label, INPUT_FIELDS[i].unit, INPUT_PLACES[i]);
    }
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        add_label_and_unit(RESULT_FIELDS[i].label, RESULT_FIELDS[i].unit, RESULT_PLACES[i]);
    }
    return controls;
}

}  // namespace

const std::array<ControlEntry, CONTROL_COUNT> CONTROLS = make_controls();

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
