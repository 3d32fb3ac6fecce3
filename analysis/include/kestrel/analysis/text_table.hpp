#pragma once
// Tables for a terminal: columns aligned by the width a terminal gives each character.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::analysis {

// Columns a terminal gives a UTF-8 text: two for the wide characters of Japanese.
std::size_t display_width(std::string_view text);

// text with spaces before it up to `width` columns.
std::string padded_left(std::string_view text, std::size_t width);

// text with spaces after it up to `width` columns.
std::string padded_right(std::string_view text, std::size_t width);

// The rows (the first is the header) with every cell right-aligned in its column's width
// (the first column left-aligned when first_column_left), two spaces between columns.
void write_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 bool first_column_left = false);

}  // namespace kestrel::analysis
