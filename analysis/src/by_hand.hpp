#pragma once
// A figure that is not one number is written by hand in its table row's place, by a writer
// found by the row's key; the writers' tables are checked against the figures' at compile time.

#include <array>
#include <cstddef>

#include "kestrel/analysis/figures.hpp"

namespace kestrel::analysis {

// Whether the rows that pass by_hand have a writer each, and every writer its row.
template <class Record, std::size_t N, class Writer, std::size_t M>
constexpr bool written_by_hand_exactly(const std::array<Figure<Record>, N>& figures,
                                       const std::array<Writer, M>& writers,
                                       bool (*by_hand)(const Figure<Record>&)) {
    std::size_t rows = 0;
    for (const Figure<Record>& figure : figures) {
        if (!by_hand(figure)) {
            continue;
        }
        ++rows;
        std::size_t found = 0;
        for (const Writer& writer : writers) {
            found += writer.key == figure.key ? 1 : 0;
        }
        if (found != 1) {
            return false;
        }
    }
    return rows == M;
}

}  // namespace kestrel::analysis
