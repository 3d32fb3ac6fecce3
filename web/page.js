// The page's own script: hands the boxes' texts to the engine, which runs in a worker so that
// the page never freezes, and shows its answer: the six results, or a rule's message.
"use strict";
(() => {
  const MAX_INPUT_BYTES = {{MAX_INPUT_BYTES}};
  const BUSY_TEXT = "計算中…";
  const WORKER_FAILED = "計算エンジンを起動できませんでした。ページを読み込み直してください。";
  const SEED_RANGE = 2 ** 32;

  const form = document.getElementById("run-form");
  const start = document.getElementById("start");
  const inputs = Array.from(document.querySelectorAll("input[data-box]"));
  const seedBox = document.getElementById("seed");
  const results = Array.from(document.querySelectorAll("output[data-result]"));
  const usedSeed = document.getElementById("used-seed");
  const dialog = document.getElementById("message");
  const dialogText = document.getElementById("message-text");
  const grouping = new Intl.NumberFormat("ja-JP");

  // A box hands over at most MAX_INPUT_BYTES bytes, and every UTF-16 unit becomes at least
  // one byte, so the units beyond that many never reach the rules.
  const boxText = (text) => text.slice(0, MAX_INPUT_BYTES);

  const engineSource = document.getElementById("engine-source").textContent;
  const workerUrl = URL.createObjectURL(new Blob([engineSource], { type: "text/javascript" }));
  const worker = new Worker(workerUrl);

  let busy = false;
  let answers = 0;
  let startedAt = 0;

  // While the worker works, both buttons wait; the one clicked shows it.
  let busyButton = start;

  function setBusy(on, button = busyButton) {
    busy = on;
    busyButton = button;
    const text = button.querySelector(".start-text");
    button.setAttribute("aria-busy", on ? "true" : "false");
    if (on) {
      button.dataset.idleText = text.textContent;
      text.textContent = BUSY_TEXT;
    } else if (button.dataset.idleText) {
      text.textContent = button.dataset.idleText;
    }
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

  worker.addEventListener("message", (event) => {
    if (event.data.kind in handlers) {
      handlers[event.data.kind](event.data);
      return;
    }
    setBusy(false);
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
    }
    answered();
  });

  worker.addEventListener("error", (event) => {
    event.preventDefault();
    setBusy(false);
    showMessage(WORKER_FAILED);
    answered();
  });

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    if (busy) {
      return;
    }
    setBusy(true, start);
    startedAt = performance.now();
    worker.postMessage({ kind: "run", ...startTexts() });
  });

  // What every start hands over: the boxes' texts and the seed.
  function startTexts() {
    return {
      texts: inputs.map((input) => boxText(input.value)),
      seedText: boxText(seedBox.value.trim()),
      // Like the window, a run without a seed takes it from a millisecond clock.
      clockSeed: Date.now() % SEED_RANGE,
    };
  }

{{ANALYSIS_SCRIPT}}
})();
