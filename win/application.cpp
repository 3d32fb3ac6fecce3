// Program entry: the single-instance guard, the window class, the centred main window and
// the message loop.

#include "kestrel_win.hpp"

namespace kestrel::win {

HINSTANCE app_instance = nullptr;

namespace {

// A system icon or cursor, shared, at its default size.
HANDLE load_system_image(LPCWSTR resource, UINT type) {
    return LoadImageW(nullptr, resource, type, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
}

// Waits for messages and dispatches them until WM_QUIT; returns the quit code.
int run_message_loop() {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got == -1) {
            return EXIT_CODE;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

bool register_main_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = MAIN_CLASS_STYLE;
    window_class.lpfnWndProc = MainWindowProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = app_instance;
    window_class.hIcon = static_cast<HICON>(load_system_image(IDI_APPLICATION, IMAGE_ICON));
    window_class.hCursor = static_cast<HCURSOR>(load_system_image(IDC_ARROW, IMAGE_CURSOR));
    // The small icon is the same default-size application icon.
    window_class.hIconSm = static_cast<HICON>(load_system_image(IDI_APPLICATION, IMAGE_ICON));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = WINDOW_CLASS_NAME;
    return RegisterClassExW(&window_class) != 0;
}

FrameMetrics read_frame_metrics() {
    FrameMetrics metrics{};
    metrics.cx_edge = GetSystemMetrics(SM_CXEDGE);
    metrics.cx_border = GetSystemMetrics(SM_CXBORDER);
    metrics.cx_dlgframe = GetSystemMetrics(SM_CXDLGFRAME);
    metrics.cy_edge = GetSystemMetrics(SM_CYEDGE);
    metrics.cy_border = GetSystemMetrics(SM_CYBORDER);
    metrics.cy_dlgframe = GetSystemMetrics(SM_CYDLGFRAME);
    metrics.cy_caption = GetSystemMetrics(SM_CYCAPTION);
    metrics.cy_screen = GetSystemMetrics(SM_CYSCREEN);
    metrics.cx_screen = GetSystemMetrics(SM_CXSCREEN);
    return metrics;
}

WindowPlacement place_main_window(const FrameMetrics& metrics) {
    WindowPlacement placement{};
    placement.width = metrics.cx_edge + metrics.cx_border + CLIENT_WIDTH + metrics.cx_dlgframe;
    placement.height = metrics.cy_edge + metrics.cy_border + CLIENT_HEIGHT + metrics.cy_dlgframe +
                       metrics.cy_caption;
    placement.x = metrics.cx_screen / 2 - placement.width / 2;
    placement.y = metrics.cy_screen / 2 - placement.height / 2;
    return placement;
}

int run_application(HINSTANCE instance, int show_command) {
    app_instance = instance;

    // Another copy holds the name: leave at once, showing nothing. Any other failure of the
    // guard lets the start go on without it.
    const HANDLE instance_mutex = CreateMutexW(nullptr, TRUE, INSTANCE_MUTEX_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return EXIT_CODE;
    }

    if (!register_main_class()) {
        return EXIT_CODE;
    }

    const WindowPlacement placement = place_main_window(read_frame_metrics());
    const HWND window = CreateWindowExW(0, WINDOW_CLASS_NAME, WINDOW_CAPTION, MAIN_WINDOW_STYLE,
                                        placement.x, placement.y, placement.width, placement.height,
                                        nullptr, nullptr, app_instance, nullptr);
    if (window == nullptr) {
        return EXIT_CODE;
    }
    ShowWindow(window, show_command);
    UpdateWindow(window);

    const int exit_code = run_message_loop();
    if (instance_mutex != nullptr) {
        CloseHandle(instance_mutex);
    }
    return exit_code;
}

}  // namespace kestrel::win
