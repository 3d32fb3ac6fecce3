  // The analysis views (inside the page's script): many runs of the same inputs, their
  // figures beside the machine's theory, and three charts.
  const analysisForm = document.getElementById("analysis-form");
  const analyzeButton = document.getElementById("analyze");
  const runsBox = document.getElementById("runs");
  const status = document.getElementById("analysis-status");
  const progress = document.getElementById("analysis-progress");
  const progressText = document.getElementById("analysis-progress-text");
  const figures = document.getElementById("analysis-figures");

  const yen = (v) => `${grouping.format(Math.round(v))} 円`;
  const share = (v) => `${(v * 100).toFixed(1)} %`;
  const days = (v) => `${grouping.format(Math.round(v))} 日`;
  const spins = (v) => `${grouping.format(Math.round(v))} 回転`;
  const balls = (v) => `${grouping.format(Math.round(v * 10) / 10)} 玉`;
  const odds = (p) => `1/${(1 / p).toFixed(2)}`;
  const plain = (digits, unit) => (v) => `${v.toFixed(digits)}${unit}`;

  // The value at a path such as "day.profit_percentiles.p50" of the analysis.
  const at = (answer, path) => path.split(".").reduce((v, key) => (v == null ? v : v[key]), answer);

  // Each figure: its label, its path in the analysis (which kestrel-cli analyze --json also
  // has) and how it is written.
  const DAY_FIGURES = [
    ["1日の平均収支", "day.mean_profit", yen],
    ["その95%信頼区間", "day.mean_profit_ci95", (v) => `${yen(v[0])} ～ ${yen(v[1])}`],
    ["日収支の標準偏差", "day.sd_profit", yen],
    ["日収支の中央値", "day.profit_percentiles.p50", yen],
    ["日収支の5% / 95%点", "day.profit_percentiles", (v) => `${yen(v.p5)} / ${yen(v.p95)}`],
    ["負ける日の割合", "day.losing_day_probability", share],
    ["1日の平均投資", "day.mean_investment", yen],
    ["1日の投資の95%点", "day.investment_percentiles.p95", yen],
    ["時給", "day.hourly_profit", yen],
    ["1日の平均通常回転", "day.mean_normal_spins", spins],
    ["1日の平均初当り", "day.mean_first_hits", plain(2, " 回")],
    ["最大連チャン", "day.max_chain", plain(0, " 回")],
  ];
  const RUN_FIGURES = [
    ["期間全体の平均収支", "run.mean_profit", yen],
    ["期間の終わりに負けている確率", "run.behind_probability", share],
    ["用意したい資金", "run.bankroll_for_risk.yen", yen],
    ["最大ドローダウンの中央値 / 95%点", "run.max_drawdown_percentiles",
      (v) => `${yen(v.p50)} / ${yen(v.p95)}`],
    ["最長連敗の中央値 / 95%点", "run.longest_losing_streak_percentiles",
      (v) => `${days(v.p50)} / ${days(v.p95)}`],
  ];
  const THEORY_FIGURES = [
    ["初当り確率", "theory.first_hit_probability", odds],
    ["継続率", "theory.continuation_rate", share],
    ["平均連チャン", "theory.mean_chain", plain(3, " 回")],
    ["初当り1回の平均出玉", "theory.mean_bonus_balls_per_first_hit", balls],
    ["ボーダー（持ち玉）", "theory.border_balls", plain(2, " 回／千円")],
    ["1日の期待差玉", "theory.balls_per_day", balls],
  ];

  function showFigures(list, table, answer) {
    const rows = [];
    for (const [label, path, write] of table) {
      const value = at(answer, path);
      const row = document.createElement("div");
      row.className = "figure";
      const term = document.createElement("dt");
      term.textContent = label;
      const detail = document.createElement("dd");
      detail.dataset.figure = path;
      detail.dataset.value = JSON.stringify(value);
      detail.textContent = value == null ? "－" : write(value);
      row.append(term, detail);
      rows.push(row);
    }
    list.replaceChildren(...rows);
  }

  function drawCharts(answer) {
    const day = answer.day;
    const p = day.profit_percentiles;
    const histogram = day.profit_histogram;
    KestrelCharts.keepDrawn(document.getElementById("profit-histogram"), (box) =>
      KestrelCharts.histogram(box, {
        title: "日収支の分布",
        xLabel: "1日の収支（円）",
        yLabel: "日数",
        start: histogram.bin_start,
        width: histogram.bin_width,
        counts: histogram.counts,
        barClass: (i) => (histogram.bin_start + (i + 1) * histogram.bin_width <= 0 ? "bar losing" : "bar"),
        marks: [
          { value: day.mean_profit, label: `平均 ${yen(day.mean_profit)}`, kind: "mean" },
          { value: p.p50, label: `中央値 ${yen(p.p50)}`, kind: "median" },
          { value: p.p5, label: "5%", kind: "percentile" },
          { value: p.p95, label: "95%", kind: "percentile" },
        ],
      }));
    document.getElementById("losing-days").textContent =
      `負けた日は全体の ${share(day.losing_day_probability)}、勝った日は ${share(1 - day.losing_day_probability)} です。`;

    const fan = answer.run.cumulative_profit_percentiles;
    const bankroll = answer.run.bankroll_for_risk;
    KestrelCharts.keepDrawn(document.getElementById("cumulative-fan"), (box) =>
      KestrelCharts.fan(box, {
        title: "累積収支",
        xLabel: "日",
        yLabel: "累積収支（万円）",
        yFormat: (v) => grouping.format(v / 10000),
        bands: fan,
        marks: [{ value: -bankroll.yen,
          label: `資金 ${yen(bankroll.yen)}（尽きる確率 ${share(bankroll.risk)}）`, kind: "bankroll" }],
      }));

    const counts = day.chain_counts;
    const total = counts.reduce((a, b) => a + b, 0);
    const theory = answer.theory.chain_probabilities;
    const shown = Math.max(5, Math.min(theory.length, counts.length + 1, 20));
    KestrelCharts.keepDrawn(document.getElementById("chain-chart"), (box) =>
      KestrelCharts.bars(box, {
        title: "連チャン数の分布",
        xLabel: "連チャン数（回）",
        yLabel: "割合（％）",
        yFormat: (v) => (v * 100).toFixed(0),
        simulated: Array.from({ length: shown }, (_, k) => (total ? (counts[k] || 0) / total : 0)),
        theory: theory.slice(0, shown),
      }));
  }

  function showAnalysis(answer) {
    showFigures(document.getElementById("day-figures"), DAY_FIGURES, answer);
    showFigures(document.getElementById("run-figures"), RUN_FIGURES, answer);
    showFigures(document.getElementById("theory-figures"), THEORY_FIGURES, answer);
    figures.dataset.seed = String(answer.seed);
    figures.dataset.runs = String(answer.runs);
    figures.hidden = false;
    drawCharts(answer);
  }

  handlers["analysis-progress"] = ({ done, runs }) => {
    progress.max = runs;
    progress.value = done;
    progressText.textContent = `${grouping.format(done)} / ${grouping.format(runs)} 回`;
  };

  handlers.analysis = ({ answer }) => {
    setBusy(false);
    if ("error" in answer) {
      status.hidden = true;
      showMessage(answer.error);
    } else {
      showAnalysis(answer);
    }
    answered();
  };

  analysisForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (busy) {
      return;
    }
    setBusy(true, analyzeButton);
    startedAt = performance.now();
    progress.value = 0;
    progressText.textContent = "";
    status.hidden = false;
    worker.postMessage({ kind: "analyze", ...startTexts(), runsText: boxText(runsBox.value.trim()) });
  });
