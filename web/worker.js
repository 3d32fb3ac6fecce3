// The worker's side: the engine above (createKestrelEngine) answers one run per message.
"use strict";
const kestrelEngine = createKestrelEngine().then((engine) => {
  engine._kestrel_warm_up();
  return engine;
});

self.addEventListener("message", async (event) => {
  let engine;
  try {
    engine = await kestrelEngine;
  } catch (failure) {
    self.postMessage({ failure: String(failure) });
    return;
  }
  const { texts, seedText, clockSeed } = event.data;
  texts.forEach((text, field) => {
    engine.ccall("kestrel_set_input", null, ["number", "string"], [field, text]);
  });
  const begin = performance.now();
  const answer = engine.ccall("kestrel_start", "string", ["string", "number"], [seedText, clockSeed]);
  const milliseconds = performance.now() - begin;
  self.postMessage({ answer: JSON.parse(answer), milliseconds });
});
