#!/usr/bin/env python3
"""One side-by-side table from halvenor-plugin-bench JSON results (bench/plugin-bench.sh).

    python3 bench/plugin_table.py [--engine ENGINE.json]... [--summary OUT.json] RESULT.json...

Results may hold several runs (rounds) of each build ("build": native, win64, win32, and peer for
a peer plug-in file, whose float figures give the Halvenor / peer ratios); a case's
figure is its lowest median ns per stereo frame over the rounds: on a shared machine other load
only ever adds time. Creation figures are the medians over the rounds. Each ENGINE.json is a
halvenor_bench result (Google Benchmark JSON) whose fast/.../steady cases give the engine column,
again the lowest median over the files.
"""
import argparse
import json
import math
import statistics

BUILDS = ("native", "win64", "win32", "peer")
WIN32_TARGET = 1.5  # win32 DLL / win64 DLL per frame
# The targets at 44.1 kHz, blocks of 512, noise: (what, numerator, denominator, limit).
TARGETS = (
    ("float .so / peer", ("native", "float"), ("peer", "float"), 0.20),
    ("double .so / peer", ("native", "double"), ("peer", "float"), 0.18),
    ("float win64 DLL / .so", ("win64", "float"), ("native", "float"), 1.1),
    ("double win64 DLL / .so", ("win64", "double"), ("native", "double"), 1.1),
    ("float win32 DLL / win64 DLL", ("win32", "float"), ("win64", "float"), WIN32_TARGET),
    ("double win32 DLL / win64 DLL", ("win32", "double"), ("win64", "double"), WIN32_TARGET),
)
BLOCK1_TARGET = 2.0  # block of 1 / block of 512 per frame, the .so, noise


def load_runs(paths):
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        runs.setdefault(data["build"], []).append(data)
    return runs


def case_key(p):
    return (p["sample"], int(p["rate"]), int(p["block"]), p["signal"])


def combine(runs):
    """Per build: {case: (best median, [median of each round])}, creation medians."""
    table, creation = {}, {}
    for build, datas in runs.items():
        per_case = {}
        for d in datas:
            for p in d["process"]:
                per_case.setdefault(case_key(p), []).append(p["ns_per_frame"])
        table[build] = {k: (min(v), v) for k, v in per_case.items()}
        fields = ("load_us", "cold_us", "warm_median_us", "reused_median_us")
        creation[build] = {f: statistics.median(d["creation"][f] for d in datas) for f in fields}
        creation[build]["cold_us_rounds"] = [d["creation"]["cold_us"] for d in datas]
        creation[build]["heap_bytes"] = datas[0]["creation"]["heap_bytes"]
        creation[build]["warm_instances"] = datas[0]["creation"]["warm_instances"]
        creation[build]["rounds"] = len(datas)
        creation[build]["workload"] = (datas[0]["seconds_per_repetition"], datas[0]["repetitions"])
    return table, creation


def load_engine(paths):
    """The lowest median ns per frame of each fast/.../steady case over the files."""
    times = {}
    for path in paths or []:
        with open(path) as f:
            data = json.load(f)
        medians = [b for b in data["benchmarks"] if b.get("aggregate_name") == "median"]
        for b in medians or data["benchmarks"]:
            name = b.get("run_name", b["name"]) if medians else b["name"]
            engine, sample, rate, block, signal, body = name.split("/")
            if engine == "fast" and body == "steady":
                key = (sample, int(rate), int(block), signal)
                ns = b["ns/frame"] * 1e9
                times[key] = min(ns, times.get(key, ns))
    return times


def ratio(a, b):
    return a / b if a is not None and b is not None and b > 0 else None


def fmt(v, width, decimals=2):
    return f"{v:{width}.{decimals}f}" if v is not None else " " * (width - 1) + "-"


def geomean(values):
    values = [v for v in values if v is not None]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("results", nargs="+")
    ap.add_argument("--engine", action="append",
                    help="a halvenor_bench JSON result; may be given once per round")
    ap.add_argument("--summary", help="write the combined figures to this JSON file")
    args = ap.parse_args()

    runs = load_runs(args.results)
    table, creation = combine(runs)
    engine = load_engine(args.engine)
    builds = [b for b in BUILDS if b in table]
    keys = sorted({k for b in builds for k in table[b]},
                  key=lambda k: (k[0] != "float", k[1], k[2], k[3] != "silence"))

    seconds, reps = next(iter(creation.values()))["workload"]
    rounds = {b: creation[b]["rounds"] for b in builds}
    print(f"Whole plug-in through processReplacing / processDoubleReplacing: ns per stereo frame "
          f"(lowest median over {', '.join(f'{rounds[b]} {b}' for b in builds)} runs; "
          f"each {reps} x {seconds:g} s of audio)")
    if engine:
        print(f"engine: halvenor_bench fast/<sample>/<rate>/<block>/<signal>/steady, native, "
              f"lowest median over {len(args.engine)} runs")
    head = (f"{'sample':6} {'rate':>6} {'block':>5} {'signal':7} "
            + "".join(f"{b:>9}" for b in builds) + (f"{'engine':>9}" if engine else "")
            + f"{'w32/w64':>9}{'w64/nat':>9}" + (f"{'nat/eng':>9}" if engine else "")
            + (f"{'nat/peer':>9}" if "peer" in builds else ""))
    summary_rows = []
    for sample in ("float", "double"):
        print()
        print(head)
        for k in (k for k in keys if k[0] == sample):
            # The peer's figure is its float one in both tables.
            t = {b: table[b].get(k if b != "peer" else ("float",) + k[1:], (None,))[0]
                 for b in builds}
            e = engine.get(k)
            r32 = ratio(t.get("win32"), t.get("win64"))
            r64 = ratio(t.get("win64"), t.get("native"))
            rne = ratio(t.get("native"), e)
            rnp = ratio(t.get("native"), t.get("peer"))
            mark = " *" if r32 is not None and r32 > WIN32_TARGET else ""
            print(f"{k[0]:6} {k[1]:>6} {k[2]:>5} {k[3]:7} "
                  + "".join(fmt(t[b], 9) for b in builds) + (fmt(e, 9) if engine else "")
                  + fmt(r32, 9, 3) + fmt(r64, 9, 3) + (fmt(rne, 9, 3) if engine else "")
                  + (fmt(rnp, 9, 3) if "peer" in builds else "") + mark)
            summary_rows.append({"sample": k[0], "rate": k[1], "block": k[2], "signal": k[3],
                                 **{f"{b}_ns": t[b] for b in builds}, "engine_ns": e,
                                 "win32_over_win64": r32, "win64_over_native": r64,
                                 "native_over_engine": rne, "native_over_peer": rnp})

    def spread(name):
        vals = [(r[name], r) for r in summary_rows if r[name] is not None]
        if not vals:
            return None
        lo, hi = min(vals, key=lambda v: v[0]), max(vals, key=lambda v: v[0])
        g = geomean(v for v, _ in vals)
        where = lambda r: f"{r['sample']} {r['rate']} {r['block']} {r['signal']}"
        return f"geomean {g:.3f}, {lo[0]:.3f} ({where(lo[1])}) to {hi[0]:.3f} ({where(hi[1])})"

    print()
    for name, label in (("win32_over_win64", "win32 DLL / win64 DLL"),
                        ("win64_over_native", "win64 DLL / native  "),
                        ("native_over_engine", "native plug-in / engine")):
        s = spread(name)
        if s:
            print(f"{label}: {s}")
    over = [r for r in summary_rows
            if r["win32_over_win64"] is not None and r["win32_over_win64"] > WIN32_TARGET]
    if "win32" in builds and "win64" in builds:
        print(f"win32/win64 target {WIN32_TARGET}x: "
              + ("met in every case" if not over else f"missed in {len(over)} cases (marked *)"))

    print()
    print("Targets (44.1 kHz, blocks of 512, noise):")
    target_rows = []
    for what, (nb, ns), (db, ds), limit in TARGETS:
        num = table.get(nb, {}).get((ns, 44100, 512, "noise"), (None,))[0]
        den = table.get(db, {}).get((ds, 44100, 512, "noise"), (None,))[0]
        r = ratio(num, den)
        if r is None:
            continue
        print(f"  {what:30} {r:7.3f}  (target <= {limit}: {'met' if r <= limit else 'MISSED'})")
        target_rows.append({"what": what, "ratio": r, "limit": limit})
    if "native" in table:
        print(f"Block of 1 / block of 512, the .so, noise (target <= {BLOCK1_TARGET}):")
        for sample in ("float", "double"):
            for rate in sorted({k[1] for k in table["native"]}):
                one = table["native"].get((sample, rate, 1, "noise"), (None,))[0]
                big = table["native"].get((sample, rate, 512, "noise"), (None,))[0]
                r = ratio(one, big)
                if r is None:
                    continue
                what = f"{sample} {rate}"
                print(f"  {what:30} {r:7.3f}  ({'met' if r <= BLOCK1_TARGET else 'MISSED'})")
                target_rows.append({"what": f"block 1 / 512 {what}", "ratio": r,
                                    "limit": BLOCK1_TARGET})

    # Run-to-run spread: how far the rounds' medians of one case lie apart, per build.
    print()
    for b in builds:
        spreads = [max(v) / min(v) for _, v in table[b].values() if len(v) > 1 and min(v) > 0]
        if spreads:
            print(f"{b}: rounds' medians of a case differ by up to {max(spreads):.3f}x "
                  f"(median case {statistics.median(spreads):.3f}x)")

    print()
    print("Creation (entry call + first effGetChunk), medians over the runs:")
    print("(warm: the median of instances kept open; reused: each closed before the next)")
    print(f"{'build':7} {'load us':>9} {'first us':>9} {'warm us':>9} {'reused us':>9} "
          f"{'instances':>9} {'heap B':>8}  first instance per run")
    for b in builds:
        c = creation[b]
        heap = str(c["heap_bytes"]) if c["heap_bytes"] is not None else "-"
        print(f"{b:7} {c['load_us']:9.1f} {c['cold_us']:9.1f} {c['warm_median_us']:9.2f} "
              f"{c['reused_median_us']:9.2f} {c['warm_instances']:>9} {heap:>8}  "
              + ", ".join(f"{v:.1f}" for v in c["cold_us_rounds"]))

    if args.summary:
        with open(args.summary, "w") as f:
            json.dump({"process": summary_rows, "targets": target_rows,
                       "creation": {b: {k: v for k, v in creation[b].items() if k != "workload"}
                                    for b in builds}}, f, indent=2)


if __name__ == "__main__":
    main()
