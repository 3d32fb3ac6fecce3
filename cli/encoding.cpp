/*
 * Converts UTF-8 to code page 932 bytes, putting "?" where a character cannot be carried over. The
 * platform picks one of two implementations at compile time: Windows goes through UTF-16 with
 * paired measure and fill calls, while other systems feed iconv piece by piece and step over what
 * it refuses. Neither keeps state between calls.
 */
#include "encoding.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace kestrel::cli {

constexpr char REPLACEMENT = '?';

#ifdef _WIN32

constexpr unsigned CP932 = 932;

std::string utf8_to_cp932(std::string_view utf8) {
    // Returns early because MultiByteToWideChar treats a length of 0 as an error.
    if (utf8.empty()) {
        return {};
    }
    const int utf8_size = static_cast<int>(utf8.size());
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8_size, wide.data(), wide_size);
    // With no output buffer this call just measures. The fill call below must use the same input
    // and replacement, or the size would not match.
    const int size =
        WideCharToMultiByte(CP932, 0, wide.data(), wide_size, nullptr, 0, &REPLACEMENT, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP932, 0, wide.data(), wide_size, text.data(), size, &REPLACEMENT, nullptr);
    return text;
}

#else

namespace {

// Bytes in the UTF-8 sequence that starts with lead, or 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

}  // namespace

std::string utf8_to_cp932(std::string_view utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter each byte becomes "?", so a three-byte character gives three of
        // them.
        return std::string(utf8.size(), REPLACEMENT);
    }
    std::string text;
    char buffer[256];
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    while (in_left > 0) {
        char* out = buffer;
        std::size_t out_left = sizeof buffer;
        // iconv moves in and out forward itself, even when it stops early, so what was converted
        // is appended before the error is looked at. E2BIG means the buffer is full; the next
        // round continues with it emptied.
        const std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: an unmappable character or a broken sequence becomes one "?".
            text.push_back(REPLACEMENT);
            std::size_t skip = sequence_length(static_cast<unsigned char>(*in));
            skip = skip > in_left ? in_left : skip;
            // A broken sequence must not swallow the character after it. For E3 81 41 the lead
            // byte promises 3 bytes, but 41 is no continuation byte, so skip becomes 2 and the "A"
            // survives.
            for (std::size_t i = 1; i < skip; ++i) {
                if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
                    skip = i;
                    break;
                }
            }
            in += skip;
            in_left -= skip;
        }
    }
    iconv_close(converter);
    return text;
}

#endif

}  // namespace kestrel::cli
