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
  // The texts go over as UTF-16, as the page holds them, like the window's.
  texts.forEach((text, field) => {
    const address = engine._kestrel_input_text(field, text.length);
    const units = engine.HEAPU16.subarray(address / 2, address / 2 + text.length);
    for (let i = 0; i < text.length; i += 1) {
      units[i] = text.charCodeAt(i);
    }
  });
  const begin = performance.now();
  const answer = engine.ccall("kestrel_start", "string", ["string", "number"], [seedText, clockSeed]);
  const milliseconds = performance.now() - begin;
  self.postMessage({ answer: JSON.parse(answer), milliseconds });
});
