// Conversions between the window's UTF-16 texts and the engine's byte texts.

#include "kestrel_win.hpp"

#include <climits>
#include <string>

#include "kestrel/text_conversion.hpp"

namespace kestrel::win {

namespace {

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
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "a wchar_t is one UTF-16 unit on Windows");
    return input_text_from_utf16(std::u16string(text.begin(), text.end()));
}

}  // namespace kestrel::win
