#!/usr/bin/env bash
# Builds the web page: the engine in WebAssembly (Emscripten, the web preset) and the one
# self-contained file build/web/kestrel.html, which opens from disk with no server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build web
# Emscripten's optimiser loads its node modules from Debian's folder, whichever node runs it.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

cmake --preset web >/dev/null
cmake --build --preset web
engine=build/web/web/kestrel-engine.js
texts=build/web/page-texts.json
# The labels, units and initial texts come from the engine itself.
# The module is handed over as bytes, as the page hands over its compiled module.
node -e '
  const create = require(process.argv[1]);
  const wasmBinary = require("fs").readFileSync(process.argv[1].replace(/\.js$/, ".wasm"));
  create({ wasmBinary }).then((engine) => {
    process.stdout.write(engine.UTF8ToString(engine._kestrel_page_texts()));
  });' "$PWD/$engine" >"$texts"
python3 web/assemble.py "$engine" "$texts" build/web/kestrel.html
echo "build/web/kestrel.html: $(stat -c %s build/web/kestrel.html) bytes"
