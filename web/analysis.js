  // The analysis views (inside the page's script): many runs of the same inputs, their
  // figures beside the machine's theory, three charts, then the border and the expected
  // profit against the spin rate.
  const analysisForm = document.getElementById("analysis-form");
  const analyzeButton = document.getElementById("analyze");
  const runsBox = document.getElementById("runs");
  const status = document.getElementById("analysis-status");
  const progress = document.getElementById("analysis-progress");
  const progressText = document.getElementById("analysis-progress-text");
  const figures = document.getElementById("analysis-figures");

  // Rounded to the yen; a tiny negative is 0, not "-0".
  const yen = (v) => `${grouping.format(Math.round(v) + 0)} 円`;
  const share = (v) => `${(v * 100).toFixed(1)} %`;
  const days = (v) => `${grouping.format(Math.round(v))} 日`;
  const spins = (v) => `${grouping.format(Math.round(v))} 回転`;
  const balls = (v) => `${grouping.format(Math.round(v * 10) / 10)} 玉`;
  const odds = (p) => `1/${(1 / p).toFixed(2)}`;
  const plain = (digits, unit) => (v) => `${v.toFixed(digits)}${unit}`;
  const rate = (v) => grouping.format(v);
  const rateUnit = (v) => `${rate(v)} 回／千円`;

  // The value at a path such as "day.profit_percentiles.p50" of the analysis.
  const at = (answer, path) => path.split(".").reduce((v, key) => (v == null ? v : v[key]), answer);

  // Each figure's label is the analysis's own ({"day":{"mean_profit":"平均収支",…},…}, as
  // kestrel-cli analyze labels its lines).
  const FIGURE_LABELS = {{FIGURE_LABELS}};
  // Each figure: its path in the analysis (which kestrel-cli analyze --json also has), how it
  // is written, one line that explains it, and what follows the label where the figure is a
  // part of the labelled one (one of its percentiles).
  const figureRow = (path, write, explanation, part = "") => {
    const [group, key] = path.split(".");
    const label = FIGURE_LABELS[group][key];
    if (!label) throw new Error(`no label for ${path}`);
    return [label + part, path, write, explanation];
  };
  const DAY_FIGURES = [
    figureRow("day.mean_profit", yen, "全部の日の収支の平均。プラスならこの条件で勝てる台です。"),
    figureRow("day.mean_profit_ci95", (v) => `${yen(v[0])} ～ ${yen(v[1])}`,
      "本当の平均収支が95%の確からしさで入る範囲。回数を増やすと狭くなります。"),
    figureRow("day.sd_profit", yen, "1日の収支が平均からふつうどれだけぶれるか。"),
    figureRow("day.profit_percentiles.p50", yen, "半分の日はこれより勝ち、半分の日はこれより負けています。",
      "の中央値"),
    figureRow("day.profit_percentiles", (v) => `${yen(v.p5)} / ${yen(v.p95)}`,
      "20日に1日はこれより悪い日 / これより良い日があります。", "の5% / 95%点"),
    figureRow("day.losing_day_probability", share, "収支がマイナスで終わる日の割合。"),
    figureRow("day.mean_investment", yen, "1日に使うお金（使った貯玉を円にした分と現金）の平均。"),
    figureRow("day.investment_percentiles.p95", yen, "20日に1日は、これ以上のお金を使います。", "の95%点"),
    figureRow("day.hourly_profit", yen, "1日の平均収支を打った時間で割った額。"),
    figureRow("day.profit_per_normal_spin", (v) => `${v.toFixed(2)} 円`,
      "通常1回転あたりの収支の平均。回すほどこの額ずつ増える（減る）と見込めます。"),
    figureRow("day.won_ball_ratio", share,
      "通常回転のうち、その日に出した玉で打った割合。高いほど現金の換金差で損しません。"),
    figureRow("day.mean_normal_spins", spins, "1日に通常時で回した回数の平均。"),
    figureRow("day.mean_first_hits", plain(2, " 回"), "1日に通常時で大当りした回数の平均。"),
    figureRow("day.max_chain", plain(0, " 回"), "全部の回でいちばん長かった連チャン。"),
  ];
  const RUN_FIGURES = [
    figureRow("run.mean_profit", yen, "全日数を打ったときの合計収支の平均。"),
    figureRow("run.behind_probability", share, "全日数を打ち終えて合計がマイナスになる確率。"),
    figureRow("run.bankroll_for_risk.yen", yen,
      "この額を用意すれば、期間中にお金が尽きる確率が5%で済みます。"),
    figureRow("run.max_drawdown_percentiles", (v) => `${yen(v.p50)} / ${yen(v.p95)}`,
      "累積収支がそれまでの最高からいちばん大きく下がった額（ドローダウン）。ふつうの期間 / 悪い期間。",
      "の中央値 / 95%点"),
    figureRow("run.longest_losing_streak_percentiles", (v) => `${days(v.p50)} / ${days(v.p95)}`,
      "負ける日がいちばん長く続いた日数。ふつうの期間 / 悪い期間。", "の中央値 / 95%点"),
  ];
  const THEORY_FIGURES = [
    figureRow("theory.first_hit_probability", odds, "通常1回転で大当りする確率（台の確率からの計算）。"),
    figureRow("theory.continuation_rate", share, "初当りの後、もう1回以上大当りが続く確率。"),
    figureRow("theory.mean_chain", plain(3, " 回"), "初当り1回から通常に戻るまでの大当りの回数の平均。"),
    figureRow("theory.mean_bonus_balls_per_first_hit", balls, "初当り1回（連チャン込み）で出る玉の平均。"),
    figureRow("theory.border_balls", plain(2, " 回／千円"), "出した玉だけで打つとして、損も得もしない回転率。"),
    figureRow("theory.balls_per_day", balls, "1日の終わりに、始めより増えている玉の数の期待値。"),
  ];
  // A figure that does not exist is said in words, never as a dash that reads as a minus.
  const NONE_TEXT = "なし";

  function figureTerm(label, explanation) {
    const term = document.createElement("dt");
    const details = document.createElement("details");
    details.className = "explain-more";
    const summary = document.createElement("summary");
    summary.textContent = label;
    const text = document.createElement("p");
    text.textContent = explanation;
    details.append(summary, text);
    term.append(details);
    return term;
  }

  function showFigures(list, table, answer, attribute = "figure") {
    const rows = [];
    for (const [label, path, write, explanation, noneText = NONE_TEXT] of table) {
      const value = at(answer, path);
      const row = document.createElement("div");
      row.className = "figure";
      const detail = document.createElement("dd");
      detail.dataset[attribute] = path;
      detail.dataset.value = JSON.stringify(value);
      detail.textContent = value == null ? noneText : write(value);
      row.append(figureTerm(label, explanation), detail);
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
        yFormat: inManYen,
        bands: fan,
        marks: [{ value: -bankroll.yen,
          label: `資金 ${yen(bankroll.yen)}（尽きる確率 ${share(bankroll.risk)}）`, kind: "bankroll" }],
      }));

    const counts = day.chain_counts;
    const total = counts.reduce((a, b) => a + b, 0);
    const theory = answer.theory.chain_probabilities;
    const shown = Math.max(5, Math.min(theory.length, counts.length + 1, CHAIN_CHART_MOST));
    KestrelCharts.keepDrawn(document.getElementById("chain-chart"), (box) =>
      KestrelCharts.bars(box, {
        title: "連チャン数の分布",
        xLabel: "連チャン数（回）",
        yLabel: "割合（％）",
        yFormat: (v) => (v * 100).toFixed(0),
        simulated: Array.from({ length: shown }, (_, k) => (total ? (counts[k] || 0) / total : 0)),
        theory: theory.slice(0, shown),
      }));
    document.getElementById("chain-note").textContent = chainNote(counts, total, shown);
  }

  // The chain chart shows chains of 1 to at most this many jackpots.
  const CHAIN_CHART_MOST = 20;

  // Where the chain chart stops, and what lies beyond it.
  function chainNote(counts, total, shown) {
    const beyond = counts.slice(shown).reduce((a, b) => a + b, 0);
    const range = `グラフは連チャン 1～${shown} 回です。`;
    if (beyond === 0) {
      return `${range}それより長い連チャンはありませんでした（最長 ${counts.length} 回）。`;
    }
    return `${range}${shown + 1} 回以上の連チャン ${grouping.format(beyond)} 回（${share(beyond / total)}）はグラフの外です` +
      `（最長 ${counts.length} 回）。`;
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

  // Work expected to take longer than this shows how long it still needs.
  const ESTIMATE_AFTER_MILLISECONDS = 2000;

  function remainingText(done, runs) {
    const elapsed = performance.now() - startedAt;
    const total = (elapsed / Math.max(1, done)) * runs;
    if (done === 0 || total < ESTIMATE_AFTER_MILLISECONDS) {
      return "";
    }
    return `・残り約 ${grouping.format(Math.ceil((total - elapsed) / 1000))} 秒`;
  }

  function showProgress(done, runs) {
    progress.max = runs;
    progress.value = done;
    progressText.textContent = `${grouping.format(done)} / ${grouping.format(runs)} 回${remainingText(done, runs)}`;
  }

  // The runs are played by the whole pool, a piece of runs at a time: each worker is handed
  // its next piece as it answers the last, sized to take about PIECE_MILLISECONDS (so that
  // progress shows often) and never more than an even share of the runs still to hand out.
  // The pieces go to the first worker, which joins them in run order: the figures are the
  // same for any number of workers.
  const PIECE_MILLISECONDS = 100;
  let playing = null; // {runs, handedOut, done, pieces} of the analysis under way

  function handOut(to, count) {
    const left = playing.runs - playing.handedOut;
    if (left > 0) {
      const runs = Math.max(1, Math.min(count, Math.ceil(left / pool.length)));
      pool[to].postMessage({ kind: "analysis-play", first: playing.handedOut, count: runs });
      playing.handedOut += runs;
    }
  }

  // Every worker answers the same plan; the first one's is taken.
  handlers["analysis-plan"] = ({ plan }, from) => {
    if (from !== 0) {
      return;
    }
    if ("error" in plan) {
      handlers.analysis({ answer: plan });
      return;
    }
    playing = { runs: plan.runs, handedOut: 0, done: 0, pieces: [] };
    chartRuns = plan.chart_runs;
    pool.forEach((_, i) => handOut(i, 1));
  };

  handlers["analysis-piece"] = ({ count, piece, milliseconds }, from) => {
    playing.pieces.push(piece);
    playing.done += count;
    showProgress(playing.done, playing.runs);
    handOut(from, Math.round(PIECE_MILLISECONDS / Math.max(milliseconds / count, 0.01)));
    if (playing.done === playing.runs) {
      pool[0].postMessage({ kind: "analysis-finish", pieces: playing.pieces }, playing.pieces);
      playing = null;
    }
  };

  // The border chart: kestrel-cli border --json's and sweep --json's answers for the first
  // runs of the analysis (its seed, inputs and spin rates around the border and the player's).
  const borderStatus = document.getElementById("border-status");
  const borderProgress = document.getElementById("border-progress");
  const borderProgressText = document.getElementById("border-progress-text");
  const borderBox = document.getElementById("border-figures-box");
  const BORDER_CHART_DAYS = {{BORDER_CHART_DAYS}};

  const rateInterval = (v) => `${v[0] == null ? "15 未満" : rate(v[0])} ～ ${
    v[1] == null ? "1000 超" : rate(v[1])} 回／千円`;
  const BORDER_FIGURES = [
    ["ボーダー（円で）", "border", rateUnit,
      "あなたの換金率・貯玉・時間で、1日の平均収支がちょうど0になる回転率。", "なし（下の説明）"],
    ["その95%区間", "border_ci95", rateInterval, "本当のボーダーが95%の確からしさで入る範囲。"],
    ["持ち玉ボーダー（理論値）", "border_balls", (v) => rateUnit(Math.round(v * 100) / 100),
      "出した玉だけで打つとした、台の確率から計算したボーダー。"],
    ["計算に使った回数", "runs", (v) => `${grouping.format(v)} 回`, "このボーダーとグラフを計算した回数。"],
  ];
  const signedYen = (v) => `${Math.round(v) > 0 ? "+" : ""}${yen(v)}`;
  // Why the border in yen differs from the ball-basis one: kestrel-cli border's breakdown.
  const BORDER_BREAKDOWN = [
    ["持ち玉での価値（連チャンは最後まで）", "ball_basis_value", signedYen,
      "その日の玉を、連チャンを最後まで打ったとして換金率で円にした価値。"],
    ["現金で借りた玉の換金差", "gap_reasons.exchange_loss", signedYen,
      "現金の玉は1個4円で借りますが、換金では換金率でしか戻りません。"],
    ["最後の500円の使い残し", "gap_reasons.unused_cash", signedYen,
      "現金は500円ずつなので、最後の500円の打たなかった分は損になります。"],
    ["閉店での打ち切り（持ち越し無）", "gap_reasons.day_end", signedYen,
      "持ち越し無のとき、時間で打ち切った連チャンの分。"],
    ["平均収支", "mean_profit", signedYen, "上の4つの合計。ボーダーでは0円です。"],
  ];
  const NO_BORDER = {
    losing_everywhere: "回転率 15～1000 のどこでも平均収支がマイナスで、ボーダーはありません。",
    winning_everywhere: "回転率 15 でも平均収支がプラスで、ボーダーは 15 未満です。",
  };

  // Where the player's rate stands beside the border, and which runs the chart used: the
  // analysis's own, or plainly fewer of them.
  function borderNote(border, current) {
    const days = border.runs * border.parameters.days;
    const used = border.runs < analysisRuns
      ? `このグラフとボーダーは、解析 ${grouping.format(analysisRuns)} 回のうち最初の ${grouping.format(border.runs)} 回` +
        `（${grouping.format(days)} 日）だけで計算しました（スマートフォンでもすぐ終わるよう最大 ` +
        `${grouping.format(BORDER_CHART_DAYS)} 日分）。使った日が少ないので、上の1日の平均収支とは少し違います。`
      : `このグラフとボーダーは、解析と同じ ${grouping.format(border.runs)} 回（${grouping.format(days)} 日）で計算しました。`;
    const same = "どの回転率も同じ乱数で打っています。";
    if (border.border == null) {
      return `${NO_BORDER[border.outcome]}${used}${same}`;
    }
    return `${borderSide(border, current)}${used}${same}`;
  }

  function borderSide(border, current) {
    const said = `ボーダーは ${rateUnit(border.border)}、今の回転率 ${rate(current)} は`;
    const [low, high] = border.border_ci95 || [null, null];
    const gap = Math.round((current - border.border) * 100) / 100;
    const within = border.border_ci95 && (low == null || current >= low) && (high == null || current <= high);
    if (within) {
      return `${said}ボーダーの95%区間の中で、勝ち負けは誤差の範囲です。`;
    }
    const side = gap > 0 ? `それより ${rate(gap)} 回／千円上（勝てる側）` : gap < 0
      ? `それより ${rate(-gap)} 回／千円下（負ける側）` : "ボーダーと同じ";
    return `${said}${side}です。`;
  }

  function showSweepTable(sweep) {
    const cell = (value, text) => {
      const td = document.createElement("td");
      td.dataset.value = JSON.stringify(value);
      td.textContent = text;
      return td;
    };
    document.querySelector("#border-table tbody").replaceChildren(...sweep.map((point) => {
      const row = document.createElement("tr");
      const ci = point.mean_profit_ci95;
      row.append(cell(point.spin_rate, rate(point.spin_rate)), cell(point.mean_profit, yen(point.mean_profit)),
        cell(ci, ci ? `${yen(ci[0])} ～ ${yen(ci[1])}` : NONE_TEXT));
      return row;
    }));
  }

  function showBorder({ border, sweep }) {
    const current = border.parameters.spin_rate;
    showFigures(document.getElementById("border-figures"), BORDER_FIGURES, border, "borderFigure");
    const breakdown = document.getElementById("border-breakdown");
    breakdown.hidden = border.border == null;
    showFigures(document.getElementById("border-breakdown-figures"), BORDER_BREAKDOWN, border, "borderFigure");
    document.getElementById("border-note").textContent = borderNote(border, current);
    showSweepTable(sweep);
    borderStatus.hidden = true;
    borderBox.hidden = false;
    const withBand = sweep.every((point) => point.mean_profit_ci95);
    const marks = [{ value: current, label: `今の回転率 ${rate(current)}`, kind: "current" }];
    if (border.border != null) {
      marks.unshift({ value: border.border, label: `ボーダー ${rate(border.border)}`, kind: "border",
        interval: border.border_ci95 });
    }
    const title = "回転率と1日の期待収支";
    KestrelCharts.keepDrawn(document.getElementById("border-chart"), (box) =>
      KestrelCharts.line(box, {
        title,
        description: `回転率 ${rate(sweep[0].spin_rate)}～${rateUnit(sweep[sweep.length - 1].spin_rate)}` +
          `の1日の平均収支と95%信頼区間。${borderNote(border, current)}`,
        xLabel: "回転率（回／千円）",
        yLabel: "1日の期待収支（円）",
        xs: sweep.map((point) => point.spin_rate),
        mean: sweep.map((point) => point.mean_profit),
        low: withBand ? sweep.map((point) => point.mean_profit_ci95[0]) : null,
        high: withBand ? sweep.map((point) => point.mean_profit_ci95[1]) : null,
        marks,
      }));
  }

  // How long the border chart will take, from the analysis just timed: its days cost about
  // BORDER_COST_RATIO days of the analysis each (0.8 s for 20,000 days beside 0.7 s for
  // 100,000 in desktop Chromium), and the ratio last measured here once there is one.
  let borderCostRatio = 5;
  let borderTiming = null; // {began, expected} of the border chart under way

  function planBorderTiming(answer) {
    const analysisMilliseconds = performance.now() - startedAt;
    const days = answer.runs * answer.parameters.days;
    const chartDays = Math.min(answer.runs, Math.max(1, Math.floor(BORDER_CHART_DAYS / answer.parameters.days))) *
      answer.parameters.days;
    const perDay = analysisMilliseconds / days;
    borderTiming = { began: performance.now(), perChartDays: perDay * chartDays,
      expected: perDay * chartDays * borderCostRatio };
  }

  function learnBorderCost() {
    if (borderTiming && borderTiming.perChartDays > 0) {
      borderCostRatio = (performance.now() - borderTiming.began) / borderTiming.perChartDays;
    }
    borderTiming = null;
  }

  function borderRemainingText() {
    if (!borderTiming || borderTiming.expected < ESTIMATE_AFTER_MILLISECONDS) {
      return "";
    }
    const left = borderTiming.expected - (performance.now() - borderTiming.began);
    return left > 0 ? `・残り約 ${grouping.format(Math.ceil(left / 1000))} 秒` : "・まもなく終わります";
  }

  // The border chart in two steps: the border's passes, then the sweep around it.
  const BORDER_CHART_STEPS = 2;

  function showBorderProgress(done) {
    borderProgress.max = BORDER_CHART_STEPS;
    borderProgress.value = done;
    borderProgressText.textContent = (done === 0 ? "ボーダーを探索中…" : "回転率ごとに計算中…") + borderRemainingText();
  }

  // The chart's runs, shared by the pool as even, consecutive pieces; the first worker takes
  // the pieces (in any order) and goes on.
  let chartRuns = 0;
  let sharing = null; // {left, pieces, border} of the pass or sweep under way

  function shareChartRuns(message, border) {
    sharing = { left: 0, pieces: [], border };
    pool.forEach((worker, i) => {
      const first = Math.floor((i * chartRuns) / pool.length);
      const end = Math.floor(((i + 1) * chartRuns) / pool.length);
      if (end > first) {
        sharing.left += 1;
        worker.postMessage({ ...message, first, count: end - first });
      }
    });
  }

  handlers["chart-pass"] = ({ rates }) => {
    showBorderProgress(0);
    shareChartRuns({ kind: "chart-count", rates }, null);
  };

  handlers["chart-sweep"] = ({ border, grid }) => {
    showBorderProgress(1);
    shareChartRuns({ kind: "chart-sweep-play", grid }, border);
  };

  handlers["chart-piece"] = ({ piece }) => {
    sharing.pieces.push(piece);
    sharing.left -= 1;
    if (sharing.left === 0) {
      pool[0].postMessage({ kind: "chart-take", pieces: sharing.pieces, border: sharing.border },
        sharing.pieces);
      sharing = null;
    }
  };

  handlers["border-chart"] = ({ answer }) => {
    learnBorderCost();
    const basis = job?.basis;
    endJob();
    cancelButton.hidden = true;
    if ("error" in answer) {
      borderStatus.hidden = true;
      showMessage(answer.error);
    } else {
      showBorder(answer);
      const fewer = answer.border.runs < analysisRuns ? `（解析 ${grouping.format(analysisRuns)} 回の最初の分）` : "";
      settleBlock(borderBox, { texts: basis.texts, seed: answer.border.seed, runs: answer.border.runs,
        runsNote: fewer });
    }
    answered();
  };

  // The runs of the analysis last shown, which the border chart's note compares with.
  let analysisRuns = 0;

  // The analysis's figures come first; the border chart follows, and the answer is counted
  // when it is drawn.
  handlers.analysis = ({ answer }) => {
    if ("error" in answer) {
      endJob();
      status.hidden = true;
      cancelButton.hidden = true;
      showMessage(answer.error);
      answered();
      return;
    }
    analysisRuns = answer.runs;
    planBorderTiming(answer);
    showAnalysis(answer);
    // For scripts driving the page: how long the analysis took, click to figures shown.
    document.body.dataset.analysisMilliseconds = String(performance.now() - startedAt);
    settleBlock(analysisBlock, { texts: job.basis.texts, seed: answer.seed, runs: answer.runs });
    revealAnswer(analysisBlock);
    borderProgress.value = 0;
    borderStatus.hidden = false;
  };

  const analysisBlock = document.getElementById("analysis-block");
  const cancelButton = document.getElementById("cancel");
  const analysisNote = document.getElementById("analysis-note");

  analysisForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (job) {
      return;
    }
    beginJob(analyzeButton, [analysisBlock, borderBox]);
    progress.value = 0;
    progressText.textContent = "";
    status.hidden = false;
    cancelButton.hidden = false;
    analysisNote.hidden = true;
    const begin = { kind: "analysis-begin", ...startTexts(), runsText: boxText(runsBox.value.trim()) };
    pool.forEach((worker) => worker.postMessage(begin));
  });

  cancelButton.addEventListener("click", () => {
    playing = null;
    sharing = null;
    cancelWork();
    status.hidden = true;
    borderStatus.hidden = true;
    cancelButton.hidden = true;
    analysisNote.textContent = "解析を中止しました。表示中の結果は、それぞれに書かれた条件のものです。";
    analysisNote.hidden = false;
  });
