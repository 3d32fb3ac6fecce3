#pragma once
// The one way the analysis spreads work over threads: items 0 to n - 1 are taken in chunks
// from one counter by up to `threads` threads, the calling thread among them. Which thread
// takes which chunk is left to chance, so what a chunk writes must belong to its items alone,
// and anything combined across chunks must be combined in item order afterwards.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kestrel::analysis {

// The threads parallel_for uses: at least one, and no more than there are chunks.
inline unsigned threads_for(std::int32_t items, std::int32_t chunk, unsigned threads) {
    const std::int32_t chunks = items <= 0 ? 1 : (items - 1) / chunk + 1;
    return std::clamp(threads, 1U, static_cast<unsigned>(chunks));
}

// Calls take(first, count, thread) for each chunk [first, first + count) of [0, items), on
// threads_for(items, chunk, threads) threads numbered from 0 (the calling one); returns when
// every chunk is done.
template <class Take>
void parallel_for(std::int32_t items, std::int32_t chunk, unsigned threads, const Take& take) {
    std::atomic<std::int32_t> next{0};
    const auto work = [&](unsigned thread) {
        for (;;) {
            const std::int32_t first = next.fetch_add(chunk, std::memory_order_relaxed);
            if (first >= items) {
                return;
            }
            take(first, std::min(chunk, items - first), thread);
        }
    };
    const unsigned count = threads_for(items, chunk, threads);
    std::vector<std::thread> workers;
    for (unsigned thread = 1; thread < count; ++thread) {
        workers.emplace_back(work, thread);
    }
    work(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
}

}  // namespace kestrel::analysis
