// The worker's side: the engine above (createKestrelEngine) answers one run per message.
"use strict";
const kestrelEngine = createKestrelEngine().then((engine) => {
  engine._kestrel_warm_up();
  return engine;
});

// The boxes' texts go over as UTF-16, as the page holds them, like the window's.
function handOverTexts(engine, texts) {
  texts.forEach((text, field) => {
    const address = engine._kestrel_input_text(field, text.length);
    const units = engine.HEAPU16.subarray(address / 2, address / 2 + text.length);
    for (let i = 0; i < text.length; i += 1) {
      units[i] = text.charCodeAt(i);
    }
  });
}

function run(engine, { texts, seedText, clockSeed }) {
  handOverTexts(engine, texts);
  const begin = performance.now();
  const answer = engine.ccall("kestrel_start", "string", ["string", "number"], [seedText, clockSeed]);
  const milliseconds = performance.now() - begin;
  self.postMessage({ answer: JSON.parse(answer), milliseconds });
}

// Batches of runs are sized to take about this long, so that progress shows often.
const BATCH_MILLISECONDS = 100;

function analyze(engine, { texts, seedText, clockSeed, runsText }) {
  handOverTexts(engine, texts);
  const plan = JSON.parse(engine.ccall("kestrel_analysis_begin", "string",
    ["string", "number", "string"], [seedText, clockSeed, runsText]));
  if ("error" in plan) {
    self.postMessage({ kind: "analysis", answer: plan });
    return;
  }
  let done = 0;
  let batch = 1;
  while (done < plan.runs) {
    const begin = performance.now();
    const now = engine._kestrel_analysis_step(batch);
    const perRun = (performance.now() - begin) / Math.max(1, now - done);
    done = now;
    batch = Math.max(1, Math.round(BATCH_MILLISECONDS / Math.max(perRun, 0.01)));
    self.postMessage({ kind: "analysis-progress", done, runs: plan.runs });
  }
  const answer = JSON.parse(engine.ccall("kestrel_analysis_finish", "string", [], []));
  self.postMessage({ kind: "analysis", answer });
}

const tasks = { run, analyze };

self.addEventListener("message", async (event) => {
  let engine;
  try {
    engine = await kestrelEngine;
  } catch (failure) {
    self.postMessage({ failure: String(failure) });
    return;
  }
  tasks[event.data.kind](engine, event.data);
});
