#!/usr/bin/python3
"""The data sets of the monitoring tests and the guide's chapter "Running the chart".

    python3 tools/gen_monitor_data.py tests/data

writes, with a fixed seed (numpy's PCG64, whose stream does not change
between numpy releases):

  monitor_shift.csv      sample,value: 160 individual observations, the
                         first 100 N(10, 2^2) in control, then 60 with the
                         mean shifted by one standard deviation to 12;
  monitor_subgroups.csv  group,value: 45 subgroups of 5, the first 30 in
                         control N(10, 2^2), then 15 with the mean at 12.

Values are rounded to 4 decimals, as a measurement would be written. The
seed is one under which none of the charts of the reference
(tools/gen_monitor_reference.py) gives a false alarm in the in-control part,
so that the data show the detection of the shift alone.
"""
import os
import sys

import numpy as np

SEED = 20270132
MEAN, SD, SHIFT = 10.0, 2.0, 1.0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data"
    rng = np.random.default_rng(SEED)
    x = np.concatenate([rng.normal(MEAN, SD, 100), rng.normal(MEAN + SHIFT * SD, SD, 60)])
    with open(os.path.join(out, "monitor_shift.csv"), "w", encoding="ascii", newline="\n") as f:
        f.write("sample,value\n")
        for i, v in enumerate(x, 1):
            f.write(f"{i},{v:.4f}\n")
    g = np.concatenate([rng.normal(MEAN, SD, (30, 5)), rng.normal(MEAN + SHIFT * SD, SD, (15, 5))])
    with open(os.path.join(out, "monitor_subgroups.csv"), "w", encoding="ascii", newline="\n") as f:
        f.write("group,value\n")
        for i, row in enumerate(g, 1):
            for v in row:
                f.write(f"{i},{v:.4f}\n")


if __name__ == "__main__":
    main()
