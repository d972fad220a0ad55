#!/usr/bin/python3
"""The accurate engine's time per evaluation through the tool:
`zobekrun batch --threads 1 --accuracy EPS` on M lines of distinct designs
against the same on one line, (t_M - t_1)/(M - 1), the median of REPEATS
runs on one core (taskset -c CORE), with the load average beside it.

  bench/engine_batch_times.py [ZOBEKRUN] [--lines M] [--repeats N] [--core C] [--accuracy EPS]

The designs are the EWMA charts of ARL(0) 370 at the weights 0.01, 0.05,
0.1, 0.3 and 0.75 (k as `zobekrun design` gives it), at the shifts 0 and 1;
line j has k (1 + j 1e-7), so that no two lines share a design. Beside each
time the median nodes of the rules that gave the values."""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

K370 = {0.01: 1.8191299886720143, 0.05: 2.4896860610266884, 0.1: 2.7010461510935553, 0.3: 2.924654484196235,
        0.75: 2.996292197377528}
DELTAS = [0.0, 1.0]


def run(command, path):
    with open(path) as source:
        begin = time.perf_counter()
        done = subprocess.run(command, stdin=source, capture_output=True, text=True, check=True)
        return time.perf_counter() - begin, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zobekrun", nargs="?", default="build/default/zobekrun")
    parser.add_argument("--lines", type=int, default=400)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--core", default="0")
    parser.add_argument("--accuracy", default="1e-9")
    args = parser.parse_args()
    print("load average before %.2f %.2f %.2f" % os.getloadavg())
    print("accuracy %s, %d lines against 1, median of %d runs on core %s" %
          (args.accuracy, args.lines, args.repeats, args.core))
    print("%7s %5s %12s %6s" % ("lambda", "delta", "us/eval", "nodes"))
    command = ["taskset", "-c", args.core, args.zobekrun, "batch", "--threads", "1", "--accuracy", args.accuracy]
    with tempfile.TemporaryDirectory() as folder:
        for lam, k in K370.items():
            for delta in DELTAS:
                many = os.path.join(folder, "many.csv")
                one = os.path.join(folder, "one.csv")
                with open(many, "w") as out:
                    out.write("delta,lambda,k\n")
                    for j in range(args.lines):
                        out.write("%r,%r,%r\n" % (delta, lam, k * (1.0 + j * 1e-7)))
                with open(one, "w") as out:
                    out.write("delta,lambda,k\n%r,%r,%r\n" % (delta, lam, k))
                per = []
                nodes = []
                for _ in range(args.repeats):
                    t_many, text = run(command, many)
                    t_one, _ = run(command, one)
                    per.append((t_many - t_one) / (args.lines - 1))
                rows = [line.split(",") for line in text.splitlines()[1:]]
                nodes = [int(row[5]) for row in rows if row[6] == "ok"]
                failed = len(rows) - len(nodes)
                print("%7g %5g %12.1f %6d%s" % (lam, delta, 1e6 * statistics.median(per), statistics.median(nodes),
                                               "  (%d not ok)" % failed if failed else ""))
    print("load average after %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
