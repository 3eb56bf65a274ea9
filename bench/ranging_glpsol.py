#!/usr/bin/env python3
"""Compares the library's ranging with glpsol --ranges on netlib models.

usage: ranging_glpsol.py BUILD_DIR DATA_DIR model [model ...]

For every item on which both solvers end with the same basic / nonbasic
status it counts, per glpsol report column, the items whose values agree
(to the five decimals glpsol prints; infinities as +-1e200 / +-Inf):
  nonbasic items:  "Activity range" vs KZANALAX low/high,
                   "Obj value at break point" vs KZANALAX objectives,
                   "Limiting variable" vs KZANALAX limiting items,
                   "Obj coef range" (columns) vs KZANAL;
  basic columns:   "Obj coef range" vs KZANAL, "Limiting variable" vs
                   KZANAL limiting items, "Activity range" (the column's
                   values at the two cost limits) vs KZANALA (netlib
                   models minimise),
                   "Obj value at break point" vs KZANALAX objectives;
  basic rows:      "Activity range" vs KZANALA.
"""
import gzip
import os
import subprocess
import sys
import tempfile


def num(t):
    if t == ".":
        return 0.0
    if t in ("+Inf", "Inf"):
        return 1e200
    if t == "-Inf":
        return -1e200
    return float(t)


def parse_glpsol(path):
    items = {}
    lines = open(path).read().splitlines()
    i = 0
    kind = None
    while i < len(lines):
        ln = lines[i]
        if "Row name" in ln:
            kind = "row"
        elif "Column name" in ln:
            kind = "col"
        t = ln.split()
        if kind and len(t) >= 9 and t[0].isdigit() and i + 1 < len(lines):
            t2 = lines[i + 1].split()
            try:
                rec = {
                    "st": t[2], "lo_act": num(t[5 if kind == "row" else 5]),
                    "ar": (num(t[6]), num(t2[2])), "oc": (num(t[7]), num(t2[3])),
                    "ov": (num(t[8]), num(t2[4])),
                    "lim": (t[9] if len(t) > 9 else "-", t2[5] if len(t2) > 5 else "-"),
                }
                items[(kind, t[1])] = rec
                i += 2
                continue
            except (ValueError, IndexError):
                pass
        i += 1
    return items


def close(a, b):
    if abs(a) >= 1e199 or abs(b) >= 1e199:
        return (a >= 1e199 and b >= 1e199) or (a <= -1e199 and b <= -1e199)
    # glpsol prints five decimals (fewer significant digits for large values).
    return abs(a - b) <= max(5.1e-6, 1e-6 * max(abs(a), abs(b)))


def main():
    build, data, models = sys.argv[1], sys.argv[2], sys.argv[3:]
    tally = {}

    def count(key, ok):
        a = tally.setdefault(key, [0, 0])
        a[0] += ok
        a[1] += 1

    for m in models:
        src = os.path.join(data, "netlib", m + ".mps.gz")
        with tempfile.TemporaryDirectory() as td:
            mps = os.path.join(td, m + ".mps")
            open(mps, "wb").write(gzip.open(src).read())
            rep = os.path.join(td, "ranges.txt")
            sol = os.path.join(td, "solution.txt")
            subprocess.run(["glpsol", "--mps", mps, "--ranges", rep, "-o", sol], capture_output=True, check=False)
            if not os.path.exists(rep):
                subprocess.run(["glpsol", "--freemps", mps, "--ranges", rep, "-o", sol], capture_output=True,
                               check=False)
            g = parse_glpsol(rep)
        out = subprocess.run([os.path.join(build, "bench", "kz_ranging_dump"), src],
                             capture_output=True, text=True).stdout.splitlines()
        for ln in out[1:]:
            f = ln.split("\t")
            kind, name, basic = f[0], f[1], f[2] == "1"
            rec = g.get((kind, name))
            if not rec:
                continue
            gbasic = rec["st"] == "BS"
            count("same status", gbasic == basic)
            if gbasic != basic:
                continue
            anal = (float(f[4]), float(f[6]))
            alims = (f[5], f[7])
            ax = (float(f[8]), float(f[11]))
            axobj = (float(f[9]), float(f[12]))
            axlims = (f[10], f[13])
            both = lambda a, b: all(close(x, y) for x, y in zip(a, b))
            names = lambda a, b: all(x == y for x, y in zip(a, b))
            if not basic:
                tag = "nonbasic " + kind
                count(tag + ": Activity range = KZANALAX", both(rec["ar"], ax))
                count(tag + ": Obj value at break point = KZANALAX objectives", both(rec["ov"], axobj))
                count(tag + ": Limiting variable = KZANALAX items", names(rec["lim"], axlims))
                if kind == "col":
                    count(tag + ": Obj coef range = KZANAL", both(rec["oc"], anal))
            elif kind == "col":
                count("basic col: Obj coef range = KZANAL", both(rec["oc"], anal))
                count("basic col: Limiting variable = KZANAL items", names(rec["lim"], alims))
                # glpsol lists the column's values at the low and at the
                # high end of its cost range (a side without a limit: the
                # current value); for a minimisation that is our high and
                # our low activity limit.
                act = float(f[3])
                atlow = act if f[13] == "-" else ax[1]
                athigh = act if f[10] == "-" else ax[0]
                count("basic col: Activity range (values at the cost limits) = KZANALA", both(rec["ar"], (atlow, athigh)))
                count("basic col: Obj value at break point = KZANALAX objectives", both(rec["ov"], axobj))
            else:
                count("basic row: Activity range = KZANALA", both(rec["ar"], ax))
    for k in sorted(tally):
        print(f"{k:60s} {tally[k][0]:6d} of {tally[k][1]:6d}")


if __name__ == "__main__":
    main()
