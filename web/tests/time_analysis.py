#!/usr/bin/python3
"""Times the page's analysis of 100 runs at the defaults (headless Chromium, from file://)
against kestrel-cli analyze --runs 100 --threads N as a whole process, N the page's workers,
interleaved, and prints the medians, the minimums and their ratios. A measurement, not a test.

usage: time_analysis.py PAGE_HTML KESTREL_CLI [REPETITIONS] [WORKERS]

WORKERS (default: as many as the browser reports cores, as the page takes them) is given to
the page as ?workers=N.
"""
import statistics
import sys

import test_page
from page_timing import open_with_workers, process_milliseconds

SEED = "1"
RUNS = "100"


def main():
    page, cli = sys.argv[1:3]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    workers = sys.argv[4] if len(sys.argv) > 4 else None
    driver, body, threads = open_with_workers(page, workers)
    try:
        analyze = [cli, "analyze", "--json", "--seed", SEED, "--runs", RUNS, "--threads", threads]
        test_page.fill(driver, {}, SEED)
        test_page.set_text(driver, "runs", RUNS)
        native, figures, chart = [], [], []
        first = None
        for _ in range(repetitions):
            native.append(process_milliseconds(analyze))
            test_page.analyze_and_wait(driver)
            figures.append(float(body.get_attribute("data-analysis-milliseconds")))
            chart.append(float(body.get_attribute("data-answer-milliseconds")))
            first = first or (figures[-1], chart[-1])
    finally:
        test_page.quit_browser(driver)
    for name, pick in (("medians", statistics.median), ("minimums", min)):
        print(f"analysis of {RUNS} runs at the defaults, seed {SEED}, {threads} workers / threads, "
              f"{name} of {repetitions} interleaved repetitions:")
        print(f"  kestrel-cli analyze --threads {threads}, the whole process: {pick(native):8.1f} ms")
        print(f"  page, click to the analysis's figures shown:      {pick(figures):8.1f} ms")
        print(f"  page, click to the border chart drawn:            {pick(chart):8.1f} ms")
        print(f"  ratio page's figures / kestrel-cli analyze:       {pick(figures) / pick(native):8.2f}")
    print(f"the first click after loading: figures {first[0]:.1f} ms, border chart {first[1]:.1f} ms")


if __name__ == "__main__":
    main()
