#!/usr/bin/env python3
"""Writes tests/data/batch_designs.csv: a fixed input of 3000 designs for
zobekrun batch, which the Windows test stage runs through the Linux tool and
through zobekrun.exe to compare the outputs byte for byte.

The designs are drawn by a 64-bit linear congruential generator from a fixed
seed, so the file is the same wherever it is made: shifts from 0 to 4
standard deviations (a quarter of them in control), weights from 0.03 to 1
and limit widths from 2 to 3.5, written with 1 to 17 significant digits; a
few lines carry CR LF line ends, blanks around fields, arguments outside the
function's range (each flagged by its return code) and malformed text.

    python3 tools/gen_batch_designs.py > tests/data/batch_designs.csv
"""
import sys

MULT = 6364136223846793005
INC = 1442695040888963407
MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def unit(self):
        """A double in [0, 1) from the top 53 bits of the next state."""
        self.state = (self.state * MULT + INC) & MASK
        return (self.state >> 11) / float(1 << 53)

    def below(self, n):
        return int(self.unit() * n)


def text(x, digits):
    return "%.*g" % (digits, x)


def main():
    g = Lcg(20261223)
    out = ["delta,lambda,k"]
    # Arguments the function refuses or flags, and malformed lines, spread
    # through the file.
    specials = [
        "0,0,3", "0,1.5,3", "0,0.5,0", "0,0.5,-1", "-1,0.5,3", "1e308,0.5,3",
        "0,1e-300,3", "0,0.5,1e300", "nan,0.5,3", "0,inf,3", " 0 , 0.5 , 3 ",
        "0,0.5", "0,0.5,3,4", "x,0.5,3", "", "0,,3", "0x1p-1,0.5,3",
    ]
    for i in range(3000):
        if i % 177 == 5:
            out.append(specials[(i // 177) % len(specials)])
            continue
        delta = 0.0 if g.below(4) == 0 else 4.0 * g.unit()
        lam = 0.03 + 0.97 * g.unit()
        k = 2.0 + 1.5 * g.unit()
        digits = 1 + g.below(17)
        line = ",".join(text(v, d) for v, d in ((delta, digits), (lam, max(digits, 2)), (k, max(digits, 2))))
        if i % 97 == 3:
            line += "\r"
        out.append(line)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("ascii"))


if __name__ == "__main__":
    main()
