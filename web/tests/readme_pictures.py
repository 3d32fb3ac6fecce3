#!/usr/bin/python3
"""Takes the README's pictures of the page's views of any machine, at the boxes' initial texts
and seed 1, in headless Chromium from file://: the comparison of the bundled machines
(kestrel-web-compare.png) and the ceiling table of middle-st-ceiling
(kestrel-web-ceiling.png), into OUT_DIR. Not a test: it fails only when a view does.

usage: readme_pictures.py PAGE_HTML KESTREL_CLI OUT_DIR
"""
import base64
import pathlib
import sys

import test_page as page
import test_machines as machines
from test_page import open_page, quit_browser, set_text, start_browser

# The whole comparison at 100 runs takes seconds; the wait allows for a slow machine.
PICTURE_TIMEOUT = 600
# Wide enough for the comparison's table beside its chart, tall enough for a whole view (an
# element's picture is cut at the window's edge).
PICTURE_WINDOW = (1200, 1800)


def picture(driver, button, panel, out):
    machines.press_and_wait(driver, button)
    # The element's box on the whole page, taken by the browser itself: Selenium's picture of
    # an element is cut or shifted where the element is taller than the window.
    box = driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height};", panel)
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True, "clip": {**box, "scale": 1}})
    out.write_bytes(base64.b64decode(shot["data"]))
    print(f"wrote {out}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    page.PAGE = pathlib.Path(sys.argv[1]).resolve()
    page.CLI = pathlib.Path(sys.argv[2]).resolve()
    out_dir = pathlib.Path(sys.argv[3]).resolve()
    out_dir.mkdir(parents=True, exist_ok=True)
    page.ANSWER_TIMEOUT = PICTURE_TIMEOUT
    driver = start_browser(size=PICTURE_WINDOW)
    try:
        open_page(driver)
        set_text(driver, "seed", "1")
        picture(driver, "compare", "compare-panel", out_dir / "kestrel-web-compare.png")
        machines.choose(driver, machines.CEILING_MACHINE)
        picture(driver, "ceiling", "ceiling-panel", out_dir / "kestrel-web-ceiling.png")
    finally:
        quit_browser(driver)


if __name__ == "__main__":
    main()
