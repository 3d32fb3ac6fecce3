#include "kestrel/text_conversion.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kestrel/parameters.hpp"

namespace kestrel {
namespace {

#include "cp932_table.inc"

constexpr char16_t REPLACEMENT_CHARACTER = u'\uFFFD';
constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

// Appends the code page 932 form of one UTF-16 unit to out, unless out would then pass limit
// bytes; returns whether it did. Surrogates have no form, so a pair becomes "??" as in Windows.
bool append_form(std::string& out, char16_t unit, std::size_t limit) {
    std::uint16_t code = unit;
    if (unit >= 0x80) {
        code = CP932_PAGES[CP932_PAGE_OF[unit >> 8]][unit & 0xFF];
        if (code == 0) {
            code = static_cast<unsigned char>(NO_FORM);
        }
    }
    const std::size_t size = code > 0xFF ? 2 : 1;
    if (out.size() + size > limit) {
        return false;
    }
    if (size == 2) {
        out.push_back(static_cast<char>(code >> 8));
    }
    out.push_back(static_cast<char>(code & 0xFF));
    return true;
}

// The well-formed UTF-8 sequences that start with one lead byte: their length and the range
// of their second byte (the others are all 0x80..0xBF). Ranges that exclude overlong forms,
// surrogates and code points above U+10FFFF make those sequences invalid.
struct Utf8Lead {
    std::size_t length;  // 0: the byte starts no sequence
    unsigned char second_low;
    unsigned char second_high;
};

Utf8Lead utf8_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// Calls emit with the UTF-16 units of a UTF-8 text while emit returns true. Each maximal
// invalid subpart (the longest start of a well-formed sequence that is cut short, or else one
// byte) becomes one U+FFFD, as Unicode recommends. A text that is not UTF-8 reaches the engine
// only from Linux or the web: both Windows front ends start from UTF-16.
template <class Emit>
void for_each_utf16_unit(std::string_view utf8, Emit emit) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead < 0x80) {
            if (!emit(static_cast<char16_t>(lead))) {
                return;
            }
            ++pos;
            continue;
        }
        const Utf8Lead form = utf8_lead(lead);
        std::uint32_t code_point = lead & (0x7F >> form.length);
        std::size_t taken = 1;
        for (; taken < form.length && pos + taken < utf8.size(); ++taken) {
            const auto byte = static_cast<unsigned char>(utf8[pos + taken]);
            const unsigned char low = taken == 1 ? form.second_low : 0x80;
            const unsigned char high = taken == 1 ? form.second_high : 0xBF;
            if (byte < low || byte > high) {
                break;
            }
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        pos += taken;
        bool more = true;
        if (taken < form.length || form.length == 0) {
            more = emit(REPLACEMENT_CHARACTER);
        } else if (code_point > 0xFFFF) {
            const std::uint32_t offset = code_point - 0x10000;
            more = emit(static_cast<char16_t>(0xD800 + (offset >> 10))) &&
                   emit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            more = emit(static_cast<char16_t>(code_point));
        }
        if (!more) {
            return;
        }
    }
}

std::string convert_utf8(std::string_view utf8, std::size_t limit) {
    std::string out;
    for_each_utf16_unit(utf8, [&](char16_t unit) { return append_form(out, unit, limit); });
    return out;
}

std::string convert_utf16(std::u16string_view utf16, std::size_t limit) {
    std::string out;
    for (const char16_t unit : utf16) {
        if (!append_form(out, unit, limit)) {
            break;
        }
    }
    return out;
}

}  // namespace

std::string utf8_to_cp932(std::string_view utf8) {
    return convert_utf8(utf8, NO_LIMIT);
}

std::string utf16_to_cp932(std::u16string_view utf16) {
    return convert_utf16(utf16, NO_LIMIT);
}

// A double-byte character that would reach past the cut is left out whole. Windows' own cut
// of the bytes would keep its lead byte, but a lead byte (0x81 or above) is never part of a
// number, so the reading is the same either way.
std::string input_text_from_utf8(std::string_view utf8) {
    return convert_utf8(utf8, MAX_INPUT_BYTES);
}

std::string input_text_from_utf16(std::u16string_view utf16) {
    return convert_utf16(utf16, MAX_INPUT_BYTES);
}

}  // namespace kestrel
