#!/usr/bin/env python3
"""Compares two sets of benchmark results written by scripts/bench.sh (KESTREL_BENCH_JSON).

    python3 scripts/compare-bench.py BEFORE AFTER

BEFORE and AFTER are Google Benchmark JSON files or folders of them. For every benchmark in
both, it prints the figure that benchmark is read by (time_per_spin, else time_per_point,
else real time; the median of repetitions when there are any) before and after, and
after / before. A benchmark in only one of them is listed as such. Exit status 2 when a file
cannot be read.
"""

import json
import pathlib
import statistics
import sys

# The counters a benchmark is read by, in order of preference; seconds per unit.
FIGURES = ("time_per_spin", "time_per_point")
TIME_UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def result_files(path):
    path = pathlib.Path(path)
    return sorted(path.glob("*.json")) if path.is_dir() else [path]


def figure_of(entry):
    """(name of the figure, its value in seconds) for one benchmark entry."""
    for name in FIGURES:
        if name in entry:
            return name, float(entry[name])
    unit = TIME_UNIT_SECONDS[entry.get("time_unit", "ns")]
    return "real_time", float(entry["real_time"]) * unit


def read_results(path):
    """{benchmark name: (figure name, seconds)}, the median over repetitions."""
    samples = {}
    for file in result_files(path):
        try:
            with open(file, encoding="utf-8") as stream:
                document = json.load(stream)
        except (OSError, ValueError) as error:
            print(f"compare-bench: {file}: {error}", file=sys.stderr)
            sys.exit(2)
        for entry in document.get("benchmarks", []):
            if entry.get("run_type") == "aggregate" or "error_occurred" in entry:
                continue
            name = entry.get("run_name", entry["name"])
            figure, seconds = figure_of(entry)
            samples.setdefault(name, (figure, []))[1].append(seconds)
    return {name: (figure, statistics.median(values)) for name, (figure, values) in samples.items()}


def shown(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.3f} {unit}"
    return str(seconds)


def main(argv):
    if len(argv) != 3:
        print("usage: python3 scripts/compare-bench.py BEFORE AFTER", file=sys.stderr)
        return 2
    before, after = read_results(argv[1]), read_results(argv[2])
    rows = [("benchmark", "figure", "before", "after", "after/before")]
    for name in sorted(before.keys() | after.keys()):
        if name not in before or name not in after:
            rows.append((name, "", shown(before[name][1]) if name in before else "-",
                         shown(after[name][1]) if name in after else "-", "only one side"))
            continue
        figure, old = before[name]
        _, new = after[name]
        rows.append((name, figure, shown(old), shown(new), f"{new / old:.3f}" if old else "-"))
    widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(widths[c]) if c < 2 else cell.rjust(widths[c])
                        for c, cell in enumerate(row)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
