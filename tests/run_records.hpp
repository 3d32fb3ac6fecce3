#pragma once
// A run's days as its hooks see them, and doubles compared bit for bit: for tests that hold a
// fast path's days to play_run's own, natively and in WebAssembly under node alike.

#include <cstring>
#include <vector>

#include "kestrel/day.hpp"

namespace kestrel::fixtures {

struct RecordDays {
    std::vector<DayRecord> days;
    void day(const DayRecord& record) { days.push_back(record); }
    void sequence(double) {}
};

inline bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace kestrel::fixtures
