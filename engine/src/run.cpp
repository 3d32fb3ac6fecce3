#include "kestrel/run.hpp"

#include "kestrel/fields.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <cmath>
#include <limits>

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kestrel {

// C++ leaves the cast of a double outside the int32 range undefined, so NaN becomes 0 and values
// beyond either end become that end before the cast. Within the range the fraction is dropped
// towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int32_t truncate_to_int32(double value) {
    constexpr double LOWEST = std::numeric_limits<std::int32_t>::min();
    constexpr double HIGHEST = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= LOWEST) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= HIGHEST) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// The lowest balance tells how many balls the day needed. Stored balls pay for them first, valued
// at the exchange rate, and cash pays for the rest in whole units.
DaySettlement settle_day(const DayState& day, const PlayParameters& params) {
    const double shortfall = -day.lowest_balance;
    DaySettlement settlement;
    if (shortfall > params.stored_balls) {
        // The fewest whole units that cover the balls needed beyond the stored ones.
        const double units = std::ceil((shortfall - params.stored_balls) / CASH_UNIT_BALLS);
        // The count of units is held to the int32 range and then widened, so the product with the
        // price is taken in 64 bits.
        const std::int64_t cash = std::int64_t{truncate_to_int32(units)} * CASH_UNIT_YEN;
        settlement.investment =
            params.stored_balls * params.exchange_rate + static_cast<double>(cash);
    } else {
        // Stored balls suffice, also when they equal the shortfall exactly, so no cash is rounded
        // up. With a lowest balance of -300, a final one of 200 and a rate of 4, the investment is
        // 1200 and the profit 500 * 4 - 1200 = 800, the final balance at the rate.
        settlement.investment = shortfall * params.exchange_rate;
    }
    // The balls held at the end are those won back since the lowest point, hence the difference
    // and not the balance alone.
    settlement.profit =
        (day.balance - day.lowest_balance) * params.exchange_rate - settlement.investment;
    return settlement;
}

void record_day(RunTotals& totals, const DaySettlement& settlement) {
    if (settlement.profit > totals.max_win) {
        totals.max_win = settlement.profit;
    }
    if (settlement.investment > totals.max_investment) {
        totals.max_investment = settlement.investment;
    }
    totals.investment_sum = totals.investment_sum + settlement.investment;
    totals.profit_sum = totals.profit_sum + settlement.profit;
}

RunResults summarize_run(const RunTotals& totals, std::int32_t days) {
    const double day_count = static_cast<double>(days);
    RunResults results;
    results.max_chain = truncate_to_int32(totals.max_chain);
    results.average_bonus_balls =
        totals.first_hits != 0 ? truncate_to_int32(totals.bonus_balls / totals.first_hits) : 0;
    results.max_win = truncate_to_int32(totals.max_win);
    results.average_investment = truncate_to_int32(totals.investment_sum / day_count);
    results.max_investment = truncate_to_int32(totals.max_investment);
    results.average_profit = truncate_to_int32(totals.profit_sum / day_count);
    return results;
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
bool run_build_available(RunBuild build) {
    __builtin_cpu_init();
    switch (build) {
        case RunBuild::Baseline:
            return true;
        case RunBuild::Avx2:
            return __builtin_cpu_supports("x86-64-v3");
        case RunBuild::Avx512:
            return __builtin_cpu_supports("x86-64-v4");
    }
    return false;
}
#else
bool run_build_available(RunBuild build) {
    return build == RunBuild::Baseline;
}
#endif

const char* run_build_name(RunBuild build) {
    switch (build) {
        case RunBuild::Baseline:
            return "baseline";
        case RunBuild::Avx2:
            return "avx2";
        case RunBuild::Avx512:
            return "avx512";
    }
    return "?";
}

namespace {

// Tries the widest first, so the order of this list decides. Baseline needs no test, as it is
// always available.
RunBuild find_widest_run_build() {
    for (RunBuild build : {RunBuild::Avx512, RunBuild::Avx2}) {
        if (run_build_available(build)) {
            return build;
        }
    }
    return RunBuild::Baseline;
}

}  // namespace

namespace detail {

// The top bit of a word: the vector markers flip it to compare unsigned words as signed ones.
inline constexpr std::uint32_t WORD_SIGN_BIT = 0x80000000U;

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
namespace {

// The marks of 16 words at a time for each of the K thresholds, from unsigned compares into
// bit masks.
template <int K>
__attribute__((target("avx512f,avx512bw"))) void mark_block_avx512(const std::uint32_t* words,
                                                                   std::int32_t block,
                                                                   MarkSet& set) {
    __m512i last[K];
    std::uint8_t* bytes[K];
    for (int t = 0; t < K; ++t) {
        // The intrinsic takes a signed int, but only the bits matter: the compare below reads them
        // as unsigned.
        last[t] = _mm512_set1_epi32(static_cast<int>(set.thresholds[static_cast<std::size_t>(t)]));
        // Each block has its own stretch of BLOCK_MARK_BYTES in every threshold's marks, so
        // marking one block leaves the others alone.
        bytes[t] = set.marks[static_cast<std::size_t>(t)].data() + block * BLOCK_MARK_BYTES;
    }
    // No loop handles a remainder, so MT_STATE_WORDS must be a multiple of 16.
    for (std::int32_t i = 0; i < MT_STATE_WORDS; i += 16) {
        const __m512i sixteen = _mm512_loadu_si512(words + i);
        for (int t = 0; t < K; ++t) {
            const auto bits = static_cast<std::uint16_t>(_mm512_cmple_epu32_mask(sixteen, last[t]));
            // Sixteen marks fill two bytes: those of the words 16 to 31 go to bytes 2 and 3.
            // memcpy writes them without asking for alignment.
            std::memcpy(bytes[t] + i / 8, &bits, sizeof bits);
        }
    }
}

// AVX2 compares signed words only: flipping the top bit of both sides (WORD_SIGN_BIT) orders
// unsigned words.
__attribute__((target("arch=x86-64-v3"))) inline __m256i load_flipped(const std::uint32_t* words) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)),
                            _mm256_set1_epi32(static_cast<int>(WORD_SIGN_BIT)));
}

// The words of eight that lie above last (both flipped as above), as the lanes' all-ones.
__attribute__((target("arch=x86-64-v3"))) inline __m256i above(__m256i flipped_words,
                                                               __m256i flipped_last) {
    return _mm256_cmpgt_epi32(flipped_words, flipped_last);
}

// Thirty-two words at a time: the compares of four vectors of eight are narrowed to bytes in
// word order and gathered by one byte mask (a mask per eight words costs twice as much). A
// word is a jackpot when it is not above last.
template <int K>
__attribute__((target("arch=x86-64-v3"))) void mark_block_avx2(const std::uint32_t* words,
                                                               std::int32_t block, MarkSet& set) {
    constexpr std::int32_t GROUP = 32;
    // packs work within 128-bit halves; this puts the four vectors' bytes back in word order.
    const __m256i word_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i last[K];
    std::uint8_t* bytes[K];
    for (int t = 0; t < K; ++t) {
        last[t] = _mm256_set1_epi32(
            static_cast<int>(set.thresholds[static_cast<std::size_t>(t)] ^ WORD_SIGN_BIT));
        bytes[t] = set.marks[static_cast<std::size_t>(t)].data() + block * BLOCK_MARK_BYTES;
    }
    std::int32_t i = 0;
    for (; i + GROUP <= MT_STATE_WORDS; i += GROUP) {
        const __m256i w0 = load_flipped(words + i);
        const __m256i w1 = load_flipped(words + i + 8);
        const __m256i w2 = load_flipped(words + i + 16);
        const __m256i w3 = load_flipped(words + i + 24);
        for (int t = 0; t < K; ++t) {
            const __m256i low = _mm256_packs_epi32(above(w0, last[t]), above(w1, last[t]));
            const __m256i high = _mm256_packs_epi32(above(w2, last[t]), above(w3, last[t]));
            const __m256i in_order =
                _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), word_order);
            const auto bits = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(in_order));
            std::memcpy(bytes[t] + i / 8, &bits, sizeof bits);
        }
    }
    for (; i < MT_STATE_WORDS; i += 8) {
        const __m256i w = load_flipped(words + i);
        for (int t = 0; t < K; ++t) {
            bytes[t][i / 8] = static_cast<std::uint8_t>(
                ~_mm256_movemask_ps(_mm256_castsi256_ps(above(w, last[t]))));
        }
    }
}

// Entry k handles k + 1 thresholds. The count is fixed at compile time in each, so the inner loops
// can be unrolled.
constexpr std::array<MarkBlock, MAX_MARKED_THRESHOLDS> AVX512_MARKERS{
    mark_block_avx512<1>, mark_block_avx512<2>, mark_block_avx512<3>, mark_block_avx512<4>};
constexpr std::array<MarkBlock, MAX_MARKED_THRESHOLDS> AVX2_MARKERS{
    mark_block_avx2<1>, mark_block_avx2<2>, mark_block_avx2<3>, mark_block_avx2<4>};

}  // namespace
#endif

#if defined(__wasm_simd128__)
namespace {

// WebAssembly's 128-bit vectors, sixteen words at a time: the words are read once for all
// thresholds, the compares of four vectors narrowed to bytes in word order and gathered by one
// byte mask (a mask per four words cost as much as generating the words). Signed compares of
// words with their top bit flipped order them as unsigned, in one instruction where an
// unsigned one takes two.

template <int K>
void mark_block_wasm(const std::uint32_t* words, std::int32_t block, MarkSet& set) {
    constexpr std::int32_t GROUP = 16;
    static_assert(MT_STATE_WORDS % GROUP == 0, "a block is whole groups of sixteen words");
    const v128_t sign = wasm_u32x4_splat(WORD_SIGN_BIT);
    v128_t last[K];
    std::uint8_t* bytes[K];
    for (int t = 0; t < K; ++t) {
        last[t] = wasm_u32x4_splat(set.thresholds[static_cast<std::size_t>(t)] ^ WORD_SIGN_BIT);
        bytes[t] = set.marks[static_cast<std::size_t>(t)].data() + block * BLOCK_MARK_BYTES;
    }
    for (std::int32_t i = 0; i < MT_STATE_WORDS; i += GROUP) {
        const v128_t w0 = wasm_v128_xor(wasm_v128_load(words + i), sign);
        const v128_t w1 = wasm_v128_xor(wasm_v128_load(words + i + 4), sign);
        const v128_t w2 = wasm_v128_xor(wasm_v128_load(words + i + 8), sign);
        const v128_t w3 = wasm_v128_xor(wasm_v128_load(words + i + 12), sign);
        for (int t = 0; t < K; ++t) {
            // A word is a jackpot when it is not above the threshold.
            const v128_t low =
                wasm_i16x8_narrow_i32x4(wasm_i32x4_gt(w0, last[t]), wasm_i32x4_gt(w1, last[t]));
            const v128_t high =
                wasm_i16x8_narrow_i32x4(wasm_i32x4_gt(w2, last[t]), wasm_i32x4_gt(w3, last[t]));
            const auto bits =
                static_cast<std::uint16_t>(~wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(low, high)));
            std::memcpy(bytes[t] + i / 8, &bits, sizeof bits);
        }
    }
}

constexpr std::array<MarkBlock, MAX_MARKED_THRESHOLDS> WASM_MARKERS{
    mark_block_wasm<1>, mark_block_wasm<2>, mark_block_wasm<3>, mark_block_wasm<4>};

}  // namespace
#endif

MarkBlock mark_block_for(RunBuild build, std::int32_t count) {
    const auto k = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 1, 4) - 1);
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (build) {
        case RunBuild::Avx512:
            return AVX512_MARKERS[k];
        case RunBuild::Avx2:
            return AVX2_MARKERS[k];
        case RunBuild::Baseline:
            break;
    }
#elif defined(__wasm_simd128__)
    (void)build;
    return WASM_MARKERS[k];
#else
    (void)build;
    (void)k;
#endif
    return mark_block_portable;
}

}  // namespace detail

RunBuild widest_run_build() {
    // The processor does not change while the program runs, so the search is done by the first
    // call and later ones read its answer.
    static const RunBuild widest = find_widest_run_build();
    return widest;
}

RunTotals play_run(const Machine& machine, const PlayParameters& params, RandomSource& source) {
    return play_run_built_for(widest_run_build(), machine, params, source);
}

RunTotals play_run(const PlayParameters& params, RandomSource& source) {
    return play_run(standard_machine(), params, source);
}

void play_runs(const Machine& machine, const PlayParameters& params,
               std::span<RandomSource> sources, std::span<RunTotals> totals) {
    play_runs_built_for(widest_run_build(), machine, params, sources, totals);
}

RunResults run_simulation(const Machine& machine, const PlayParameters& params,
                          RandomSource& source) {
    // The averages divide by params.days, so the totals must come from a run with these same
    // params.
    return summarize_run(play_run(machine, params, source), params.days);
}

RunResults run_simulation(const PlayParameters& params, RandomSource& source) {
    return run_simulation(standard_machine(), params, source);
}

// The texts follow the order of RESULT_FIELDS, so position i in both means the same result.
ResultTexts format_results(const RunResults& results) {
    ResultTexts texts;
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        texts[i] = std::to_string(results.*RESULT_FIELDS[i].member);
    }
    return texts;
}

}  // namespace kestrel
