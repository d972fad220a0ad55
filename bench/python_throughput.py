#!/usr/bin/python3
"""Throughput of the Python package beside the tool.

1. The module's 24-node EWMAARL: N designs (default 10^5; lambda from 0.03
   to 1, k from 2 to 3.5, half of them in control, the rest shifted by up to
   3; seed 11) through zobekrun.Module().ewmaarl on one thread, against
   ``zobekrun batch --rule 24 --threads 1`` (which also computes the accurate
   value of each design, to measure the 24-node value's deviation) and
   ``zobekrun batch --exact --threads 1`` (the module's call alone), and on
   every processor this process may use (threads=None). The
   batch times have the tool's start-up subtracted (the median of a run on
   one design). Per evaluation, median of REPEATS runs.
2. The accurate engine across threads: zobekrun.arl on M designs (default
   512, the same kind) with threads = 1, 2, 4, ... up to the processors this
   process may use, median of REPEATS runs; the arrays are checked to be the
   same bytes for every count.

    PYTHONPATH=build/default/python bench/python_throughput.py [--tool build/default/zobekrun]
        [--designs N] [--accurate M] [--repeats R]

Pin it to the processors it may use (taskset -c ...); the counts of threads
stop at their number.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np

import zobekrun as z


def designs(n: int, seed: int = 11):
    rng = np.random.default_rng(seed)
    lam = rng.uniform(0.03, 1.0, n)
    k = rng.uniform(2.0, 3.5, n)
    delta = np.where(np.arange(n) % 2 == 0, 0.0, rng.uniform(0.0, 3.0, n))
    return delta, lam, k


def median_time(f, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def batch_time(tool: str, path: str, options, repeats: int) -> float:
    def run():
        with open(path, "rb") as source:
            subprocess.run([tool, "batch", *options, "--threads", "1"], stdin=source, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
    return median_time(run, repeats)


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("--tool", default="build/default/zobekrun")
    p.add_argument("--designs", type=int, default=100000)
    p.add_argument("--accurate", type=int, default=512)
    p.add_argument("--repeats", type=int, default=5)
    a = p.parse_args()

    delta, lam, k = designs(a.designs)
    m = z.Module()
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "designs.csv")
        one = os.path.join(tmp, "one.csv")
        with open(table, "w") as f:
            f.write("delta,lambda,k\n")
            f.writelines(f"{d!r},{l!r},{w!r}\n" for d, l, w in zip(delta, lam, k))
        with open(one, "w") as f:
            f.write(f"delta,lambda,k\n{delta[0]!r},{lam[0]!r},{k[0]!r}\n")
        python = median_time(lambda: m.ewmaarl(delta, lam, k, threads=1), a.repeats)
        print(f"24-node EWMAARL, {a.designs} designs, one thread (median of {a.repeats}; load average "
              f"{os.getloadavg()[0]:.1f}):")
        print(f"  Module.ewmaarl                 {python / a.designs * 1e6:8.3f} us per evaluation")
        if len(os.sched_getaffinity(0)) > 1:
            threaded = median_time(lambda: m.ewmaarl(delta, lam, k), a.repeats)
            print(f"  Module.ewmaarl, threads=None   {threaded / a.designs * 1e6:8.3f} us per evaluation "
                  f"({len(os.sched_getaffinity(0))} processors)")
        for name, options in (("batch --rule 24 --threads 1", ["--rule", "24", "--quiet"]),
                              ("batch --exact --threads 1", ["--exact"])):
            start = batch_time(a.tool, one, options, a.repeats)
            whole = batch_time(a.tool, table, options, a.repeats)
            per = (whole - start) / a.designs
            print(f"  {name:30s} {per * 1e6:8.3f} us per evaluation (Module.ewmaarl at "
                  f"{per / (python / a.designs) * 100:.0f} % of its speed)")

    cpus = len(os.sched_getaffinity(0))
    counts = [t for t in (1, 2, 4, 8, 16, 32, 64) if t < cpus] + [cpus]
    d, l, w = designs(a.accurate, seed=12)
    chart = z.Ewma(l, w)
    print(f"\naccurate ARL (accuracy 1e-10), {a.accurate} designs, {cpus} processors (median of {a.repeats}; "
          f"load average {os.getloadavg()[0]:.1f}):")
    reference = None
    base = None
    for t in counts:
        result = None

        def run():
            nonlocal result
            result = z.arl(chart, d, threads=t)
        seconds = median_time(run, a.repeats)
        if reference is None:
            reference, base = result.value.tobytes(), seconds
        same = "same bytes" if result.value.tobytes() == reference else "DIFFERENT"
        print(f"  threads {t:3d}  {seconds / a.accurate * 1e6:9.2f} us per design  speedup {base / seconds:5.2f}"
              f"  ({same})")


if __name__ == "__main__":
    main()
