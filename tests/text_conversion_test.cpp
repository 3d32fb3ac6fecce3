// The engine's conversion of texts to code page 932, checked against the committed table's
// source only through known codes: Python's cp932 codec made the table, Windows' choices
// override it where the two differ (scripts/generate-cp932-table.py), and the Windows tests
// hold every code point to Windows' own function under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "kestrel/parameters.hpp"
#include "kestrel/text_conversion.hpp"
#include "tricky_texts.hpp"

namespace {

using kestrel::input_text_from_utf16;
using kestrel::input_text_from_utf8;
using kestrel::MAX_INPUT_BYTES;
using kestrel::utf16_to_cp932;
using kestrel::utf8_to_cp932;

// Independent encoders of one code point, written from the encodings' definitions.
std::string utf8_of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::u16string utf16_of(std::uint32_t c) {
    if (c < 0x10000) {
        return std::u16string(1, static_cast<char16_t>(c));
    }
    const std::uint32_t offset = c - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)),
            static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

std::string hex(const std::string& bytes) {
    std::string text;
    char byte[4];
    for (const char b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(b));
        text += byte;
    }
    return text;
}

bool is_lead_byte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool is_trail_byte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// A form code page 932 can hold: one byte that is no lead byte, or a lead and a trail byte.
bool is_cp932_form(const std::string& form) {
    if (form.size() == 1) {
        return !is_lead_byte(static_cast<unsigned char>(form[0]));
    }
    return form.size() == 2 && is_lead_byte(static_cast<unsigned char>(form[0])) &&
           is_trail_byte(static_cast<unsigned char>(form[1]));
}

TEST(TextConversion, TrickyTextsGiveTheSameBytesFromUtf8AndUtf16) {
    for (const kestrel::testing::TrickyText& t : kestrel::testing::tricky_texts()) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(hex(input_text_from_utf8(t.utf8)), hex(t.cp932));
        EXPECT_EQ(hex(input_text_from_utf16(t.utf16)), hex(t.cp932));
        EXPECT_EQ(hex(utf8_to_cp932(t.utf8)), hex(utf16_to_cp932(t.utf16)));
        const kestrel::ParseResult parsed =
            kestrel::parse_parameters({"3.0", "20.0", "98.0", "0", "12", "2500", "1", t.cp932});
        const auto* params = std::get_if<kestrel::PlayParameters>(&parsed);
        EXPECT_EQ(params != nullptr ? params->days : 0, t.days);
    }
}

// The Linux CLI's cases from before the conversion moved into the engine. An emoji was one "?"
// there (iconv); it is two now, one for each half of its surrogate pair, as in the window.
TEST(TextConversion, ConvertsWhatCodePage932HasAndMarksTheRest) {
    EXPECT_EQ(utf8_to_cp932("3.5"), "3.5");
    EXPECT_EQ(utf8_to_cp932("３"), "\x82\x52");
    EXPECT_EQ(utf8_to_cp932("3.5円"), "3.5\x89\x7e");
    EXPECT_EQ(utf8_to_cp932("～－：≦"), "\x81\x60\x81\x7c\x81\x46\x81\x85");
    EXPECT_EQ(utf8_to_cp932("1\xf0\x9f\x98\x80"
                            "2"),
              "1??2");  // an emoji
    EXPECT_EQ(utf8_to_cp932("1\xff"
                            "2"),
              "1?2");
    EXPECT_EQ(utf8_to_cp932("1\xe3\x81"), "1?");  // cut inside a character
    EXPECT_EQ(utf8_to_cp932(std::string(600, '9')), std::string(600, '9'));
    EXPECT_EQ(utf8_to_cp932(""), "");
}

TEST(TextConversion, WindowsChoicesWhereItDiffersFromPythonsCodec) {
    // No best fit: Python's encoder gives these look-alikes, Windows "?".
    EXPECT_EQ(utf8_to_cp932("¢£¬‖−〜"), "??????");
    // Held twice: Windows takes the IBM extensions (FA-FC), Python the NEC-selected ones.
    EXPECT_EQ(hex(utf8_to_cp932("ⅰⅹ纊黑＇＂￤")),
              hex("\xFA\x40\xFA\x49\xFA\x5C\xFC\x4B\xFA\x56\xFA\x57\xFA\x55"));
    // Where both agree: JIS X 0208 before NEC row 13 before the IBM extensions.
    EXPECT_EQ(hex(utf8_to_cp932("≒∵￢Ⅰ№")), hex("\x81\xE0\x81\xE6\x81\xCA\x87\x54\x87\x82"));
    // Single bytes beyond ASCII, and the user-defined area.
    EXPECT_EQ(hex(utf16_to_cp932(u"\u0080\uF8F0\uF8F3\uFF61\uE000\uE757")),
              hex("\x80\xA0\xFF\xA1\xF0\x40\xF9\xFC"));
    EXPECT_EQ(utf8_to_cp932("¥‾\\~"), "??\\~");
}

TEST(TextConversion, EveryCodePointAlikeFromUtf8AndUtf16AndFormsAreDistinct) {
    std::set<std::string> forms;
    std::size_t with_form = 0;
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::string form = utf16_to_cp932(utf16_of(c));
        ASSERT_EQ(utf8_to_cp932(utf8_of(c)), form) << std::hex << c;
        if (c > 0xFFFF) {
            ASSERT_EQ(form, "??") << std::hex << c;
            continue;
        }
        if (form == "?" && c != '?') {
            continue;
        }
        ++with_form;
        ASSERT_TRUE(is_cp932_form(form)) << std::hex << c << ": " << hex(form);
        // Without best fit no two characters share a form: each decodes back to its own.
        ASSERT_TRUE(forms.insert(form).second) << std::hex << c << ": " << hex(form);
    }
    // ASCII, 68 more single bytes and 9206 double-byte forms.
    EXPECT_EQ(with_form, 128U + 68U + 9206U);
    for (char16_t surrogate = 0xD800; surrogate <= 0xDFFF; ++surrogate) {
        ASSERT_EQ(utf16_to_cp932(std::u16string(1, surrogate)), "?");
    }
}

TEST(TextConversion, EachMaximalInvalidPartOfUtf8IsOneQuestionMark) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"a byte that starts nothing",
         "1\xFF"
         "2",
         "1?2"},
        {"a lone continuation byte each", "\x80\xBF", "??"},
        {"a sequence cut short by the end", "1\xE3\x81", "1?"},
        {"a sequence cut short by a character",
         "\xF0\x9F\x98"
         "A",
         "?A"},
        {"an overlong two-byte form: C0 starts nothing", "\xC0\xAF", "??"},
        {"an overlong three-byte form: E0 80 is no start", "\xE0\x80\xAF", "???"},
        {"a surrogate in UTF-8: ED A0 is no start", "\xED\xA0\x80", "???"},
        {"above U+10FFFF: F4 90 is no start", "\xF4\x90\x80\x80", "????"},
        {"F5 and above start nothing", "\xF5\x80", "??"},
        {"the largest code point is two halves", "\xF4\x8F\xBF\xBF", "??"},
        {"valid after invalid", "\xE3\x81\xE3\x81\x82", "?\x82\xA0"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(utf8_to_cp932(c.utf8)), hex(c.cp932)) << c.name;
    }
}

TEST(TextConversion, UnpairedSurrogatesAreOneQuestionMarkEach) {
    EXPECT_EQ(utf16_to_cp932(u"1\xD800"), "1?");
    EXPECT_EQ(utf16_to_cp932(u"\xDC00\xD800"), "??");  // a low before a high is no pair
    EXPECT_EQ(utf16_to_cp932(u"\xD800\xD800\xDC00"), "???");
    EXPECT_EQ(utf16_to_cp932(u"\xDBFF\xDFFF"), "??");
}

TEST(TextConversion, InputTextsAreCutAtWholeCharactersWithin254Bytes) {
    EXPECT_EQ(input_text_from_utf8(std::string(300, '7')), std::string(MAX_INPUT_BYTES, '7'));
    EXPECT_EQ(input_text_from_utf16(std::u16string(300, u'7')), std::string(MAX_INPUT_BYTES, '7'));
    // 127 double-byte characters fill 254 bytes exactly; the 128th is left out whole.
    std::string twos;
    std::u16string wide_twos;
    std::string bytes;
    for (int i = 0; i < 128; ++i) {
        twos += "あ";
        wide_twos += u"あ";
        bytes += i < 127 ? "\x82\xA0" : "";
    }
    EXPECT_EQ(input_text_from_utf8(twos), bytes);
    EXPECT_EQ(input_text_from_utf16(wide_twos), bytes);
    // Once a character is left out, nothing after it comes in, even what would fit.
    const std::string odd = std::string(253, '1') + "あ9";
    EXPECT_EQ(input_text_from_utf8(odd), std::string(253, '1'));
    EXPECT_EQ(input_text_from_utf8(std::string(253, '1') + "\xFF" + "9"),
              std::string(253, '1') + "?");
    EXPECT_EQ(input_text_from_utf8(""), "");
    EXPECT_EQ(input_text_from_utf16(u""), "");
}

// Why a character across the cut may be left out whole: the lead byte a plain byte cut would
// keep is never part of a number, so the text reads the same with it or without it.
TEST(TextConversion, ALeadByteAtTheEndNeverChangesTheReading) {
    const char* const prefixes[] = {"",    " ",  "1",   "-",   "+2", "1.",
                                    "1.5", "1e", "1e+", "2E-", "7d3"};
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_lead_byte(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (const char* prefix : prefixes) {
            const std::string with = std::string(prefix) + static_cast<char>(lead);
            EXPECT_EQ(kestrel::read_real(with), kestrel::read_real(prefix)) << prefix << lead;
            EXPECT_EQ(kestrel::read_integer(with), kestrel::read_integer(prefix)) << prefix << lead;
        }
    }
}

}  // namespace
