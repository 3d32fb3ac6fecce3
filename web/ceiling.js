  // The ceiling view (inside the page's script): what taking the chosen machine at each count
  // is worth, kestrel-cli ceiling --json's table for the boxes' inputs and seed. The rows are
  // shared by the pool, a row at a time, and the first worker takes them in the table's order.
  const ceilingForm = document.getElementById("ceiling-form");
  const ceilingButton = document.getElementById("ceiling");
  const ceilingTrials = document.getElementById("ceiling-trials");
  const ceilingStatus = document.getElementById("ceiling-status");
  const ceilingNote = document.getElementById("ceiling-note");
  const ceilingBlock = document.getElementById("ceiling-block");
  let ceilingWork = null; // {rows, handedOut, done, pieces} of the table under way

  const countText = (v) => `${grouping.format(v)} 回転`;
  const CEILING_FIGURES = [
    ["得になる回転数（円で）", "break_even_count", countText,
      "この回転数から上で打ち始めれば、期待収支（理論値）がプラスです。", "なし（どこからでも損）"],
    ["得になる回転数（持ち玉で）", "break_even_count_balls", countText,
      "出した玉だけで打つとしたときの同じ回転数（現金の換金差を数えない）。", "なし（どこからでも損）"],
    ["天井", "ceiling_after", countText, "大当りなしでこの回数を回すと天井です。"],
    ["試行回数", "trials", (v) => `${grouping.format(v)} 回`, "回転数ごとにシミュレーションで打った回数。"],
  ];
  const ciText = (ci) => `${yen(ci[0])} ～ ${yen(ci[1])}`;
  const ballsCi = (ci) => `${balls(ci[0])} ～ ${balls(ci[1])}`;

  function showCeiling(answer) {
    showFigures(document.getElementById("ceiling-figures"), CEILING_FIGURES, answer, "ceilingFigure");
    document.querySelector("#ceiling-table tbody").replaceChildren(...answer.rows.map((row) => {
      const tr = document.createElement("tr");
      tr.append(valueCell(row.count, grouping.format(row.count), "count"),
        valueCell(row.yen, yen(row.yen), "yen"),
        valueCell(row.balls, balls(row.balls), "balls"),
        valueCell(row.simulated_yen, yen(row.simulated_yen), "simulated_yen"),
        valueCell(row.simulated_yen_ci95, ciText(row.simulated_yen_ci95), "simulated_yen_ci95"),
        valueCell(row.simulated_balls, balls(row.simulated_balls), "simulated_balls"),
        valueCell(row.simulated_balls_ci95, ballsCi(row.simulated_balls_ci95), "simulated_balls_ci95"));
      return tr;
    }));
    const counts = answer.rows.map((row) => row.count);
    const even = answer.break_even_count;
    const marks = even == null ? [] : [{ value: even, label: `${grouping.format(even)} 回転から得`, kind: "border" }];
    ceilingBlock.hidden = false;
    KestrelCharts.keepDrawn(document.getElementById("ceiling-chart"), (box) =>
      KestrelCharts.line(box, {
        title: "打ち始めの回転数と期待収支",
        description: `${answer.machine}：回転数 0～${grouping.format(counts[counts.length - 1])} の期待収支。` +
          (even == null ? "どの回転数から打っても損です。" : `${grouping.format(even)} 回転から得になります。`),
        xLabel: "打ち始めの回転数",
        yLabel: "期待収支（円）",
        xs: counts,
        mean: answer.rows.map((row) => row.yen),
        low: answer.rows.map((row) => row.simulated_yen_ci95[0]),
        high: answer.rows.map((row) => row.simulated_yen_ci95[1]),
        marks,
      }));
  }

  function handOutRow(to) {
    if (ceilingWork.handedOut < ceilingWork.rows) {
      pool[to].postMessage({ kind: "ceiling-play", index: ceilingWork.handedOut });
      ceilingWork.handedOut += 1;
    }
  }

  handlers["ceiling-plan"] = ({ plan }, from) => {
    if (from !== 0) {
      return;
    }
    if ("error" in plan) {
      handlers.ceiling({ answer: plan });
      return;
    }
    ceilingWork = { rows: plan.rows, handedOut: 0, done: 0, pieces: new Array(plan.rows) };
    pool.forEach((_, i) => handOutRow(i));
  };

  handlers["ceiling-row"] = ({ index, row }, from) => {
    ceilingWork.pieces[index] = row;
    ceilingWork.done += 1;
    showViewProgress(ceilingStatus, ceilingWork.done, ceilingWork.rows, "回転数");
    handOutRow(from);
    if (ceilingWork.done === ceilingWork.rows) {
      pool[0].postMessage({ kind: "ceiling-finish", rows: ceilingWork.pieces }, ceilingWork.pieces);
      ceilingWork = null;
    }
  };

  handlers.ceiling = ({ answer }) => {
    const basis = job?.basis;
    endView();
    endJob();
    if ("error" in answer) {
      showMessage(answer.error);
    } else {
      showCeiling(answer);
      showBasis(ceilingBlock, { texts: basis.texts, seed: answer.seed });
      revealAnswer(ceilingBlock);
    }
    answered();
  };

  ceilingForm.addEventListener("submit", (event) => {
    event.preventDefault();
    if (job) {
      return;
    }
    beginView(ceilingButton, ceilingBlock, ceilingStatus, ceilingNote);
    // The taking has no start count of its own: it is what the rows vary.
    const begin = { kind: "ceiling-begin", ...startTexts(), startCount: "0",
      trialsText: boxText(ceilingTrials.value.trim()) };
    pool.forEach((worker) => worker.postMessage(begin));
  });

  cancelButton.addEventListener("click", () => {
    if (ceilingWork || viewStatus === ceilingStatus) {
      ceilingWork = null;
      endView();
      analysisNote.hidden = true;
      ceilingNote.textContent = "計算を中止しました。表示中の結果は、書かれた条件のものです。";
      ceilingNote.hidden = false;
    }
  });
