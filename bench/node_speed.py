#!/usr/bin/env python3
"""Node speed of the branch and bound against CBC as a plain branch and bound.

For each model: nodes, nodes per second and simplex iterations per node of
`kz FILE Set TimeLimit T` and of `cbc FILE -sec T -threads 1 -cuts off
-heuristics off -preprocess off -solve`. Seconds are the CPU seconds of the
child process (user and system, the read included) for both, so that the
load of a shared machine does not count; both run in turn in the same
session and the ratio is the figure to read.

    python3 bench/node_speed.py --kz build/rel/tools/kz --models p0033,stein27,misc03,p0201,bell5
"""
import argparse
import gzip
import os
import re
import resource
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def number(pattern, text, cast=float):
    m = re.search(pattern, text, re.M)
    return cast(m.group(1)) if m else None


def cpu_run(cmd):
    """Output and CPU seconds (user + system) of one child run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return out, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def run_kz(kz, path, limit, extra):
    out, secs = cpu_run([kz, path, "Set", "TimeLimit", str(limit)] + extra)
    return number(r"^Nodes:\s+(\d+)", out, int), number(r"^Iterations:\s+(\d+)", out, int), secs


def run_cbc(cbc, path, limit):
    out, secs = cpu_run([cbc, path, "-sec", str(limit), "-threads", "1", "-cuts", "off", "-heuristics", "off",
                         "-preprocess", "off", "-solve"])
    return number(r"Enumerated nodes:\s+(\d+)", out, int), number(r"Total iterations:\s+(\d+)", out, int), secs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", default=os.path.join(ROOT, "..", "shared", "data", "miplib3"))
    ap.add_argument("--kz", default=os.path.join(ROOT, "build", "rel", "tools", "kz"))
    ap.add_argument("--models", default="p0033,stein27,misc03,p0201,bell5")
    ap.add_argument("--time-limit", type=int, default=30)
    ap.add_argument("--kz-options", default="")
    ap.add_argument("--kz-before", default="", help="a second kz build (the state before a change), run the same way")
    ap.add_argument("--repeat", type=int, default=1, help="runs per solver and model; the fastest counts")
    args = ap.parse_args()
    cbc = shutil.which("cbc")
    extra = args.kz_options.split()
    tmp = tempfile.mkdtemp(prefix="kznodes")
    solvers = (["before"] if args.kz_before else []) + ["kz", "cbc"]
    print("| model | " + " | ".join(f"{s} nodes | {s} nodes/s | {s} iter/node" for s in solvers) + " | kz / cbc nodes/s |")
    print("|---|" + "---|---|---|" * len(solvers) + "---|")
    try:
        for name in args.models.split(","):
            src = os.path.join(args.set, name + ".mps.gz")
            path = os.path.join(tmp, name + ".mps")
            with gzip.open(src, "rb") as fi, open(path, "wb") as fo:
                shutil.copyfileobj(fi, fo)
            best = {}
            for _ in range(args.repeat):
                for solver in solvers:
                    if solver == "cbc" and not cbc:
                        continue
                    if solver == "cbc":
                        r = run_cbc(cbc, path, args.time_limit)
                    else:
                        r = run_kz(args.kz if solver == "kz" else args.kz_before, path, args.time_limit, extra)
                    if None in r:
                        continue
                    if solver not in best or r[2] < best[solver][2]:
                        best[solver] = r
            cells = []
            rate = {}
            for solver in solvers:
                if solver not in best:
                    cells += ["-", "-", "-"]
                    continue
                nodes, its, secs = best[solver]
                rate[solver] = max(nodes, 1) / max(secs, 1e-3)
                cells += [str(nodes), f"{rate[solver]:.0f}", f"{its / max(nodes, 1):.1f}"]
            ratio = f"{rate['kz'] / rate['cbc']:.2f}" if "kz" in rate and "cbc" in rate else "-"
            print(f"| {name} | " + " | ".join(cells) + f" | {ratio} |", flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
