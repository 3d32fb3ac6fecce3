// The platform's entry point: everything happens in run_application.

#include "kestrel_win.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*command_line*/,
                    int show_command) {
    return kestrel::win::run_application(instance, show_command);
}
