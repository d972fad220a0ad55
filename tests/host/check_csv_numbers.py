#!/usr/bin/python3
"""Reads a command's CSV output as a spreadsheet or R's read.csv would.

Usage: check_csv_numbers.py FILE

The file must be CSV with a header line and at least one row. Every column
other than the text columns (chart, sided, rule, status, message, note,
key, value, function, output and any column named in the TEXT_COLUMNS environment
variable, comma-separated) must hold numbers: each field converts with
float(), or is empty (a missing value). Prints what is wrong and exits 1,
or exits 0.
"""
import csv
import math
import os
import sys

TEXT = {"chart", "sided", "rule", "status", "message", "note", "key", "value", "function", "output"}


def main():
    text = set(TEXT)
    text.update(c for c in os.environ.get("TEXT_COLUMNS", "").split(",") if c)
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if len(rows) < 2:
        print("no header and row:", rows)
        return 1
    header, data = rows[0], rows[1:]
    bad = []
    if len(set(header)) != len(header):
        bad.append("repeated column names: %r" % header)
    for i, row in enumerate(data, start=2):
        if len(row) != len(header):
            bad.append("line %d has %d fields, the header %d" % (i, len(row), len(header)))
            continue
        for name, field in zip(header, row):
            if name in text or field == "":
                continue
            try:
                x = float(field)
            except ValueError:
                bad.append("line %d column %s: %r is not a number" % (i, name, field))
                continue
            if math.isnan(x):
                bad.append("line %d column %s: NaN written as a number" % (i, name))
    for b in bad[:20]:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
