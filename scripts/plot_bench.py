#!/usr/bin/python3
"""Ratios, target verdicts and a throughput plot from the benchmark JSON.

  plot_bench.py --inputs build/bench-coder.json build/bench-page.json \
                --results build/bench-results.json \
                --png docs/benchmark-throughput.png --table build/bench-table.md

--inputs merges Google Benchmark JSON files into --results; without --inputs
the script reads --results as written by an earlier call. Every figure is the
median of the repetitions of one run; ratios are taken only between
benchmarks of the same program and run.
"""
import argparse
import json
import sys
from collections import defaultdict

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
CLASSES = ["blank", "text", "dither", "photo", "solid", "mixed"]
ROW_IMPLS = ["hotpath", "encode", "plain", "memcpy", "libtiff"]
PAGE_IMPLS = ["abi", "memcpy", "memcpy16", "libtiff"]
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


def medians(results):
    """{(kind, impl, group, class): {"seconds", "gbps", "coded"}} from the medians."""
    table = {}
    runs = defaultdict(list)
    for bench in results["benchmarks"]:
        if bench.get("error_occurred"):
            sys.exit(f"plot_bench: {bench['name']} failed: {bench.get('error_message')}")
        parts = bench["run_name"].split("/")
        key = tuple(parts[:4])
        if bench.get("run_type") == "aggregate":
            if bench.get("aggregate_name") == "median":
                table[key] = bench
        else:
            runs[key].append(bench)
    for key, items in runs.items():  # a run without repetitions has no aggregates
        if key not in table:
            items.sort(key=lambda b: b["real_time"])
            table[key] = items[len(items) // 2]
    out = {}
    for key, bench in table.items():
        out[key] = {
            "seconds": bench["real_time"] * UNIT_SECONDS[bench["time_unit"]],
            "gbps": bench.get("bytes_per_second", 0.0) / 1e9,
            "coded": bench.get("coded_per_byte"),
        }
    return out


def fmt(x, digits=2):
    return "—" if x is None else f"{x:.{digits}f}"


def verdict(value, target, at_least):
    if value is None or target is None:
        return "—"
    met = value >= target if at_least else value <= target
    return ("met" if met else "**missed**") + f" ({'≥' if at_least else '≤'} {target:g})"


def row_table(m):
    lines = [
        "| class | row bytes | hot path GB/s | hot path ÷ libtiff speed | target | "
        "encodeRuns ÷ libtiff | plain ÷ libtiff | fast ÷ plain (encodeRuns) | "
        "hot path time ÷ memcpy | coded bytes per byte (ours / libtiff) |",
        "|---|---:|---:|---:|---|---:|---:|---:|---:|---|",
    ]
    widths = sorted({int(k[3]) for k in m if k[0] == "row"})
    for cls in CLASSES:
        for w in widths:
            get = lambda impl: m.get(("row", impl, cls, str(w)))
            hot, enc, plain, cpy, tiff = (get(i) for i in ROW_IMPLS)
            if not all((hot, enc, plain, cpy, tiff)):
                continue
            speed = lambda x: tiff["seconds"] / x["seconds"]
            lines.append(
                f"| {cls} | {w} | {fmt(hot['gbps'])} | {fmt(speed(hot))} | "
                f"{verdict(speed(hot), LIBTIFF_TARGET.get(cls), True)} | {fmt(speed(enc))} | "
                f"{fmt(speed(plain))} | {fmt(plain['seconds'] / enc['seconds'])} | "
                f"{fmt(hot['seconds'] / cpy['seconds'])} | "
                f"{fmt(hot['coded'], 3)} / {fmt(tiff['coded'], 3)} |")
    return lines


def page_table(m):
    lines = [
        "| ink set | class | page ms | page GB/s | page ÷ libtiff speed | target | "
        "page time ÷ memcpy | target | page time ÷ memcpy16 | coded bytes per byte (stream / libtiff) |",
        "|---|---|---:|---:|---:|---|---:|---|---:|---|",
    ]
    sets = sorted({k[2] for k in m if k[0] == "page"}, key=lambda s: int(s[3:]))
    for s in sets:
        for cls in CLASSES:
            abi, cpy, ring, tiff = (m.get(("page", i, s, cls)) for i in PAGE_IMPLS)
            if not all((abi, cpy, tiff)):
                continue
            speed = tiff["seconds"] / abi["seconds"]
            vs_copy = abi["seconds"] / cpy["seconds"]
            lines.append(
                f"| {s[3:]} | {cls} | {fmt(abi['seconds'] * 1e3, 1)} | {fmt(abi['gbps'])} | "
                f"{fmt(speed)} | {verdict(speed, LIBTIFF_TARGET.get(cls), True)} | "
                f"{fmt(vs_copy)} | {verdict(vs_copy, MEMCPY_TARGET.get(cls), False)} | "
                f"{fmt(abi['seconds'] / ring['seconds'] if ring else None)} | "
                f"{fmt(abi['coded'], 3)} / {fmt(tiff['coded'], 3)} |")
    return lines


def plot(m, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels = [("row", w, ROW_IMPLS, f"one plane row, {w} bytes")
              for w in sorted({k[3] for k in m if k[0] == "row"}, key=int)]
    panels += [("page", s, PAGE_IMPLS, f"A4 page, ink set {s[3:]}")
               for s in sorted({k[2] for k in m if k[0] == "page"}, key=lambda s: int(s[3:]))]
    cols = 2
    rows = (len(panels) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(13, 3.6 * rows), squeeze=False)
    colours = {"hotpath": "#1f77b4", "abi": "#1f77b4", "encode": "#6baed6", "plain": "#9ecae1",
               "memcpy": "#7f7f7f", "memcpy16": "#c7c7c7", "libtiff": "#d62728"}
    labels = {"hotpath": "extent scan + line record", "abi": "whole page through the exports",
              "encode": "encodeRuns (fast)", "plain": "encodeRunsPlain", "memcpy": "memcpy",
              "memcpy16": "memcpy into a 16-row ring",
              "libtiff": "libtiff PackBits"}
    for ax, (kind, group, impls, title) in zip(axes.flat, panels):
        width = 0.8 / len(impls)
        top = 0.0
        for i, impl in enumerate(impls):
            xs, ys = [], []
            for c, cls in enumerate(CLASSES):
                key = (kind, impl, cls, group) if kind == "row" else (kind, impl, group, cls)
                if key in m:
                    xs.append(c + (i - (len(impls) - 1) / 2) * width)
                    ys.append(m[key]["gbps"])
            if ys:
                ax.bar(xs, ys, width, color=colours[impl], label=labels[impl])
                top = max(top, max(ys))
        ax.set_yscale("log")
        if top > 0:
            ax.set_ylim(top=top * 20)  # room for the legend above the bars
        ax.set_xticks(range(len(CLASSES)), CLASSES)
        ax.set_ylabel("GB/s")
        ax.set_title(title, fontsize=10)
        ax.grid(axis="y", which="both", alpha=0.3)
        ax.legend(fontsize=7, loc="upper center", ncol=3, frameon=False)
    for ax in list(axes.flat)[len(panels):]:
        ax.set_visible(False)
    fig.suptitle("Throughput per input class and implementation (medians of one run)")
    fig.tight_layout()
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
    m = medians(results)
    text = "\n".join(["### Per row", ""] + row_table(m) + ["", "### Whole pages", ""] + page_table(m)) + "\n"
    if args.table:
        with open(args.table, "w") as f:
            f.write(text)
    print(text)
    if args.png:
        plot(m, args.png)


if __name__ == "__main__":
    main()
