#!/usr/bin/python3
"""Times the page's comparison of the bundled machines at the defaults (100 runs of 1000 days,
headless Chromium, from file://) against kestrel-cli compare --runs 100 --threads N as a whole
process, N the page's workers, interleaved, and prints the medians, the minimums and their
ratios. A measurement, not a test.

usage: time_compare.py PAGE_HTML KESTREL_CLI [REPETITIONS (3)] [WORKERS]
"""
import statistics
import sys

from selenium.webdriver.common.by import By

import test_page
from page_timing import open_with_workers, process_milliseconds

SEED = "1"
RUNS = "100"
# A comparison takes seconds: a longer wait than a run's.
COMPARE_TIMEOUT = 600


def main():
    page, cli = sys.argv[1:3]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    workers = sys.argv[4] if len(sys.argv) > 4 else None
    test_page.ANSWER_TIMEOUT = COMPARE_TIMEOUT
    driver, body, threads = open_with_workers(page, workers)
    try:
        compare = [cli, "compare", "--json", "--seed", SEED, "--runs", RUNS, "--threads", threads]
        test_page.fill(driver, {}, SEED)
        test_page.set_text(driver, "compare-runs", RUNS)
        native, shown = [], []
        for _ in range(repetitions):
            native.append(process_milliseconds(compare))
            test_page.start_and_wait(driver, driver.find_element(By.ID, "compare").click)
            shown.append(float(body.get_attribute("data-answer-milliseconds")))
    finally:
        test_page.quit_browser(driver)
    for name, pick in (("medians", statistics.median), ("minimums", min)):
        print(f"compare of the bundled machines, {RUNS} runs at the defaults, seed {SEED}, {threads} "
              f"workers / threads, {name} of {repetitions} interleaved repetitions:")
        print(f"  kestrel-cli compare --threads {threads}, the whole process: {pick(native):9.1f} ms")
        print(f"  page, click to the comparison shown:               {pick(shown):9.1f} ms")
        print(f"  ratio page / kestrel-cli compare:                  {pick(shown) / pick(native):9.2f}")


if __name__ == "__main__":
    main()
