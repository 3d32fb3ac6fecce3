// kestrel-cli: a thin shell over run_cli.
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

#ifdef _WIN32
#include <windows.h>

// Windows hands over the wide command line; it is passed on as UTF-8.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);  // the terminating zero
        args.push_back(arg);
    }
    return kestrel::cli::run_cli(args, std::cout, std::cerr, kestrel::cli::millisecond_clock);
}

#else

#include <fcntl.h>
#include <unistd.h>

// A standard descriptor that whoever started us closed is opened on /dev/null for reading
// only: a file the program opens cannot take its number, and writes to it still fail.
void keep_standard_descriptors_taken() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1) {
            const int opened = open("/dev/null", O_RDONLY);  // the lowest free number
            if (opened >= 0 && opened != descriptor) {
                close(opened);
            }
        }
    }
}

int main(int argc, char** argv) {
    keep_standard_descriptors_taken();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kestrel::cli::run_cli(args, std::cout, std::cerr, kestrel::cli::millisecond_clock);
}

#endif
