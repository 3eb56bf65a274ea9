// The primal-dual iterations: starting point, Mehrotra's predictor and
// corrector with centrality corrections, the ratio test and step analysis,
// the stopping tests.
//
// Newton system of the working form (ipm_record.h), with Θ⁻¹ = z/x + v/w:
//     (Q + Θ⁻¹) dx - A'dy = r1,   A dx = rp,
//     r1 = -rd + rxz/x - (rwv - v ru)/w,
// solved through the normal equations A H⁻¹ A' dy = rp - A H⁻¹ r1 with H the
// diagonal of Q + Θ⁻¹ (with Q's linked blocks folded in where they are
// small enough); the remaining off-diagonal quadratic terms and the
// regularisation of free variables are brought back by refinement on the
// full system, or, for blocks too large to fold, by projected conjugate
// gradients. Then dz = (rxz - z dx)/x, dw = ru - dx, dv = (rwv - v dw)/w.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ipm/cholesky.h"
#include "ipm/ipm_internal.h"
#include "lp/basis.h"
#include "lp/status.h"

namespace kz::ipm {
namespace {

using Vec = std::vector<double>;

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}
double norm2(const Vec& a) { return std::sqrt(dot(a, a)); }
double normInf(const Vec& a) {
  double s = 0.0;
  for (double v : a) s = std::max(s, std::fabs(v));
  return s;
}

struct Method {
  IpmRecord& R;
  IpmProblem& P;
  int32_t m, nv;
  double regFree = 1e-8;
  bool capTheta = false;  // kDiagonalFloor in force
  // The cap is on trial for one iteration after it was set: it is taken
  // back for good when the capped direction misses the rows by more than
  // the direction that set it.
  bool capTrial = false, capRefused = false;
  double capMiss = 0.0;
  static constexpr double kFreeRegFloor = 1e-14;
  static constexpr double kStepBalance = 1e-10;
  // An optimal stop of a quadratic model whose bound values still carry
  // more than this share of a row takes up to kExtraSteps more iterations.
  static constexpr double kBoundShare = 1e-7;
  static constexpr int32_t kExtraSteps = 5;
  static constexpr double kShortStep = 0.2;
  static constexpr double kDiagonalFloor = 1e-12;  // 1/Θ in the factorised diagonal  // both steps short: their sum below this

  explicit Method(IpmRecord& r) : R(r), P(r.p), m(r.p.m), nv(r.p.nv), side(r.side), fixedAt(r.fixedAt) {
    side.assign(static_cast<size_t>(nv), 0);
    fixedAt.assign(static_cast<size_t>(nv), 0);
    for (int32_t k = 0; k < nv; ++k) {
      const int8_t c = P.cls[static_cast<size_t>(k)];
      side[static_cast<size_t>(k)] = c == kVarBoxed ? kSideLower | kSideUpper : c == kVarLower ? kSideLower : 0;
    }
  }

  // The bounds still in the iteration per variable (kSideLower,
  // kSideUpper), and where a variable that left it was fixed.
  static constexpr int8_t kSideLower = 1, kSideUpper = 2;
  static constexpr int8_t kFixedLower = 1, kFixedUpper = 2;
  static constexpr double kFixedDiagonal = 1e30;  // H of a fixed variable: its steps vanish
  static constexpr double kBoundEps = 1e-25;      // bound handling threshold
  // The refinement of a solve works on the full Newton system (the
  // normal matrix, with its row diagonal and the rows it drops, only
  // preconditions it). Its target is this share of the right-hand side;
  // the refinement status of a solve (kRefine*) refers to it.
  static constexpr double kRefineTarget = 1e-10;
  // Repeated numerical difficulties switch the solve into the tolerant
  // mode (see run()).
  static constexpr bool kTolerantMode = true;
  std::vector<int8_t>& side;
  std::vector<int8_t>& fixedAt;
  // Tolerant mode (entered after repeated numerical difficulties): the
  // solves continue with conjugate gradients, the corrections are off and
  // the feasibility tolerances count tenfold.
  bool tolerant = false;
  int32_t difficulties = 0;
  // Refinement status of the last solveSystem() (kRefine*, against
  // kRefineTarget of its right-hand side).
  int32_t solveStatus = kRefineNone;

  bool hasLower(int32_t k) const { return (side[static_cast<size_t>(k)] & kSideLower) != 0; }
  bool boxed(int32_t k) const { return (side[static_cast<size_t>(k)] & kSideUpper) != 0; }
  bool fixed(int32_t k) const { return fixedAt[static_cast<size_t>(k)] != 0; }

  // y += alpha * A x (y 0-based m, x 0-based nv).
  void multA(const Vec& x, Vec& y, double alpha) const {
    for (int32_t k = 0; k < nv; ++k) {
      const double xk = alpha * x[static_cast<size_t>(k)];
      if (xk == 0.0) continue;
      for (int64_t p = P.start[static_cast<size_t>(k) + 1]; p < P.start[static_cast<size_t>(k) + 2]; ++p)
        y[static_cast<size_t>(P.index[static_cast<size_t>(p)] - 1)] += P.value[static_cast<size_t>(p)] * xk;
    }
  }
  // x += alpha * A' y.
  void multAt(const Vec& y, Vec& x, double alpha) const {
    for (int32_t k = 0; k < nv; ++k) {
      double s = 0.0;
      for (int64_t p = P.start[static_cast<size_t>(k) + 1]; p < P.start[static_cast<size_t>(k) + 2]; ++p)
        s += P.value[static_cast<size_t>(p)] * y[static_cast<size_t>(P.index[static_cast<size_t>(p)] - 1)];
      x[static_cast<size_t>(k)] += alpha * s;
    }
  }
  // out = Q x (full Q).
  void multQ(const Vec& x, Vec& out) const {
    std::fill(out.begin(), out.end(), 0.0);
    if (!P.quadratic) return;
    for (int32_t k = 0; k < nv; ++k)
      for (int32_t p = P.qStart[static_cast<size_t>(k)]; p < P.qStart[static_cast<size_t>(k) + 1]; ++p)
        out[static_cast<size_t>(P.qIndex[static_cast<size_t>(p)])] += P.qValue[static_cast<size_t>(p)] * x[static_cast<size_t>(k)];
  }

  // Θ⁻¹ of the current iterate (without Q).
  double thetaInv(int32_t k) const {
    const IpmIterate& it = R.it;
    const size_t i = static_cast<size_t>(k);
    double t = 0.0;
    if (hasLower(k)) t += it.z[i] / it.x[i];
    if (boxed(k)) t += it.v[i] / it.w[i];
    return t;
  }

  // Factorises A H⁻¹ A' for the diagonal h (nv, 0-based; Q's diagonal
  // included). 0 success, 1 a block of Q + Θ⁻¹ is not positive definite,
  // else the factorization's code.
  int32_t factor(const Vec& h) {
    if (R.fold.active) {
      if (!factorFold(R, h)) return 1;
      return m > 0 ? R.chol->factor(R.fold.d.data(), rowRegularisation()) : 0;
    }
    Vec& d = R.d;
    d.assign(static_cast<size_t>(nv) + 1, 0.0);
    for (int32_t k = 0; k < nv; ++k) d[static_cast<size_t>(k) + 1] = 1.0 / h[static_cast<size_t>(k)];
    return m > 0 ? R.chol->factor(d.data(), rowRegularisation()) : 0;
  }

  // A small diagonal on the rows keeps nearly dependent rows from
  // producing huge dual steps; the refinement on the full system takes its
  // effect back out of the directions. When the normal matrix has
  // eigenvalues below the diagonal (long chains of differences), that
  // refinement no longer converges: the directions miss A dx = rp and the
  // primal infeasibility stalls. The diagonal is then made smaller
  // (reduceRowRegularisation).
  const double* rowRegularisation() {
    if (R.rowReg.size() != static_cast<size_t>(m) + 1) R.rowReg.assign(static_cast<size_t>(m) + 1, R.rowRegValue);
    return R.rowReg.data();
  }
  // Share of rp that the direction dx leaves unsatisfied: |rp - A dx| / |rp|.
  double primalMiss(const Vec& dx) {
    Vec& e = R.e2;
    e.assign(R.rp.begin(), R.rp.end());
    multA(dx, e, -1.0);
    const double ref = normInf(R.rp);
    return ref > 0.0 ? normInf(e) / ref : 0.0;
  }
  void reduceRowRegularisation() {
    R.rowRegValue = R.rowRegValue < 1e-13 ? 0.0 : 1e-3 * R.rowRegValue;
    std::fill(R.rowReg.begin(), R.rowReg.end(), R.rowRegValue);
    solverTrace(R, "Row regularisation reduced to %.1e", R.rowRegValue);
  }

  // Factorises for h, shifting the diagonal when Q + Θ⁻¹ is not positive
  // definite; a shift beyond rounding counts as an indefinite step.
  int32_t factorShifted(Vec& h) {
    double big = 0.0;
    for (double v : h) big = std::max(big, std::fabs(v));
    double shift = 1e-12 * std::max(big, 1.0);
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int32_t rc = factor(h);
      if (rc != 1) return rc;
      if (shift > 1e-8 * std::max(big, 1.0)) ++R.indefiniteSteps;
      for (double& v : h) v += shift;
      shift *= 10.0;
    }
    return 2;
  }

  // One solve with the preconditioner: D cx - A'cy = e1, A cx = e2 with D
  // the factorised diagonal (and the folded blocks of Q).
  void applyPreconditioner(const Vec& h, const Vec& e1, const Vec& e2, Vec& cx, Vec& cy) {
    Vec& ry = R.ry;
    Vec& t = R.tmp;
    Vec& b = R.colVal;
    Vec& rhs = R.rhs;
    Vec& qv = R.qv;
    ry.assign(static_cast<size_t>(m) + 1, 0.0);
    b.assign(static_cast<size_t>(m) + 1, 0.0);
    rhs.assign(static_cast<size_t>(m), 0.0);
    qv.assign(static_cast<size_t>(nv), 0.0);
    applyHinv(R, h, e1, t);
    for (int32_t i = 0; i < m; ++i) rhs[static_cast<size_t>(i)] = e2[static_cast<size_t>(i)];
    multA(t, rhs, -1.0);
    for (int32_t i = 0; i < m; ++i) b[static_cast<size_t>(i) + 1] = rhs[static_cast<size_t>(i)];
    if (m > 0) R.chol->solveRefined(b.data(), ry.data(), 0.0);
    cy.assign(static_cast<size_t>(m), 0.0);
    for (int32_t i = 0; i < m; ++i) cy[static_cast<size_t>(i)] = ry[static_cast<size_t>(i) + 1];
    std::copy(e1.begin(), e1.end(), qv.begin());
    multAt(cy, qv, 1.0);
    applyHinv(R, h, qv, cx);
    ++R.solves;
  }

  // The system when Q has off-diagonal terms that are not folded into the
  // normal matrix: conjugate gradients on H = Q + diag(hx) restricted to
  // the null space of A, each step projected through the factorised
  // diagonal system (which satisfies A p = 0 by construction). The
  // diagonal of H alone is a poor model of a strongly linked Q, so plain
  // refinement with it diverges; the projected iteration converges for any
  // H that is positive on that null space. dy sums the multipliers of the
  // projections.
  void solveProjectedCg(const Vec& h, const Vec& hx, const Vec& r1, const Vec& rp, Vec& dx, Vec& dy) {
    Vec& r = R.e1;
    Vec& zero = R.e2;
    Vec& g = R.cx;
    Vec& v = R.cy;
    Vec& pd = R.pcgP;
    Vec& hp = R.pcgHp;
    Vec& qv = R.qx2;
    // A point with A dx = rp.
    applyPreconditioner(h, r1, rp, dx, dy);
    zero.assign(static_cast<size_t>(m), 0.0);
    r.assign(static_cast<size_t>(nv), 0.0);
    hp.assign(static_cast<size_t>(nv), 0.0);
    qv.assign(static_cast<size_t>(nv), 0.0);
    // r = H dx - r1 (the gradient of 1/2 dx'H dx - r1'dx).
    auto gradient = [&](const Vec& x, Vec& out) {
      multQ(x, qv);
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        out[i] = qv[i] + hx[i] * x[i];
      }
    };
    gradient(dx, r);
    for (int32_t k = 0; k < nv; ++k) r[static_cast<size_t>(k)] -= r1[static_cast<size_t>(k)];
    // g = -projected preconditioned r: the solve for (-r, 0) gives g in
    // the null space and the multiplier v of r's part in the range of A'.
    Vec& negr = R.tmp2;
    negr.assign(static_cast<size_t>(nv), 0.0);
    for (int32_t k = 0; k < nv; ++k) negr[static_cast<size_t>(k)] = -r[static_cast<size_t>(k)];
    // The part of r in the range of A' is taken out after every
    // projection (r -= A'v, the multipliers summed into dy): r stays
    // small, and so do the rounding errors of the projections.
    applyPreconditioner(h, negr, zero, g, v);
    dy.assign(static_cast<size_t>(m), 0.0);
    auto takeRange = [&]() {
      multAt(v, r, -1.0);
      for (int32_t i = 0; i < m; ++i) dy[static_cast<size_t>(i)] += v[static_cast<size_t>(i)];
    };
    takeRange();
    double rg = -dot(r, g);
    const double rg0 = std::fabs(rg);
    pd.assign(g.begin(), g.end());
    const int32_t maxIter = std::max(50, std::min(500, nv));
    const double ref = norm2(r1) + norm2(rp) + 1e-30;
    int32_t pcgIter = 0;
    for (int32_t iter = 0; iter < maxIter && rg > 0.0; ++iter, ++pcgIter) {
      if (rg <= 1e-24 * rg0 || std::sqrt(rg) <= 1e-15 * ref) break;
      gradient(pd, hp);
      const double php = dot(pd, hp);
      if (!(php > 0.0)) break;
      const double alpha = rg / php;
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        dx[i] += alpha * pd[i];
        r[i] += alpha * hp[i];
        negr[i] = -r[i];
      }
      applyPreconditioner(h, negr, zero, g, v);
      takeRange();
      const double rgNew = -dot(r, g);
      const double beta = rgNew / rg;
      rg = rgNew;
      for (int32_t k = 0; k < nv; ++k) pd[static_cast<size_t>(k)] = g[static_cast<size_t>(k)] + beta * pd[static_cast<size_t>(k)];
    }
    solverTrace(R, "PCG: %ld iterations, r'g %.3e of %.3e", static_cast<long>(pcgIter), rg, rg0);
  }

  // Solves (Q + diag(hx)) dx - A'dy = r1, A dx = rp for the current factor,
  // h the diagonal handed to the factorization, hx the exact diagonal.
  void solveSystem(const Vec& h, const Vec& hx, const Vec& r1, const Vec& rp, Vec& dx, Vec& dy) {
    if (P.offDiagonal && !R.fold.active) return solveProjectedCg(h, hx, r1, rp, dx, dy);
    Vec& ry = R.ry;
    Vec& t = R.tmp;
    Vec& b = R.colVal;
    ry.assign(static_cast<size_t>(m) + 1, 0.0);
    b.assign(static_cast<size_t>(m) + 1, 0.0);
    dx.assign(static_cast<size_t>(nv), 0.0);
    dy.assign(static_cast<size_t>(m), 0.0);
    // Work vectors of the record: sized once, reused by every solve.
    Vec& e1 = R.e1;
    Vec& e2 = R.e2;
    Vec& cx = R.cx;
    Vec& cy = R.cy;
    Vec& qv = R.qv;
    Vec& rhs = R.rhs;
    e1.assign(r1.begin(), r1.end());
    e2.assign(rp.begin(), rp.end());
    cx.assign(static_cast<size_t>(nv), 0.0);
    cy.assign(static_cast<size_t>(m), 0.0);
    qv.assign(static_cast<size_t>(nv), 0.0);
    rhs.assign(static_cast<size_t>(m), 0.0);
    // The tolerant mode doubles the refinement power.
    const int passes = 1 + std::max(1, R.set.refine) * (tolerant ? 2 : 1);
    solveStatus = kRefineNone;
    // lastNorm: the residual of the direction in hand; lastPass: that of
    // the pass before (a pass that gains less than half ends the
    // refinement).
    double lastNorm = std::numeric_limits<double>::infinity(), lastPass = lastNorm, target = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
      // Correction for the residuals e1, e2 with the diagonal system.
      applyHinv(R, h, e1, t);
      for (int32_t i = 0; i < m; ++i) rhs[static_cast<size_t>(i)] = e2[static_cast<size_t>(i)];
      multA(t, rhs, -1.0);
      for (int32_t i = 0; i < m; ++i) b[static_cast<size_t>(i) + 1] = rhs[static_cast<size_t>(i)];
      if (m > 0) {
        const int32_t st = R.chol->solveRefined(b.data(), ry.data(), 0.0);
        if (tolerant && (st == kRefineBudgetSpent || st == kRefineUndone || st == kRefineNone))
          R.chol->solveCg(b.data(), ry.data(), 0.0);
      }
      for (int32_t i = 0; i < m; ++i) cy[static_cast<size_t>(i)] = ry[static_cast<size_t>(i) + 1];
      std::copy(e1.begin(), e1.end(), qv.begin());
      multAt(cy, qv, 1.0);
      applyHinv(R, h, qv, cx);
      if (pass > 0) {
        R.keepX.assign(dx.begin(), dx.end());
        R.keepY.assign(dy.begin(), dy.end());
      }
      for (int32_t k = 0; k < nv; ++k) dx[static_cast<size_t>(k)] += cx[static_cast<size_t>(k)];
      for (int32_t i = 0; i < m; ++i) dy[static_cast<size_t>(i)] += cy[static_cast<size_t>(i)];
      ++R.solves;
      if (pass + 1 == passes) break;
      // Residuals of the full system.
      multQ(dx, qv);
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        e1[i] = r1[i] - qv[i] - hx[i] * dx[i];
      }
      multAt(dy, e1, 1.0);
      for (int32_t i = 0; i < m; ++i) e2[static_cast<size_t>(i)] = rp[static_cast<size_t>(i)];
      multA(dx, e2, -1.0);
      const double nrm = norm2(e1) + norm2(e2);
      const double ref = norm2(r1) + norm2(rp) + 1e-30;
      target = kRefineTarget * ref;
      if (pass > 0 && !(nrm < lastNorm)) {
        // The step made the residual of the full system larger: it is
        // undone, and the refinement ends.
        std::copy(R.keepX.begin(), R.keepX.end(), dx.begin());
        std::copy(R.keepY.begin(), R.keepY.end(), dy.begin());
        solveStatus = lastNorm <= target ? kRefineConverged : kRefineUndone;
        break;
      }
      lastNorm = nrm;
      if (nrm <= 1e-14 * ref || nrm > 0.5 * lastPass) break;
      lastPass = nrm;
    }
    if (solveStatus == kRefineNone && lastNorm < std::numeric_limits<double>::infinity())
      solveStatus = lastNorm <= target ? kRefineConverged : lastNorm <= 100.0 * target ? kRefineNear : kRefineBudgetSpent;
    if (solveStatus == kRefineUndone) solverTrace(R, "Refinement step undone: residual %.3e of %.3e", lastNorm, target / kRefineTarget);
  }

  // Full Newton direction for the given complementarity right-hand sides.
  void direction(const Vec& h, const Vec& hx, const Vec& rxz, const Vec& rwv, IpmIterate& d) {
    const IpmIterate& it = R.it;
    Vec& r1 = R.r1;
    r1.assign(static_cast<size_t>(nv), 0.0);
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      double v = -R.rd[i];
      if (hasLower(k)) v += rxz[i] / it.x[i];
      if (boxed(k)) v -= (rwv[i] - it.v[i] * R.ru[i]) / it.w[i];
      r1[i] = v;
    }
    solveSystem(h, hx, r1, R.rp, d.x, d.y);
    d.z.assign(static_cast<size_t>(nv), 0.0);
    d.w.assign(static_cast<size_t>(nv), 0.0);
    d.v.assign(static_cast<size_t>(nv), 0.0);
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) d.z[i] = (rxz[i] - it.z[i] * d.x[i]) / it.x[i];
      if (boxed(k)) {
        d.w[i] = R.ru[i] - d.x[i];
        d.v[i] = (rwv[i] - it.v[i] * d.w[i]) / it.w[i];
      }
    }
  }

  // Ratio test: the longest steps that keep the pairs positive, times the
  // step factors.
  void ratio(const IpmIterate& d, double* ap, double* ad) const {
    const IpmIterate& it = R.it;
    double a1 = 1.0 / R.set.pStep, a2 = 1.0 / R.set.dStep;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) {
        if (d.x[i] < -kTiny) a1 = std::min(a1, it.x[i] / -d.x[i]);
        if (d.z[i] < -kTiny) a2 = std::min(a2, it.z[i] / -d.z[i]);
      }
      if (boxed(k)) {
        if (d.w[i] < -kTiny) a1 = std::min(a1, it.w[i] / -d.w[i]);
        if (d.v[i] < -kTiny) a2 = std::min(a2, it.v[i] / -d.v[i]);
      }
    }
    *ap = R.set.pStep * a1;
    *ad = R.set.dStep * a2;
  }

  // Complementarity after steps ap, ad along d.
  double gapAfter(const IpmIterate& d, double ap, double ad) const {
    const IpmIterate& it = R.it;
    double g = 0.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) g += (it.x[i] + ap * d.x[i]) * (it.z[i] + ad * d.z[i]);
      if (boxed(k)) g += (it.w[i] + ap * d.w[i]) * (it.v[i] + ad * d.v[i]);
    }
    return g;
  }

  double complementarity() const { return gapAfter(R.it, 0.0, 0.0); }

  // Residuals rp, ru, rd and the objectives of the working form.
  void residuals() {
    IpmIterate& it = R.it;
    R.rp.assign(static_cast<size_t>(m), 0.0);
    for (int32_t i = 0; i < m; ++i) R.rp[static_cast<size_t>(i)] = P.b[static_cast<size_t>(i)];
    multA(it.x, R.rp, -1.0);
    R.ru.assign(static_cast<size_t>(nv), 0.0);
    R.qx.assign(static_cast<size_t>(nv), 0.0);
    multQ(it.x, R.qx);
    R.rd.assign(static_cast<size_t>(nv), 0.0);
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (boxed(k)) R.ru[i] = P.u[i] - it.x[i] - it.w[i];
      double v = P.c[i] + R.qx[i];
      if (hasLower(k)) v -= it.z[i];
      if (boxed(k)) v += it.v[i];
      R.rd[i] = v;
    }
    multAt(it.y, R.rd, -1.0);
    // A variable fixed at a bound has left the iteration: its reduced cost
    // goes to the dual of that bound and leaves no dual residual.
    if (R.fixedCount > 0)
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (!fixed(k)) continue;
        if (fixedAt[i] == kFixedLower) {
          it.z[i] = R.rd[i];
          it.v[i] = 0.0;
        } else {
          it.z[i] = 0.0;
          it.v[i] = -R.rd[i];
        }
        R.rd[i] = 0.0;
      }
    const double xqx = dot(it.x, R.qx);
    double uv = 0.0;
    for (int32_t k = 0; k < nv; ++k)
      if (boxed(k) || fixedAt[static_cast<size_t>(k)] == kFixedUpper)
        uv += P.u[static_cast<size_t>(k)] * it.v[static_cast<size_t>(k)];
    R.pobj = dot(P.c, it.x) + 0.5 * xqx + P.constant;
    R.dobj = dot(P.b, it.y) - uv - 0.5 * xqx + P.constant;
  }

  void step(const IpmIterate& d, double ap, double ad) {
    IpmIterate& it = R.it;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (fixed(k)) continue;
      it.x[i] += ap * d.x[i];
      if (hasLower(k)) it.z[i] += ad * d.z[i];
      if (boxed(k)) {
        it.w[i] += ap * d.w[i];
        it.v[i] += ad * d.v[i];
      }
    }
    for (int32_t i = 0; i < m; ++i) it.y[static_cast<size_t>(i)] += ad * d.y[static_cast<size_t>(i)];
  }

  // Starting point.
  int32_t start() {
    IpmIterate& it = R.it;
    it.x.assign(static_cast<size_t>(nv), 0.0);
    it.w.assign(static_cast<size_t>(nv), 0.0);
    it.z.assign(static_cast<size_t>(nv), 0.0);
    it.v.assign(static_cast<size_t>(nv), 0.0);
    it.y.assign(static_cast<size_t>(m), 0.0);
    double lambda = 1.0;
    if (P.quadratic) {
      double big = 0.0;
      for (double q : P.qDiag) big = std::max(big, std::fabs(q));
      lambda = 10.0 * big < 1e-35 ? 1.0 : 10.0 * big;
      lambda = std::max(1.0, lambda);
    }
    Vec h(static_cast<size_t>(nv), lambda);
    if (int32_t rc = factorShifted(h)) return rc;
    // Primal estimate: the nearest point of A x = b to x0.
    Vec x0(static_cast<size_t>(nv), 0.0);
    for (int32_t k = 0; k < nv; ++k)
      if (boxed(k)) x0[static_cast<size_t>(k)] = 0.5 * std::min(P.u[static_cast<size_t>(k)], 1e10);
    Vec rp(P.b), r1(static_cast<size_t>(nv), 0.0), dx, dy;
    multA(x0, rp, -1.0);
    {
      R.rp = rp;
      const bool saveOff = P.offDiagonal;
      const int32_t freeCount = P.counts[kVarFree];
      P.offDiagonal = false;
      P.counts[kVarFree] = 0;
      solveSystem(h, h, r1, rp, dx, dy);
      for (int32_t k = 0; k < nv; ++k) it.x[static_cast<size_t>(k)] = x0[static_cast<size_t>(k)] + dx[static_cast<size_t>(k)];
      // Dual estimate: y from the least-squares fit of c (plus Q x).
      Vec qx(static_cast<size_t>(nv));
      multQ(it.x, qx);
      Vec c1(static_cast<size_t>(nv));
      for (int32_t k = 0; k < nv; ++k) c1[static_cast<size_t>(k)] = -(P.c[static_cast<size_t>(k)] + qx[static_cast<size_t>(k)]);
      Vec zero(static_cast<size_t>(m), 0.0);
      solveSystem(h, h, c1, zero, dx, dy);
      P.offDiagonal = saveOff;
      P.counts[kVarFree] = freeCount;
      it.y = dy;
      for (int32_t i = 0; i < m; ++i) it.y[static_cast<size_t>(i)] = -dy[static_cast<size_t>(i)];
      // Reduced costs c + Qx - A'y.
      Vec zt(static_cast<size_t>(nv));
      for (int32_t k = 0; k < nv; ++k) zt[static_cast<size_t>(k)] = P.c[static_cast<size_t>(k)] + qx[static_cast<size_t>(k)];
      multAt(it.y, zt, -1.0);
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (boxed(k)) {
          it.w[i] = P.u[i] - it.x[i];
          it.z[i] = 0.5 * zt[i];
          it.v[i] = -0.5 * zt[i];
        } else if (hasLower(k)) {
          it.z[i] = zt[i];
        }
      }
    }
    // Shift and balance.
    double pn = 0.0, dn = 0.0, minP = 0.0, minD = 0.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) {
        pn += it.x[i] * it.x[i];
        dn += it.z[i] * it.z[i];
        minP = std::min(minP, it.x[i]);
        minD = std::min(minD, it.z[i]);
      }
      if (boxed(k)) {
        pn += it.w[i] * it.w[i];
        dn += it.v[i] * it.v[i];
        minP = std::min(minP, it.w[i]);
        minD = std::min(minD, it.v[i]);
      }
    }
    if (pn <= kTiny) solverLog(R, "Warning: Transformed RHS is zero");
    if (dn < kTiny) solverLog(R, "Warning: Transformed OBJ is zero");
    double dp = std::max(-1.5 * minP, 0.001), dd = std::max(-1.5 * minD, 0.001);
    double S = 0.0, sp = 0.0, sd = 0.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) {
        S += (it.x[i] + dp) * (it.z[i] + dd);
        sp += it.x[i] + dp;
        sd += it.z[i] + dd;
      }
      if (boxed(k)) {
        S += (it.w[i] + dp) * (it.v[i] + dd);
        sp += it.w[i] + dp;
        sd += it.v[i] + dd;
      }
    }
    sp = std::max(sp, 1e-35);
    sd = std::max(sd, 1e-35);
    const double dp2 = dp + 0.5 * S / sd, dd2 = dd + 0.5 * S / sp;
    double g = 0.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) {
        it.x[i] += dp2;
        it.z[i] += dd2;
        g += it.x[i] * it.z[i];
      }
      if (boxed(k)) {
        it.w[i] += dp2;
        it.v[i] += dd2;
        g += it.w[i] * it.v[i];
      }
    }
    const double t = 0.001 * g / R.pairs;
    auto balance = [t](double& a, double& b) {
      if (a * b >= t) return;
      if (a < b)
        a = t / b;
      else
        b = t / a;
    };
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) balance(it.x[i], it.z[i]);
      if (boxed(k)) balance(it.w[i], it.v[i]);
    }
    return 0;
  }

  // The diagonal of H for the current iterate: exact (hx) and as factorised (h).
  void diagonals(Vec& h, Vec& hx) const {
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (fixed(k)) {
        h[i] = hx[i] = kFixedDiagonal;
        continue;
      }
      hx[i] = thetaInv(k);
      h[i] = hx[i] + P.qDiag[i];
      // A free variable without a quadratic term of its own gets a small
      // diagonal; one with a term needs none, and a fixed diagonal would
      // swamp small terms (the refinement then stalls).
      if (side[i] == 0 && !(P.qDiag[i] > 0.0)) h[i] += regFree;
      if (h[i] < 1e-30) {
        if (P.qDiag[i] < 0.0) ++R.indefiniteSteps;
        h[i] = 1e-30;
      }
      // Θ capped once directions went astray (see run()); hx stays exact
      // and the refinement on the full system takes the difference out.
      if (capTheta && h[i] < kDiagonalFloor) h[i] = kDiagonalFloor;
    }
  }

  // Variables that the final iterate holds at a bound (slack below its
  // dual) go onto the bound exactly, and the rows' residual this leaves
  // moves onto the other variables by one projection dx = Θ A' (A Θ A')⁻¹ r
  // with Θ = 0 for the bound ones. Without it an interior solution keeps
  // values of the size of the barrier parameter that the result routines
  // round to the bound, and rows with large entries then end up off by far
  // more than the solver's own residual. The projection is taken back when
  // it leaves a larger residual or moves the objective.
  //
  // An iterate that met the gap tolerance may still hold pairs far from
  // converged (pilot4: slacks of 1e-3 against duals of 1e-2 next to
  // thousands of slacks of 1e-9 against duals of 10). Putting those on
  // their bound moves the rows by 1e-3 and the objective far beyond the
  // tolerance, so the projection is taken back, and the values of 1e-9
  // that the host reads as 0 then leave rows with entries of 1e3 off by
  // 1e-5. When the projection is taken back it is tried once more with
  // only the pairs whose slack is below kStrictShare of its dual.
  // project(share) puts the pairs whose slack is below share times their
  // dual on the bound; false when it was taken back.
  static constexpr double kStrictShare = 1e-6;
  void purify() {
    if (P.quadratic || R.fold.active || m == 0) return;
    if (!project(1.0)) project(kStrictShare);
  }
  bool project(double share) {
    IpmIterate& it = R.it;
    residuals();
    const double before = std::max(normInf(R.rp), normInf(R.ru));
    const double pobj0 = R.pobj, dobj0 = R.dobj;
    const IpmIterate saved = it;
    Vec h(static_cast<size_t>(nv)), hx(static_cast<size_t>(nv));
    diagonals(h, hx);
    int32_t snapped = 0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      bool bound = false;
      if (hasLower(k) && it.x[i] < share * it.z[i]) {
        it.x[i] = 0.0;
        bound = true;
      } else if (boxed(k) && it.w[i] < share * it.v[i]) {
        it.x[i] = P.u[i];
        bound = true;
      }
      if (boxed(k)) it.w[i] = P.u[i] - it.x[i];
      if (bound) {
        h[i] = hx[i] = 1e30;
        ++snapped;
      }
    }
    auto takeBack = [&]() {
      it = saved;
      residuals();
      return false;
    };
    if (snapped == 0) return takeBack();
    residuals();
    if (factor(h) != 0) return takeBack();
    Vec r1(static_cast<size_t>(nv), 0.0), dx, dy;
    const Vec rp = R.rp;
    solveSystem(h, hx, r1, rp, dx, dy);
    double alpha = 1.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (h[i] >= 1e30) continue;
      if (hasLower(k) && dx[i] < 0.0) alpha = std::min(alpha, it.x[i] / -dx[i]);
      if (boxed(k) && dx[i] > 0.0) alpha = std::min(alpha, it.w[i] / dx[i]);
    }
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (h[i] >= 1e30) continue;
      it.x[i] = hasLower(k) ? std::max(0.0, it.x[i] + alpha * dx[i]) : it.x[i] + alpha * dx[i];
      if (boxed(k)) it.w[i] = std::max(0.0, P.u[i] - it.x[i]);
    }
    residuals();
    const double after = std::max(normInf(R.rp), normInf(R.ru));
    const double unit = std::max(std::fabs(pobj0), std::fabs(dobj0)) + R.objectiveUnit;
    if (!std::isfinite(after) || after > std::max(10.0 * before, 1e-13 * (1.0 + normInf(P.b))) ||
        std::fabs(R.pobj - pobj0) > R.set.stop1 * unit) {
      solverTrace(R, "Bound projection taken back: residual %.3e (was %.3e), objective moved by %.3e", after, before,
                  std::fabs(R.pobj - pobj0));
      return takeBack();
    }
    solverTrace(R, "Bound projection: %ld variables at a bound, step %.3e, residual %.3e (was %.3e)",
                static_cast<long>(snapped), alpha, after, before);
    return true;
  }

  // The largest share of a row that values still off their bound carry:
  // per equation, the sum of |a_ij| times the distance of the variables
  // that end at a bound (slack below its dual), relative to 1 + |b_i|. The
  // host reads such values on the bound, so this much of the row goes
  // missing there.
  double boundShare() {
    const IpmIterate& it = R.it;
    Vec& e = R.e2;
    e.assign(static_cast<size_t>(m), 0.0);
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      double off = 0.0;
      if (hasLower(k) && it.x[i] < it.z[i]) off = it.x[i];
      else if (boxed(k) && it.w[i] < it.v[i]) off = it.w[i];
      if (off == 0.0) continue;
      for (int64_t p = P.start[i + 1]; p < P.start[i + 2]; ++p)
        e[static_cast<size_t>(P.index[static_cast<size_t>(p)] - 1)] += std::fabs(P.value[static_cast<size_t>(p)]) * off;
    }
    double worst = 0.0;
    for (int32_t r = 0; r < m; ++r)
      worst = std::max(worst, e[static_cast<size_t>(r)] / (1.0 + std::fabs(P.b[static_cast<size_t>(r)])));
    return worst;
  }

  // QP step balancing. With different step lengths the dual residual
  // becomes (1 - ad) rd + (ap - ad) Q dx: the larger step moves to the
  // minimiser of the squared residual norms along the segment toward the
  // smaller one (a quadratic in that step), clamped to the segment.
  void balanceSteps(double& ap, double& ad) {
    if (std::fabs(ap - ad) <= kStepBalance) return;
    Vec& qdx = R.qdx;
    qdx.assign(static_cast<size_t>(nv), 0.0);
    multQ(R.dir.x, qdx);
    const double oldP = ap, oldD = ad;
    if (ap > ad) {
      // phi(a) = (1 - a)^2 |rp, ru|^2 + |(1 - ad) rd + (a - ad) Qdx|^2.
      const double pp = dot(R.rp, R.rp) + dot(R.ru, R.ru);
      const double qq = dot(qdx, qdx), rq = (1.0 - ad) * dot(R.rd, qdx);
      const double denom = pp + qq;
      double a = denom > kTiny ? (pp + ad * qq - rq) / denom : ap;
      ap = std::clamp(a, ad, ap);
    } else {
      // phi(a) = |rd + ap Qdx - a (rd + Qdx)|^2.
      double num = 0.0, den = 0.0;
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        const double e = R.rd[i] + qdx[i];
        num += (R.rd[i] + ap * qdx[i]) * e;
        den += e * e;
      }
      const double a = den > kTiny ? num / den : ad;
      ad = std::clamp(a, ap, ad);
    }
    solverTrace(R, "REDstp: new steplengths:%11.4e %11.4e (were %.4e %.4e)", ap, ad, oldP, oldD);
  }

  // Bound handling, before each factorization. A column whose value or
  // upper slack has gone below kBoundEps (or, below the gap tolerance,
  // is negligible against its complement) is fixed at that bound and
  // leaves the iteration; a tiny reduced cost is pushed up to kBoundEps; an
  // upper bound whose dual vanishes against the lower pair is dropped, and
  // so is a one-sided row whose dual vanishes. Returns true when the pair
  // count changed.
  bool handleBounds() {
    IpmIterate& it = R.it;
    const double eps = kBoundEps, t = eps * std::sqrt(eps);
    const double stop1 = R.set.stop1;
    bool changed = false;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (side[i] == 0) continue;
      const long number = P.item[i];
      const bool column = P.item[i] <= P.nStruct;
      if (column) {
        bool toLower = it.x[i] < eps;
        if (!toLower) {
          if (it.z[i] < eps) {
            solverTrace(R, "$%s%7ld%s%10.3e", "D.slck", number, " pushed,  value     :", it.z[i]);
            it.z[i] = eps;
          }
          if (boxed(k)) {
            if (it.w[i] < eps || (it.w[i] < stop1 && it.w[i] * it.z[i] <= t * it.x[i] * it.v[i])) {
              solverTrace(R, "$%s%7ld %s %10.3e %10.3e %10.3e %10.3e", "Primal", number, " fixed on UB: ", it.x[i],
                          it.z[i], it.w[i], it.v[i]);
              it.x[i] = P.u[i];
              it.w[i] = 0.0;
              it.z[i] = 0.0;
              side[i] = 0;
              fixedAt[i] = kFixedUpper;
              ++R.fixedCount;
              changed = true;
              continue;
            }
            if (it.x[i] < stop1 && it.x[i] * it.v[i] <= t * it.w[i] * it.z[i]) {
              solverTrace(R, "$%s%7ld %s %10.3e %10.3e %10.3e %10.3e", "Primal", number, " fixed on LB: ", it.x[i],
                          it.z[i], it.w[i], it.v[i]);
              toLower = true;
            }
          }
        } else {
          solverTrace(R, "$%s%7ld %s %10.3e %10.3e", "Primal", number, " fixed on LB: ", it.x[i], it.z[i]);
        }
        if (toLower) {
          it.x[i] = 0.0;
          if (boxed(k)) it.w[i] = P.u[i];
          it.v[i] = 0.0;
          side[i] = 0;
          fixedAt[i] = kFixedLower;
          ++R.fixedCount;
          changed = true;
          continue;
        }
      }
      if (boxed(k) && (it.v[i] < eps || eps * it.w[i] * it.z[i] >= it.v[i] * it.x[i])) {
        solverTrace(R, "$%s%7ld%s%10.3e", "Up bnd", number, " relaxed, upper slack:", it.w[i]);
        side[i] = kSideLower;
        it.v[i] = 0.0;
        ++R.upRelaxed;
        changed = true;
      }
      if (!column && side[i] == kSideLower && it.z[i] < eps) {
        solverTrace(R, "$%s%7ld%s%10.3e", "Row   ", number, " relaxed, dual  slack:", it.z[i]);
        side[i] = 0;
        it.z[i] = 0.0;
        ++R.rowsRelaxed;
        changed = true;
      }
    }
    return changed;
  }

  // Step analysis: pairs whose product after the step would fall below a
  // thousandth of the average get shorter steps (the side that moves
  // toward zero gives way), but neither step drops below half its value.
  void analyseSteps(const IpmIterate& d, double& ap, double& ad, int32_t nc) const {
    const IpmIterate& it = R.it;
    const double beta = 0.001 * gapAfter(d, ap, ad) / nc;
    const double apMin = 0.5 * ap, adMin = 0.5 * ad;
    const double ap0 = ap, ad0 = ad;
    auto visit = [&](double s, double ds, double z, double dz) {
      double sn = s + ap * ds, zn = z + ad * dz;
      if (!(sn * zn < beta)) return;
      if (ds < -kTiny && (dz > kTiny || sn < zn) && zn > kTiny) {
        const double a = std::max(apMin, (beta / zn - s) / ds);
        if (a < ap) {
          ap = a;
          sn = s + ap * ds;
        }
      }
      if (sn * zn < beta && dz < -kTiny && (ds > 0.0 || !(sn < zn)) && sn > kTiny) {
        const double a = std::max(adMin, (beta / sn - z) / dz);
        if (a < ad) ad = a;
      }
    };
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k)) visit(it.x[i], d.x[i], it.z[i], d.z[i]);
    }
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (boxed(k)) visit(it.w[i], d.w[i], it.v[i], d.v[i]);
    }
    if (ap != ap0 || ad != ad0) {
      solverTrace(R, "STPanl: steplengths on entry:%11.4e %11.4e", ap0, ad0);
      solverTrace(R, "%s%11.4e %11.4e", "STPanl: new steplenghts:", ap, ad);
    }
  }

  // The objectives of the working form at the iterate from + theta (to -
  // from), fixed variables as they are in to (R.it). Leaves that iterate
  // in R.it with its residuals.
  void interpolate(const IpmIterate& from, const IpmIterate& to, double theta) {
    IpmIterate& it = R.it;
    auto mix = [theta](std::vector<double>& out, const std::vector<double>& a, const std::vector<double>& b) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] + theta * (b[i] - a[i]);
    };
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (fixed(k)) continue;
      it.x[i] = from.x[i] + theta * (to.x[i] - from.x[i]);
      it.w[i] = from.w[i] + theta * (to.w[i] - from.w[i]);
      it.z[i] = from.z[i] + theta * (to.z[i] - from.z[i]);
      it.v[i] = from.v[i] + theta * (to.v[i] - from.v[i]);
    }
    mix(it.y, from.y, to.y);
    residuals();
  }

  // Crossing: the dual objective has passed the primal one over the last
  // step. The gap P - D along the step is a quadratic in the share theta
  // of the step (linear for an LP); the iterate moves back to the share
  // where it vanishes. False (iterate unchanged) when there is no such
  // point on the step.
  bool takeBackToCrossing(const IpmIterate& from) {
    IpmIterate& end = R.trial;
    end = R.it;
    const double g1 = R.pobj - R.dobj;
    interpolate(from, end, 0.0);
    const double g0 = R.pobj - R.dobj;
    interpolate(from, end, 0.5);
    const double gh = R.pobj - R.dobj;
    // g(theta) = g0 + b theta + a theta^2.
    const double a = 2.0 * (g1 + g0 - 2.0 * gh), b = g1 - g0 - a;
    double theta = -1.0;
    if (g0 > 0.0 && g1 < 0.0) {
      if (std::fabs(a) <= 1e-12 * (std::fabs(b) + std::fabs(g0))) {
        theta = -g0 / b;
      } else {
        const double disc = b * b - 4.0 * a * g0;
        if (disc >= 0.0) {
          const double sq = std::sqrt(disc);
          const double q = -0.5 * (b + (b >= 0.0 ? sq : -sq));
          const double r1 = q / a, r2 = q != 0.0 ? g0 / q : -1.0;
          for (double r : {r1, r2})
            if (r > 0.0 && r < 1.0 && (theta < 0.0 || r < theta)) theta = r;
        }
      }
    }
    if (!(theta > 0.0 && theta < 1.0)) {
      R.it = end;
      residuals();
      return false;
    }
    solverTrace(R, "Crossing at %.4e of the last step", theta);
    interpolate(from, end, theta);
    return true;
  }

  static bool finite(const IpmIterate& d) {
    for (const Vec* v : {&d.x, &d.w, &d.y, &d.z, &d.v})
      for (double e : *v)
        if (!std::isfinite(e)) return false;
    return true;
  }

  int32_t pairCount() const {
    int32_t n = 0;
    for (int32_t k = 0; k < nv; ++k) n += (hasLower(k) ? 1 : 0) + (boxed(k) ? 1 : 0);
    return std::max(1, n);
  }

  int32_t run();
};

int32_t Method::run() {
  IpmIterate& it = R.it;
  R.pairs = pairCount();
  int32_t nc = R.pairs;
  R.fixedCount = R.rowsRelaxed = R.upRelaxed = 0;
  // The projected conjugate gradients of a quadratic model whose linked
  // blocks are not folded work on the exact diagonal: a fixed variable's
  // huge one would ruin their conditioning, so that path keeps every bound.
  const bool boundHandling = !(P.offDiagonal && !R.fold.active);
  for (int32_t k = 0; k < nv; ++k)
    if (P.qDiag[static_cast<size_t>(k)] < 0.0) {
      // A negative diagonal term: Q is not positive semidefinite.
      solverLog(R, "$%s", P.objSense > 0 ? "Warning: Q may not positive semidefinite!"
                                         : "Warning: Q may not negative semidefinite!");
      return kIpmIndefinite;
    }
  if (int32_t rc = start()) return rc < 0 ? kIpmNoMemory : kIpmNumerical;
  const double normB = norm2(P.b), normC = norm2(P.c);
  double normU = 0.0;
  for (int32_t k = 0; k < nv; ++k)
    if (boxed(k)) normU += P.u[static_cast<size_t>(k)] * P.u[static_cast<size_t>(k)];
  normU = std::sqrt(normU);
  double ratioR = static_cast<double>(P.equalityRows + m + P.counts[kVarBoxed] + P.rangedRows) /
                  (3.0 * (nv + P.counts[kVarFree]));
  ratioR = std::clamp(ratioR, 0.001, 0.2);
  Vec h(static_cast<size_t>(nv)), hx(static_cast<size_t>(nv));
  Vec rxz(static_cast<size_t>(nv)), rwv(static_cast<size_t>(nv));
  double muPrev = 0.0, firstMeasure = -1.0, prevS = 0.0, lastAp = 0.0, lastStepMax = 1.0, prevCompl = -1.0;
  bool prevFeasible = false;
  int32_t missCount = 0;
  int32_t stallCount = 0;
  double gapBefore = 1.0;
  double prevRelGap = 1.0, lastP = 0.0, lastD = 0.0;
  IpmIterate lastIterate;
  IpmIterate heldIterate;  // an optimal iterate that more iterations refine
  bool held = false;
  double heldP = 0.0, heldD = 0.0;
  int32_t extraSteps = 0;
  // The feasible iterate with the smallest gap within 100 STOP1 so far.
  IpmIterate bestIterate;
  bool haveBest = false;
  double bestP = 0.0, bestD = 0.0, bestGap = 0.0;
  int32_t bestIteration = 0;
  int32_t code = 0;
  for (R.iteration = 0;; ++R.iteration) {
    if (R.iteration > 0 && boundHandling && handleBounds()) {
      nc = R.pairs = pairCount();
    }
    residuals();
    const double g = complementarity();
    // Stopping tests.
    const double absP = std::max(normInf(R.rp), normInf(R.ru));
    const double absD = normInf(R.rd);
    R.relPrimal = std::min(std::sqrt(dot(R.rp, R.rp) + dot(R.ru, R.ru)) / (std::sqrt(normB * normB + normU * normU) + 1.0), absP);
    R.relUpper = normInf(R.ru) / (normU + 1.0);
    R.relDual = std::min(norm2(R.rd) / (normC + 1.0), absD);
    const double tolP = R.set.primalTol * (tolerant ? 10.0 : 1.0), tolD = R.set.dualTol * (tolerant ? 10.0 : 1.0);
    const bool pFeas = R.relPrimal <= tolP;
    const bool dFeas = R.relDual <= tolD;
    double P0 = R.pobj, D0 = R.dobj;
    // Relative to the objectives, with one unit of the model's objective
    // (not of the scaled working form) as the floor.
    const double relGap = std::fabs(P0 - D0) / (std::max(std::fabs(P0), std::fabs(D0)) + R.objectiveUnit);
    const double S = dot(R.rp, R.rp) + dot(R.ru, R.ru) + dot(R.rd, R.rd);
    if (!std::isfinite(S) || !std::isfinite(P0) || !std::isfinite(D0) || !std::isfinite(g)) {
      solverTrace(R, "Non-finite iterate: residual norm %.3e objectives %.3e %.3e complementarity %.3e", S, P0, D0, g);
      if (R.iteration > 0) it = lastIterate;
      residuals();
      solverLog(R, "Numerical difficulties: can't solve the system");
      code = kIpmNumerical;
      break;
    }
    const char* why = nullptr;
    if (R.iteration > 0 && (S - prevS) / (prevS + 1.0) > kBlowUp) {
      // The step blew the residuals up: it is taken back.
      it = lastIterate;
      residuals();
      code = kIpmNonOptimal;
      if (prevFeasible && prevRelGap <= 100.0 * R.set.stop1) {
        code = kIpmOptimal;
        why = "Small infeasibility and duality gap (forcing optimality)";
      }
      R.pobj = lastP;
      R.dobj = lastD;
      if (why) {
        solverLog(R, " ");
        solverLog(R, "Stopping Criteria:%s", why);
      }
      break;
    } else if (pFeas && dFeas && relGap <= R.set.stop1) {
      code = kIpmOptimal;
      why = "Small infeasibility and duality gap";
    } else if (pFeas && dFeas && std::fabs(g) < R.set.stop2 && std::fabs(g) > kTiny &&
               relGap <= 100.0 * R.set.stop1) {
      // (A vanishing complementarity alone proves nothing while the
      // objectives still differ. For the same reason a complementarity
      // below a hundredth of STOP2 does not end the solve by itself: ubh1
      // gets there with objectives 9 % above its optimum, which the
      // iterations that follow still close.)
      code = kIpmOptimal;
      why = "Small complementarity gap";
    } else if (R.iteration > 0 && pFeas && dFeas && D0 > P0 && prevRelGap <= 100.0 * R.set.stop1 &&
               takeBackToCrossing(lastIterate)) {
      // The objectives met inside the last step: the iterate where they
      // meet is the answer. Feasibility within the tolerances does not
      // bound the error of the objectives: with a dual residual of 1e-8
      // the dual objective of a quadratic model with large values passed
      // the primal one 9 % above the optimum. The crossing is taken only
      // when the objectives were already close before the last step.
      P0 = R.pobj;
      D0 = R.dobj;
      code = kIpmOptimal;
      why = "Solution satisfies tolerances (optimal)";
    } else if (R.iteration > 0) {
      const double measure = R.relPrimal + R.relDual + std::fabs(P0 - D0) / (normB + normC + 1.0);
      if (firstMeasure < 0) firstMeasure = measure;
      const double spread = (D0 - P0) / (std::min(std::fabs(P0), std::fabs(D0)) + 1.0);
      double xn = 0.0, yn = 0.0;
      for (double v : it.x) xn = std::max(xn, std::fabs(v));
      for (double v : it.y) yn = std::max(yn, std::fabs(v));
      for (double v : it.z) yn = std::max(yn, std::fabs(v));
      const bool diverged = (measure > R.set.stop1 && measure > 10000.0 * firstMeasure && spread > 10000.0) ||
                            (!(pFeas && dFeas) && (xn > 1e30 || yn > 1e30));
      if (diverged) {
        if (pFeas && dFeas) {
          code = kIpmNonOptimal;
          why = "Irregular behaviour inside feasibility tolerances";
        } else if (!prevFeasible) {
          if (pFeas && !dFeas) code = kIpmDualInfeasible;
          else if (!pFeas && dFeas) code = kIpmPrimalInfeasible;
          else code = std::fabs(D0) < std::fabs(P0) ? kIpmDualInfeasible : kIpmPrimalInfeasible;
          why = "Problem infeasibile";
        } else {
          code = kIpmNonOptimal;
          why = "Irregular behaviour inside feasibility tolerances";
        }
      }
    }
    if (!code && R.iteration >= kIterationCap) {
      code = kIpmNonOptimal;
      why = "Iteration limit";
    }
    if (!code && R.iteration > 1 && (lastAp == 0.0 || (tolerant && lastStepMax < 1e-8))) {
      code = kIpmNonOptimal;
      why = "Very small step";
    }
    if (code == kIpmNonOptimal && pFeas && dFeas && relGap <= 100.0 * R.set.stop1) {
      // Stalled within the tolerances and close to the optimum.
      code = kIpmOptimal;
      why = "Small infeasibility and duality gap (forcing optimality)";
    }
    if (code == kIpmOptimal && P.quadratic && extraSteps < kExtraSteps) {
      // The bound projection would move Qx and the reduced costs with it:
      // a quadratic model's bound values get smaller by more iterations
      // instead. The optimal iterate is kept for a later failure.
      const double share = boundShare();
      solverTrace(R, "Share of the rows at bound values %.3e", share);
      if (share > kBoundShare) {
        if (!held) {
          heldIterate = it;
          heldP = P0;
          heldD = D0;
          held = true;
        }
        ++extraSteps;
        code = 0;
        why = nullptr;
      }
    }
    if (!code && pFeas && dFeas && relGap <= 100.0 * R.set.stop1 && (!haveBest || relGap < bestGap)) {
      bestIterate = it;
      bestP = P0;
      bestD = D0;
      bestGap = relGap;
      bestIteration = R.iteration;
      haveBest = true;
    }
    prevFeasible = pFeas && dFeas;
    prevRelGap = relGap;
    prevS = S;
    lastP = P0;
    lastD = D0;
    const double sense = P.objSense;
    R.pobj = P0;
    R.dobj = D0;
    if (why) {
      solverLog(R, " ");
      solverLog(R, "Stopping Criteria:%s", why);
    }
    // Near-optimal mode.
    char mode = '-';
    if (pFeas && dFeas && std::clamp(relGap, R.set.stop1, 1.0) <= 10.0 * R.set.stop1) {
      mode = '+';
      R.nearOptimal = true;
      R.growthCap = 0.1;
      // Near the optimum but slow: every fifth such iteration the gap
      // tolerance of this solve widens by a factor of sqrt(10).
      if (++R.nearCount % 5 == 0 && !code) {
        R.set.stop1 *= 3.162277660168379;
        solverLog(R, "Near otptimal but slow convergence.");
      }
    }
    if (code) break;
    {
      const int32_t c = checkpoint(R, 0, sense * P0, sense * D0);
      iterationLogLine(R, mode, R.solves, R.corrections);
      if (c) return c;
    }
    R.solves = 0;
    R.corrections = 0;
    if (pollStop(*R.area)) return kIpmUserBreak;

    // a. Diagonal and factorization.
    diagonals(h, hx);
    if (R.indefiniteSteps >= kIndefiniteCap) {
      solverLog(R, " ");
      solverLog(R, "Stopping Criteria:Iteration limit for indefinite steps");
      code = kIpmIndefinite;
      break;
    }
    if (factorShifted(h) != 0) {
      solverLog(R, "Numerical difficulties: can't factorize");
      if (!(pFeas && dFeas && relGap <= 100.0 * R.set.stop1)) return kIpmNumerical;
      // The iterate in hand is feasible and close to the optimum.
      code = kIpmOptimal;
      solverLog(R, " ");
      solverLog(R, "Stopping Criteria:%s", "Small infeasibility and duality gap (forcing optimality)");
      break;
    }
    // b. Predictor.
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      rxz[i] = hasLower(k) ? -it.x[i] * it.z[i] : 0.0;
      rwv[i] = boxed(k) ? -it.w[i] * it.v[i] : 0.0;
    }
    direction(h, hx, rxz, rwv, R.aff);
    if (!finite(R.aff)) {
      // The factorization no longer gives a usable direction (pairs far
      // below rounding put entries of 1e27 into the normal matrix). The
      // iterate in hand is the answer when it is feasible and close to the
      // optimum.
      solverLog(R, "Numerical difficulties: can't solve the system");
      if (!(pFeas && dFeas && relGap <= 100.0 * R.set.stop1)) return kIpmNumerical;
      code = kIpmOptimal;
      solverLog(R, " ");
      solverLog(R, "Stopping Criteria:%s", "Small infeasibility and duality gap (forcing optimality)");
      break;
    }
    {
      // Numerical difficulties: the refinement of the predictor's solve
      // had to undo a step while its residual was above the target. One
      // is disregarded while the iterate is feasible and the
      // complementarity still falls by a tenth.
      const bool easing = pFeas && dFeas && prevCompl >= 0.0 && g <= 0.9 * prevCompl;
      const bool difficulty = solveStatus == kRefineUndone && !easing;
      if (solveStatus == kRefineUndone)
        solverTrace(R, "Predictor solve: refinement step undone%s", easing ? " (disregarded)" : "");
      if (!tolerant) {
        if (solveStatus == kRefineConverged) difficulties = 0;
        if (difficulty && ++difficulties >= 2 && kTolerantMode) {
          solverLog(R, "Changing iteration mode because of numerical difficulties");
          tolerant = true;
          difficulties = 0;
          if (m > 0) R.chol->setRefineSteps(2 * R.chol->refineSteps());
        }
      } else if (difficulty && ++difficulties >= 5 && !(pFeas && dFeas)) {
        solverLog(R, "Numerical difficulties: can't solve the system");
        code = kIpmNumerical;
        break;
      }
    }
    prevCompl = g;
    double apA, adA;
    ratio(R.aff, &apA, &adA);
    const double gAff = gapAfter(R.aff, apA, adA);
    double S2 = 0.0;
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      if (hasLower(k))
        S2 += R.aff.x[i] * R.aff.x[i] * it.z[i] / it.x[i] + R.aff.z[i] * R.aff.z[i] * it.x[i] / it.z[i];
      if (boxed(k))
        S2 += R.aff.w[i] * R.aff.w[i] * it.v[i] / it.w[i] + R.aff.v[i] * R.aff.v[i] * it.w[i] / it.v[i];
    }
    // c. Barrier parameter.
    if (muPrev < 1e-35) muPrev = ratioR * g / nc;
    double mu;
    if (g <= kTiny) {
      mu = 0.0;
    } else if (S2 > 1.15 * g) {
      mu = gAff * gAff * gAff / (g * g * nc * std::max(ratioR, 0.5 * (apA + adA)));
      mu = std::min(mu, ratioR * g * std::min(1000.0, R.growthCap * 1e4) / nc);
    } else {
      mu = std::min({gAff * gAff * gAff / (g * g * nc), ratioR * std::min(gAff, g) / nc, R.growthCap * muPrev});
    }
    if (mu < kMuFloor) mu = 0.0;
    // d. Corrector.
    for (int32_t k = 0; k < nv; ++k) {
      const size_t i = static_cast<size_t>(k);
      rxz[i] = hasLower(k) ? mu - it.x[i] * it.z[i] - R.aff.x[i] * R.aff.z[i] : 0.0;
      rwv[i] = boxed(k) ? mu - it.w[i] * it.v[i] - R.aff.w[i] * R.aff.v[i] : 0.0;
    }
    direction(h, hx, rxz, rwv, R.dir);
    double ap, ad;
    ratio(R.dir, &ap, &ad);
    if (ap + ad < 0.001 * (apA + adA)) {
      // Direction fallback: the affine direction, or path following. In
      // the tolerant mode no further solve is made: the affine direction
      // keeps its step lengths.
      const bool affine = std::sqrt(1e-15) > g / nc;
      if (affine || tolerant) {
        solverTrace(R, affine ? "Switch to Primal-dual affine scaling" : "Switch to path following");
        if (affine) mu = 0.0;
        R.dir = R.aff;
        ap = apA;
        ad = adA;
      } else {
        solverTrace(R, "Switch to path following");
        for (int32_t k = 0; k < nv; ++k) {
          const size_t i = static_cast<size_t>(k);
          rxz[i] = hasLower(k) ? mu - it.x[i] * it.z[i] : 0.0;
          rwv[i] = boxed(k) ? mu - it.w[i] * it.v[i] : 0.0;
        }
        direction(h, hx, rxz, rwv, R.dir);
        ratio(R.dir, &ap, &ad);
      }
    }
    // Short corrector steps. The second-order term ΔxΔz of an affine
    // direction whose primal and dual steps differ widely (one blocked
    // almost at once) can spoil the corrector: degenerate models then
    // creep along with steps of a few hundredths and may never converge.
    // The plain centring direction is tried as well, and the one with the
    // longer steps is kept.
    if (ap + ad < kShortStep && mu > 0.0) {
      Vec& sxz = R.cxz;
      Vec& swv = R.cwv;
      sxz.assign(rxz.begin(), rxz.end());
      swv.assign(rwv.begin(), rwv.end());
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        rxz[i] = hasLower(k) ? mu - it.x[i] * it.z[i] : 0.0;
        rwv[i] = boxed(k) ? mu - it.w[i] * it.v[i] : 0.0;
      }
      direction(h, hx, rxz, rwv, R.trial);
      double ap2, ad2;
      ratio(R.trial, &ap2, &ad2);
      solverTrace(R, "Short corrector step %.3e %.3e, centring direction %.3e %.3e", ap, ad, ap2, ad2);
      if (std::min(ap2, ad2) > std::min(ap, ad)) {
        std::swap(R.dir, R.trial);
        ap = ap2;
        ad = ad2;
      } else {
        std::swap(rxz, sxz);
        std::swap(rwv, swv);
      }
    }
    // e. Centrality corrections.
    const int32_t budget = tolerant ? 0 : R.nearOptimal ? 1 : std::min(kMaxCorrections, 3);
    for (int32_t pass = 0; pass < budget && mu > 0.0; ++pass) {
      const double tp = std::min(1.0, 0.2 + 1.2 * ap), td = std::min(1.0, 0.2 + 1.2 * ad);
      Vec& cxz = R.cxz;
      Vec& cwv = R.cwv;
      cxz.assign(rxz.begin(), rxz.end());
      cwv.assign(rwv.begin(), rwv.end());
      for (int32_t k = 0; k < nv; ++k) {
        const size_t i = static_cast<size_t>(k);
        auto corr = [mu](double prod) {
          if (prod <= 0.2 * mu) return mu - prod;
          if (prod >= 1000.0 * mu) return -5.0 * mu;
          return 0.0;
        };
        if (hasLower(k)) cxz[i] += corr((it.x[i] + tp * R.dir.x[i]) * (it.z[i] + td * R.dir.z[i]));
        if (boxed(k)) cwv[i] += corr((it.w[i] + tp * R.dir.w[i]) * (it.v[i] + td * R.dir.v[i]));
      }
      IpmIterate& trial = R.trial;
      direction(h, hx, cxz, cwv, trial);
      double ap2, ad2;
      ratio(trial, &ap2, &ad2);
      const double m0 = std::min(ap, ad), m1 = std::min(ap2, ad2);
      if (m1 < m0) break;
      std::swap(R.dir, trial);
      std::swap(rxz, cxz);
      std::swap(rwv, cwv);
      ap = ap2;
      ad = ad2;
      ++R.corrections;
      if (m1 < 1.01 * m0) break;
    }
    // A direction that misses A dx = rp by far more than the primal
    // residual (a thousand times) and the tolerance would spoil a nearly
    // feasible iterate. The cause seen is
    // a variable far inside its bounds with a vanishing dual: its huge Θ
    // puts entries of 1e19 into the normal matrix, they cancel in the
    // elimination, and the factorization drops rows whose true pivots are
    // far from zero. Θ is then capped in the factorised diagonal and the
    // iteration is made again without a step. Where that was the cause the
    // capped direction meets the rows (brandy, scfxm1-3, stair, greenbeb
    // without presolve: misses of 1e-1 to 3e1 fall below 1e-6), or misses
    // them as before while the cap helps later iterations (cont-101), and
    // the cap stays for the rest of the solve. Where the rows are nearly
    // dependent for another reason the capped direction misses them by
    // more (greenbea after presolve: 2.5e-2 against 1.8e-2), and the cap,
    // kept, leaves a diagonal far from the true one that the refinement
    // cannot make up for: the iterations stall with the objectives apart.
    // The cap is then taken back, the iteration made once more without it,
    // and its direction is used.
    if (m > 0 && (capTrial || (!capTheta && !capRefused))) {
      Vec& e = R.e2;
      e.assign(R.rp.begin(), R.rp.end());
      multA(R.dir.x, e, -1.0);
      const double miss = normInf(e);
      if (capTrial) {
        capTrial = false;
        if (miss > capMiss) {
          solverTrace(R, "Direction with Theta capped misses the rows by %.3e (was %.3e): cap taken back", miss,
                      capMiss);
          capTheta = false;
          capRefused = true;
          continue;
        }
      } else if (miss > std::max(1000.0 * normInf(R.rp), tolP * (1.0 + normInf(P.b)))) {
        solverTrace(R, "Direction misses the rows by %.3e (residual %.3e): Theta capped", miss, normInf(R.rp));
        capTheta = true;
        capTrial = true;
        capMiss = miss;
        continue;
      }
    }
    // Inaccurate directions. A direction that misses A dx = rp by a tenth
    // of rp in two iterations in a row while the infeasibility still counts
    // calls for a smaller row regularisation; a gap that no longer closes
    // under full steps (three iterations in a row) for a smaller row
    // diagonal and, once the primal is feasible, a smaller diagonal of the
    // free variables.
    if (R.rowRegValue > 0.0 && R.relPrimal > 0.1 * tolP && primalMiss(R.dir.x) > 0.1) {
      if (++missCount >= 2) {
        reduceRowRegularisation();
        missCount = 0;
      }
    } else {
      missCount = 0;
    }
    if (lastAp >= 1.98 && relGap > R.set.stop1 && relGap > 0.9 * gapBefore &&
        (R.rowRegValue > 0.0 || regFree > kFreeRegFloor)) {
      if (++stallCount >= 3) {
        if (R.rowRegValue > 0.0) reduceRowRegularisation();
        if (regFree > kFreeRegFloor && pFeas) {
          regFree = std::max(kFreeRegFloor, 0.01 * regFree);
          solverTrace(R, "Free-variable regularisation reduced to %.1e", regFree);
        }
        stallCount = 0;
      }
    } else {
      stallCount = 0;
    }
    gapBefore = relGap;
    // f, g. Step.
    analyseSteps(R.dir, ap, ad, nc);
    if (P.quadratic) balanceSteps(ap, ad);
    solverTrace(R, " ");
    solverTrace(R, "%s%12.3e%16.3e", "Final Steplengths:", ap, ad);
    solverTrace(R, " ");
    solverTrace(R, "Steps %.3e %.3e (affine %.3e %.3e), complementarity per pair %.3e, barrier %.3e", ap, ad, apA, adA, g / nc, mu);
    double change = 0.0;
    for (int32_t k = 0; k < nv; ++k) change = std::max(change, std::fabs(ap * R.dir.x[static_cast<size_t>(k)]));
    for (int32_t i = 0; i < m; ++i) change = std::max(change, std::fabs(ad * R.dir.y[static_cast<size_t>(i)]));
    lastAp = change < 1e-16 ? 0.0 : ap + ad;
    lastStepMax = std::max(ap, ad);
    lastIterate = it;
    step(R.dir, ap, ad);
    muPrev = mu > 0.0 ? mu : muPrev;
    R.mu = mu;
  }
  if (code == kIpmNonOptimal && !held && haveBest) {
    // The iterations ended without an answer after an iterate that was
    // feasible with the gap nearly closed (a later step spoilt it, or the
    // steps stalled): that iterate is the answer.
    solverTrace(R, "Back to iteration %ld: feasible, relative gap %.3e", static_cast<long>(bestIteration), bestGap);
    it = bestIterate;
    residuals();
    R.pobj = bestP;
    R.dobj = bestD;
    code = kIpmOptimal;
    solverLog(R, " ");
    solverLog(R, "Stopping Criteria:%s", "Small infeasibility and duality gap (forcing optimality)");
  }
  if (held && code != kIpmOptimal) {
    it = heldIterate;
    residuals();
    R.pobj = heldP;
    R.dobj = heldD;
    code = kIpmOptimal;
  }
  if (code == kIpmOptimal) purify();
  if (code == kIpmOptimal && R.indefiniteSteps > 0) {
    // The iterate is at best a local solution of a non-convex model.
    solverLog(R, "$%s", P.objSense > 0 ? "Warning: Q may not positive semidefinite!"
                                       : "Warning: Q may not negative semidefinite!");
    code = kIpmIndefinite;
  }
  R.code = code;
  return code;
}

}  // namespace

int32_t runIterations(IpmRecord& R) {
  // The gap tolerance may widen during the solve (near-optimal mode): the
  // setting itself stays as loaded.
  const double stop1 = R.set.stop1;
  R.nearCount = 0;
  Method m(R);
  const int32_t code = m.run();
  R.set.stop1 = stop1;
  return code;
}

}  // namespace kz::ipm
