#!/usr/bin/env bash
# Builds the release packages into dist/ (installs what is missing):
#   dist/kestrel-VERSION-windows-x86_64.zip   from the mingw preset (kestrel.exe, kestrel-cli.exe)
#   dist/kestrel_VERSION_amd64.deb            from the release preset (kestrel-cli, manual page)
# Both carry the web page build/web/kestrel.html, built first (scripts/build-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build package

JOBS=2
DIST=dist

# Configuring again picks up a web page built since the last time.
package() {
  local preset=$1 generator=$2
  echo "== $preset: build and package ($generator)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  (cd "build/$preset" && cpack -G "$generator" -B "$PWD/../../$DIST/.cpack-$preset" >/dev/null)
  find "$DIST/.cpack-$preset" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' \) \
    -exec mv -f {} "$DIST/" \;
  rm -rf "$DIST/.cpack-$preset"
}

bash scripts/build-web.sh
mkdir -p "$DIST"
rm -f "$DIST"/kestrel-*-windows-*.zip "$DIST"/kestrel_*.deb
package mingw ZIP
package release DEB
echo "== packages"
ls -l "$DIST"/kestrel-*-windows-*.zip "$DIST"/kestrel_*.deb
