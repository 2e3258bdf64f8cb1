#!/usr/bin/env python3
"""Tables of ns per stereo frame and ratios from a halvenor_bench JSON result.

    build/native/bench/halvenor_bench --benchmark_repetitions=5 \
        --benchmark_out=bench.json --benchmark_out_format=json
    python3 bench/ratios.py bench.json

Benchmark names are engine/sample/rate/block/signal/body, e.g. fast/float/44100/512/noise/steady;
the engine fast-one-frame is the fast engine on its one-frame output pass (1-frame/fast shows what
the wide pass gains where the CPU has it).
"""
import json
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    # With --benchmark_repetitions the medians are used, otherwise the single runs.
    medians = [b for b in data["benchmarks"] if b.get("aggregate_name") == "median"]
    times = {}
    for b in medians or data["benchmarks"]:
        name = b.get("run_name", b["name"]) if medians else b["name"]
        times[tuple(name.split("/"))] = b["ns/frame"] * 1e9
    return times


def main():
    times = load(sys.argv[1])
    keys = sorted({k[1:] for k in times}, key=lambda k: (k[0], int(k[1]), int(k[2]), k[3], k[4]))
    print(f"{'sample':6} {'rate':>6} {'block':>5} {'signal':7} {'body':10} "
          f"{'fast ns':>8} {'literal ns':>10} {'fast/lit':>8} {'1-frame/fast':>12}")
    for k in keys:
        fast, lit = times.get(("fast",) + k), times.get(("literal",) + k)
        one = times.get(("fast-one-frame",) + k)
        if fast is None or lit is None:
            continue
        gain = f"{one / fast:12.3f}" if one is not None else f"{'-':>12}"
        print(f"{k[0]:6} {k[1]:>6} {k[2]:>5} {k[3]:7} {k[4]:10} {fast:8.2f} {lit:10.2f} "
              f"{fast / lit:8.3f} {gain}")

    def t(engine, sample, rate, block, signal, body):
        # NaN for a benchmark left out of the run (its checks then show as skipped).
        return times.get((engine, sample, str(rate), str(block), signal, body), float("nan"))

    print("\nTargets (fast engine, 44.1 kHz unless stated):")
    checks = []
    for sample, limit in (("float", 0.15), ("double", 0.35)):
        r = t("fast", sample, 44100, 512, "noise", "steady") / t("literal", sample, 44100, 512,
                                                                  "noise", "steady")
        checks.append((f"{sample} fast/literal, block 512, noise", r, limit))
    for sample in ("float", "double"):
        for rate in (44100, 96000, 192000):
            r = t("fast", sample, rate, 1, "noise", "steady") / t("fast", sample, rate, 512,
                                                                   "noise", "steady")
            checks.append((f"{sample} {rate}: block 1 / block 512 per frame", r, 2.0))
    for sample in ("float", "double"):
        for block in (64, 512, 4096):
            r = t("fast", sample, 44100, block, "silence", "steady") / t(
                "fast", sample, 44100, block, "noise", "steady")
            checks.append((f"{sample} block {block}: silence / noise", r, 1.05))
    for sample in ("float", "double"):
        for rate in (44100, 96000, 192000):
            r = t("fast", sample, rate, 512, "noise", "bodychange") / t(
                "fast", sample, rate, 512, "noise", "steady")
            checks.append((f"{sample} {rate} block 512: body change / steady", r, 1.2))
    for name, r, limit in checks:
        verdict = "skipped" if r != r else ("ok" if r <= limit else "MISSED")
        print(f"  {name:52} {r:6.3f}  (target <= {limit})  {verdict}")


if __name__ == "__main__":
    main()
