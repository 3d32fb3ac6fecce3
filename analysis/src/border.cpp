#include "kestrel/analysis/border.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include "kestrel/analysis/day_paths.hpp"
#include "kestrel/run.hpp"

namespace kestrel::analysis {

SequenceRest cut_rest(const Machine& machine, const SequenceLaw& law, const CutSequence& cut) {
    if (!cut.cut) {
        return SequenceRest{};
    }
    const ModeRule& rule = machine.modes[static_cast<std::size_t>(cut.mode)];
    const std::int64_t count = std::min(cut.ceiling_count, machine.ceiling_after);
    PlayKey key{cut.mode, rule.spins != 0 ? cut.spins_in_mode : 0, count, cut.in_sequence};
    if (rule.spins != 0 && key.mode_spins >= rule.spins) {
        // The mode's end, not yet entered: play goes on in its next mode.
        key = PlayKey{rule.then, 0, count, cut.in_sequence};
    }
    return rest_from(machine, law, key);
}

namespace {

double spin_rate_of(std::int32_t hundredths) {
    return static_cast<double>(hundredths) / BORDER_STEPS_PER_SPIN;
}

// The rest of every cut state met so far, shared by the threads that count days: each value
// depends on its state alone, so the order in which threads fill it in changes nothing.
struct RestTable {
    const Machine& machine;
    const SequenceLaw& law;
    std::mutex lock;
    std::map<std::array<std::int64_t, 4>, SequenceRest> rests;

    SequenceRest rest_of(const CutSequence& cut) {
        const std::array<std::int64_t, 4> key{cut.mode, cut.spins_in_mode, cut.ceiling_count,
                                              cut.in_sequence ? 1 : 0};
        const std::lock_guard<std::mutex> guard(lock);
        const auto known = rests.find(key);
        if (known != rests.end()) {
            return known->second;
        }
        const SequenceRest rest = cut_rest(machine, law, cut);
        rests.emplace(key, rest);
        return rest;
    }
};

// The sums of every candidate's days of every run, field by field, the candidates of one run
// side by side: [run * candidates + candidate]. A day adds to one run's row for all candidates
// at once, which the processor does in vectors.
struct CandidateRows {
    std::size_t candidates = 0;
    std::vector<double> days, mean, m2, profit;
    std::vector<double> ball_basis_value, exchange_loss, unused_cash, day_end;

    CandidateRows(std::size_t candidate_count, std::size_t runs)
        : candidates(candidate_count),
          days(candidate_count * runs),
          mean(candidate_count * runs),
          m2(candidate_count * runs),
          profit(candidate_count * runs),
          ball_basis_value(candidate_count * runs),
          exchange_loss(candidate_count * runs),
          unused_cash(candidate_count * runs),
          day_end(candidate_count * runs) {}
};

// What one day's candidates share: they differ in their spin rate alone, so in their balls.
struct SharedDay {
    double stored_balls = 0;
    double exchange_rate = 0;
    double rest_balls = 0;  // the balls of the sequence the day's end cut off, played out
};

// Settles each candidate's day and adds it to the run's row: settle_day's settlement, the
// profit's running moments and the gap reasons, every operation as the plain code of one day
// makes it (a test holds them to settle_day and play_run), the branch on buying with cash
// taken as a choice of values so that the candidates stay side by side. The day's profit taken
// apart: with S = -lowest balance balls needed, T stored balls and rate x, without cash the
// profit is balance * x; with cash, u units cover S - T balls, and
// profit = balance * x - (4 - x) (S - T) - 4 (125 u - (S - T)).
inline void add_candidate_days(std::span<const DayBalls> balls, const SharedDay& shared,
                               CandidateRows& rows, std::size_t run) {
    constexpr double MOST_UNITS = std::numeric_limits<std::int32_t>::max();
    const std::size_t n = rows.candidates;
    const std::size_t at = run * n;
    const double stored = shared.stored_balls;
    const double rate = shared.exchange_rate;
    const double rest = shared.rest_balls;
    double* days = rows.days.data() + at;
    double* mean = rows.mean.data() + at;
    double* m2 = rows.m2.data() + at;
    double* profit_sum = rows.profit.data() + at;
    double* ball_basis_value = rows.ball_basis_value.data() + at;
    double* exchange_loss = rows.exchange_loss.data() + at;
    double* unused_cash = rows.unused_cash.data() + at;
    double* day_end = rows.day_end.data() + at;
    for (std::size_t c = 0; c < n; ++c) {
        const double balance = balls[c].balance;
        const double lowest = balls[c].lowest_balance;
        const double shortfall = -lowest;
        const bool buys = shortfall > stored;
        const double cash_balls = buys ? shortfall - stored : 0.0;
        // The fewest whole units that cover them, at most the largest 32-bit count.
        const double units = std::ceil(cash_balls / CASH_UNIT_BALLS);
        const double cash_yen = std::min(units, MOST_UNITS) * CASH_UNIT_YEN;
        const double investment = buys ? stored * rate + cash_yen : shortfall * rate;
        const double profit = (balance - lowest) * rate - investment;
        const double unused_balls = buys ? units * CASH_UNIT_BALLS - cash_balls : 0.0;

        days[c] = days[c] + 1;
        const double deviation = profit - mean[c];
        mean[c] = mean[c] + deviation / days[c];
        m2[c] = m2[c] + deviation * (profit - mean[c]);
        profit_sum[c] = profit_sum[c] + profit;

        ball_basis_value[c] = ball_basis_value[c] + (balance + rest) * rate;
        exchange_loss[c] = exchange_loss[c] - (CASH_YEN_PER_BALL - rate) * cash_balls;
        unused_cash[c] = unused_cash[c] - CASH_YEN_PER_BALL * unused_balls;
        day_end[c] = day_end[c] - rest * rate;
    }
}

#if KESTREL_RUN_BUILDS_PER_PROCESSOR
__attribute__((target("arch=x86-64-v3"), flatten)) void add_candidate_days_avx2(
    std::span<const DayBalls> balls, const SharedDay& shared, CandidateRows& rows,
    std::size_t run) {
    add_candidate_days(balls, shared, rows, run);
}
#endif

void add_candidate_days_built_for(RunBuild build, std::span<const DayBalls> balls,
                                  const SharedDay& shared, CandidateRows& rows, std::size_t run) {
#if KESTREL_RUN_BUILDS_PER_PROCESSOR
    if (build != RunBuild::Baseline) {  // an AVX-512 processor runs x86-64-v3 code too
        add_candidate_days_avx2(balls, shared, rows, run);
        return;
    }
#else
    (void)build;
#endif
    add_candidate_days(balls, shared, rows, run);
}

// The rows as each candidate's sums of each run: [candidate * runs + run].
std::vector<RunSums> run_sums_of(const CandidateRows& rows, std::size_t runs) {
    const std::size_t n = rows.candidates;
    std::vector<RunSums> sums(n * runs);
    for (std::size_t run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < n; ++c) {
            const std::size_t at = run * n + c;
            RunSums& out = sums[c * runs + run];
            out.days = rows.days[at];
            out.mean = rows.mean[at];
            out.m2 = rows.m2[at];
            out.profit = rows.profit[at];
            out.gaps = GapReasons{rows.ball_basis_value[at], rows.exchange_loss[at],
                                  rows.unused_cash[at], rows.day_end[at]};
        }
    }
    return sums;
}

GapReasons scaled(const GapReasons& gaps, double factor) {
    return {gaps.ball_basis_value * factor, gaps.exchange_loss * factor, gaps.unused_cash * factor,
            gaps.day_end * factor};
}

GapReasons plus(const GapReasons& a, const GapReasons& b) {
    return {a.ball_basis_value + b.ball_basis_value, a.exchange_loss + b.exchange_loss,
            a.unused_cash + b.unused_cash, a.day_end + b.day_end};
}

// Runs' sums combined in run order: the same figures for any thread count.
CandidateFigures combine_runs(std::int32_t hundredths, std::span<const RunSums> runs) {
    RunSums all;
    for (const RunSums& run : runs) {
        const double days = all.days + run.days;
        const double between = run.mean - all.mean;
        all.m2 = all.m2 + run.m2 + between * between * (all.days * run.days / days);
        all.mean = all.mean + between * (run.days / days);
        all.days = days;
        all.profit = all.profit + run.profit;
        all.gaps = plus(all.gaps, run.gaps);
    }
    CandidateFigures figures;
    figures.hundredths = hundredths;
    figures.mean_profit = all.profit / all.days;
    if (all.days > 1) {
        figures.mean_profit_ci95 =
            mean_interval(figures.mean_profit, std::sqrt(all.m2 / (all.days - 1)), all.days);
    }
    figures.gaps = scaled(all.gaps, 1 / all.days);
    return figures;
}

}  // namespace

namespace {

// Counts runs first to first + count - 1 for every candidate: played from the words (and kept
// in keep, when given), or counted again from stored, when given (all runs, first 0).
std::vector<RunSums> count_runs(const BorderRequest& request, RestTable& rests,
                                std::span<const std::int32_t> hundredths, std::int32_t first,
                                std::int32_t count, std::atomic<std::uint64_t>* days_done,
                                StoredPaths* keep, const StoredPaths* stored) {
    const std::size_t candidates = hundredths.size();
    const auto runs = static_cast<std::size_t>(std::max(count, 0));
    std::vector<PlayParameters> params(candidates, request.params);
    std::vector<BallCounting> countings;
    for (std::size_t c = 0; c < candidates; ++c) {
        params[c].spin_rate = spin_rate_of(hundredths[c]);
        countings.push_back(ball_counting(params[c]));
    }
    CandidateRows rows(candidates, runs);
    const RunBuild build = widest_run_build();
    // The candidates differ in their spin rate alone.
    const PlayParameters& p = request.params;
    auto on_day = [&](std::int32_t run, std::int32_t, const DayPath& path,
                      std::span<const DayBalls> balls) {
        const bool cut = path.cut.cut;
        const SequenceRest rest = cut ? rests.rest_of(path.cut) : SequenceRest{};
        const SharedDay shared{
            p.stored_balls, p.exchange_rate,
            cut ? p.payout_per_round * rest.rounds + p.bonus_ball_delta * rest.spins : 0.0};
        add_candidate_days_built_for(build, balls, shared, rows, static_cast<std::size_t>(run));
        if (days_done != nullptr) {
            days_done->fetch_add(1, std::memory_order_relaxed);
        }
    };
    if (stored != nullptr) {
        count_stored_paths(*stored, request.threads, countings, on_day);
    } else {
        // Run first + i plays from seed + first + i, as it does among all the runs.
        play_paths(*request.machine, request.params,
                   request.seed + static_cast<std::uint32_t>(first), count, request.threads,
                   countings, on_day, nullptr, keep);
    }
    return run_sums_of(rows, runs);
}

}  // namespace

std::vector<RunSums> count_candidate_runs(const BorderRequest& request,
                                          std::span<const std::int32_t> hundredths,
                                          std::int32_t first, std::int32_t count,
                                          std::atomic<std::uint64_t>* days_done) {
    const SequenceLaw law = *sequence_law(*request.machine);
    RestTable rests{*request.machine, law, {}, {}};
    return count_runs(request, rests, hundredths, first, count, days_done, nullptr, nullptr);
}

std::vector<CandidateFigures> combine_candidates(std::span<const std::int32_t> hundredths,
                                                 std::span<const RunSums> sums, std::int32_t runs) {
    const auto count = static_cast<std::size_t>(runs);
    std::vector<CandidateFigures> figures;
    for (std::size_t c = 0; c < hundredths.size(); ++c) {
        figures.push_back(combine_runs(hundredths[c], sums.subspan(c * count, count)));
    }
    return figures;
}

std::vector<CandidateFigures> count_candidates(const BorderRequest& request,
                                               std::span<const std::int32_t> hundredths,
                                               std::atomic<std::uint64_t>* days_done) {
    const std::vector<RunSums> sums =
        count_candidate_runs(request, hundredths, 0, request.runs, days_done);
    return combine_candidates(hundredths, sums, request.runs);
}

namespace {

// The three curves whose crossing of 0 is sought: the mean profit, and the high and low ends
// of its interval (the border's interval is where the interval holds 0).
enum class Curve { Mean, IntervalHigh, IntervalLow };
constexpr std::array<Curve, 3> CURVES{Curve::Mean, Curve::IntervalHigh, Curve::IntervalLow};

double curve_value(const CandidateFigures& figures, Curve curve) {
    const std::optional<Interval>& ci = figures.mean_profit_ci95;
    switch (curve) {
        case Curve::IntervalHigh:
            return ci ? ci->high : figures.mean_profit;
        case Curve::IntervalLow:
            return ci ? ci->low : figures.mean_profit;
        case Curve::Mean:
            break;
    }
    return figures.mean_profit;
}

using Counted = CountedCandidates;

// Where a curve first reaches 0 among the counted spin rates: the counted rate below it and
// the first at or above 0. None when it is at or above 0 already at the lowest rate or below
// 0 still at the highest.
struct Bracket {
    std::int32_t below = 0;
    std::int32_t above = 0;
};

std::optional<Bracket> bracket_of(const Counted& counted, Curve curve) {
    std::optional<std::int32_t> below;
    for (const auto& [hundredths, figures] : counted) {
        if (curve_value(figures, curve) >= 0) {
            if (!below) {
                return std::nullopt;
            }
            return Bracket{*below, hundredths};
        }
        below = hundredths;
    }
    return std::nullopt;
}

bool resolved(const Bracket& bracket) {
    return bracket.above - bracket.below <= 1;
}

// The profit is close to linear in the cost of a spin (250 / spin rate): points spread evenly
// in cost find the crossing fastest.
std::vector<std::int32_t> spread_in_cost(std::int32_t low, std::int32_t high, std::size_t count) {
    std::vector<std::int32_t> points;
    if (high - low - 1 <= static_cast<std::int32_t>(count)) {
        for (std::int32_t h = low + 1; h < high; ++h) {
            points.push_back(h);
        }
        return points;
    }
    const double low_cost = 1 / static_cast<double>(low);
    const double high_cost = 1 / static_cast<double>(high);
    for (std::size_t i = 1; i <= count; ++i) {
        const double cost = low_cost + (high_cost - low_cost) * static_cast<double>(i) /
                                           static_cast<double>(count + 1);
        const auto h = static_cast<std::int32_t>(std::lround(1 / cost));
        if (h > low && h < high) {
            points.push_back(h);
        }
    }
    return points;
}

// The crossing of 0 inside a resolved bracket, by linear interpolation: its place between the
// two rates (0 at below, 1 at above).
double crossing_share(const Counted& counted, const Bracket& bracket, Curve curve) {
    const double below = curve_value(counted.at(bracket.below), curve);
    const double above = curve_value(counted.at(bracket.above), curve);
    return above > below ? -below / (above - below) : 1.0;
}

double rounded_rate(double hundredths) {
    return std::round(hundredths) / BORDER_STEPS_PER_SPIN;
}

// The candidates wanted that are not counted yet, in rising order.
std::vector<std::int32_t> fresh_candidates(const Counted& counted,
                                           const std::vector<std::int32_t>& wanted) {
    std::vector<std::int32_t> fresh;
    for (std::int32_t h : wanted) {
        if (counted.count(h) == 0 && std::find(fresh.begin(), fresh.end(), h) == fresh.end()) {
            fresh.push_back(h);
        }
    }
    std::sort(fresh.begin(), fresh.end());
    return fresh;
}

// The crossing of a curve as a spin rate, when it lies within the searched rates.
std::optional<double> crossing_rate(const Counted& counted, Curve curve) {
    const std::optional<Bracket> bracket = bracket_of(counted, curve);
    if (!bracket) {
        return std::nullopt;
    }
    const double share = crossing_share(counted, *bracket, curve);
    return rounded_rate(bracket->below + share * (bracket->above - bracket->below));
}

}  // namespace

std::vector<std::int32_t> next_border_candidates(const Counted& counted) {
    if (counted.empty()) {
        std::vector<std::int32_t> first = {BORDER_LOWEST, BORDER_HIGHEST};
        for (std::int32_t h : spread_in_cost(BORDER_LOWEST, BORDER_HIGHEST,
                                             BORDER_CANDIDATES_PER_PASS - first.size())) {
            first.push_back(h);
        }
        return fresh_candidates(counted, first);
    }
    std::vector<Bracket> open;
    for (Curve curve : CURVES) {
        const std::optional<Bracket> bracket = bracket_of(counted, curve);
        if (bracket && !resolved(*bracket) &&
            std::none_of(open.begin(), open.end(), [&](const Bracket& b) {
                return b.below == bracket->below && b.above == bracket->above;
            })) {
            open.push_back(*bracket);
        }
    }
    std::vector<std::int32_t> wanted;
    if (open.empty()) {
        return wanted;
    }
    const std::size_t share = BORDER_CANDIDATES_PER_PASS / open.size();
    for (const Bracket& bracket : open) {
        for (std::int32_t h : spread_in_cost(bracket.below, bracket.above, share)) {
            wanted.push_back(h);
        }
    }
    return fresh_candidates(counted, wanted);
}

Border border_of(const BorderRequest& request, const Counted& counted, std::int32_t passes) {
    Border border;
    border.border_balls = request.theory != nullptr
                              ? request.theory->border_balls
                              : compute_theory(*request.machine, request.params).border_balls;
    border.passes = passes;
    for (const auto& [hundredths, figures] : counted) {
        border.candidates.push_back(figures);
    }
    const std::optional<Bracket> bracket = bracket_of(counted, Curve::Mean);
    if (!bracket) {
        const bool winning = curve_value(counted.begin()->second, Curve::Mean) >= 0;
        border.outcome =
            winning ? BorderOutcome::WinningEverywhere : BorderOutcome::LosingEverywhere;
        return border;
    }
    const double share = crossing_share(counted, *bracket, Curve::Mean);
    border.border = rounded_rate(bracket->below + share * (bracket->above - bracket->below));
    // The figures at the crossing, interpolated with the same share: they still add up.
    const CandidateFigures& below = counted.at(bracket->below);
    const CandidateFigures& above = counted.at(bracket->above);
    border.mean_profit = below.mean_profit + share * (above.mean_profit - below.mean_profit);
    border.gaps = plus(scaled(below.gaps, 1 - share), scaled(above.gaps, share));
    border.ci95_low = crossing_rate(counted, Curve::IntervalHigh);
    border.ci95_high = crossing_rate(counted, Curve::IntervalLow);
    return border;
}

namespace {

// What the passes over the candidates share: the rests of cut sequences, and the days' paths,
// played from the words in the first pass and kept, while they fit, for the passes after it,
// or kept already by the analysis of the same runs (then every pass counts them).
struct Search {
    const BorderRequest& request;
    RestTable rests;
    StoredPaths own_paths;
    StoredPaths* paths;  // own_paths, or the analysis's
    bool played;
    bool days_to_show;  // the first pass counts kept paths: its days are shown at its end
};

std::vector<CandidateFigures> count_pass(Search& search, std::span<const std::int32_t> wanted,
                                         std::atomic<std::uint64_t>* days_done) {
    const BorderRequest& request = search.request;
    std::vector<RunSums> sums;
    if (!search.played) {
        search.paths->runs.resize(static_cast<std::size_t>(request.runs));
        sums = count_runs(request, search.rests, wanted, 0, request.runs, days_done, search.paths,
                          nullptr);
        search.played = true;
        if (!search.paths->complete) {
            search.paths->runs = {};  // too many to keep: each pass plays its days again
        }
    } else if (search.paths->complete) {
        sums = count_runs(request, search.rests, wanted, 0, request.runs, nullptr, nullptr,
                          search.paths);
        if (search.days_to_show && days_done != nullptr) {
            days_done->fetch_add(static_cast<std::uint64_t>(request.runs) *
                                     static_cast<std::uint64_t>(request.params.days),
                                 std::memory_order_relaxed);
        }
        search.days_to_show = false;
    } else {
        sums =
            count_runs(request, search.rests, wanted, 0, request.runs, days_done, nullptr, nullptr);
    }
    return combine_candidates(wanted, sums, request.runs);
}

}  // namespace

BorderRequest border_request_for(const AnalysisRequest& analysis) {
    BorderRequest request;
    request.machine = analysis.machine;
    request.params = analysis.params;
    request.seed = analysis.seed;
    request.runs = analysis.runs;
    request.threads = analysis.threads;
    return request;
}

Border find_border(const BorderRequest& request, std::atomic<std::uint64_t>* days_done,
                   StoredPaths* played) {
    const SequenceLaw law = *sequence_law(*request.machine);
    Search search{request, RestTable{*request.machine, law, {}, {}}, {}, nullptr, false, false};
    search.paths = &search.own_paths;
    search.own_paths.budget_bytes = request.kept_bytes;
    if (played != nullptr && played->complete.load() &&
        played->runs.size() == static_cast<std::size_t>(request.runs)) {
        search.paths = played;
        search.played = true;
        search.days_to_show = true;
    }
    Counted counted;
    std::int32_t passes = 0;
    for (std::vector<std::int32_t> wanted = next_border_candidates(counted); !wanted.empty();
         wanted = next_border_candidates(counted)) {
        for (CandidateFigures& figures : count_pass(search, wanted, days_done)) {
            counted[figures.hundredths] = figures;
        }
        ++passes;
    }
    return border_of(request, counted, passes);
}

}  // namespace kestrel::analysis
