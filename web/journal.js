  // The journal view (inside the page's script): a player's own sessions, entered in the form
  // or imported from a session log, kept in this device's storage only, weighed by the engine
  // as kestrel-cli journal weighs them, and exported back as a log the CLI reads.
  {
    const JOURNAL_KEY = "kestrel.journal";
    const JOURNAL_FORMAT = "kestrel-journal/1";
    // What a log's messages call the journal kept on the device, and a session being entered.
    const STORED_NAME = "この端末の日誌";
    const SAVE_FAILED = "日誌をこの端末に保存できませんでした（ブラウザーの保存領域が使えないか、いっぱいです）。記録は変わっていません。";
    const BLOCKED_TEXT = "保存されている日誌を読めないため、先に上の知らせへの対応を選んでください。";
    // One byte beyond the reader's limit tells it a file is too long without reading it all.
    const MAX_LOG_BYTES = 64 * 1024 * 1024 + 1;

    // The log's columns: label, unit, one line of explanation, and a phone's keyboard.
    const JOURNAL_BOXES = {
      date: ["日付", "", "打った日。自由な文字で書けます（例：2026-11-02）。", "text"],
      machine: ["機種", "", "内蔵の台の名前（standard など）。台ファイルのパスはこのページでは読めません。", "text"],
      hours: ["時間", "時間", "その日に打った時間。", "decimal"],
      normal_spins: ["通常回転", "回", "通常時に回した回数。", "numeric"],
      cash_yen: ["現金投資", "円", "現金で使った額。", "numeric"],
      stored_balls_used: ["使った貯玉", "玉", "店に預けた玉から使った数。", "numeric"],
      balls_end: ["終わりの持ち玉", "玉", "やめたときに持っていた玉（換金の前）。", "numeric"],
      exchange_rate: ["換金率", "円／玉", "玉1個を景品に換えたときの円。等価は4円です。", "decimal"],
      normal_balls: ["通常で使った玉", "玉", "通常回転に使った玉の数。空欄なら回転率の欄から数えます。", "numeric"],
      spin_rate: ["回転率", "回／千円", "台の前で数えた回転率。通常で使った玉が空欄のときに使います。", "decimal"],
      first_hits: ["初当り", "回", "通常時の大当りの回数（空欄でもかまいません）。", "numeric"],
      payout_per_round: ["1R出玉", "玉", "大当り1ラウンドで増える玉。空欄なら98玉。", "decimal"],
      bonus_ball_delta: ["電サポ増減", "玉／回", "ST・時短中の1回転ごとに増減する玉。空欄なら0。", "text"],
    };

    const journalForm = document.getElementById("journal-form");
    const journalAdd = document.getElementById("journal-add");
    const editCancel = document.getElementById("journal-edit-cancel");
    const importBox = document.getElementById("journal-import");
    const exportLink = document.getElementById("journal-export");
    const journalStatus = document.getElementById("journal-status");
    const journalFigures = document.getElementById("journal-figures");
    const problem = document.getElementById("journal-problem");
    const confirmDialog = document.getElementById("journal-confirm");

    let columns = Object.keys(JOURNAL_BOXES); // the engine's order replaces it
    let rows = []; // the journal kept: each session's cells in the columns' order
    let blocked = null; // the stored text that could not be read, kept until the player decides
    let editing = null; // the session being rewritten, or null

    // ---- The engine, on a worker of its own, asked one thing at a time --------------------

    let journalWorker = null;
    let asked = 0;
    const waiting = new Map();

    function askEngine(message, transfer = []) {
      if (!journalWorker) {
        journalWorker = engineWorker(false);
        journalWorker.addEventListener("message", ({ data }) => {
          const answer = "failure" in data ? { error: WORKER_FAILED } : data.answer;
          waiting.get(data.sequence ?? [...waiting.keys()][0])?.(answer);
          waiting.delete(data.sequence ?? [...waiting.keys()][0]);
        });
        journalWorker.addEventListener("error", (event) => {
          event.preventDefault();
          waiting.forEach((resolve) => resolve({ error: WORKER_FAILED }));
          waiting.clear();
          journalWorker = null;
        });
      }
      asked += 1;
      const sequence = asked;
      return new Promise((resolve) => {
        waiting.set(sequence, resolve);
        journalWorker.postMessage({ ...message, sequence }, transfer);
      });
    }

    // The journal of a log's bytes: {journal, cells} or {error}.
    function weigh(bytes, fileName, cells) {
      const buffer = bytes.slice(0, MAX_LOG_BYTES).buffer;
      return askEngine({ kind: "journal", bytes: buffer, fileName, cells }, [buffer]);
    }

    // One operation at a time, in order: an import, a change, a reload from storage.
    let queue = Promise.resolve();
    let pending = 0;
    function inTurn(work) {
      pending += 1;
      document.body.dataset.journalPending = String(pending);
      queue = queue.then(async () => {
        document.body.dataset.journalBusy = "";
        journalAdd.setAttribute("aria-busy", "true");
        try {
          await work();
        } finally {
          journalAdd.setAttribute("aria-busy", "false");
          delete document.body.dataset.journalBusy;
          // For scripts driving the page: operations done so far, and still to do.
          pending -= 1;
          document.body.dataset.journalPending = String(pending);
          document.body.dataset.journalDone = String(Number(document.body.dataset.journalDone || 0) + 1);
        }
      });
      return queue;
    }

    // ---- The log as text ------------------------------------------------------------------

    // A cell quoted when it holds a comma, a quote or a line end (RFC 4180).
    const csvCell = (text) => (/[",\r\n]/.test(text) ? `"${text.replaceAll("\"", "\"\"")}"` : text);
    // The log as kestrel-cli journal reads it: a header row, then a row per session.
    const logText = (sessions) =>
      [columns, ...sessions].map((cells) => `${cells.map(csvCell).join(",")}\n`).join("");
    const encoded = (text) => new TextEncoder().encode(text);

    // ---- Storage: the whole journal as one value, written in one step ----------------------

    const storedText = () => {
      try {
        return localStorage.getItem(JOURNAL_KEY);
      } catch {
        return null;
      }
    };

    function save(sessions) {
      try {
        if (sessions.length === 0) {
          localStorage.removeItem(JOURNAL_KEY);
        } else {
          localStorage.setItem(JOURNAL_KEY, JSON.stringify({ format: JOURNAL_FORMAT, columns, sessions }));
        }
        return true;
      } catch {
        return false;
      }
    }

    // The sessions of a stored value, or why it is not a journal of this page.
    function storedSessions(text) {
      let value;
      try {
        value = JSON.parse(text);
      } catch {
        return { why: "中身が JSON ではありません" };
      }
      if (value?.format !== JOURNAL_FORMAT) {
        return { why: `形式が ${JOURNAL_FORMAT} ではありません` };
      }
      const isRow = (row) => Array.isArray(row) && row.length === columns.length &&
        row.every((cell) => typeof cell === "string");
      if (JSON.stringify(value.columns) !== JSON.stringify(columns) || !Array.isArray(value.sessions) ||
          !value.sessions.every(isRow)) {
        return { why: "列や記録の形が違います" };
      }
      return { sessions: value.sessions };
    }

    function showProblem(text, why) {
      blocked = text;
      document.getElementById("journal-problem-text").textContent =
        `この端末に保存されている日誌を読めません（${why}）。消さずにそのまま残してあります。` +
        "ファイルに書き出して残すか、消して新しく始めるかを選べます。";
      const save = document.getElementById("journal-problem-save");
      URL.revokeObjectURL(save.href);
      save.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
      problem.hidden = false;
    }

    // The journal as stored, read again: at the start and when another tab changes it.
    async function loadStored() {
      const text = storedText();
      blocked = null;
      problem.hidden = true;
      if (text === null) {
        show([], null);
        return;
      }
      const { sessions, why } = storedSessions(text);
      if (!sessions) {
        showProblem(text, why);
        show([], null);
        return;
      }
      if (sessions.length === 0) {
        show([], null);
        return;
      }
      const answer = await weigh(encoded(logText(sessions)), STORED_NAME, false);
      if ("error" in answer) {
        showProblem(text, answer.error);
        show([], null);
        return;
      }
      show(sessions, answer.journal);
    }

    // Makes sessions the journal, if the engine reads them and the device keeps them: else
    // the message, and nothing changes. Answers whether it did.
    async function commit(sessions, fileName, done) {
      if (blocked !== null) {
        showMessage(BLOCKED_TEXT);
        return false;
      }
      let journal = null;
      if (sessions.length > 0) {
        const answer = await weigh(encoded(logText(sessions)), fileName, false);
        if ("error" in answer) {
          showMessage(answer.error);
          return false;
        }
        journal = answer.journal;
      }
      if (!save(sessions)) {
        showMessage(SAVE_FAILED);
        return false;
      }
      show(sessions, journal);
      journalStatus.textContent = done;
      return true;
    }

    // ---- The form -------------------------------------------------------------------------

    const boxOf = (column) => document.getElementById(`journal-${column.replaceAll("_", "-")}`);

    function buildForm() {
      const fields = document.getElementById("journal-fields");
      for (const column of columns) {
        const [label, unit, explanation, mode] = JOURNAL_BOXES[column] || [column, "", "", "text"];
        const id = boxOf(column)?.id || `journal-${column.replaceAll("_", "-")}`;
        if (document.getElementById(id)) {
          continue;
        }
        const field = document.createElement("div");
        field.className = "field";
        field.innerHTML =
          `<label for="${id}"></label><input id="${id}" type="text" spellcheck="false"` +
          ` data-column="${column}" aria-describedby="${id}-unit ${id}-explain">` +
          `<span class="unit" id="${id}-unit"></span><p class="explain" id="${id}-explain"></p>`;
        field.querySelector("label").textContent = label;
        field.querySelector(".unit").textContent = unit;
        field.querySelector(".explain").textContent = explanation;
        const input = field.querySelector("input");
        input.inputMode = mode;
        if (mode === "text") {
          input.classList.add("journal-text");
        }
        if (column === "machine") {
          input.setAttribute("list", "journal-machine-names");
        }
        fields.append(field);
      }
    }

    // The form's texts as cells: blanks around them dropped, as the log's reader drops them.
    const formCells = () => columns.map((column) => boxOf(column).value.replace(/^[ \t]+|[ \t]+$/g, ""));

    function fillForm(cells) {
      columns.forEach((column, c) => {
        boxOf(column).value = cells ? cells[c] : "";
      });
    }

    function setEditing(index) {
      editing = index;
      journalAdd.querySelector(".start-text").textContent =
        index === null ? "記録を追加" : `${index + 1} 日目の記録を書き換える`;
      document.getElementById("journal-legend").textContent =
        index === null ? "1日分の記録" : `${index + 1} 日目の記録（書き換え中）`;
      editCancel.hidden = index === null;
    }

    // Asks the player with the page's dialog; answers whether they agreed.
    function confirmFirst(text, agree) {
      document.getElementById("journal-confirm-text").textContent = text;
      document.getElementById("journal-confirm-ok").textContent = agree;
      confirmDialog.returnValue = "";
      confirmDialog.showModal();
      return new Promise((resolve) => {
        confirmDialog.addEventListener("close", () => resolve(confirmDialog.returnValue === "ok"), { once: true });
      });
    }

    const sessionName = (cells) => `${cells[columns.indexOf("date")]}・${cells[columns.indexOf("machine")]}`;

    journalForm.addEventListener("submit", (event) => {
      event.preventDefault();
      startJournal();
      inTurn(async () => {
        const cells = formCells();
        const index = editing;
        if (index !== null && !(await confirmFirst(
          `${index + 1} 日目（${sessionName(rows[index])}）の記録を、入力した内容に書き換えますか？`, "書き換える"))) {
          return;
        }
        const sessions = index === null ? [...rows, cells] : rows.map((row, i) => (i === index ? cells : row));
        const done = index === null ? `${sessions.length} 日目の記録を追加しました。` : `${index + 1} 日目の記録を書き換えました。`;
        if (await commit(sessions, "入力した記録", done)) {
          fillForm(null);
          setEditing(null);
        }
      });
    });

    editCancel.addEventListener("click", () => {
      fillForm(null);
      setEditing(null);
    });

    function editSession(index) {
      fillForm(rows[index]);
      setEditing(index);
      journalForm.scrollIntoView({ block: "start" });
      boxOf(columns[0]).focus({ preventScroll: true });
    }

    function deleteSession(index) {
      inTurn(async () => {
        if (!(await confirmFirst(
          `${index + 1} 日目（${sessionName(rows[index])}）の記録を削除しますか？元には戻せません。`, "削除する"))) {
          return;
        }
        if (await commit(rows.filter((_, i) => i !== index), STORED_NAME, `${index + 1} 日目の記録を削除しました。`)) {
          if (editing !== null) {
            fillForm(null);
            setEditing(null);
          }
        }
      });
    }

    // ---- Import and export ----------------------------------------------------------------

    importBox.addEventListener("change", () => {
      const file = importBox.files[0];
      if (!file) {
        return;
      }
      startJournal();
      inTurn(async () => {
        importBox.value = "";
        if (blocked !== null) {
          showMessage(BLOCKED_TEXT);
          return;
        }
        let bytes;
        try {
          bytes = new Uint8Array(await file.slice(0, MAX_LOG_BYTES).arrayBuffer());
        } catch {
          showMessage(`${file.name}: cannot be read`);
          return;
        }
        const answer = await weigh(bytes, file.name, true);
        if ("error" in answer) {
          showMessage(answer.error);
          return;
        }
        if (rows.length > 0 && !(await confirmFirst(
          `今の ${rows.length} 日分の記録を、${file.name} の ${answer.cells.length} 日分と置き換えますか？`, "置き換える"))) {
          return;
        }
        if (await commit(answer.cells, file.name, `${file.name} から ${answer.cells.length} 日分を読み込みました。`) &&
            editing !== null) {
          fillForm(null); // the session being rewritten is no longer the journal's
          setEditing(null);
        }
      });
    });

    function updateExport() {
      if (exportLink.href.startsWith("blob:")) {
        URL.revokeObjectURL(exportLink.href);
      }
      if (rows.length === 0) {
        exportLink.removeAttribute("href");
        exportLink.setAttribute("aria-disabled", "true");
        return;
      }
      exportLink.href = URL.createObjectURL(new Blob([logText(rows)], { type: "text/csv" }));
      exportLink.removeAttribute("aria-disabled");
    }

    document.getElementById("journal-problem-clear").addEventListener("click", () => {
      inTurn(async () => {
        if (!(await confirmFirst("保存されている読めない日誌を消して、空の日誌から始めますか？元には戻せません。", "消す"))) {
          return;
        }
        try {
          localStorage.removeItem(JOURNAL_KEY);
        } catch {
          showMessage(SAVE_FAILED);
          return;
        }
        blocked = null;
        problem.hidden = true;
        show([], null);
      });
    });

    window.addEventListener("storage", (event) => {
      if (event.key === JOURNAL_KEY || event.key === null) {
        startJournal();
        inTurn(loadStored);
      }
    });

    // ---- The figures ----------------------------------------------------------------------

    const signedYen = (v) => `${v > 0 ? "+" : ""}${grouping.format(Math.round(v) + 0)} 円`;
    const sigmas = (v) => `${v > 0 ? "+" : ""}${v.toFixed(2)}σ`;
    const spinRate = (v) => `${v.toFixed(2)} 回／千円`;
    const wholeCount = (unit) => (v) => `${grouping.format(Math.round(v))} ${unit}`;

    // Each figure: label, key in kestrel-cli journal --json's figures, how it is written, and
    // one line that explains it.
    const JOURNAL_FIGURES = [
      ["収支", "result_yen", signedYen, "終わりの持ち玉を換金率で円にし、使った貯玉と現金を引いた額。"],
      ["仕事量", "work_done_yen", signedYen, "回した通常回転が、測った回転率で平均していくらになるか（台の理論値から）。"],
      ["運", "luck_yen", signedYen, "収支－仕事量。大当りが平均よりどれだけ多く（少なく）出たか。"],
      ["運（標準偏差）", "luck_sd", sigmas, "運が収支の標準偏差いくつ分か。±2σを超えることは20回に1回ほどです。"],
      ["収支の標準偏差", "result_sd_yen", wholeCount("円"), "この回転数を打ったときの収支のふつうのぶれ。"],
      ["回転率", "spin_rate", spinRate, "250×通常回転÷通常で使った玉。"],
      ["その95%区間", "spin_rate_ci95", (v) => `${v[0].toFixed(2)} ～ ${v[1].toFixed(2)} 回／千円`,
        "本当の回転率が95%の確からしさで入る範囲。回すほど狭くなります。"],
      ["ボーダー（円）", "border", spinRate, "この換金率と現金の割合で、仕事量が0になる回転率。"],
      ["ボーダーを上回る確率", "above_border_probability", (v) => `${(v * 100).toFixed(1)} %`,
        "本当の回転率がボーダーより上である確率。"],
      ["通常回転", "normal_spins", wholeCount("回"), "通常時に回した回数。"],
      ["通常で使った玉", "balls_played", wholeCount("玉"), "通常回転に使った玉（空欄なら回転率から）。"],
    ];
    const CUMULATIVE_FIGURES = [
      ["累計収支", "cumulative_result_yen", signedYen, "最初の日からこの日までの収支の合計。"],
      ["累計仕事量", "cumulative_work_done_yen", signedYen, "最初の日からこの日までの仕事量の合計。"],
    ];

    // A figure list of an object of the journal; each value carries its path in the answer.
    function figureList(figures, path, table) {
      const list = document.createElement("dl");
      list.className = "figure-list";
      for (const [label, key, write, explanation] of table) {
        const value = figures[key];
        const row = document.createElement("div");
        row.className = "figure";
        const detail = document.createElement("dd");
        detail.dataset.journal = `${path}.${key}`;
        detail.dataset.value = JSON.stringify(value);
        detail.textContent = value == null ? NONE_TEXT : write(value);
        row.append(figureTerm(label, explanation), detail);
        list.append(row);
      }
      return list;
    }

    // How many more spins tell the spin rate from the border, in the words of kestrel-cli.
    function confirmText(machine) {
      if (machine.border == null) {
        return "ボーダーなし（初当りに価値がない）";
      }
      if (machine.more_spins_to_confirm == null) {
        return "ボーダーに近すぎて決まりません";
      }
      if (machine.more_spins_to_confirm === 0) {
        return `決まっています（ボーダーより${machine.spin_rate_ci95[0] > machine.border ? "上" : "下"}）`;
      }
      return `あと ${grouping.format(Math.round(machine.more_spins_to_confirm))} 回転（約 ${grouping.format(Math.round(machine.more_yen_to_confirm))} 円）`;
    }

    function machineBlock(machine, m) {
      const block = document.createElement("section");
      block.className = "journal-machine";
      const title = document.createElement("h4");
      title.textContent = `${machine.machine}（${grouping.format(machine.sessions)} 日・運の標準偏差は${
        machine.variance === "exact" ? "理論値" : "シミュレーション"}から）`;
      title.dataset.journal = `machines.${m}.variance`;
      title.dataset.value = JSON.stringify(machine.variance);
      const confirm = document.createElement("p");
      confirm.className = "journal-confirm-spins";
      confirm.textContent = `ボーダーとの上下が95%で決まるまで：${confirmText(machine)}`;
      for (const key of ["sessions", "more_spins_to_confirm", "more_yen_to_confirm"]) {
        const value = document.createElement("data");
        value.dataset.journal = `machines.${m}.${key}`;
        value.dataset.value = JSON.stringify(machine[key]);
        confirm.append(value);
      }
      block.append(title, figureList(machine, `machines.${m}`, JOURNAL_FIGURES), confirm);
      return block;
    }

    function sessionItem(session, s) {
      const item = document.createElement("li");
      item.className = "journal-session";
      const head = document.createElement("div");
      head.className = "journal-session-head";
      const name = document.createElement("span");
      name.textContent = `${s + 1} 日目 ${session.date}・${session.machine}`;
      const edit = document.createElement("button");
      edit.type = "button";
      edit.className = "cancel journal-edit";
      edit.textContent = "書き換える";
      edit.addEventListener("click", () => editSession(s));
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "cancel journal-delete";
      remove.textContent = "削除";
      remove.addEventListener("click", () => deleteSession(s));
      head.append(name, edit, remove);
      item.append(head, figureList(session, `sessions.${s}`, [...JOURNAL_FIGURES, ...CUMULATIVE_FIGURES]));
      return item;
    }

    function drawJournalChart(journal) {
      const sessions = journal.sessions;
      const xs = [0, ...sessions.map((_, s) => s + 1)];
      let variance = 0;
      const spread = [0, ...sessions.map((session) => {
        variance += session.result_sd_yen * session.result_sd_yen;
        return Math.sqrt(variance);
      })];
      const work = [0, ...sessions.map((session) => session.cumulative_work_done_yen)];
      const result = [0, ...sessions.map((session) => session.cumulative_result_yen)];
      KestrelCharts.keepDrawn(document.getElementById("journal-chart"), (box) =>
        KestrelCharts.track(box, {
          title: "累計収支と累計仕事量",
          xLabel: "日（記録の順）",
          yLabel: "累計（万円）",
          yFormat: inManYen,
          xs,
          center: work,
          spread,
          line: result,
        }));
      const total = journal.total;
      document.getElementById("journal-chart-note").textContent =
        `${sessions.length} 日の累計収支は ${signedYen(total.result_yen)}、仕事量は ${signedYen(total.work_done_yen)}。` +
        (total.luck_sd == null ? "" : `運は ${sigmas(total.luck_sd)} です（帯の外なら、ふつうより大きなぶれ）。`);
    }

    // Shows the journal: its sessions and figures (null when it has none), and keeps it.
    function show(sessions, journal) {
      rows = sessions;
      updateExport();
      document.body.dataset.journalSessions = String(sessions.length);
      if (!journal) {
        journalFigures.hidden = true;
        document.getElementById("journal-sessions").replaceChildren();
        document.getElementById("journal-machines").replaceChildren();
        return;
      }
      journalFigures.hidden = false;
      // For scripts driving the page: the engine's whole answer, which the figures show.
      journalFigures.dataset.answer = JSON.stringify(journal);
      const totalList = figureList(journal.total, "total", JOURNAL_FIGURES);
      totalList.id = "journal-total";
      document.getElementById("journal-total").replaceWith(totalList);
      document.getElementById("journal-machines").replaceChildren(...journal.machines.map(machineBlock));
      document.getElementById("journal-sessions").replaceChildren(...journal.sessions.map(sessionItem));
      drawJournalChart(journal);
    }

    // The columns and machine names from the engine, then the journal as stored: at once
    // when a journal is stored, else when the player first turns to the view, so that a page
    // opened for a run starts no worker for it.
    let started = false;
    function startJournal() {
      if (started) {
        return;
      }
      started = true;
      inTurn(loadEngineTexts);
    }
    async function loadEngineTexts() {
      const texts = await askEngine({ kind: "journal-texts" });
      if (!("error" in texts)) {
        columns = texts.columns;
        document.getElementById("journal-machine-names").replaceChildren(...texts.machines.map((name) => {
          const option = document.createElement("option");
          option.value = name;
          return option;
        }));
      }
      buildForm();
      await loadStored();
    }

    buildForm();
    const journalView = document.getElementById("journal");
    if (storedText() !== null) {
      startJournal();
    } else {
      journalView.addEventListener("focusin", startJournal, { once: true });
      journalView.addEventListener("pointerdown", startJournal, { once: true });
    }
  }
