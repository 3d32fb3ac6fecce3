#!/usr/bin/python3
"""Runs web/tests/time_wasm_runs.cpp, built by Emscripten into one script, in headless
Chromium (from file://) and prints what it prints: the runs in WebAssembly per spin.

usage: time_wasm_runs.py TIME_WASM_RUNS_JS
"""
import pathlib
import sys
import tempfile

import test_page
from selenium.webdriver.support.ui import WebDriverWait

TIMEOUT = 600  # seconds: a few hundred million spins on a slow shared machine

PAGE = """<!doctype html><meta charset="utf-8"><pre id="out"></pre>
<script>var Module = { print: (t) => { document.getElementById("out").textContent += t + "\\n"; },
  onExit: () => { document.body.dataset.done = "1"; } };</script>
<script src="{script}"></script>"""


def main():
    script = pathlib.Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as folder:
        page = pathlib.Path(folder) / "time-wasm-runs.html"
        page.write_text(PAGE.replace("{script}", script.as_uri()), encoding="utf-8")
        driver = test_page.start_browser()
        try:
            driver.get(page.as_uri())
            WebDriverWait(driver, TIMEOUT).until(
                lambda d: "(check" in d.execute_script("return document.getElementById('out').textContent"))
            print(driver.execute_script("return document.getElementById('out').textContent"), end="")
        finally:
            test_page.quit_browser(driver)


if __name__ == "__main__":
    main()
