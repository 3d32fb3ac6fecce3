// Fuzz target: the conversion of texts from outside to code page 932.
//   - an input text is never more than MAX_INPUT_BYTES bytes and never ends in the first
//     byte of a double-byte character: it is the longest such start of the whole conversion;
//   - the same bytes come from the UTF-8 text and from the same text in UTF-16, decoded here
//     on its own (each maximal invalid part of the UTF-8 becomes one U+FFFD, as Unicode
//     recommends; U+FFFD has no code page 932 form, so both give "?").
// Input: any bytes, taken as a UTF-8 text.
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/text_conversion.hpp"

namespace kestrel::fuzz {
namespace {

constexpr char16_t REPLACEMENT = u'\uFFFD';

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    const char32_t above = code_point - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
}

// A UTF-8 decoder in the shape of the WHATWG Encoding Standard's, which replaces each
// maximal invalid part with one U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                out.push_back(REPLACEMENT);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            needed = 0;
            seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(REPLACEMENT);
            --i;  // this byte starts afresh
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append_utf16(out, code_point);
            needed = 0;
            seen = 0;
        }
    }
    if (needed != 0) {
        out.push_back(REPLACEMENT);
    }
    return out;
}

bool is_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Where each character of a code page 932 text starts; false when its last byte is the first
// of a double-byte character.
bool ends_on_a_character(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        i += is_lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    return i == text.size();
}

}  // namespace
}  // namespace kestrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    using namespace kestrel::fuzz;
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    const std::string whole = utf8_to_cp932(utf8);
    const std::string box = input_text_from_utf8(utf8);
    const auto what = [&] { return shown(utf8) + " gave " + shown(box); };

    check(box.size() <= MAX_INPUT_BYTES, "an input text longer than an input box holds", what);
    check(ends_on_a_character(box), "an input text ends inside a double-byte character", what);
    check(ends_on_a_character(whole), "a conversion ends inside a double-byte character", what);
    check(whole.starts_with(box), "an input text is no start of the whole conversion", what);
    // The longest start: the cut falls where the next character would not fit.
    const bool longest = box.size() == whole.size() || (box.size() == MAX_INPUT_BYTES) ||
                         (box.size() + 1 == MAX_INPUT_BYTES &&
                          is_lead_byte(static_cast<unsigned char>(whole[box.size()])));
    check(longest, "an input text is cut shorter than it needs to be", what);

    const std::u16string utf16 = utf8_to_utf16(utf8);
    check(utf16_to_cp932(utf16) == whole, "UTF-16 and UTF-8 convert to different bytes", what);
    check(input_text_from_utf16(utf16) == box, "UTF-16 and UTF-8 give different input texts", what);
    return 0;
}
