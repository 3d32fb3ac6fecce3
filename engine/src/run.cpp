#include "kestrel/run.hpp"

#include "kestrel/fields.hpp"

#include <cstring>

#include <cmath>
#include <limits>

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
#include <immintrin.h>
#endif

namespace kestrel {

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

DaySettlement settle_day(const DayState& day, const PlayParameters& params) {
    const double shortfall = -day.lowest_balance;
    DaySettlement settlement;
    if (shortfall > params.stored_balls) {
        // The fewest whole units that cover the balls needed beyond the stored ones.
        const double units = std::ceil((shortfall - params.stored_balls) / CASH_UNIT_BALLS);
        const std::int64_t cash = std::int64_t{truncate_to_int32(units)} * CASH_UNIT_YEN;
        settlement.investment =
            params.stored_balls * params.exchange_rate + static_cast<double>(cash);
    } else {
        settlement.investment = shortfall * params.exchange_rate;
    }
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
            return __builtin_cpu_supports("avx2");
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

namespace {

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

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
namespace {

// The marks of 64 words at a time, from unsigned compares into bit masks.
__attribute__((target("avx512f,avx512bw"))) void mark_block_avx512(const std::uint32_t* words,
                                                                   std::int32_t block,
                                                                   JackpotMarks& normal,
                                                                   JackpotMarks& st) {
    const __m512i last_normal =
        _mm512_set1_epi32(static_cast<int>(NORMAL_DRAW.last_jackpot_word()));
    const __m512i last_st = _mm512_set1_epi32(static_cast<int>(ST_DRAW.last_jackpot_word()));
    std::uint8_t* normal_bytes = normal.data() + block * BLOCK_MARK_BYTES;
    std::uint8_t* st_bytes = st.data() + block * BLOCK_MARK_BYTES;
    for (std::int32_t i = 0; i < MT_STATE_WORDS; i += 16) {
        const __m512i sixteen = _mm512_loadu_si512(words + i);
        const auto normal_bits =
            static_cast<std::uint16_t>(_mm512_cmple_epu32_mask(sixteen, last_normal));
        const auto st_bits = static_cast<std::uint16_t>(_mm512_cmple_epu32_mask(sixteen, last_st));
        std::memcpy(normal_bytes + i / 8, &normal_bits, sizeof normal_bits);
        std::memcpy(st_bytes + i / 8, &st_bits, sizeof st_bits);
    }
}

// Eight words at a time: a word is at most last exactly when min(word, last) is the word.
__attribute__((target("avx2"))) void mark_block_avx2(const std::uint32_t* words, std::int32_t block,
                                                     JackpotMarks& normal, JackpotMarks& st) {
    const __m256i last_normal =
        _mm256_set1_epi32(static_cast<int>(NORMAL_DRAW.last_jackpot_word()));
    const __m256i last_st = _mm256_set1_epi32(static_cast<int>(ST_DRAW.last_jackpot_word()));
    std::uint8_t* normal_bytes = normal.data() + block * BLOCK_MARK_BYTES;
    std::uint8_t* st_bytes = st.data() + block * BLOCK_MARK_BYTES;
    for (std::int32_t i = 0; i < MT_STATE_WORDS; i += 8) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        const __m256i at_normal = _mm256_cmpeq_epi32(_mm256_min_epu32(eight, last_normal), eight);
        const __m256i at_st = _mm256_cmpeq_epi32(_mm256_min_epu32(eight, last_st), eight);
        normal_bytes[i / 8] =
            static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(at_normal)));
        st_bytes[i / 8] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(at_st)));
    }
}

}  // namespace
#endif

MarkBlock widest_mark_block() {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    switch (widest_run_build()) {
        case RunBuild::Avx512:
            return mark_block_avx512;
        case RunBuild::Avx2:
            return mark_block_avx2;
        case RunBuild::Baseline:
            break;
    }
#endif
    return mark_block_portable;
}

}  // namespace detail

RunBuild widest_run_build() {
    static const RunBuild widest = find_widest_run_build();
    return widest;
}

RunTotals play_run(const PlayParameters& params, RandomSource& source) {
    return play_run_built_for(widest_run_build(), params, source);
}

void play_runs(const PlayParameters& params, std::span<RandomSource> sources,
               std::span<RunTotals> totals) {
    play_runs_built_for(widest_run_build(), params, sources, totals);
}

RunResults run_simulation(const PlayParameters& params, RandomSource& source) {
    return summarize_run(play_run(params, source), params.days);
}

ResultTexts format_results(const RunResults& results) {
    ResultTexts texts;
    for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
        texts[i] = std::to_string(results.*RESULT_FIELDS[i].member);
    }
    return texts;
}

}  // namespace kestrel
