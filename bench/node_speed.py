#!/usr/bin/env python3
"""Node speed of the branch and bound against CBC as a plain branch and bound.

For each model: nodes, nodes per second and dual simplex iterations per
node of `kz FILE Set TimeLimit T` and of `cbc FILE -sec T -threads 1 -cuts
off -heuristics off -preprocess off -solve`. Seconds are the CPU seconds of
the child process (user and system, the read included) for both, so that the
load of a shared machine does not count; both run in turn in the same
session and the ratio is the figure to read.

Iterations per node leave out the root LP on both sides: kz's count is its
total less that of the same run stopped before the first branch (`Set
NodeLimit 0`); CBC's "Total iterations" starts after the root already. CBC
reports the iterations of its strong branching on a line of their own
("Strong branching done N times (M iterations)"); they are shown apart
(sb iter/node), since kz takes its penalties from the tableau without
iterating.

    python3 bench/node_speed.py --kz build/rel/tools/kz --models p0033,stein27,misc03,p0201,bell5 \
        --out bench/results/node_speed/kz-cbc.md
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
    """Nodes, node iterations (root LP left out), strong-branching iterations
    (none) and CPU seconds."""
    out, secs = cpu_run([kz, path, "Set", "TimeLimit", str(limit)] + extra)
    root, _ = cpu_run([kz, path, "Set", "NodeLimit", "0"] + extra)
    nodes = number(r"^Nodes:\s+(\d+)", out, int)
    its = number(r"^Iterations:\s+(\d+)", out, int)
    root_its = number(r"^Iterations:\s+(\d+)", root, int) or 0
    return nodes, None if its is None else max(its - root_its, 0), 0, secs


def run_cbc(cbc, path, limit):
    out, secs = cpu_run([cbc, path, "-sec", str(limit), "-threads", "1", "-cuts", "off", "-heuristics", "off",
                         "-preprocess", "off", "-solve"])
    strong = number(r"Strong branching done \d+ times \((\d+) iterations\)", out, int) or 0
    return (number(r"Enumerated nodes:\s+(\d+)", out, int), number(r"Total iterations:\s+(\d+)", out, int), strong,
            secs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", default=os.path.join(ROOT, "..", "shared", "data", "miplib3"))
    ap.add_argument("--kz", default=os.path.join(ROOT, "build", "rel", "tools", "kz"))
    ap.add_argument("--models", default="p0033,stein27,misc03,p0201,bell5")
    ap.add_argument("--time-limit", type=int, default=30)
    ap.add_argument("--kz-options", default="")
    ap.add_argument("--kz-before", default="", help="a second kz build (the state before a change), run the same way")
    ap.add_argument("--repeat", type=int, default=1, help="runs per solver and model; the fastest counts")
    ap.add_argument("--out", default="", help="also write the table (and the command) to this file")
    args = ap.parse_args()
    cbc = shutil.which("cbc")
    extra = args.kz_options.split()
    tmp = tempfile.mkdtemp(prefix="kznodes")
    solvers = (["before"] if args.kz_before else []) + ["kz", "cbc"]
    lines = []

    def emit(line):
        print(line, flush=True)
        lines.append(line)

    emit("| model | " + " | ".join(f"{s} nodes | {s} nodes/s | {s} iter/node" for s in solvers) +
         " | cbc sb iter/node | kz / cbc nodes/s |")
    emit("|---|" + "---|---|---|" * len(solvers) + "---|---|")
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
                    if solver not in best or r[3] < best[solver][3]:
                        best[solver] = r
            cells = []
            rate = {}
            for solver in solvers:
                if solver not in best:
                    cells += ["-", "-", "-"]
                    continue
                nodes, its, _, secs = best[solver]
                rate[solver] = max(nodes, 1) / max(secs, 1e-3)
                cells += [str(nodes), f"{rate[solver]:.0f}", f"{its / max(nodes, 1):.2f}"]
            sb = f"{best['cbc'][2] / max(best['cbc'][0], 1):.2f}" if "cbc" in best else "-"
            ratio = f"{rate['kz'] / rate['cbc']:.2f}" if "kz" in rate and "cbc" in rate else "-"
            emit(f"| {name} | " + " | ".join(cells) + f" | {sb} | {ratio} |")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if args.out:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        with open(args.out, "w") as f:
            f.write("Command: python3 bench/node_speed.py " + " ".join(
                f"--{k.replace('_', '-')} {v}" for k, v in vars(args).items() if v not in ("", None) and k != "out") +
                "\n\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
