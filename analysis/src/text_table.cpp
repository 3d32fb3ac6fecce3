/*
 * Lays out UTF-8 rows in columns that line up on a terminal. write_table measures every cell first
 * and pads in a second pass, since a late row can still widen a column. Widths are display
 * columns, not bytes.
 */
#include "kestrel/analysis/text_table.hpp"

#include <algorithm>
#include <ostream>

namespace kestrel::analysis {

// Columns a terminal gives a UTF-8 text: two for the wide characters of Japanese.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence, which lets the loop step over whole
        // characters; the text must be valid UTF-8. "時給" has 6 bytes and a width of 4.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// Aligns to the right. Text wider than the column is kept whole, and the comparison stops the
// unsigned subtraction from wrapping.
std::string padded_left(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(width > used ? width - used : 0, ' ').append(text);
}

std::string padded_right(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(text).append(width > used ? width - used : 0, ' ');
}

void write_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 bool first_column_left) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; a longer one adds columns that start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], display_width(row[c]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += c > 0 ? "  " : "";
            // Only the first column can be left-aligned; the others align right, as suits numbers.
            line += c == 0 && first_column_left ? padded_right(row[c], widths[c])
                                                : padded_left(row[c], widths[c]);
        }
        // No spaces at a line's end, which a lone left-aligned column would leave.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << "\n";
    }
}

}  // namespace kestrel::analysis
