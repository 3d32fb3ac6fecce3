#pragma once
// What every CSV file Kestrel writes shares (RFC 4180, with a header row).

#include <string_view>

namespace kestrel::analysis {

inline constexpr std::string_view CSV_LINE_END = "\r\n";

}  // namespace kestrel::analysis
