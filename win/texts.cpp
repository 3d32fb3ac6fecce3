// Conversions between the window's UTF-16 texts and the engine's byte texts.

#include "kestrel_win.hpp"

#include <climits>

namespace kestrel::win {

namespace {

constexpr UINT INPUT_CODE_PAGE = 932;

// The conversions take int lengths; longer texts are cut to what an int can count.
int clamp_length(std::size_t length) {
    return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = clamp_length(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

std::string engine_input_text(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = clamp_length(text.size());
    // No best fit: a character that code page 932 lacks must not turn into a digit or a sign.
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int bytes =
        WideCharToMultiByte(INPUT_CODE_PAGE, flags, text.data(), length, nullptr, 0, "?", nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(INPUT_CODE_PAGE, flags, text.data(), length, narrow.data(), bytes, "?",
                        nullptr);
    return std::string(fit_input_text(narrow));
}

}  // namespace kestrel::win
