#pragma once
// Texts from outside to code page 932, the encoding the reading of the input texts works in.
//
// Every front end converts the same way, the way the window does: as Windows'
// WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS) with "?" as the default character. A
// character without a code page 932 form becomes "?" (no look-alike: "²" is no "2"), and so
// does each half of a surrogate pair, an unpaired surrogate, and each maximal invalid part of
// a UTF-8 text (the part a decoder replaces with one U+FFFD, as Unicode recommends).

#include <string>
#include <string_view>

namespace kestrel {

// What a character without a code page 932 form becomes.
inline constexpr char NO_FORM = '?';

std::string utf8_to_cp932(std::string_view utf8);
std::string utf16_to_cp932(std::u16string_view utf16);

// What an input box hands to the reading: the converted text, cut to at most MAX_INPUT_BYTES
// bytes without splitting a double-byte character.
std::string input_text_from_utf8(std::string_view utf8);
std::string input_text_from_utf16(std::u16string_view utf16);

}  // namespace kestrel
