#!/usr/bin/python3
"""Ratios, target verdicts and a throughput plot from the benchmark JSON.

  plot_bench.py --inputs build/bench-coder.json build/bench-page.json \
                --results build/bench-results.json \
                --png docs/benchmark-throughput.png --table build/bench-table.md

--inputs merges Google Benchmark JSON files into --results; without --inputs
the script reads --results as written by an earlier call. Each benchmark
alternates its passes (the module and the references) within every
iteration; a ratio is taken within each repetition, and the tables give the
median over the repetitions with the smallest and largest in brackets.
"""
import argparse
import json
import sys
from collections import defaultdict

CLASSES = ["blank", "text", "dither", "photo", "solid", "mixed"]
ROW_IMPLS = ["hotpath", "encode", "plain", "memcpy", "libtiff"]
PAGE_IMPLS = ["abi", "memcpy", "memcpy16", "read", "libtiff"]
# Speed against libtiff's PackBits that the hot path and whole pages must reach.
LIBTIFF_TARGET = {"photo": 4.0, "dither": 15.0, "blank": 15.0, "text": 3.0, "solid": 3.0}
# Page time against memcpy of the page's raster that must not be exceeded.
MEMCPY_TARGET = {"blank": 0.5, "mixed": 4.0}


def merge(paths):
    merged = {"context": {}, "benchmarks": []}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        program = data["context"].get("executable", path)
        merged["context"][program] = data["context"]
        for bench in data["benchmarks"]:
            bench["program"] = program
            merged["benchmarks"].append(bench)
    return merged


def median(values):
    values = sorted(values)
    n = len(values)
    return None if n == 0 else (values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2)


def collect(results):
    """{(kind, group, class): [repetition counters]}; kind "row" or "page".

    A benchmark's name is row/<class>/<row bytes> or page/set<n>/<class>; each
    repetition holds, per pass, <pass>_ms, <pass>_GBps and <pass>_coded.
    """
    table = defaultdict(list)
    for bench in results["benchmarks"]:
        if bench.get("error_occurred"):
            sys.exit(f"plot_bench: {bench['name']} failed: {bench.get('error_message')}")
        if bench.get("run_type") == "aggregate":
            continue
        parts = bench["run_name"].split("/")
        if parts[0] == "row":
            key = ("row", parts[2], parts[1])
        elif parts[0] == "page":
            key = ("page", parts[1], parts[2])
        else:
            continue
        table[key].append(bench)
    return table


class Figures:
    """Medians over the repetitions; ratios are taken within each repetition
    (whose passes alternated) and then their median and range are given."""

    def __init__(self, reps):
        self.reps = reps

    def has(self, name):
        return all(f"{name}_ms" in r for r in self.reps)

    def value(self, name, field):
        return median([r[f"{name}_{field}"] for r in self.reps]) if self.has(name) else None

    def runs(self):
        names = ("runs1_per_KiB", "runs2_per_KiB", "runs3plus_per_KiB")
        if not all(n in self.reps[0] for n in names):
            return "—"
        return " / ".join(fmt(self.reps[0][n], 0) for n in names)

    def ratios(self, top, bottom):
        if not (self.has(top) and self.has(bottom)):
            return []
        return [r[f"{top}_ms"] / r[f"{bottom}_ms"] for r in self.reps]


def fmt(x, digits=2):
    return "—" if x is None else f"{x:.{digits}f}"


def fmt_ratio(values):
    if not values:
        return "—"
    if len(values) == 1:
        return fmt(values[0])
    return f"{fmt(median(values))} ({fmt(min(values))}–{fmt(max(values))})"


def verdict(values, target, at_least):
    if not values or target is None:
        return "—"
    value = median(values)
    met = value >= target if at_least else value <= target
    return ("met" if met else "**missed**") + f" ({'≥' if at_least else '≤'} {target:g})"


def row_table(table):
    lines = [
        "| class | row bytes | hot path GB/s | hot path speed ÷ libtiff | target | "
        "encodeRuns speed ÷ libtiff | plain speed ÷ libtiff | encodeRuns speed ÷ plain | "
        "hot path time ÷ memcpy | coded bytes per input byte (ours / libtiff) | "
        "runs per KiB of length 1 / 2 / ≥3 |",
        "|---|---:|---:|---:|---|---:|---:|---:|---:|---|---|",
    ]
    widths = sorted({k[1] for k in table if k[0] == "row"}, key=int)
    for cls in CLASSES:
        for w in widths:
            if ("row", w, cls) not in table:
                continue
            f = Figures(table[("row", w, cls)])
            speed = f.ratios("libtiff", "hotpath")
            lines.append(
                f"| {cls} | {w} | {fmt(f.value('hotpath', 'GBps'))} | {fmt_ratio(speed)} | "
                f"{verdict(speed, LIBTIFF_TARGET.get(cls), True)} | "
                f"{fmt_ratio(f.ratios('libtiff', 'encode'))} | {fmt_ratio(f.ratios('libtiff', 'plain'))} | "
                f"{fmt_ratio(f.ratios('plain', 'encode'))} | {fmt_ratio(f.ratios('hotpath', 'memcpy'))} | "
                f"{fmt(f.value('hotpath', 'coded'), 3)} / {fmt(f.value('libtiff', 'coded'), 3)} | "
                f"{f.runs()} |")
    return lines


def page_table(table):
    lines = [
        "| ink set | class | page ms | page GB/s | page speed ÷ libtiff | target | "
        "page time ÷ memcpy | target | page time ÷ memcpy16 | read time ÷ memcpy | "
        "coded bytes per input byte (stream / libtiff) |",
        "|---|---|---:|---:|---:|---|---:|---|---:|---:|---|",
    ]
    sets = sorted({k[1] for k in table if k[0] == "page"}, key=lambda s: int(s[3:]))
    for s in sets:
        for cls in CLASSES:
            if ("page", s, cls) not in table:
                continue
            f = Figures(table[("page", s, cls)])
            speed = f.ratios("libtiff", "abi")
            vs_copy = f.ratios("abi", "memcpy")
            lines.append(
                f"| {s[3:]} | {cls} | {fmt(f.value('abi', 'ms'), 1)} | {fmt(f.value('abi', 'GBps'))} | "
                f"{fmt_ratio(speed)} | {verdict(speed, LIBTIFF_TARGET.get(cls), True)} | "
                f"{fmt_ratio(vs_copy)} | {verdict(vs_copy, MEMCPY_TARGET.get(cls), False)} | "
                f"{fmt_ratio(f.ratios('abi', 'memcpy16'))} | {fmt_ratio(f.ratios('read', 'memcpy'))} | "
                f"{fmt(f.value('abi', 'coded'), 3)} / {fmt(f.value('libtiff', 'coded'), 3)} |")
    return lines


def plot(table, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels = [("row", w, ROW_IMPLS, f"one plane row, {w} bytes (1,024 distinct rows)")
              for w in sorted({k[1] for k in table if k[0] == "row"}, key=int)]
    panels += [("page", s, PAGE_IMPLS, f"A4 600-dpi page, ink set {s[3:]}")
               for s in sorted({k[1] for k in table if k[0] == "page"}, key=lambda s: int(s[3:]))]
    cols = 2
    rows = (len(panels) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(13, 3.6 * rows), squeeze=False)
    colours = {"hotpath": "#1f77b4", "abi": "#1f77b4", "encode": "#6baed6", "plain": "#9ecae1",
               "memcpy": "#7f7f7f", "memcpy16": "#c7c7c7", "read": "#2ca02c", "libtiff": "#d62728"}
    labels = {"hotpath": "extent scan + line record", "abi": "whole page through the exports",
              "encode": "encodeRuns (fast)", "plain": "encodeRunsPlain", "memcpy": "memcpy",
              "memcpy16": "memcpy into a 16-row ring", "read": "reading the raster once",
              "libtiff": "libtiff PackBits"}
    for ax, (kind, group, impls, title) in zip(axes.flat, panels):
        width = 0.8 / len(impls)
        top = 0.0
        for i, impl in enumerate(impls):
            xs, ys = [], []
            for c, cls in enumerate(CLASSES):
                key = (kind, group, cls)
                if key in table:
                    value = Figures(table[key]).value(impl, "GBps")
                    if value is not None:
                        xs.append(c + (i - (len(impls) - 1) / 2) * width)
                        ys.append(value)
            if ys:
                ax.bar(xs, ys, width, color=colours[impl], label=labels[impl])
                top = max(top, max(ys))
        ax.set_yscale("log")
        if top > 0:
            ax.set_ylim(top=top * 20)  # room for the legend above the bars
        ax.set_xticks(range(len(CLASSES)), CLASSES)
        ax.set_ylabel("GB/s of raster")
        ax.set_title(title, fontsize=10)
        ax.grid(axis="y", which="both", alpha=0.3)
        ax.legend(fontsize=7, loc="upper center", ncol=3, frameon=False)
    for ax in list(axes.flat)[len(panels):]:
        ax.set_visible(False)
    fig.suptitle("Throughput per input class and implementation (medians of one run, single thread)")
    fig.tight_layout(rect=(0, 0, 1, 0.98))
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inputs", nargs="*", help="Google Benchmark JSON files to merge")
    parser.add_argument("--results", required=True, help="merged results (written with --inputs)")
    parser.add_argument("--png", help="where to draw the throughput plot")
    parser.add_argument("--table", help="where to write the ratio tables (Markdown)")
    args = parser.parse_args()

    if args.inputs:
        results = merge(args.inputs)
        with open(args.results, "w") as f:
            json.dump(results, f, indent=1)
    else:
        with open(args.results) as f:
            results = json.load(f)
    table = collect(results)
    text = "\n".join(["### Per row", ""] + row_table(table) + ["", "### Whole pages", ""] +
                     page_table(table)) + "\n"
    if args.table:
        with open(args.table, "w") as f:
            f.write(text)
    print(text)
    if args.png:
        plot(table, args.png)


if __name__ == "__main__":
    main()
