// Times the runs in WebAssembly per spin, for scripts/time-web.sh (under node and in Chromium):
// 16 worst-case runs (1000 days of 20 hours, carry_over 1) played one by one by play_run, the
// same runs from their marks by play_runs, and the one-core limit of the runs from marks:
// each word generated and marked, nothing else. Prints the medians in ns per spin.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "kestrel/detail/marked_runs.hpp"
#include "kestrel/machine.hpp"
#include "kestrel/parameters.hpp"
#include "kestrel/random_source.hpp"
#include "kestrel/run.hpp"

namespace {

using namespace kestrel;

constexpr int RUNS = 16;
constexpr int REPETITIONS = 7;

struct SpinCounter {
    double spins = 0;
    void day(const DayRecord& record) { spins += record.spins; }
    void sequence(double) {}
};

std::vector<RandomSource> seeded_sources() {
    std::vector<RandomSource> sources(RUNS);
    for (int r = 0; r < RUNS; ++r) {
        seed(sources[static_cast<std::size_t>(r)], static_cast<std::uint32_t>(r + 1));
    }
    return sources;
}

// WebAssembly is first compiled quickly into slow code, and a function runs the optimised code
// only from its next call on: each figure is timed in functions called again and again, after a
// call that is not counted.
template <class Play>
double median_milliseconds(Play play) {
    play();
    std::vector<double> times;
    for (int i = 0; i < REPETITIONS; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        play();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The words of blocks blocks generated, and marked into set by mark: out of line, so that
// each repetition calls them anew (see median_milliseconds).
__attribute__((noinline)) std::uint32_t generate_blocks(RandomSource& source, std::int64_t blocks) {
    std::uint32_t check = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        regenerate(source);
        check += current_words(source)[b % MT_STATE_WORDS];
    }
    return check;
}

__attribute__((noinline)) void generate_and_mark_blocks(RandomSource& source, std::int64_t blocks,
                                                        detail::MarkBlock mark,
                                                        detail::MarkSet& set) {
    for (std::int64_t b = 0; b < blocks; ++b) {
        regenerate(source);
        mark(current_words(source), static_cast<std::int32_t>(b & 1), set);
    }
}

}  // namespace

int main() {
    PlayParameters params{3.0, 20.0, 98.0, 0.0, 20.0, 2500.0, 1, 1000};
    const Machine& machine = standard_machine();
    SpinCounter counter;
    for (RandomSource& source : seeded_sources()) {
        play_run(machine, params, source, counter);
    }
    const double spins = counter.spins;
    double check = 0;
    const double one_by_one = median_milliseconds([&] {
        for (RandomSource& source : seeded_sources()) {
            check += play_run(machine, params, source).profit_sum;
        }
    });
    const double from_marks = median_milliseconds([&] {
        std::vector<RandomSource> sources = seeded_sources();
        std::vector<RunTotals> totals(RUNS);
        play_runs(machine, params, std::span(sources), std::span(totals));
        check += totals[0].profit_sum;
    });
    // The words of the runs generated and marked, as the runs from marks make them.
    detail::MarkSet set;
    set.count = static_cast<std::int32_t>(machine.thresholds.size());
    std::copy(machine.thresholds.begin(), machine.thresholds.end(), set.thresholds.begin());
    const detail::MarkBlock mark = detail::mark_block_for(RunBuild::Baseline, set.count);
    const auto blocks = static_cast<std::int64_t>(spins / MT_STATE_WORDS);
    const double word_limit = median_milliseconds([&] {
        RandomSource source;
        seed(source, 1);
        generate_and_mark_blocks(source, blocks, mark, set);
        check += set.marks[0][7];
    });
    const double generation = median_milliseconds([&] {
        RandomSource source;
        seed(source, 1);
        check += generate_blocks(source, blocks);
    });
    const double ns = 1e6 / spins;
    std::printf("16 worst-case runs, %.0f spins, medians of %d, ns per spin:\n", spins,
                REPETITIONS);
    std::printf("  play_run one by one:         %6.3f\n", one_by_one * ns);
    std::printf("  play_runs, from marks:       %6.3f  (%.2f x play_run)\n", from_marks * ns,
                one_by_one / from_marks);
    std::printf("  words generated and marked:  %6.3f  (bound: %.2f x play_run)\n", word_limit * ns,
                one_by_one / word_limit);
    std::printf("  words generated alone:       %6.3f\n", generation * ns);
    std::printf("(check %g)\n", check);
    return 0;
}
