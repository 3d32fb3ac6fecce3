#pragma once
// Texts that tell conversions apart, shared by the tests of every front end: the engine's
// conversion (tests/text_conversion_test.cpp), the Linux CLI (tests/cli_test.cpp), and under
// Wine the window and kestrel-cli.exe (win/tests/). Each gives the same bytes and the same
// outcome in the days box everywhere.

#include <string>
#include <vector>

namespace kestrel::testing {

struct TrickyText {
    std::string name;
    std::string utf8;      // as the Linux CLI gets it
    std::u16string utf16;  // as the window gets it: to Windows the same text as utf8 (its
                           // UTF-8, or for a utf8 that is not UTF-8, what Windows reads it as)
    std::string cp932;     // what an input box hands to the reading
    int days;              // what the days box reads it as; 0: rule 8's message instead
};

inline std::vector<TrickyText> tricky_texts() {
    const std::string blanks_252(252, ' ');
    const std::u16string wide_blanks_252(252, u' ');
    return {
        {"plain ASCII", "12", u"12", "12", 12},
        {"a unit after the number", "3.5円", u"3.5円", "3.5\x89\x7E", 3},
        {"superscript two has only a best fit", "²", u"²", "?", 0},
        {"one half has only a best fit", "½", u"½", "?", 0},
        {"circled one", "①", u"①", "\x87\x40", 0},
        {"full-width yen sign after a digit", "5￥", u"5￥", "5\x81\x8F", 5},
        {"full-width tilde after a digit", "7～", u"7～", "7\x81\x60", 7},
        {"wave dash has only a best fit", "〜7", u"〜7", "?7", 0},
        {"full-width hyphen-minus is no sign", "－5", u"－5",
         "\x81\x7C"
         "5",
         0},
        {"minus sign has only a best fit", "−5", u"−5", "?5", 0},
        {"full-width digits are no digits", "１０", u"１０", "\x82\x50\x82\x4F", 0},
        {"half-width katakana after a digit", "9ｶﾞ", u"9ｶﾞ", "9\xB6\xDE", 9},
        {"a surrogate pair is two characters without a form", "😀", u"😀", "??", 0},
        {"a surrogate pair after a digit", "8😀", u"8😀", "8??", 8},
        {"an unpaired high surrogate", "4\uFFFD", u"4\xD800", "4?", 4},
        {"an unpaired low surrogate before a digit", "\uFFFD2",
         u"\xDC00"
         "2",
         "?2", 0},
        {"a byte that is not UTF-8", "6\xFF", u"6\uFFFD", "6?", 6},
        {"a UTF-8 character cut short",
         "\xE3\x81"
         "1",
         u"\uFFFD1", "?1", 0},
        {"a double-byte character across the cut is left out", blanks_252 + "7①",
         wide_blanks_252 + u"7①", blanks_252 + "7", 7},
        {"a character without a form fits at byte 254", blanks_252 + " ²5",
         wide_blanks_252 + u" ²5", blanks_252 + " ?", 0},
        {"a half-width katakana fits at byte 254", blanks_252 + "1ｱ9", wide_blanks_252 + u"1ｱ9",
         blanks_252 + "1\xB1", 1},
    };
}

}  // namespace kestrel::testing
