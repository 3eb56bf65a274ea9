"""Variable-upper-bound rows of an MPS file tightened from implied bounds.

    python3 bench/vub_tighten.py IN.mps OUT.mps

Bounds implied by the row activities are propagated over every row (a few
rounds, until nothing moves); then each row  x - c y <= 0  with y binary and
x a column whose implied upper bound u is below c gets the coefficient -u.
The integer solutions stay the same (with y = 1 the row allowed x up to c,
and x cannot pass u anyway), the LP relaxation gets tighter. A bench tool
to measure what that step is worth to a solver, not part of the library.
"""
import sys, math, collections
inf = math.inf
rows = {}; rtype = {}; obj = None; order_rows = []
cols = collections.OrderedDict(); ints = set(); rhs = {}; lo = {}; up = {}
sec = None; intmark = False
for line in open(sys.argv[1]):
    if not line.strip() or line.startswith('*'): continue
    if not line[0].isspace():
        sec = line.split()[0]; continue
    t = line.split()
    if sec == 'ROWS':
        rtype[t[1]] = t[0]; order_rows.append(t[1])
        if t[0] == 'N' and obj is None: obj = t[1]
    elif sec == 'COLUMNS':
        if len(t) >= 3 and t[1] == "'MARKER'":
            intmark = t[2] == "'INTORG'"; continue
        c = t[0]
        if c not in cols: cols[c] = {}; lo[c] = 0.0; up[c] = inf
        if intmark: ints.add(c)
        for k in range(1, len(t), 2): cols[c][t[k]] = float(t[k+1])
    elif sec == 'RHS':
        for k in range(1, len(t), 2): rhs[t[k]] = float(t[k+1])
    elif sec == 'BOUNDS':
        bt, c = t[0], t[2]; v = float(t[3]) if len(t) > 3 else 0.0
        if bt == 'UP': up[c] = v
        elif bt == 'LO': lo[c] = v
        elif bt == 'FX': lo[c] = up[c] = v
        elif bt == 'BV': lo[c] = 0; up[c] = 1; ints.add(c)
        elif bt == 'MI': lo[c] = -inf
        elif bt == 'PL': up[c] = inf
for c in ints:
    if up[c] == inf and c in ints: pass
rowcols = collections.defaultdict(dict)
for c, es in cols.items():
    for r, a in es.items():
        if r != obj: rowcols[r][c] = a
def sides(r):
    b = rhs.get(r, 0.0); ty = rtype[r]
    return (b, b) if ty == 'E' else ((-inf, b) if ty == 'L' else (b, inf))
ilo = dict(lo); iup = dict(up)
for it in range(50):
    changed = 0
    for r, es in rowcols.items():
        L, U = sides(r)
        # activity bounds
        mn = 0.0; mx = 0.0; mninf = 0; mxinf = 0
        for c, a in es.items():
            l, u = ilo[c], iup[c]
            if a > 0:
                if l == -inf: mninf += 1
                else: mn += a * l
                if u == inf: mxinf += 1
                else: mx += a * u
            else:
                if u == inf: mninf += 1
                else: mn += a * u
                if l == -inf: mxinf += 1
                else: mx += a * l
        for c, a in es.items():
            l, u = ilo[c], iup[c]
            # min activity of others
            if a > 0:
                cmn = l if l > -inf else None; cmx = u if u < inf else None
                omn = (mn - a * cmn) if cmn is not None and mninf == 0 else (mn if cmn is None and mninf == 1 else None)
                omx = (mx - a * cmx) if cmx is not None and mxinf == 0 else (mx if cmx is None and mxinf == 1 else None)
                if U < inf and omn is not None:
                    nu = (U - omn) / a
                    if nu < iup[c] - 1e-9: iup[c] = nu; changed += 1
                if L > -inf and omx is not None:
                    nl = (L - omx) / a
                    if nl > ilo[c] + 1e-9: ilo[c] = nl; changed += 1
            else:
                cmn = u if u < inf else None; cmx = l if l > -inf else None
                omn = (mn - a * cmn) if cmn is not None and mninf == 0 else (mn if cmn is None and mninf == 1 else None)
                omx = (mx - a * cmx) if cmx is not None and mxinf == 0 else (mx if cmx is None and mxinf == 1 else None)
                if U < inf and omn is not None:
                    nl = (U - omn) / a
                    if nl > ilo[c] + 1e-9: ilo[c] = nl; changed += 1
                if L > -inf and omx is not None:
                    nu = (L - omx) / a
                    if nu < iup[c] - 1e-9: iup[c] = nu; changed += 1
    if not changed: break
# coefficient tightening of rows  F - c I <= 0 (I binary, F >= 0)
nt = 0
for r, es in rowcols.items():
    if rtype[r] != 'L' or rhs.get(r, 0.0) != 0.0 or len(es) != 2: continue
    (c1, a1), (c2, a2) = es.items()
    if c1 in ints and c2 not in ints: (c1, a1), (c2, a2) = (c2, a2), (c1, a1)
    if c2 not in ints or a1 != 1.0 or a2 >= 0: continue
    uf = iup[c1]
    if uf < -a2 - 1e-9:
        cols[c2][r] = -uf; nt += 1
print(f"* {nt} coefficients tightened after {it+1} propagation rounds", file=sys.stderr)
out = open(sys.argv[2], 'w')
out.write("NAME TIGHT\nROWS\n")
for r in order_rows: out.write(f" {rtype[r]} {r}\n")
out.write("COLUMNS\n"); inm = False
for c, es in cols.items():
    if (c in ints) != inm:
        out.write(f" M{'S' if not inm else 'E'} 'MARKER' '{'INTORG' if not inm else 'INTEND'}'\n"); inm = not inm
    for r, a in es.items(): out.write(f" {c} {r} {a!r}\n")
if inm: out.write(" ME 'MARKER' 'INTEND'\n")
out.write("RHS\n")
for r, v in rhs.items(): out.write(f" RHS {r} {v!r}\n")
out.write("BOUNDS\n")
for c in cols:
    if c in ints and lo[c] == 0 and up[c] == 1: out.write(f" UP BND {c} 1\n"); continue
    if up[c] < inf: out.write(f" UP BND {c} {up[c]!r}\n")
    if lo[c] != 0: out.write(f" LO BND {c} {lo[c]!r}\n")
out.write("ENDATA\n")
