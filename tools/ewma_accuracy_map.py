#!/usr/bin/env python3
"""The map of EWMAARL's 24-node accuracy by region of (lambda, k), measured
with the tool's accurate engine.

usage: python3 tools/ewma_accuracy_map.py [TOOL] > map.md

TOOL is the zobekrun program (default build/default/zobekrun; it finds its
module as usual, or through $ZOBEKRUN_MODULE). One `zobekrun profile --rule 24
--format csv` over the grid gives, for every design and shift, the relative
deviation of the 24-node value from the accurate run length (engine accuracy
1e-10). The map shows for each (lambda, k) the largest deviation over the
shifts 0, 0.5, 1, 2 and 3, and "none" where the 24-node rule gives no value
at some shift (the host then sees RC_MISSING). Standard-library Python only.
"""
import csv
import io
import subprocess
import sys

LAMBDAS = ["0.005", "0.01", "0.02", "0.03", "0.05", "0.075", "0.1", "0.15", "0.2", "0.3", "0.5", "0.75", "1"]
KS = ["2", "2.25", "2.5", "2.75", "3", "3.25", "3.5", "4"]
SHIFTS = "0,0.5,1,2,3"


def cell_text(deviations):
    if any(d is None for d in deviations):
        return "none"
    worst = max(deviations)
    return "0" if worst == 0 else f"{worst:.0e}"


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/default/zobekrun"
    designs = ",".join(f"{l}:{k}" for l in LAMBDAS for k in KS)
    run = subprocess.run([tool, "profile", "--rule", "24", "--format", "csv", "--shifts", SHIFTS, "--design", designs],
                         capture_output=True, text=True)
    if run.returncode not in (0, 1):  # 1: some 24-node value is missing, which the map shows
        sys.stderr.write(run.stderr)
        return 1
    deviations = {}
    for row in csv.DictReader(io.StringIO(run.stdout)):
        key = (float(row["lambda"]), float(row["k"]))
        value = None if row["arl"] == "" or row["rel_err"] == "" else float(row["rel_err"])
        deviations.setdefault(key, []).append(value)
    print("Largest relative deviation of EWMAARL (24 nodes) from the accurate run length,")
    print(f"over the shifts {SHIFTS.replace(',', ', ')}; \"none\": no value at some shift.")
    print()
    print("| lambda \\ k | " + " | ".join(KS) + " |")
    print("|---" * (len(KS) + 1) + "|")
    for l in LAMBDAS:
        cells = [cell_text(deviations[(float(l), float(k))]) for k in KS]
        print(f"| {l} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
