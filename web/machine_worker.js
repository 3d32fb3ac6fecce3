// A worker's side of the views of any machine (after worker.js, in the same script): the
// machine and start count that come with every task, the machine's description, and the
// ceiling table played a row at a time by the page's workers.

// The page's machine and start count, which come with every task that plays: a bundled
// machine by name, or a machine file's bytes.
function useMachine(engine, { name, bytes }, startCount) {
  if (bytes) {
    const room = engine._kestrel_machine_room(bytes.length);
    engine.HEAPU8.set(bytes, room);
  }
  const answer = engine.ccall("kestrel_machine_use", "string", ["string", "number"], [name, bytes ? 1 : 0]);
  engine.ccall("kestrel_start_count", null, ["string"], [startCount ?? "0"]);
  return JSON.parse(answer);
}

// The machine as kestrel-cli machine --json shows it, at the boxes' payout and bonus delta.
function describeMachine(engine, { machine, texts, sequence }) {
  const used = useMachine(engine, machine, "0");
  handOverTexts(engine, texts);
  const answer = "error" in used ? used
    : JSON.parse(engine.ccall("kestrel_machine_describe", "string", [], []));
  self.postMessage({ kind: "machine-described", used, answer, sequence });
}

// The ceiling table: every worker begins it (and answers its plan), plays the rows the page
// hands it, and the first one takes every row, in the table's order, and answers the table.
function ceilingBegin(engine, { seedText, clockSeed, texts, trialsText }) {
  handOverTexts(engine, texts);
  const plan = JSON.parse(engine.ccall("kestrel_ceiling_begin", "string",
    ["string", "number", "string"], [seedText, clockSeed, trialsText]));
  self.postMessage({ kind: "ceiling-plan", plan });
}

function ceilingPlay(engine, { index }) {
  const bytes = engine._kestrel_ceiling_play(index);
  const address = engine._kestrel_ceiling_row();
  const row = engine.HEAPU8.slice(address, address + bytes).buffer;
  self.postMessage({ kind: "ceiling-row", index, row }, [row]);
}

function ceilingFinish(engine, { rows }) {
  rows.forEach((row, index) => {
    engine.HEAPU8.set(new Uint8Array(row), engine._kestrel_ceiling_room());
    engine._kestrel_ceiling_take(index);
  });
  const answer = JSON.parse(engine.ccall("kestrel_ceiling_finish", "string", [], []));
  self.postMessage({ kind: "ceiling", answer });
}

Object.assign(tasks, { "machine-describe": describeMachine, "ceiling-begin": ceilingBegin,
  "ceiling-play": ceilingPlay, "ceiling-finish": ceilingFinish });

// One machine's row of the comparison (the machine came with the task).
function comparePlay(engine, { texts, seedText, clockSeed, runsText, index, round }) {
  handOverTexts(engine, texts);
  const begin = performance.now();
  const answer = JSON.parse(engine.ccall("kestrel_compare_play", "string",
    ["string", "number", "string"], [seedText, clockSeed, runsText]));
  self.postMessage({ kind: "compare-row", index, round, answer, milliseconds: performance.now() - begin });
}

tasks["compare-play"] = comparePlay;
