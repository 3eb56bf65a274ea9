// The search's adapter on the LP engine.
#include "frame/limits.h"
#include "mip/node_lp.h"

#include <algorithm>
#include <cmath>

#include "frame/platform.h"
#include "lp/basis.h"
#include "lp/dual.h"
#include "lp/engine.h"
#include "prep/internal_form.h"
#include "lp/solve.h"
#include "lp/status.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {
}

// Builds each column's caller map by evaluating the caller value at internal 0 and 1: the value at
// 0 is the offset and the difference is the slope. A zero difference is replaced by 1 so that
// internalValue never divides by zero. The arrays are 1-based, so entry 0 is unused.
NodeLp::NodeLp(ModelArea& a) : a_(a), L_(*a.lp) {
  const ModelStore& s = a.store;
  n_ = s.n;
  sigma_ = a.opt.maximize ? -1.0 : 1.0;
  slope_.assign(static_cast<size_t>(n_) + 1, 1.0);
  offset_.assign(static_cast<size_t>(n_) + 1, 0.0);
  for (int32_t j = 1; j <= n_; ++j) {
    const double c0 = callerColumnValue(a, j, 0.0);
    const double c1 = callerColumnValue(a, j, 1.0);
    offset_[static_cast<size_t>(j)] = c0;
    // Example: a caller value of 5 at internal 0 and 3 at internal 1 gives offset 5 and slope -2,
    // which is a mirrored column.
    slope_[static_cast<size_t>(j)] = c1 - c0 != 0.0 ? c1 - c0 : 1.0;
  }
  d_.assign(static_cast<size_t>(L_.total) + 1, 0.0);
  y_.assign(static_cast<size_t>(L_.ma) + 1, 0.0);
}

const std::vector<int32_t>& NodeLp::variables() const { return L_.vars; }

void NodeLp::setBounds(int32_t k, double lo, double up) {
  const size_t u = static_cast<size_t>(k);
  L_.lower[u] = lo;
  L_.upper[u] = up;
  // A basic variable keeps its value; only a nonbasic one is moved onto a bound below.
  if (L_.posOf[u] != 0) return;
  uint32_t& kd = a_.store.kind[k];
  // Upper is chosen when it is finite and either the variable was already at upper or its lower
  // bound is -inf. Otherwise the lower bound is used, or 0 when both bounds are infinite.
  const bool toUpper = up < kInf && ((kd & kKindAtUpper) || lo <= -kInf);
  const double before = L_.x[u];
  if (toUpper) {
    kd |= kKindAtUpper;
    L_.x[u] = up;
  } else {
    kd &= ~kKindAtUpper;
    L_.x[u] = lo > -kInf ? lo : 0.0;
  }
  // The change in value is passed on, for example 4 when moving from lower 0 to upper 4.
  noteNonbasicMove(L_, k, L_.x[u] - before);
}

NodeLpResult NodeLp::resolve(double cutoff, int32_t capSeconds) {
  LpState& L = L_;
  const uint32_t added = kRunNoSummaryBb | kRunQuiet | kRunResolve;
  const uint32_t before = L.runFlags;
  L.limitBound = -1e200;
  L.runFlags |= added;
  int16_t st;
  if (a_.store.loadInfeasible) {
    st = kLpInfeasible;
  } else {
    // The dual from the current basis; the primal finishes when it hands over.
    DualWork& W = dualWork(L);
    W.nodeResolve = true;
    // The cap is converted to milliseconds, so 3 seconds becomes 3000; 0 means no node cap.
    st = resolveDual(a_, cutoff, capSeconds > 0 ? static_cast<uint64_t>(capSeconds) * 1000 : 0);
    W.nodeResolve = false;
  }
  L.runFlags |= kRunLpSolved;
  L.runFlags = (L.runFlags & ~added) | (before & added);
  // A stop flag set during the solve overrides whatever status came back.
  if (L.runFlags & kRunStop) return NodeLpResult::kTimeLimit;
  switch (st) {
    case kLpOptimal: return NodeLpResult::kOptimal;
    case kLpInfeasible:
    case kLpUnbounded:
    case kLpHandOver:
    // Unbounded, hand-over and cutoff outcomes all end the node the same way as infeasibility.
    case kLpCutoff: return NodeLpResult::kInfeasible;
    case kLpNodeCap: return NodeLpResult::kNodeCap;
    // The one limit status is split by whether the iteration count reached the iteration option.
    case kLpLimit: return L.iterations >= a_.opt.iterations ? NodeLpResult::kIterLimit : NodeLpResult::kTimeLimit;
    case kLpUserStop: return NodeLpResult::kTimeLimit;
    default: return NodeLpResult::kFailed;
  }
}

// Sums cost times value over structural columns only, leaving out logicals. The factor -sigma_
// then gives V, where larger is better.
double NodeLp::objective() const {
  double v = 0.0;
  const double* c = L_.objCoef.data();
  const double* x = L_.x.data();
  for (int32_t j = 1; j <= n_; ++j) v += c[j] * x[j];
  return -sigma_ * v;
}

double NodeLp::callerObjective(double v) const {
  // Undoes the -sigma_ factor before mapping through the objective row's caller activity.
  return callerRowActivity(a_, a_.store.obj, -sigma_ * v);
}

int32_t NodeLp::iterations() const { return L_.iterations; }
int16_t NodeLp::lastStatus() const { return L_.lpStatus; }

bool NodeLp::refreshReducedCosts() {
  LpState& L = L_;
  // Factorizes only when the current factors are invalid; a failed factorization returns false.
  if (!L.lu.valid() && factorizeBasis(a_) != 0) return false;
  // If the dual left prices for this node, the engine's d is copied as it is, with basic entries
  // set to 0.
  if (L.dualWork && L.dualWork->nodePrices) {
    // The node's optimum was priced fresh on this basis at the true costs.
    for (const int32_t k : L.vars) {
      const size_t u = static_cast<size_t>(k);
      d_[u] = L.posOf[u] != 0 ? 0.0 : L.d[u];
    }
    return true;
  }
  // Grows y_ if the row count exceeds the size set in the constructor.
  if (y_.size() < static_cast<size_t>(L.ma) + 1) y_.assign(static_cast<size_t>(L.ma) + 1, 0.0);
  double* y = y_.data();
  for (int32_t p = 1; p <= L.ma; ++p) y[p] = sigma_ * L.objCoef[static_cast<size_t>(L.head[static_cast<size_t>(p)])];
  // y becomes B^-T times the sigma-scaled basic costs. Each nonbasic d_k is then sigma c_k minus
  // a_k·y.
  btran(a_, y, a_.opt.simplexRefine);
  for (const int32_t k : L.vars) {
    const size_t u = static_cast<size_t>(k);
    d_[u] = L.posOf[u] != 0 ? 0.0 : sigma_ * L.objCoef[u] - columnDot(L, k, y);
  }
  return true;
}

int32_t NodeLp::tableauRow(int32_t p) {
  // Inside a run of rows, every row starts from the density recorded by beginRows, so rows are
  // built the same way as on workers.
  if (rowDensity_ >= 0.0) L_.lu.setBtranDensity(rowDensity_);
  btranUnit(a_, p);
  return pivotRow(a_);
}
const int32_t* NodeLp::rowIndex() const { return L_.prowIdx.data(); }
const double* NodeLp::rowValues() const { return L_.prow.data(); }

void NodeLp::beginRows() { rowDensity_ = L_.lu.btranDensity(); }

void NodeLp::prepareRows(RowWork& w) const {
  w.lu.copyFrom(L_.lu);
  // Resizes only on a length mismatch. Reused arrays depend on clearRow having zeroed them again.
  if (w.rho.size() != L_.rho.size()) {
    w.rho.assign(L_.rho.size(), 0.0);
    w.rhoIdx.assign(L_.rhoIdx.size(), 0);
  }
  if (w.prow.size() != L_.prow.size()) {
    w.prow.assign(L_.prow.size(), 0.0);
    w.prowIdx.assign(L_.prowIdx.size(), 0);
  }
}

int32_t NodeLp::tableauRow(RowWork& w, int32_t p) const {
  if (rowDensity_ >= 0.0) w.lu.setBtranDensity(rowDensity_);
  // Seeds the sparse unit vector e_p, with one nonzero at index p, before the in-place btran.
  w.rho[static_cast<size_t>(p)] = 1.0;
  w.rhoIdx[0] = p;
  int32_t rn = 1;
  w.lu.btran(w.rho.data(), w.rhoIdx.data(), rn, a_.lp->settings.simplexRefine);
  // The nonzero counts are kept so that clearRow resets only the entries that were touched.
  w.rhoN = rn;
  w.prowN = pivotRowFrom(L_, w.rho.data(), w.rhoIdx.data(), rn, w.prow.data(), w.prowIdx.data());
  return w.prowN;
}

void NodeLp::clearRow(RowWork& w) const {
  // Zeros only the recorded positions, which leaves the arrays all zero for the next tableauRow.
  for (int32_t t = 0; t < w.prowN; ++t) w.prow[static_cast<size_t>(w.prowIdx[static_cast<size_t>(t)])] = 0.0;
  for (int32_t t = 0; t < w.rhoN; ++t) w.rho[static_cast<size_t>(w.rhoIdx[static_cast<size_t>(t)])] = 0.0;
  w.prowN = w.rhoN = 0;
}

int64_t NodeLp::etaWork() const { return L_.lu.etaWork(); }

void NodeLp::endRows(double density, int64_t extraEtaWork) {
  // A negative density leaves the engine's density unchanged. The eta work of rows built elsewhere
  // is added to the engine's own.
  if (density >= 0.0) L_.lu.setBtranDensity(density);
  L_.lu.addEtaWork(extraEtaWork);
  // A value of -1 marks that no run of rows is active.
  rowDensity_ = -1.0;
}
double NodeLp::rowEntry(int32_t k) const { return L_.prow[static_cast<size_t>(k)]; }
void NodeLp::clearRow() { clearPivotRow(L_); }

int32_t NodeLp::variableCount() const { return L_.total; }

void NodeLp::saveValues(std::vector<double>& x) const {
  // The vector must hold total + 1 entries; entry 0 is not touched.
  for (int32_t k = 1; k <= L_.total; ++k) x[static_cast<size_t>(k)] = L_.x[static_cast<size_t>(k)];
}

void NodeLp::restoreValues(const std::vector<double>& x) {
  // Node prices are forgotten first, so refreshReducedCosts recomputes reduced costs rather than
  // copying prices.
  forgetNodePrices(L_);
  for (int32_t k = 1; k <= L_.total; ++k) L_.x[static_cast<size_t>(k)] = x[static_cast<size_t>(k)];
}

void NodeLp::endSearch(int16_t lpStatus, int16_t modSts, int16_t solSts) {
  L_.insideBranch = false;
  // Clears the branch-time cutoff, limit bound and node cap before the status codes are stored.
  L_.cutoff = -1e200;
  L_.limitBound = -1e200;
  L_.nodeCapTick = 0;
  L_.lpStatus = lpStatus;
  L_.modSts = modSts;
  L_.solSts = solSts;
}

int32_t NodeLp::elapsed() const { return elapsedSeconds(a_); }
bool NodeLp::stopRequested() { return pollStop(a_); }
bool NodeLp::userBreak() const { return L_.userBreak; }

void NodeLp::saveBasis(uint32_t* w) const {
  const int32_t total = L_.total;
  std::fill(w, w + basisWords(), 0u);
  for (int32_t k = 1; k <= total; ++k) {
    // Bit 0 means basic and bit 1 means at upper; a basic variable never gets bit 1. Example: k =
    // 18 goes to word 1 at bits 2–3.
    const uint32_t bits = (basic(k) ? 1u : 0u) | (atUpper(k) ? 2u : 0u);
    w[(k - 1) / 16] |= bits << (2 * ((k - 1) % 16));
  }
}

bool NodeLp::restoreBasis(const uint32_t* w) {
  ModelStore& s = a_.store;
  const int32_t total = L_.total;
  for (int32_t k = 1; k <= total; ++k) {
    // The objective row's logical keeps its kind bits.
    if (k == s.obj) continue;
    const uint32_t bits = (w[(k - 1) / 16] >> (2 * ((k - 1) % 16))) & 3u;
    uint32_t& kd = s.kind[k];
    kd = (bits & 1u) ? (kd | kKindBasic) : (kd & ~kKindBasic);
    kd = (bits & 2u) ? (kd | kKindAtUpper) : (kd & ~kKindAtUpper);
  }
  rebuildBasisList(a_);
  for (const int32_t k : L_.vars) {
    const size_t u = static_cast<size_t>(k);
    if (L_.posOf[u] != 0) continue;
    const double lo = L_.lower[u], up = L_.upper[u];
    // Uses the same bound choice as setBounds for every nonbasic variable.
    const bool toUpper = up < kInf && ((s.kind[k] & kKindAtUpper) || lo <= -kInf);
    L_.x[u] = toUpper ? up : (lo > -kInf ? lo : 0.0);
  }
  L_.refactor = true;
  // On a singular basis, the basis is repaired once and factorized again. If the second attempt
  // fails, the result is false and basic values are not recomputed.
  if (factorizeBasis(a_) != 0) {
    repairSingularBasis(a_);
    if (factorizeBasis(a_) != 0) return false;
  }
  recomputeBasicValues(a_);
  return true;
}

double NodeLp::primalTolerance() const { return a_.opt.xToZero; }
double NodeLp::entryTolerance() const { return tranEntry(a_); }
double NodeLp::pivotTolerance() const { return L_.tolPivot; }

}  // namespace kz
