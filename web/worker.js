// A worker's side: the engine above (createKestrelEngine) answers the page's messages. The
// page compiles the WebAssembly module once and sends it first ({kind: "module"}); every
// worker instantiates that one module, so none downloads or compiles it again.
"use strict";
// Browsers first compile WebAssembly into quick, slow code and optimise the busy functions
// in the background. Short runs of the defaults are played the way a click plays them, until
// one is as fast as optimised code (or for at most WARM_UP_ROUNDS), so that the first click
// already gets the optimised run.
const WARM_UP_ROUNDS = 60;
const WARM_UP_SPEED_UP = 0.4;
const WARM_UP_DAYS = "10";

function warmUp(engine) {
  const fields = JSON.parse(engine.UTF8ToString(engine._kestrel_page_texts())).inputs;
  const texts = fields.map((field) => (field.id === "days" ? WARM_UP_DAYS : field.initial));
  const timed = () => {
    const begin = performance.now();
    handOverTexts(engine, texts);
    engine.ccall("kestrel_start", "string", ["string", "number"], ["", 0]);
    return performance.now() - begin;
  };
  const first = timed();
  for (let round = 0; round < WARM_UP_ROUNDS; round += 1) {
    if (timed() < first * WARM_UP_SPEED_UP) {
      return;
    }
  }
}

// The module's message; only the worker that plays single runs warms the code up (the
// compiled code, optimised functions too, is the module's, shared by every worker).
let moduleArrived;
const kestrelEngine = new Promise((resolve) => {
  moduleArrived = resolve;
}).then(({ module, warm }) => createKestrelEngine({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
    return {};
  },
}).then((engine) => {
  if (warm) {
    warmUp(engine);
  }
  return engine;
}));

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

// The analysis, shared by the page's workers: every worker begins it (and answers its plan),
// plays the pieces of runs the page hands it, and the first one takes every piece, in any
// order, and answers the figures.
function analysisBegin(engine, { texts, seedText, clockSeed, runsText }) {
  handOverTexts(engine, texts);
  const plan = JSON.parse(engine.ccall("kestrel_analysis_begin", "string",
    ["string", "number", "string"], [seedText, clockSeed, runsText]));
  self.postMessage({ kind: "analysis-plan", plan });
}

function analysisPlay(engine, { first, count }) {
  const begin = performance.now();
  const bytes = engine._kestrel_analysis_play(first, count);
  const milliseconds = performance.now() - begin;
  const address = engine._kestrel_analysis_piece();
  const piece = engine.HEAPU8.slice(address, address + bytes).buffer;
  self.postMessage({ kind: "analysis-piece", first, count, piece, milliseconds }, [piece]);
}

function analysisFinish(engine, { pieces }) {
  for (const piece of pieces) {
    const address = engine._kestrel_analysis_room(piece.byteLength);
    engine.HEAPU8.set(new Uint8Array(piece), address);
    if (engine._kestrel_analysis_take() < 0) {
      break; // the finish below answers that the analysis is not complete
    }
  }
  const answer = JSON.parse(engine.ccall("kestrel_analysis_finish", "string", [], []));
  self.postMessage({ kind: "analysis", answer });
  if (!("error" in answer)) {
    chartNext(engine);
  }
}

// The border chart of the analysis just played, on the first worker: each pass of the border
// search, then the sweep of spin rates around it, is played by the pool (a piece of the chart's
// runs each) and taken here.
function chartNext(engine) {
  const call = (name) => JSON.parse(engine.ccall(name, "string", [], []));
  const next = call("kestrel_chart_next");
  if ("error" in next || next.hundredths.length > 0) {
    self.postMessage("error" in next ? { kind: "border-chart", answer: next }
      : { kind: "chart-pass", rates: next.hundredths.join(",") });
    return;
  }
  const border = call("kestrel_chart_border");
  const grid = "error" in border ? border : call("kestrel_chart_sweep_grid");
  self.postMessage("error" in grid ? { kind: "border-chart", answer: grid }
    : { kind: "chart-sweep", border, grid });
}

function chartCount(engine, { rates, first, count }) {
  const bytes = engine.ccall("kestrel_chart_count", "number", ["string", "number", "number"],
    [rates, first, count]);
  postChartPiece(engine, bytes);
}

function chartSweepPlay(engine, { grid, first, count }) {
  postChartPiece(engine, engine._kestrel_chart_sweep_play(grid.from, grid.step, grid.count, first, count));
}

function postChartPiece(engine, bytes) {
  const address = engine._kestrel_chart_piece();
  const piece = engine.HEAPU8.slice(address, address + bytes).buffer;
  self.postMessage({ kind: "chart-piece", piece }, [piece]);
}

// The pieces of a pass or of the sweep; then the next pass, or the chart.
function chartTake(engine, { pieces, border }) {
  for (const piece of pieces) {
    const address = engine._kestrel_chart_room(piece.byteLength);
    engine.HEAPU8.set(new Uint8Array(piece), address);
    engine._kestrel_chart_take();
  }
  if (!border) {
    chartNext(engine);
    return;
  }
  const sweep = JSON.parse(engine.ccall("kestrel_chart_sweep", "string", [], []));
  self.postMessage({ kind: "border-chart", answer: "error" in sweep ? sweep : { border, sweep } });
}

// What the engine reads each text as, for the page to show beside its box.
function read(engine, { texts, sequence }) {
  handOverTexts(engine, texts);
  const readings = JSON.parse(engine.ccall("kestrel_readings", "string", [], []));
  self.postMessage({ kind: "readings", readings, sequence });
}

const tasks = { run, read, "analysis-begin": analysisBegin, "analysis-play": analysisPlay,
  "analysis-finish": analysisFinish, "chart-count": chartCount, "chart-sweep-play": chartSweepPlay,
  "chart-take": chartTake };

self.addEventListener("message", async (event) => {
  if (event.data.kind === "module") {
    moduleArrived(event.data);
    return;
  }
  let engine;
  try {
    engine = await kestrelEngine;
  } catch (failure) {
    self.postMessage({ failure: String(failure) });
    return;
  }
  if (event.data.machine && event.data.kind !== "machine-describe") {
    const used = useMachine(engine, event.data.machine, event.data.startCount);
    if ("error" in used) {
      self.postMessage({ failure: used.error });
      return;
    }
  }
  tasks[event.data.kind](engine, event.data);
});
