#!/usr/bin/env bash
# Measures what the fuzz corpora reach: builds the fuzz targets with source-based coverage
# (preset fuzz-coverage), replays each target's corpus (build/fuzz-corpus/<target>, left by
# scripts/fuzz.sh, and the seeds in fuzz/corpus/<target>) once, and prints llvm-cov's report
# of the files each target is there to test.
#   bash scripts/fuzz-coverage.sh [corpus-root]    (default: build/fuzz-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
corpus_root=${1:-build/fuzz-corpus}

bash scripts/ensure-packages.sh build clang >&2
cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage -j2 >/dev/null

declare -A FILES=(
  [reading]="engine/src/parameters.cpp"
  [run]="engine/include/kestrel/detail/day_play.hpp engine/include/kestrel/detail/run_builds.hpp engine/src/run.cpp engine/src/random_source.cpp"
  [cli]="cli/"
  [conversion]="engine/src/text_conversion.cpp"
  [journal]="analysis/src/session_log.cpp analysis/src/journal.cpp analysis/src/journal_report.cpp"
)
work=build/fuzz-coverage/profiles
mkdir -p "$work"
for target in reading run cli conversion journal; do
  binary=build/fuzz-coverage/fuzz/fuzz_$target
  rm -f "$work/$target".*
  corpora=("fuzz/corpus/$target")
  if [ -d "$corpus_root/$target" ]; then
    corpora+=("$corpus_root/$target")
  fi
  LLVM_PROFILE_FILE="$work/$target.%p.profraw" "$binary" -runs=0 "${corpora[@]}" >/dev/null 2>&1
  llvm-profdata merge -sparse "$work/$target".*.profraw -o "$work/$target.profdata"
  echo "== fuzz_$target: $(find "${corpora[@]}" -type f | wc -l) inputs"
  paths=()
  for file in ${FILES[$target]}; do
    paths+=("$PWD/$file")
  done
  llvm-cov report "$binary" -instr-profile="$work/$target.profdata" "${paths[@]}" |
    sed "s|$PWD/||"
done
