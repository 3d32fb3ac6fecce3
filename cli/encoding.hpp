#pragma once
// Text conversions at the command line's edge.

#include <string>
#include <string_view>

namespace kestrel::cli {

// Converts UTF-8 text to code page 932, as an input box would hold it. A character that
// code page 932 lacks, or a byte that is not valid UTF-8, becomes "?".
std::string utf8_to_cp932(std::string_view utf8);

}  // namespace kestrel::cli
