#!/usr/bin/env python3
"""Writes N EWMA designs delta,lambda,k (a header first) from a fixed seed:
lambda log-uniform in [0.03, 0.9], k uniform in [2, 3.2], half of the
designs in control (delta = 0), the others shifted by up to 2.

usage: designs.py N SEED > designs.csv
"""
import math
import random
import sys


def main():
    n = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    print("delta,lambda,k")
    for i in range(n):
        lam = math.exp(rng.uniform(math.log(0.03), math.log(0.9)))
        k = rng.uniform(2.0, 3.2)
        delta = 0.0 if i % 2 == 0 else rng.uniform(0.0, 2.0)
        print(f"{delta:.6f},{lam:.6f},{k:.6f}")


if __name__ == "__main__":
    main()
