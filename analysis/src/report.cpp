#include "kestrel/analysis/report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>
#include <vector>

#include "kestrel/fields.hpp"
#include "kestrel/random_source.hpp"

// Emscripten's libc++ (3.1) has no floating-point to_chars; its C library's snprintf and
// strtod stand in there. The web page uses neither the report nor the CSV.
#if defined(__cpp_lib_to_chars) || !defined(__EMSCRIPTEN__)
#define KESTREL_FLOATING_TO_CHARS 1
#else
#define KESTREL_FLOATING_TO_CHARS 0
#endif

namespace kestrel::analysis {
namespace {

// The decimals of the smallest subnormal double, which round-trips with no more.
[[maybe_unused]] constexpr int MAX_FIXED_DECIMALS = 1074;

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optional_interval(const std::optional<Interval>& interval) {
    return interval ? Json::array({interval->low, interval->high}) : Json(nullptr);
}

template <std::size_t N>
Json percentiles_json(const std::array<double, N>& values, const std::array<Percentile, N>& table) {
    Json json = Json::object();
    for (std::size_t i = 0; i < N; ++i) {
        json[std::string(table[i].name)] = values[i];
    }
    return json;
}

Json parameters_json(const PlayParameters& params) {
    Json json = Json::object();
    for (const InputField& field : INPUT_FIELDS) {
        if (field.integer != nullptr) {
            json[std::string(field.key)] = params.*field.integer;
        } else {
            json[std::string(field.key)] = params.*field.real;
        }
    }
    return json;
}

Json theory_json(const Theory& theory) {
    Json json = Json::object();
    json["first_hit_probability"] = theory.first_hit_probability;
    json["st_hit_probability"] = theory.st_hit_probability;
    json["continuation_rate"] = theory.continuation_rate;
    json["mean_chain"] = theory.mean_chain;
    json["chain_probabilities"] = theory.chain_probabilities;
    json["mean_rounds_per_first_hit"] = theory.mean_rounds_per_first_hit;
    json["mean_bonus_spins_per_first_hit"] = theory.mean_bonus_spins_per_first_hit;
    json["mean_bonus_balls_per_first_hit"] = theory.mean_bonus_balls_per_first_hit;
    json["balls_per_normal_spin"] = theory.balls_per_normal_spin;
    json["border_balls"] = optional_number(theory.border_balls);
    json["normal_spins_per_day"] = theory.normal_spins_per_day;
    json["first_hits_per_day"] = theory.first_hits_per_day;
    json["balls_per_day"] = theory.balls_per_day;
    return json;
}

Json day_json(const DayFigures& day) {
    Json json = Json::object();
    json["mean_profit"] = day.mean_profit;
    json["mean_profit_ci95"] = optional_interval(day.mean_profit_ci95);
    json["sd_profit"] = optional_number(day.sd_profit);
    json["profit_percentiles"] = percentiles_json(day.profit_percentiles, PROFIT_PERCENTILES);
    json["losing_day_probability"] = day.losing_day_probability;
    json["mean_investment"] = day.mean_investment;
    json["investment_percentiles"] =
        percentiles_json(day.investment_percentiles, UPPER_PERCENTILES);
    json["hourly_profit"] = day.hourly_profit;
    json["profit_per_normal_spin"] = day.profit_per_normal_spin;
    json["mean_normal_spins"] = day.mean_normal_spins;
    json["mean_first_hits"] = day.mean_first_hits;
    json["mean_bonus_balls_per_first_hit"] = optional_number(day.mean_bonus_balls_per_first_hit);
    json["max_chain"] = day.max_chain;
    json["won_ball_ratio"] = day.won_ball_ratio;
    json["profit_histogram"] = Json{{"bin_start", day.profit_histogram.bin_start},
                                    {"bin_width", day.profit_histogram.bin_width},
                                    {"counts", day.profit_histogram.counts}};
    json["chain_counts"] = day.chain_counts;
    json["chain_fit_p_value"] = optional_number(day.chain_fit_p_value);
    return json;
}

Json run_json(const RunFigures& run) {
    Json json = Json::object();
    json["mean_profit"] = run.mean_profit;
    json["mean_profit_ci95"] = optional_interval(run.mean_profit_ci95);
    json["behind_probability"] = run.behind_probability;
    json["max_drawdown_percentiles"] =
        percentiles_json(run.max_drawdown_percentiles, UPPER_PERCENTILES);
    json["bankroll_for_risk"] = Json{{"risk", run.risk}, {"yen", run.bankroll_yen}};
    json["longest_losing_streak_percentiles"] =
        percentiles_json(run.longest_losing_streak_percentiles, UPPER_PERCENTILES);
    json["longest_underwater_days_percentiles"] =
        percentiles_json(run.longest_underwater_days_percentiles, UPPER_PERCENTILES);
    json["n0_days"] = optional_number(run.n0_days);
    Json ahead = Json::object();
    for (std::size_t i = 0; i < AHEAD_SHARES.size(); ++i) {
        const auto& day = run.days_until_ahead[i];
        ahead[std::string(AHEAD_SHARES[i].name)] = day ? Json(*day) : Json(nullptr);
    }
    json["days_until_ahead"] = ahead;
    Json fan = Json::object();
    for (std::size_t i = 0; i < FAN_PERCENTILES.size(); ++i) {
        fan[std::string(FAN_PERCENTILES[i].name)] = run.cumulative_profit_percentiles[i];
    }
    json["cumulative_profit_percentiles"] = fan;
    return json;
}

// Report texts ------------------------------------------------------------------------------

std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    std::string text(buffer, result.ptr);
#else
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
#endif
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);  // no "-0"
    }
    return text;
}

std::string yen(double value) {
    return fixed(value, 0);
}

std::string percent(double share) {
    return fixed(share * 100, 1) + " %";
}

template <std::size_t N>
std::string joined(const std::array<double, N>& values, int digits) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            text.append(" / ");
        }
        text.append(fixed(values[i], digits));
    }
    return text;
}

void line(std::ostream& out, std::string_view label, const std::string& value,
          std::string_view unit = "") {
    out << label << ": " << value;
    if (!unit.empty()) {
        out << " " << unit;
    }
    out << "\n";
}

void write_theory(std::ostream& out, const Theory& theory) {
    out << "【理論値】機械の確率から計算 (シミュレーションなし)\n";
    line(out, "初当り確率", "1/" + fixed(1 / theory.first_hit_probability, 2));
    line(out, "ST中の大当り確率", "1/" + fixed(1 / theory.st_hit_probability, 3));
    line(out, "継続率", percent(theory.continuation_rate));
    line(out, "平均連チャン", fixed(theory.mean_chain, 3), "回");
    std::string chains;
    for (std::size_t k = 0; k < 5; ++k) {
        if (k > 0) {
            chains.append(" / ");
        }
        chains.append(std::to_string(k + 1))
            .append("回 ")
            .append(percent(theory.chain_probabilities[k]));
    }
    line(out, "連チャン数の確率", chains);
    line(out, "初当り1回の平均ラウンド", fixed(theory.mean_rounds_per_first_hit, 2), "R");
    line(out, "初当り1回の平均ST・時短回転", fixed(theory.mean_bonus_spins_per_first_hit, 2), "回");
    line(out, "初当り1回の平均出玉", fixed(theory.mean_bonus_balls_per_first_hit, 1), "玉");
    line(out, "通常1回転の期待差玉", fixed(theory.balls_per_normal_spin, 3), "玉");
    line(out, "ボーダー (持ち玉)",
         theory.border_balls ? fixed(*theory.border_balls, 2) : std::string("-"), "回／千円");
    line(out, "1日の期待通常回転", fixed(theory.normal_spins_per_day, 1), "回");
    line(out, "1日の期待初当り", fixed(theory.first_hits_per_day, 2), "回");
    line(out, "1日の期待差玉", fixed(theory.balls_per_day, 1), "玉");
}

void write_days(std::ostream& out, const Analysis& analysis) {
    const DayFigures& day = analysis.day;
    const std::int64_t days =
        std::int64_t{analysis.request.runs} * std::int64_t{analysis.request.params.days};
    out << "【1日ごと】" << days << " 日 (" << analysis.request.runs << " 回 × "
        << analysis.request.params.days << " 日)\n";
    std::string mean = yen(day.mean_profit) + " 円";
    if (day.mean_profit_ci95) {
        mean += " (95%信頼区間 " + yen(day.mean_profit_ci95->low) + " ～ " +
                yen(day.mean_profit_ci95->high) + " 円)";
    }
    line(out, "平均収支", mean);
    line(out, "収支の標準偏差", day.sd_profit ? yen(*day.sd_profit) : std::string("-"), "円");
    line(out, "収支 (1% / 5% / 25% / 50% / 75% / 95% / 99%)", joined(day.profit_percentiles, 0),
         "円");
    line(out, "負ける日の確率", percent(day.losing_day_probability));
    line(out, "平均投資", yen(day.mean_investment), "円");
    line(out, "投資 (50% / 95% / 99%)", joined(day.investment_percentiles, 0), "円");
    line(out, "時給", yen(day.hourly_profit), "円");
    line(out, "通常1回転あたり収支", fixed(day.profit_per_normal_spin, 2), "円");
    line(out, "平均通常回転", fixed(day.mean_normal_spins, 1), "回");
    line(out, "平均初当り", fixed(day.mean_first_hits, 2), "回");
    line(out, "初当り1回の平均出玉",
         day.mean_bonus_balls_per_first_hit ? fixed(*day.mean_bonus_balls_per_first_hit, 1)
                                            : std::string("-"),
         "玉");
    line(out, "最大連チャン", fixed(day.max_chain, 0), "回");
    line(out, "持ち玉比率", percent(day.won_ball_ratio));
    line(out, "連チャン分布の理論との適合 (p値)",
         day.chain_fit_p_value ? fixed(*day.chain_fit_p_value, 3) : std::string("-"));
}

std::string optional_day(const std::optional<std::int32_t>& day) {
    return day ? std::to_string(*day) : std::string("-");
}

void write_plan(std::ostream& out, const Analysis& analysis) {
    const RunFigures& run = analysis.run;
    const std::int32_t days = analysis.request.params.days;
    out << "【計画全体】" << days << " 日の収支 (" << analysis.request.runs << " 回)\n";
    std::string mean = yen(run.mean_profit) + " 円";
    if (run.mean_profit_ci95) {
        mean += " (95%信頼区間 " + yen(run.mean_profit_ci95->low) + " ～ " +
                yen(run.mean_profit_ci95->high) + " 円)";
    }
    line(out, "合計収支の平均", mean);
    line(out, "マイナスで終わる確率", percent(run.behind_probability));
    line(out, "最大ドローダウン (50% / 95% / 99%)", joined(run.max_drawdown_percentiles, 0), "円");
    line(out, "必要な資金 (資金が尽きる確率 " + fixed(run.risk * 100, 1) + " %)",
         yen(run.bankroll_yen), "円");
    line(out, "最長連敗 (50% / 95% / 99%)", joined(run.longest_losing_streak_percentiles, 1), "日");
    line(out, "最高値を下回る最長期間 (50% / 95% / 99%)",
         joined(run.longest_underwater_days_percentiles, 1), "日");
    line(out, "N0 (平均が標準偏差を上回る日数)",
         run.n0_days ? fixed(*run.n0_days, 1) : std::string("-"), "日");
    line(out, "プラスになる日 (84% / 95% の計画)",
         optional_day(run.days_until_ahead[0]) + " / " + optional_day(run.days_until_ahead[1]),
         "日目");
    // The fan at five days of the plan.
    constexpr int POINTS = 5;
    for (int point = 1; point <= POINTS; ++point) {
        const std::int32_t day = std::max(1, days * point / POINTS);
        if (point > 1 && day == std::max(1, days * (point - 1) / POINTS)) {
            continue;
        }
        std::array<double, FAN_PERCENTILES.size()> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = run.cumulative_profit_percentiles[i][static_cast<std::size_t>(day - 1)];
        }
        line(out, std::to_string(day) + "日目の累積収支 (5% / 25% / 50% / 75% / 95%)",
             joined(values, 0), "円");
    }
}

// CSV ---------------------------------------------------------------------------------------

struct DayColumn {
    std::string_view name;
    double DayRecord::*member;
};

inline constexpr std::array<DayColumn, 7> DAY_COLUMNS{{
    {"spins", &DayRecord::spins},
    {"normal_spins", &DayRecord::normal_spins},
    {"first_hits", &DayRecord::first_hits},
    {"balance", &DayRecord::balance},
    {"lowest_balance", &DayRecord::lowest_balance},
    {"investment", &DayRecord::investment},
    {"profit", &DayRecord::profit},
}};

// Writes each played day of a run as a row.
struct DayRows {
    std::int32_t run;
    std::string& rows;
    std::int32_t next_day = 1;

    void day(const DayRecord& record) {
        rows.append(std::to_string(run)).append(",").append(std::to_string(next_day));
        for (const DayColumn& column : DAY_COLUMNS) {
            rows.append(",").append(plain_number(record.*column.member));
        }
        rows.append(CSV_LINE_END);
        ++next_day;
    }
    void sequence(double) {}
};

}  // namespace

std::string analysis_json(const Analysis& analysis) {
    Json json = Json::object();
    json["seed"] = analysis.request.seed;
    json["runs"] = analysis.request.runs;
    json["parameters"] = parameters_json(analysis.request.params);
    json["theory"] = theory_json(analysis.theory);
    json["day"] = day_json(analysis.day);
    json["run"] = run_json(analysis.run);
    return json.dump();
}

void write_report(std::ostream& out, const Analysis& analysis) {
    write_theory(out, analysis.theory);
    out << "\n";
    write_days(out, analysis);
    out << "\n";
    write_plan(out, analysis);
    out << "\n";
}

std::string plain_number(double value) {
    if (value == 0) {
        return "0";  // also for -0
    }
    char buffer[400];  // the longest fixed double
#if KESTREL_FLOATING_TO_CHARS
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
#else
    // The fewest decimals that read back as the same double.
    for (int digits = 0;; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        if (std::strtod(buffer, nullptr) == value || digits >= MAX_FIXED_DECIMALS) {
            return std::string(buffer);
        }
    }
#endif
}

void write_runs_csv(std::ostream& out, const Analysis& analysis) {
    out << "run,seed";
    for (const ResultField& field : RESULT_FIELDS) {
        out << "," << field.key;
    }
    out << ",total_profit,max_drawdown,bankroll_need,longest_losing_streak" << CSV_LINE_END;
    for (std::size_t run = 0; run < analysis.runs.size(); ++run) {
        const RunRecord& record = analysis.runs[run];
        out << run << "," << record.seed;
        for (const ResultField& field : RESULT_FIELDS) {
            out << "," << record.results.*field.member;
        }
        out << "," << plain_number(record.plan.total_profit) << ","
            << plain_number(record.plan.max_drawdown) << ","
            << plain_number(record.plan.bankroll_need) << "," << record.plan.longest_losing_streak
            << CSV_LINE_END;
    }
}

void write_days_csv(std::ostream& out, const AnalysisRequest& request) {
    out << "run,day";
    for (const DayColumn& column : DAY_COLUMNS) {
        out << "," << column.name;
    }
    out << CSV_LINE_END;
    const unsigned threads = std::max(request.threads, 1U);
    const std::int32_t batch = static_cast<std::int32_t>(threads) * 4;
    std::vector<std::string> rows(static_cast<std::size_t>(batch));
    for (std::int32_t first = 0; first < request.runs; first += batch) {
        const std::int32_t count = std::min(batch, request.runs - first);
        std::atomic<std::int32_t> next{0};
        const auto work = [&] {
            for (std::int32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                std::string& text = rows[static_cast<std::size_t>(i)];
                text.clear();
                DayRows hooks{first + i, text};
                RandomSource source;
                seed(source, run_seed(request.seed, first + i));
                play_run(request.params, source, hooks);
            }
        };
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < std::min<unsigned>(threads, static_cast<unsigned>(count)); ++t) {
            workers.emplace_back(work);
        }
        work();
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (std::int32_t i = 0; i < count; ++i) {
            out << rows[static_cast<std::size_t>(i)];
        }
    }
}

}  // namespace kestrel::analysis
