// The journal's tasks on a worker's side (after worker.js, whose tasks it joins): a session
// log's bytes read and weighed by the engine, and the log's columns and machines.
"use strict";
function journal(engine, { bytes, fileName, cells, sequence }) {
  const address = engine._kestrel_journal_room(bytes.byteLength);
  engine.HEAPU8.set(new Uint8Array(bytes), address);
  const answer = JSON.parse(engine.ccall("kestrel_journal", "string", ["string", "number"],
    [fileName, cells ? 1 : 0]));
  self.postMessage({ kind: "journal", answer, sequence });
}

function journalTexts(engine, { sequence }) {
  const answer = JSON.parse(engine.ccall("kestrel_journal_texts", "string", [], []));
  self.postMessage({ kind: "journal", answer, sequence });
}

tasks.journal = journal;
tasks["journal-texts"] = journalTexts;
