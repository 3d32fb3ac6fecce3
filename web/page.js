// The page's own script: hands the boxes' texts to the engine, which runs in a worker so that
// the page never freezes, and shows its answer: the six results, or a rule's message. While
// work runs, the inputs that feed it are locked and the figures it replaces are marked stale.
"use strict";
(() => {
  const MAX_INPUT_BYTES = {{MAX_INPUT_BYTES}};
  const BUSY_TEXT = "計算中…";
  const WORKER_FAILED = "計算エンジンを起動できませんでした。ページを読み込み直してください。";
  const SEED_RANGE = 2 ** 32;
  const STALE_TEXT = "条件を変えて計算し直しています。薄い表示は前の結果です。";
  const BLOCKED_REASON = "計算中は開始できません。終わるか「中止」を押すまでお待ちください。";

  const form = document.getElementById("run-form");
  const start = document.getElementById("start");
  const inputs = Array.from(document.querySelectorAll("input[data-box]"));
  const seedBox = document.getElementById("seed");
  const results = Array.from(document.querySelectorAll("output[data-result]"));
  const usedSeed = document.getElementById("used-seed");
  const runResults = document.getElementById("run-results");
  const dialog = document.getElementById("message");
  const dialogText = document.getElementById("message-text");
  const grouping = new Intl.NumberFormat("ja-JP");
  // A chart's axis of money in units of 10,000 yen (万円).
  const inManYen = (v) => grouping.format(v / 10000);

  // A box hands over at most MAX_INPUT_BYTES bytes, and every UTF-16 unit becomes at least
  // one byte, so the units beyond that many never reach the rules.
  const boxText = (text) => text.slice(0, MAX_INPUT_BYTES);

  const engineSource = document.getElementById("engine-source").textContent;
  const workerUrl = URL.createObjectURL(new Blob([engineSource], { type: "text/javascript" }));
  // The engine's WebAssembly module, compiled once here and handed to every worker.
  const engineModule = WebAssembly.compile(
    Uint8Array.from(atob(document.getElementById("engine-module").textContent.trim()), (c) => c.charCodeAt(0)));

  // The pool of workers that play: one per core the browser reports (one when it reports
  // none), at most MAX_WORKERS; ?workers=N in the address asks for N. The first plays the
  // single runs and gathers what the others play.
  const MAX_WORKERS = 8;
  function poolSize() {
    const asked = Number(new URLSearchParams(location.search).get("workers"));
    const cores = navigator.hardwareConcurrency;
    const size = Number.isInteger(asked) && asked >= 1 ? asked : Number.isInteger(cores) && cores >= 1 ? cores : 1;
    return Math.min(size, MAX_WORKERS);
  }
  const pool = [];
  document.body.dataset.workers = String(poolSize());

  let answers = 0;
  let startedAt = 0;

  // The work under way, or null: {button, blocks (marked stale), basis (what it was started
  // with)}.
  let job = null;
  const startButtons = () => [start, document.getElementById("analyze"),
    ...document.querySelectorAll("button[data-starts-work]")];
  // Every control whose value feeds a start.
  const feedingControls = () => Array.from(document.querySelectorAll(
    "#run-form input, #run-form select, #analysis-form input, form[data-feeds-work] input, form[data-feeds-work] select"));

  function setButtonBusy(button, on) {
    const text = button.querySelector(".start-text");
    button.setAttribute("aria-busy", on ? "true" : "false");
    if (on) {
      button.dataset.idleText = text.textContent;
      text.textContent = BUSY_TEXT;
    } else if (button.dataset.idleText) {
      text.textContent = button.dataset.idleText;
    }
  }

  // The other start buttons wait, saying why, and the inputs are read-only.
  function lockPage(on, busyButton) {
    for (const button of startButtons()) {
      if (button === busyButton) {
        continue;
      }
      button.disabled = on;
      const reason = document.getElementById(button.getAttribute("aria-describedby"));
      reason.textContent = on ? BLOCKED_REASON : "";
      reason.hidden = !on;
    }
    for (const control of feedingControls()) {
      if (control.type === "text") {
        control.readOnly = on;
      } else {
        control.disabled = on;
      }
    }
    document.body.classList.toggle("locked", on);
  }

  // A block of figures that are being recomputed: dimmed, under a label that says so.
  function markStale(block, on) {
    let label = block.querySelector(":scope > .stale-label");
    // Only figures already shown can be stale.
    if (on && block.dataset.inputs !== undefined) {
      if (!label) {
        label = document.createElement("p");
        label.className = "stale-label";
        label.setAttribute("role", "status");
        label.textContent = STALE_TEXT;
        block.prepend(label);
      }
      block.dataset.stale = "";
      block.setAttribute("aria-busy", "true");
    } else {
      label?.remove();
      delete block.dataset.stale;
      block.removeAttribute("aria-busy");
    }
  }

  function beginJob(button, blocks) {
    job = { button, blocks, basis: currentBasis() };
    setButtonBusy(button, true);
    lockPage(true, button);
    blocks.forEach((block) => markStale(block, true));
    startedAt = performance.now();
  }

  function endJob() {
    if (!job) {
      return;
    }
    setButtonBusy(job.button, false);
    lockPage(false, job.button);
    job.blocks.forEach((block) => markStale(block, false));
    job = null;
  }

  // The block's figures are fresh: no longer stale, and labelled with what they came from.
  function settleBlock(block, basis) {
    markStale(block, false);
    if (job) {
      job.blocks = job.blocks.filter((b) => b !== block);
    }
    showBasis(block, basis);
  }

  // The boxes' texts by element id, as they stand.
  function currentTexts() {
    return Object.fromEntries(inputs.map((input) => [input.id, input.value]));
  }

  function currentBasis() {
    return { texts: currentTexts(), seedText: seedBox.value.trim(),
      runsText: document.getElementById("runs").value.trim() };
  }

  // What a block was computed from, in data-inputs (JSON) and in a line of words.
  function showBasis(block, { texts, seed, runs, runsNote }) {
    const record = { ...texts, seed };
    if (runs !== undefined) {
      record.runs = runs;
    }
    block.dataset.inputs = JSON.stringify(record);
    const line = block.querySelector(":scope > .basis");
    const words = inputs.map((input) => `${labelOf(input)} ${texts[input.id] === "" ? "（空欄）" : texts[input.id]}`);
    words.push(`シード ${seed}`);
    block.dataset.machine = machineBasis(block);
    words.unshift(`台 ${block.dataset.machine}`);
    if (runs !== undefined) {
      words.push(`${grouping.format(runs)} 回${runsNote || ""}`);
    }
    line.dataset.words = `この結果の条件：${words.join("・")}`;
    line.hidden = false;
    markOutdated(block);
  }

  // A block whose inputs are no longer the boxes' texts says so above its inputs.
  const OUTDATED_TEXT = "入力が変わりました。この表示は前の入力のままです。";

  function markOutdated(block) {
    const record = JSON.parse(block.dataset.inputs);
    const changed = inputs.some((input) => record[input.id] !== input.value) ||
      block.dataset.machine !== machineBasis(block);
    block.toggleAttribute("data-outdated", changed);
    const line = block.querySelector(":scope > .basis");
    line.textContent = `${changed ? OUTDATED_TEXT : ""}${line.dataset.words}`;
  }

  document.addEventListener("input", () => {
    document.querySelectorAll(".answer-block[data-inputs]").forEach(markOutdated);
  });

  const labelOf = (input) => document.querySelector(`label[for='${input.id}']`).textContent;

  // Brings an answer into view and gives it the focus, so that a phone shows it and a screen
  // reader reads it.
  function revealAnswer(block) {
    const box = block.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) {
      block.scrollIntoView({ block: "start" });
    }
    block.focus({ preventScroll: true });
  }

  function showMessage(text) {
    dialogText.textContent = text;
    if (!dialog.open) {
      dialog.showModal();
    }
  }

  function showResults(answer) {
    for (const output of results) {
      const value = answer[output.dataset.result];
      output.dataset.value = String(value);
      output.textContent = grouping.format(value);
    }
    usedSeed.textContent = String(answer.seed);
  }

  // Every answer is counted on the body, with its time from the click, so that scripts
  // driving the page know when it came and how long it took.
  function answered() {
    answers += 1;
    document.body.dataset.answers = String(answers);
    document.body.dataset.answerMilliseconds = String(performance.now() - startedAt);
  }

  // Handlers of the worker's messages by kind, beside the run's own.
  const handlers = {};

  function onWorkerMessage(event, from) {
    if (event.data.kind in handlers) {
      handlers[event.data.kind](event.data, from);
      return;
    }
    const basis = job?.basis;
    endJob();
    if ("failure" in event.data) {
      showMessage(WORKER_FAILED);
      answered();
      return;
    }
    const { answer, milliseconds } = event.data;
    document.body.dataset.runMilliseconds = String(milliseconds);
    if ("error" in answer) {
      showMessage(answer.error);
    } else {
      showResults(answer);
      showBasis(runResults, { texts: basis.texts, seed: answer.seed });
      revealAnswer(runResults);
    }
    answered();
  }

  function onWorkerError(event) {
    event.preventDefault();
    endJob();
    showMessage(WORKER_FAILED);
    answered();
  }

  // A worker of the engine, sent the module first; warm: it warms the single run up.
  function engineWorker(warm) {
    const worker = new Worker(workerUrl);
    engineModule.then((module) => worker.postMessage({ kind: "module", module, warm }));
    return worker;
  }
  engineModule.catch(() => showMessage(WORKER_FAILED));

  function startPool() {
    for (let i = 0; i < poolSize(); i += 1) {
      const worker = engineWorker(i === 0);
      worker.addEventListener("message", (event) => onWorkerMessage(event, i));
      worker.addEventListener("error", onWorkerError);
      pool[i] = worker;
    }
  }
  startPool();

  // Stops the work at once: the workers are ended and fresh ones take their place.
  function cancelWork() {
    pool.forEach((worker) => worker.terminate());
    startPool();
    endJob();
  }

  // The live reading beside each box: what the engine reads its text as, from a second
  // worker that only reads, so that it answers while the first one works. It warns, without
  // refusing, when a text reads as 0 without being a zero, or when the reading stops before
  // the text's end.
  const READING_REST_SHOWN = 12; // characters of an unread rest quoted in the warning
  const reader = engineWorker(false);
  let readingSequence = 0;

  function requestReadings() {
    readingSequence += 1;
    document.body.dataset.readingsAsked = String(readingSequence);
    reader.postMessage({ kind: "read", texts: inputs.map((input) => input.value), sequence: readingSequence });
  }

  reader.addEventListener("message", ({ data }) => {
    if (data.kind === "readings" && data.sequence === readingSequence) {
      inputs.forEach((input, i) => showReading(input, data.readings[i]));
      // For scripts driving the page: the readings shown are those of the texts as they stand.
      document.body.dataset.readingsShown = String(data.sequence);
    }
  });
  reader.addEventListener("error", (event) => event.preventDefault());

  const numberText = (value) => (Number.isFinite(value) ? String(value) : "∞（大きすぎる数）");

  // [warning kind or null, words] for a text and its reading.
  function readingWords(text, { value, read, rest }) {
    const said = `${numberText(value)} として読みます`;
    const mantissa = text.slice(0, read).split(/[eEdD]/)[0];
    if (value === 0 && read === 0) {
      return text.trim() === "" ? ["empty", `空欄は ${said}`] : ["zero", `${said}：数字として読めません`];
    }
    if (value === 0 && /[1-9]/.test(mantissa)) {
      return ["zero", `${said}：小さすぎる数です`];
    }
    if (rest) {
      const unread = text.slice(read).trim();
      const quoted = unread.length > READING_REST_SHOWN ? `${unread.slice(0, READING_REST_SHOWN)}…` : unread;
      return ["rest", `${said}：「${quoted}」は読みません`];
    }
    return [null, said];
  }

  function showReading(input, reading) {
    const output = document.getElementById(`reading-${input.id}`);
    const value = Number(reading.value);
    const [warning, words] = readingWords(input.value, { ...reading, value });
    output.dataset.value = String(value);
    if (warning) {
      output.dataset.warning = warning;
    } else {
      delete output.dataset.warning;
    }
    output.textContent = words;
    for (const choice of document.querySelectorAll(`input[name='${input.id}-choice']`)) {
      choice.checked = Number(choice.value) === value;
    }
    if (input === exchangeBox) {
      const preset = Array.from(exchangePreset.options).find((o) => o.value && yenPerBall(o.value) === value);
      exchangePreset.value = preset ? preset.value : "";
    }
  }

  // The common parlour rates are given in balls per 100 yen; the box takes yen per ball.
  const exchangeBox = document.getElementById("exchange-rate");
  const exchangePreset = document.getElementById("exchange-preset");
  const YEN_PER_PRESET = 100;
  const yenPerBall = (balls) => YEN_PER_PRESET / Number(balls);
  exchangePreset.addEventListener("change", () => {
    if (exchangePreset.value) {
      exchangeBox.value = String(yenPerBall(exchangePreset.value));
      exchangeBox.dispatchEvent(new Event("input", { bubbles: true }));
    }
  });

  // A two-way choice writes its value into its box, where the reading takes it as typed.
  for (const choice of document.querySelectorAll("input[type='radio'][name$='-choice']")) {
    choice.addEventListener("change", () => {
      const box = document.getElementById(choice.name.replace(/-choice$/, ""));
      box.value = choice.value;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  // The inputs, seed, runs, machine and start count are kept in this device's storage and
  // restored on reload; the share link carries them in the URL's fragment, which the browser
  // never sends anywhere.
  const STORAGE_KEY = "kestrel.inputs";
  const shareLink = document.getElementById("share");
  const keptBoxes = [...inputs, seedBox, document.getElementById("runs"),
    document.getElementById("start-count")];
  // Beside the boxes, the choices other parts of the page keep (the machine): key -> text.
  const keptChoices = {};
  // What those parts restore from a link or the storage: called with the kept values.
  const restorers = [];

  const keptValues = () => ({ ...Object.fromEntries(keptBoxes.map((box) => [box.id, box.value])),
    ...keptChoices });

  // Texts by box id from outside (storage or a link): unknown ids and non-texts are left out.
  function fillBoxes(values) {
    for (const box of keptBoxes) {
      if (typeof values?.[box.id] === "string") {
        box.value = boxText(values[box.id]);
      }
    }
  }

  function storedValues() {
    try {
      return JSON.parse(localStorage.getItem(STORAGE_KEY) || "null");
    } catch {
      return null; // no storage here, or not ours
    }
  }

  const fragmentValues = () => Object.fromEntries(new URLSearchParams(location.hash.slice(1)));

  function remember() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(keptValues()));
    } catch {
      // Storage may be off or full; the page works the same without it.
    }
    shareLink.href = `${location.href.split("#")[0]}#${new URLSearchParams(keptValues())}`;
  }

  // The values a restore goes by: a link's decide everything (what it leaves out is initial),
  // else this device's.
  const valuesToRestore = () => (location.hash.length > 1 ? fragmentValues() : storedValues() ?? {});

  // A link decides every box: those it leaves out get their initial texts.
  function restore() {
    fillBoxes(storedValues());
    if (location.hash.length > 1) {
      fillBoxes({ ...Object.fromEntries(keptBoxes.map((box) => [box.id, box.defaultValue])), ...fragmentValues() });
    }
    for (const restoreChoice of restorers) {
      restoreChoice(valuesToRestore());
    }
    requestReadings();
    remember();
  }

  window.addEventListener("hashchange", restore);
  for (const box of keptBoxes) {
    box.addEventListener("input", remember);
  }

  form.addEventListener("input", requestReadings);

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (job) {
      return;
    }
    beginJob(start, [runResults]);
    pool[0].postMessage({ kind: "run", ...startTexts() });
  });

  // What every start hands over: the boxes' texts and the seed.
  function startTexts() {
    return {
      texts: inputs.map((input) => boxText(input.value)),
      seedText: boxText(seedBox.value.trim()),
      // Like the window, a run without a seed takes it from a millisecond clock.
      clockSeed: Date.now() % SEED_RANGE,
      ...machineChoice(),
    };
  }

{{ANALYSIS_SCRIPT}}
{{MACHINE_SCRIPT}}

{{JOURNAL_SCRIPT}}

  // Once every part has said what it keeps.
  restore();
})();
