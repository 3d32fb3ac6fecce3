  // The compare view (inside the page's script): every bundled machine for the boxes' inputs
  // and seed, kestrel-cli compare --json's figures. Each worker plays whole machines, the next
  // one as it answers the last; the rows are put in the picker's order, then sorted by hourly
  // profit as compare sorts them: the same figures for any number of workers.
  const compareForm = document.getElementById("compare-form");
  const compareButton = document.getElementById("compare");
  const compareRuns = document.getElementById("compare-runs");
  const compareStatus = document.getElementById("compare-status");
  const compareNote = document.getElementById("compare-note");
  const compareBlock = document.getElementById("compare-block");
  // The bundled machines: the picker's choices before any file is loaded.
  const comparedMachines = Array.from(machinePicker.options, (option) => option.value);
  let compareWork = null; // {base, answers, handedOut, done} of the comparison under way
  let compareRound = 0; // answers of an earlier comparison are passed over

  function handOutMachine(to) {
    const work = compareWork;
    if (work.handedOut < comparedMachines.length) {
      const index = work.handedOut;
      pool[to].postMessage({ ...work.base, machine: { name: comparedMachines[index], bytes: null }, index });
      work.handedOut += 1;
    }
  }

  // The rows of all machines in the picker's order, sorted as compare sorts them.
  function joinedComparison(answers) {
    const machines = answers.flatMap((answer) => answer.machines);
    machines.sort((a, b) => b.hourly_profit - a.hourly_profit); // stable: ties keep their order
    return { ...answers[0], machines };
  }

  const SVG_SPACE = "http://www.w3.org/2000/svg";
  function svg(name, attributes, parent, text) {
    const node = document.createElementNS(SVG_SPACE, name);
    for (const [key, value] of Object.entries(attributes)) {
      node.setAttribute(key, String(value));
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    parent?.append(node);
    return node;
  }

  // One bar per machine from 0 to its hourly profit, with its 95 % interval as a whisker.
  const COMPARE_ROW = 30;
  const COMPARE_AXIS = 26;
  function drawComparison(box, machines) {
    const width = Math.max(240, box.clientWidth);
    const labelWidth = Math.min(140, Math.round(width * 0.38));
    const height = 8 + machines.length * COMPARE_ROW + COMPARE_AXIS;
    const values = machines.flatMap((m) => [m.hourly_profit, ...(m.hourly_profit_ci95 || [])]);
    const [low, high] = [Math.min(0, ...values), Math.max(0, ...values)];
    const ticks = KestrelCharts.ticks(low, high, Math.max(2, Math.round((width - labelWidth) / 90)));
    const from = Math.min(low, ticks[0]);
    const to = Math.max(high, ticks[ticks.length - 1]);
    const x = (v) => labelWidth + ((v - from) / Math.max(1e-9, to - from)) * (width - labelWidth - 14);
    const chart = svg("svg", { viewBox: `0 0 ${width} ${height}`, width, height, role: "img",
      "aria-label": `時給の比較：${machines.map((m) => `${m.name} ${yen(m.hourly_profit)}`).join("、")}` });
    machines.forEach((m, i) => {
      const middle = 8 + i * COMPARE_ROW + COMPARE_ROW / 2;
      svg("text", { x: 4, y: middle + 4, class: "compare-label" }, chart, m.name);
      const [left, right] = [x(Math.min(0, m.hourly_profit)), x(Math.max(0, m.hourly_profit))];
      svg("rect", { x: left, y: middle - 8, width: Math.max(1, right - left), height: 16,
        class: m.hourly_profit < 0 ? "compare-bar losing" : "compare-bar", "data-source": m.source }, chart);
      const ci = m.hourly_profit_ci95;
      if (ci) {
        svg("line", { x1: x(ci[0]), x2: x(ci[1]), y1: middle, y2: middle, class: "compare-whisker" }, chart);
        for (const end of ci) {
          svg("line", { x1: x(end), x2: x(end), y1: middle - 5, y2: middle + 5, class: "compare-whisker" }, chart);
        }
      }
    });
    const bottom = 8 + machines.length * COMPARE_ROW;
    svg("line", { x1: x(0), x2: x(0), y1: 4, y2: bottom, class: "compare-zero" }, chart);
    for (const tick of ticks) {
      svg("text", { x: x(tick), y: bottom + 16, "text-anchor": "middle", class: "compare-axis" }, chart,
        grouping.format(tick));
    }
    box.replaceChildren(chart);
  }

  // The table's columns: a key of the row, and how it is written.
  const COMPARE_COLUMNS = [
    ["hourly_profit", yen],
    ["hourly_profit_ci95", (v) => `${yen(v[0])} ～ ${yen(v[1])}`],
    ["mean_profit", yen],
    ["border", rateUnit],
    ["losing_day_probability", share],
    ["bankroll_for_risk.yen", yen],
    ["border_balls", (v) => `${v.toFixed(2)} 回／千円`],
    ["continuation_rate", share],
  ];

  function showComparison(answer) {
    document.querySelector("#compare-table tbody").replaceChildren(...answer.machines.map((machine) => {
      const row = document.createElement("tr");
      row.dataset.source = machine.source;
      row.append(valueCell(machine.name, machine.name, "name"), ...COMPARE_COLUMNS.map(([key, write]) => {
        const value = at(machine, key);
        return valueCell(value, value == null ? NONE_TEXT : write(value), key);
      }));
      return row;
    }));
    compareBlock.hidden = false;
    KestrelCharts.keepDrawn(document.getElementById("compare-chart"), (box) => drawComparison(box, answer.machines));
    const best = answer.machines[0];
    document.getElementById("compare-note-text").textContent =
      `${grouping.format(answer.runs)} 回 × ${grouping.format(answer.parameters.days)} 日の比較で、時給がいちばん高いのは ` +
      `${best.name}（${yen(best.hourly_profit)}）です。区間が重なる台どうしは、差が誤差の範囲かもしれません。`;
  }

  function finishComparison(answer) {
    const basis = job?.basis;
    compareWork = null;
    endView();
    endJob();
    if ("error" in answer) {
      showMessage(answer.error);
    } else {
      showComparison(answer);
      showBasis(compareBlock, { texts: basis.texts, seed: answer.seed, runs: answer.runs });
      revealAnswer(compareBlock);
    }
    answered();
  }

  handlers["compare-row"] = ({ index, answer, round }, from) => {
    const work = compareWork;
    if (!work || round !== compareRound) {
      return;
    }
    if ("error" in answer) {
      finishComparison(answer);
      return;
    }
    work.answers[index] = answer;
    work.done += 1;
    showViewProgress(compareStatus, work.done, comparedMachines.length, "台");
    handOutMachine(from);
    if (work.done === comparedMachines.length) {
      finishComparison(joinedComparison(work.answers));
    }
  };

  compareForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (job) {
      return;
    }
    beginView(compareButton, compareBlock, compareStatus, compareNote);
    compareRound += 1;
    // Every machine begins at count 0, as compare without --start-count.
    const base = { kind: "compare-play", ...startTexts(), startCount: "0",
      runsText: boxText(compareRuns.value.trim()), round: compareRound };
    compareWork = { base, answers: new Array(comparedMachines.length), handedOut: 0, done: 0 };
    pool.forEach((_, i) => handOutMachine(i));
  });

  cancelButton.addEventListener("click", () => {
    if (compareWork || viewStatus === compareStatus) {
      compareWork = null;
      endView();
      analysisNote.hidden = true;
      compareNote.textContent = "比較を中止しました。表示中の結果は、書かれた条件のものです。";
      compareNote.hidden = false;
    }
  });
