#pragma once
// The yardstick: the same day play fed one std::mt19937 word per spin, with the lot computed
// in doubles. Not part of the program.

#include <cstdint>
#include <random>

namespace kestrel::bench {

struct Mt19937Lots {
    std::mt19937 generator;
};

inline std::int32_t draw_lot(Mt19937Lots& source, double odds) {
    const double unit = static_cast<double>(source.generator()) / 4294967296.0;
    return static_cast<std::int32_t>(unit * odds * 100.0) + 1;
}

}  // namespace kestrel::bench
