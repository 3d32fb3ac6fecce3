#pragma once
// The Windows front end of Kestrel: program entry, the main window and its 43 controls.
// Texts are held as UTF-16 and passed to the wide ("W") functions of the platform.

// The engine's headers come before <windows.h>, which defines far and near as empty macros.
#include "kestrel/fields.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"
#include "kestrel/texts.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::win {

// --- the program and its main window ------------------------------------------------------------

inline constexpr const wchar_t* WINDOW_CLASS_NAME = L"SIMULATOR";
// The single-instance mutex goes by the window class's name.
inline constexpr const wchar_t* INSTANCE_MUTEX_NAME = WINDOW_CLASS_NAME;
inline constexpr const wchar_t* WINDOW_CAPTION = L"  Kestrel";
// A fixed frame with a caption, a system menu and a minimize box; no sizing, no maximize.
inline constexpr DWORD MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr UINT MAIN_CLASS_STYLE = CS_HREDRAW | CS_VREDRAW;

inline constexpr int CLIENT_WIDTH = 480;
inline constexpr int CLIENT_HEIGHT = 400;

// The exit code of every path out of the program.
inline constexpr int EXIT_CODE = 0;

// The light red of the window, behind the labels too, and the labels' text colour.
inline constexpr COLORREF BACKGROUND_COLOR = RGB(255, 96, 96);
inline constexpr COLORREF LABEL_TEXT_COLOR = RGB(0, 0, 0);

// The instance handle the platform passed to the entry point.
extern HINSTANCE app_instance;

// --- controls -----------------------------------------------------------------------------------

inline constexpr int IDC_START = 1000;
// The input boxes take 1001 to 1008 and the result boxes 1009 to 1014, in field order.
inline constexpr int FIRST_INPUT_ID = 1001;
inline constexpr int FIRST_RESULT_ID = FIRST_INPUT_ID + static_cast<int>(INPUT_COUNT);
// Labels take the identifiers 1020 to 1047 in table order; 1015 to 1019 are unused.
inline constexpr int IDC_FIRST_LABEL = 1020;

inline constexpr std::size_t EDIT_BOX_COUNT = INPUT_COUNT + RESULT_COUNT;

inline constexpr DWORD BUTTON_STYLE = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
inline constexpr DWORD EDIT_STYLE = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT;
inline constexpr DWORD LABEL_STYLE = WS_CHILD | WS_VISIBLE | SS_LEFT;

// One control of the main window: created in table order, at a client-area rectangle.
struct ControlEntry {
    int id;
    const wchar_t* class_name;
    std::string_view text;  // UTF-8
    int x;
    int y;
    int width;
    int height;
    DWORD style;
};

inline constexpr std::size_t CONTROL_COUNT = 43;
extern const std::array<ControlEntry, CONTROL_COUNT> CONTROLS;

// --- placement ----------------------------------------------------------------------------------

// The system metrics the window's outer size and position are computed from.
struct FrameMetrics {
    int cx_edge;
    int cx_border;
    int cx_dlgframe;
    int cy_edge;
    int cy_border;
    int cy_dlgframe;
    int cy_caption;
    int cy_screen;
    int cx_screen;
};

struct WindowPlacement {
    int x;
    int y;
    int width;
    int height;
};

// Reads the metrics from the platform, in the order they are listed in FrameMetrics.
FrameMetrics read_frame_metrics();
// Outer size from the client size plus each frame metric once; centred, never clamped.
WindowPlacement place_main_window(const FrameMetrics& metrics);

// --- texts --------------------------------------------------------------------------------------

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::wstring widen(std::string_view utf8);
// What the engine reads from an input box: the engine's input text of its UTF-16 text (code
// page 932, "?" for a character without an exact form, at most MAX_INPUT_BYTES bytes).
std::string engine_input_text(std::wstring_view text);

// --- entry and window procedure -----------------------------------------------------------------

// The whole life of the program: guard, class, window, message loop. Returns the exit code.
int run_application(HINSTANCE instance, int show_command);

// Registers the class of the main window for app_instance; false when the platform refuses.
bool register_main_class();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Fills the client area with BACKGROUND_COLOR, outlined with the current pen.
void paint_background(HDC dc);

}  // namespace kestrel::win
