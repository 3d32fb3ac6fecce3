#!/usr/bin/python3
"""Times the default run in the page (headless Chromium, from file://) against the native
kestrel-cli, interleaved, and prints the medians and their ratios. A measurement, not a test.

usage: time_page.py PAGE_HTML KESTREL_CLI TIME_NATIVE [REPETITIONS]

TIME_NATIVE is web/tests/time_native.cpp built against the same engine as KESTREL_CLI: it
times the run alone, without starting a process.
"""
import statistics
import subprocess
import sys
import time

import test_page
from selenium.webdriver.common.by import By

SEED = "12345"


def process_milliseconds(cli):
    began = time.perf_counter()
    subprocess.run([cli, "--json", "--seed", SEED], check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - began) * 1000


def native_run_milliseconds(time_native):
    """One native run of the defaults, timed inside the process (the median of 3)."""
    done = subprocess.run([time_native, "3"], check=True, capture_output=True, text=True)
    return float(done.stdout.split()[0])


def main():
    page, cli, time_native = sys.argv[1:4]
    repetitions = int(sys.argv[4]) if len(sys.argv) > 4 else 21
    test_page.PAGE = test_page.pathlib.Path(page).resolve()
    driver = test_page.start_browser()
    try:
        test_page.open_page(driver)
        test_page.fill(driver, {}, SEED)
        body = driver.find_element(By.TAG_NAME, "body")
        first = None
        native, native_run, answer, engine = [], [], [], []
        for _ in range(repetitions):
            native.append(process_milliseconds(cli))
            native_run.append(native_run_milliseconds(time_native))
            test_page.start_and_wait(driver)
            answer.append(float(body.get_attribute("data-answer-milliseconds")))
            engine.append(float(body.get_attribute("data-run-milliseconds")))
            first = first if first is not None else answer[-1]
    finally:
        test_page.quit_browser(driver)
    # The median is the typical figure; the minimum is the least disturbed by other work on a
    # shared machine, and so the fairer comparison there.
    for name, pick in (("medians", statistics.median), ("minimums", min)):
        print(f"default run, seed {SEED}, {name} of {repetitions} interleaved repetitions:")
        print(f"  kestrel-cli, the whole process:       {pick(native):7.2f} ms")
        print(f"  native run alone (same engine build): {pick(native_run):7.2f} ms")
        print(f"  page, click to results shown:         {pick(answer):7.2f} ms")
        print(f"  page, the run in the worker:          {pick(engine):7.2f} ms")
        print(f"  ratio page / kestrel-cli:             {pick(answer) / pick(native):7.2f}")
        print(f"  ratio run in the page / native run:   {pick(engine) / pick(native_run):7.2f}")
    print(f"the page's first click after loading: {first:.2f} ms")


if __name__ == "__main__":
    main()
