#!/usr/bin/python3
"""Times the default run in the page (headless Chromium, from file://) against the native
kestrel-cli, interleaved, and prints the medians and their ratios. A measurement, not a test.

usage: time_page.py PAGE_HTML KESTREL_CLI [REPETITIONS]
"""
import statistics
import subprocess
import sys
import time

import test_page
from selenium.webdriver.common.by import By

SEED = "12345"


def process_milliseconds(cli, *args):
    began = time.perf_counter()
    subprocess.run([cli, "--json", "--seed", SEED, *args], check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - began) * 1000


def main():
    page, cli = sys.argv[1], sys.argv[2]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    test_page.PAGE = test_page.pathlib.Path(page).resolve()
    driver = test_page.start_browser()
    try:
        test_page.open_page(driver)
        test_page.fill(driver, {}, SEED)
        body = driver.find_element(By.TAG_NAME, "body")
        first = None
        native, native_start, answer, engine = [], [], [], []
        for _ in range(repetitions):
            native.append(process_milliseconds(cli))
            # The same process with a run of one day: what starting the program costs.
            native_start.append(process_milliseconds(cli, "--days", "1"))
            test_page.start_and_wait(driver)
            answer.append(float(body.get_attribute("data-answer-milliseconds")))
            engine.append(float(body.get_attribute("data-run-milliseconds")))
            first = first if first is not None else answer[-1]
    finally:
        driver.quit()
    median = statistics.median
    native_run = median(native) - median(native_start)
    print(f"default run, seed {SEED}, medians of {repetitions} interleaved repetitions:")
    print(f"  kestrel-cli process (release build):       {median(native):7.2f} ms")
    print(f"  of which the run (process less a 1-day one): {native_run:5.2f} ms")
    print(f"  page, click to results shown:              {median(answer):7.2f} ms"
          f"  (first click {first:.2f} ms)")
    print(f"  page, the engine's run in the worker:      {median(engine):7.2f} ms")
    print(f"ratio page / kestrel-cli: {median(answer) / median(native):.2f}")
    print(f"ratio run in the page's engine / native run: {median(engine) / native_run:.2f}")


if __name__ == "__main__":
    main()
