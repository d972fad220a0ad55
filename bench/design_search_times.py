#!/usr/bin/python3
"""Wall times of the tool's design searches: the median of REPEATS runs of
each design, one core (taskset -c CORE), with the design found (CSV, the
solved parameter and ARL(0) to their shortest round-trip digits).

  bench/design_search_times.py [ZOBEKRUN] [--repeats N] [--core C] [--copies M]

Each case runs at the default accuracy and at --accuracy 1e-9. A design
process takes some 28 ms before its first search (the module's load and
checks), more than one EWMA design's search: a single weight or reference
value is therefore given M times (--lambda L,L,... or --reference K,K,...),
and the time of a design is the difference of the medians of M copies and
of one, over M - 1 (the command's fixed costs fall out: a CUSUM command's
first work area costs some 25 ms). For the other cases the time of the
search is (median - start), start the median of a design refused before any
evaluation (Shewhart rules 1234 at ARL(0) 370, beyond the rules' ceiling).
The load average is printed before and after.

The evaluations of each design, and its time without the process around
it, are bench/design_search_bench.cpp's (bench_design_search)."""
import argparse
import os
import statistics
import subprocess
import time

CASES = [
    ["--arl0", "370", "--lambda", "0.01"],
    ["--arl0", "370", "--lambda", "0.05"],
    ["--arl0", "370", "--lambda", "0.1"],
    ["--arl0", "370", "--lambda", "0.3"],
    ["--arl0", "370", "--lambda", "0.75"],
    ["--arl0", "370", "--optimal-for", "1"],
    ["--chart", "cusum", "--arl0", "370", "--reference", "0.5"],
    ["--chart", "cusum", "--arl0", "370", "--reference", "0.5", "--sided", "two"],
    ["--chart", "cusum", "--arl0", "370", "--reference", "0.25,0.5,1"],
    ["--chart", "cusum", "--arl0", "370", "--optimal-for", "1"],
    ["--chart", "shewhart", "--arl0", "370", "--rules", "12"],
    ["--chart", "shewhart", "--arl0", "370", "--rules", "1234"],
]
ACCURACIES = [None, "1e-9"]


def timed(args, design_args):
    """The median wall time of `zobekrun design ARGS` on the core, and its output lines."""
    command = ["taskset", "-c", args.core, args.zobekrun, "design", *design_args]
    times = []
    rows = []
    for _ in range(args.repeats):
        begin = time.perf_counter()
        done = subprocess.run(command, capture_output=True, text=True)
        times.append(time.perf_counter() - begin)
        rows = done.stdout.splitlines()
    return statistics.median(times), rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zobekrun", nargs="?", default="build/default/zobekrun")
    parser.add_argument("--repeats", type=int, default=11)
    parser.add_argument("--core", default="0")
    parser.add_argument("--copies", type=int, default=50)
    args = parser.parse_args()
    print("load average %.2f %.2f %.2f" % os.getloadavg())
    start_times = []
    for _ in range(args.repeats):
        begin = time.perf_counter()
        subprocess.run(["taskset", "-c", args.core, args.zobekrun, "design", "--chart", "shewhart", "--arl0", "370",
                        "--rules", "1234"], capture_output=True)
        start_times.append(time.perf_counter() - begin)
    start = statistics.median(start_times)
    print("start (a design refused before its search): %.4f s" % start)
    for accuracy in ACCURACIES:
        for case in CASES:
            copies = 1
            run_case = list(case)
            listed = [o for o in ("--lambda", "--reference") if o in case and "," not in case[case.index(o) + 1]]
            if listed and args.copies > 1:
                copies = args.copies
                at = case.index(listed[0]) + 1
                run_case[at] = ",".join([case[at]] * copies)
            tail = ["--format", "csv"] + ([] if accuracy is None else ["--accuracy", accuracy])
            median, rows = timed(args, [*run_case, *tail])
            header = rows[0].split(",") if rows else []
            name = " ".join(case) + ("" if accuracy is None else " --accuracy " + accuracy)
            if copies > 1:
                # The difference from one copy: the command's fixed costs (a
                # family's first work area, say) fall out.
                single, _ = timed(args, [*case, *tail])
                per_design = (median - single) / (copies - 1)
                print("%-62s %8.4f s  (%.3f ms a design)" % (name, median, 1e3 * per_design))
            else:
                print("%-62s %8.4f s  (%.2f ms of search)" % (name, median, 1e3 * (median - start)))
            for row in rows[1:2] if copies > 1 else rows[1:]:
                fields = dict(zip(header, row.split(",")))
                solved = fields.get("k") if fields.get("chart") != "cusum" else fields.get("h")
                if fields.get("chart") == "shewhart":
                    solved = fields.get("limit")
                print("    %s = %s  arl0 = %s  nodes = %s  %s" %
                      ("c" if fields.get("chart") == "shewhart" else "h" if fields.get("chart") == "cusum" else "k",
                       solved, fields.get("arl0"), fields.get("nodes"), fields.get("status")))
    print("load average %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
