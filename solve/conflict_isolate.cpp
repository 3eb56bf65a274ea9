// The two narrowing methods of the infeasibility analysis, run in the
// analysis area at the end of the elastic LP's solve: rows in conflict
// (enforce the rows whose artificials are needed, one at a time, until the
// enforced rows cannot hold together, then drop every row the conflict does
// not need) and conflicting blocks (take the rows with needed artificials
// out, put them back one by one and report the rows each one clashes with).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "lp/basis.h"
#include "lp/engine.h"
#include "lp/solve.h"
#include "lp/status.h"
#include "model/settings.h"
#include "prep/scale.h"
#include "solve/conflict.h"
#include "solve/conflict_report.h"

namespace kz {
namespace {

constexpr size_t kInitialListed = 25;
// Feasibility tolerances of the re-solves.
constexpr double kResolveTolerance = 1e-9;

std::string format(const char* fmt, int32_t v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

struct Isolation {
  explicit Isolation(ModelArea& b)
      : b_(b),
        p_(*b.conflict->analysed),
        cs_(*b.conflict),
        c_(p_.conflict->copy),
        s_(b.store),
        L_(*b.lp),
        rep_(p_, c_),
        A_(cs_.artificials),
        n_(c_.n),
        m_(c_.m) {
    eps_ = tranEntry(b_) > 0.0 ? tranEntry(b_) : 1.8046660579423103e-13;
    tolPrimal_ = L_.tolPrimal;
    yPivot_ = b_.opt.yPivot > 0.0 ? b_.opt.yPivot : 1e-10;
    refine_ = b_.opt.simplexRefine > 0 ? b_.opt.simplexRefine : 0;
    // The artificials of each row, in creation order.
    firstArt_.assign(static_cast<size_t>(m_) + 1, 0);
    artCount_.assign(static_cast<size_t>(m_) + 1, 0);
    for (int32_t k = A_; k >= 1; --k) {
      const size_t r = static_cast<size_t>(cs_.artRow[static_cast<size_t>(k)]);
      firstArt_[r] = k;
      ++artCount_[r];
    }
  }

  // ---- common steps ----
  bool start() {
    b_.out.mute = 0;
    try {
      listed_.assign(static_cast<size_t>(n_) + 1, 0);
      counter_.assign(static_cast<size_t>(m_) + 1, 0);
      savedUpper_.assign(static_cast<size_t>(A_) + 1, 0.0);
    } catch (const std::bad_alloc&) {
      rep_.text("INSUFFICIENT MEMORY AVAILABLE TO PERFORM CONFLICT RESOLUTION.");
      rep_.blank();
      return false;
    }
    for (int32_t k = 1; k <= A_; ++k) savedUpper_[static_cast<size_t>(k)] = L_.upper[static_cast<size_t>(k)];
    T_ = L_.iterations;
    // The re-solves only tell whether the held rows can hold together: the
    // elastic LP was solved at the tight tolerances of the analysis, the
    // re-solves run at ordinary ones, with one refinement step per solve
    // with the factors.
    L_.settings.xToZero = std::max(L_.settings.xToZero, kResolveTolerance);
    L_.settings.reducedCost = -std::max(std::fabs(L_.settings.reducedCost), kResolveTolerance);
    L_.settings.simplexRefine = std::min<int32_t>(L_.settings.simplexRefine, 1);
    b_.opt.sumInf = std::max(b_.opt.sumInf, kResolveTolerance);
    zeroValue_ = std::max(eps_, kResolveTolerance);
    limit_ = std::max<int32_t>(10 * std::min<int32_t>(T_, 200000000), 500000);
    L_.settings.iterations = limit_;
    return true;
  }

  // The analysis area's unbounded variable, when it has one: printed and
  // fixed at 0.
  void unboundedColumn() {
    const int32_t k = L_.unboundedVar;
    if (k <= A_ || k > A_ + n_) return;
    unbounded_ = k - A_;
    rep_.text(format("UNBOUNDED COLUMN # %d ", unbounded_));
    rep_.column(unbounded_, false);
    s_.kind[k] |= kKindHeld | kKindPossiblyInfeasible;
    setColumnBounds(b_, k, L_.lower[static_cast<size_t>(k)], 0.0);
  }

  double artValue(int32_t k) const { return L_.x[static_cast<size_t>(k)] / itemScale(s_, k); }
  int32_t rowItem(int32_t r) const { return s_.obj + r; }
  bool active(int32_t r) const { return L_.luRow[static_cast<size_t>(r)] != 0; }
  double dualOf(int32_t r) const {
    const int32_t lu = L_.luRow[static_cast<size_t>(r)];
    return lu > 0 && static_cast<size_t>(lu) < L_.y.size() ? L_.y[static_cast<size_t>(lu)] : 0.0;
  }
  // The logical of row r carries none of the basic, at-upper, held and
  // fixed marks.
  bool logicalFree(int32_t r) const {
    return !(s_.kind[rowItem(r)] & (kKindBasic | kKindAtUpper | kKindHeld | kKindFixed));
  }

  void initialReport(const std::vector<int32_t>& set) {
    if (set.empty()) return;
    rep_.blank();
    rep_.text(format("INITIAL SET OF CONFLICTING ROWS %d", static_cast<int32_t>(set.size())));
    for (size_t q = 0; q < set.size() && q < kInitialListed; ++q) rep_.row(set[q], nullptr);
  }

  void clearListed() { std::fill(listed_.begin(), listed_.end(), 0); }

  // The activity range of row r from its columns' bounds cannot reach one
  // of its sides.
  bool boundFails(int32_t r) const {
    double lo = 0.0, hi = 0.0;
    bool loInf = false, hiInf = false;
    for (int32_t p = rep_.rowBegin(r); p < rep_.rowEnd(r); ++p) {
      const int32_t j = rep_.rowColumn(p);
      const double v = rep_.rowValue(p);
      const double l = c_.lo[static_cast<size_t>(j - 1)], u = c_.up[static_cast<size_t>(j - 1)];
      const double cl = l <= -kInfTest ? (v > 0 ? -1e200 : 1e200) : v * l;
      const double cu = u >= kInfTest ? (v > 0 ? 1e200 : -1e200) : v * u;
      const double small = std::min(cl, cu), large = std::max(cl, cu);
      if (small <= -1e200) loInf = true;
      else lo += small;
      if (large >= 1e200) hiInf = true;
      else hi += large;
    }
    if (loInf) lo = -1e200;
    if (hiInf) hi = 1e200;
    const int32_t i = n_ + r;
    return c_.up[static_cast<size_t>(i)] < lo || c_.lo[static_cast<size_t>(i)] > hi;
  }

  // The bound test on every row of the set; failing rows are listed and
  // returned.
  std::vector<int32_t> boundTest(const std::vector<int32_t>& set) {
    std::vector<int32_t> failing;
    for (int32_t r : set) {
      if (!boundFails(r) || std::find(failing.begin(), failing.end(), r) != failing.end()) continue;
      if (failing.empty()) rep_.text("..INFEASIBLE ROWS DUE TO COLUMN BOUNDS.");
      rep_.row(r, &listed_);
      s_.kind[rowItem(r)] |= kKindPossiblyInfeasible;
      failing.push_back(r);
    }
    return failing;
  }

  void columnList() {
    bool first = true;
    for (int32_t j = 1; j <= n_; ++j) {
      if (!listed_[static_cast<size_t>(j)] || !rep_.nonDefaultColumn(j)) continue;
      if (first) {
        rep_.blank();
        rep_.text("..COLUMNS WITH OTHER THAN DEFAULT BOUNDS IN CONFLICTING ROWS.");
        first = false;
      }
      rep_.column(j, true);
    }
  }

  void closeToFeasible() {
    rep_.text("  PROBLEM VERY CLOSE TO BEING FEASIBLE. TRY SOLVING WITH A DIFFERENT SCALING METHOD, OR");
    rep_.text("  WITH LARGER PRIMAL/DUAL TOLERANCES. ALSO, CHECKING FOR ILL-CONDITIONED COEFFICIENTS.");
  }

  void transfer(const std::vector<int32_t>& rows) {
    for (int32_t r : rows) p_.store.kind[n_ + 1 + r] |= kKindPossiblyInfeasible;
    LpState* Lp = lpStateIf(p_);
    if (Lp) {
      if (Lp->unboundedVar > 0 && Lp->unboundedVar <= p_.store.total)
        p_.store.kind[Lp->unboundedVar] |= kKindPossiblyInfeasible;
      Lp->iterations += T_;
    }
  }

  void end() {
    rep_.blank();
    L_.lpStatus = kLpInfeasible;
  }

  // A re-solve from the current basis with the primal simplex, on fresh
  // factors. In the block method, after bounds were only tightened
  // (artificials held at zero), the basis stays dual feasible: the dual
  // simplex continues on the current factors and finishes, or proves the
  // held rows contradictory, in few iterations. A re-solve that runs far
  // longer than a warm one has stalled and starts once more from the slack
  // basis.
  int16_t resolve(bool tightened) {
    const int32_t items = s_.total;
    const int32_t cap = std::max<int32_t>(5000, 2 * items);
    for (int attempt = 0; attempt < 2; ++attempt) {
      L_.settings.iterations = std::min(limit_, cap);
      L_.iterations = 0;
      L_.dValid = L_.yValid = false;
      L_.unboundedVar = -1;
      if (tightened && dualAfterTightening_ && attempt == 0) {
        const uint32_t added = kRunNoSummaryBb | kRunQuiet;
        const uint32_t before = L_.runFlags;
        L_.runFlags |= added;
        L_.limitBound = kNoCutoff;
        resolveDual(b_, kNoCutoff, 0);
        L_.runFlags = (L_.runFlags & ~added) | (before & added);
        if (L_.lpStatus == kLpHandOver || L_.lpStatus == kLpUnbounded || L_.lpStatus == kLpCutoff) {
          L_.refactor = true;
          runSimplex(b_, false);
        }
      } else {
        L_.refactor = true;
        runSimplex(b_, false);
      }
      T_ += L_.iterations;
      if (L_.lpStatus != kLpLimit || L_.iterations < cap || (L_.runFlags & kRunStop)) break;
      slackBasis(b_);
    }
    return L_.lpStatus;
  }

  // ---- artificials ----
  void setArtificialUpper(int32_t k, double upper, bool held) {
    const size_t u = static_cast<size_t>(k);
    s_.kind[k] |= kKindUpper;
    if (held) s_.kind[k] |= kKindHeld;
    L_.flag[u] &= static_cast<uint8_t>(~kLpArtificialBound);
    L_.upper[u] = upper;
    if (L_.posOf[u] == 0) makeNonbasic(b_, k, false);
  }
  void fixArtificial(int32_t k) { setArtificialUpper(k, 0.0, true); }
  // Back to the upper bound of the elastic model, free to enter again.
  void releaseArtificial(int32_t k) {
    const size_t u = static_cast<size_t>(k);
    s_.kind[k] &= ~(kKindUpper | kKindHeld);
    L_.upper[u] = savedUpper_[u];
    if (L_.posOf[u] == 0) makeNonbasic(b_, k, false);
  }
  void enforceRow(int32_t r) {
    for (int32_t q = 0; q < artCount_[static_cast<size_t>(r)]; ++q) fixArtificial(firstArt_[static_cast<size_t>(r)] + q);
  }
  void releaseRow(int32_t r) {
    for (int32_t q = 0; q < artCount_[static_cast<size_t>(r)]; ++q)
      releaseArtificial(firstArt_[static_cast<size_t>(r)] + q);
  }

  // The artificial at a basis position of a transformed column with the
  // largest |alpha| >= YPIVOT whose value is at least the primal tolerance.
  int32_t followColumn(int32_t item, bool needValue, std::vector<int32_t>* all) {
    if (factorizationDue(L_) && factorizeBasis(b_) != 0) return 0;
    work_.assign(static_cast<size_t>(L_.ma) + 1, 0.0);
    ftran(b_, item, work_.data(), refine_);
    int32_t best = 0;
    double bestAlpha = 0.0;
    for (int32_t p = 1; p <= L_.ma; ++p) {
      const int32_t k = L_.head[static_cast<size_t>(p)];
      if (k < 1 || k > A_) continue;
      const double alpha = std::fabs(work_[static_cast<size_t>(p)]);
      if (alpha < yPivot_) continue;
      if (all) all->push_back(k);
      if (needValue && std::fabs(L_.x[static_cast<size_t>(k)]) < zeroValue_) continue;
      if (alpha > bestAlpha) {
        bestAlpha = alpha;
        best = k;
      }
    }
    return best;
  }

  ModelArea& b_;
  ModelArea& p_;
  ConflictState& cs_;
  const ConflictCopy& c_;
  ModelStore& s_;
  LpState& L_;
  ConflictReport rep_;
  const int32_t A_, n_, m_;
  double eps_ = 1.8e-13, tolPrimal_ = 1e-12, yPivot_ = 1e-10;
  double zeroValue_ = 1e-9;  // an artificial above it is needed after a re-solve
  bool dualAfterTightening_ = false;
  int refine_ = 0;
  int32_t T_ = 0;
  int32_t limit_ = 500000;  // iteration limit of a re-solve
  int32_t unbounded_ = 0;  // analysed column found unbounded, 0 none
  std::vector<int32_t> firstArt_, artCount_;
  std::vector<uint8_t> listed_;
  std::vector<int32_t> counter_;
  std::vector<double> savedUpper_;
  std::vector<double> work_;
};

// After the enforcement loop: grow the enforced set until it cannot hold
// together (every row whose artificial the current solution needs joins),
// then drop each row without which the rest still cannot hold together.
// Returns false when a re-solve ended without a verdict (limits, stops).
bool deletionFilter(Isolation& I, std::vector<int32_t>& set, int16_t status, const std::vector<int32_t>& prefixed) {
  // Rows enforced by the initial scan alone are set free again, so that
  // the verdicts below speak of the set only.
  bool freed = false;
  for (int32_t k : prefixed) {
    const int32_t r = I.cs_.artRow[static_cast<size_t>(k)];
    if (std::find(set.begin(), set.end(), r) != set.end()) continue;
    I.releaseArtificial(k);
    freed = true;
  }
  if (freed || status != kLpInfeasible) status = I.resolve(false);
  while (status == kLpOptimal) {
    std::vector<int32_t> more;
    for (int32_t r = 1; r < I.m_; ++r) {
      if (I.artCount_[static_cast<size_t>(r)] == 0 || std::find(set.begin(), set.end(), r) != set.end()) continue;
      for (int32_t q = 0; q < I.artCount_[static_cast<size_t>(r)]; ++q)
        if (std::fabs(I.artValue(I.firstArt_[static_cast<size_t>(r)] + q)) > I.zeroValue_) {
          more.push_back(r);
          break;
        }
    }
    if (more.empty()) return false;
    for (int32_t r : more) {
      set.push_back(r);
      I.enforceRow(r);
    }
    status = I.resolve(true);
  }
  if (status != kLpInfeasible) return false;
  // Deletion: the latest rows first.
  for (size_t q = set.size(); q-- > 0;) {
    if (set.size() <= 1) break;
    const int32_t r = set[q];
    I.releaseRow(r);
    const int16_t st = I.resolve(false);
    if (st == kLpInfeasible) {
      set.erase(set.begin() + static_cast<std::ptrdiff_t>(q));
      continue;
    }
    I.enforceRow(r);
    if (st != kLpOptimal) return false;
  }
  return true;
}

// The rows in (with r held on top of them) cannot hold together, while the
// rows in alone can: the block is r with the fewest rows in that still
// clash with it, each of them needed. The rows in are set free; those whose
// artificials the solution then needs are held again until the clash
// returns, and of these every row the clash does without is dropped. Every
// row in is held again afterwards.
bool narrowBlock(Isolation& I, int32_t r, const std::vector<uint8_t>& in, std::vector<int32_t>& block) {
  std::vector<int32_t> rows, held;
  for (int32_t q = 1; q < I.m_; ++q)
    if (in[static_cast<size_t>(q)] && q != r) rows.push_back(q);
  auto holdAll = [&] {
    for (int32_t q : rows) I.enforceRow(q);
  };
  for (int32_t q : rows) I.releaseRow(q);
  std::vector<uint8_t> isHeld(static_cast<size_t>(I.m_) + 1, 0);
  int16_t st = I.resolve(false);
  while (st == kLpOptimal) {
    size_t before = held.size();
    for (int32_t q : rows) {
      if (isHeld[static_cast<size_t>(q)]) continue;
      for (int32_t k = 0; k < I.artCount_[static_cast<size_t>(q)]; ++k)
        if (std::fabs(I.artValue(I.firstArt_[static_cast<size_t>(q)] + k)) > I.zeroValue_) {
          held.push_back(q);
          isHeld[static_cast<size_t>(q)] = 1;
          I.enforceRow(q);
          break;
        }
    }
    if (held.size() == before) break;
    st = I.resolve(true);
  }
  if (st != kLpInfeasible) {
    holdAll();
    return false;
  }
  for (size_t q = held.size(); q-- > 0;) {
    const int32_t row = held[q];
    I.releaseRow(row);
    const int16_t rs = I.resolve(false);
    if (rs == kLpInfeasible) {
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(q));
      continue;
    }
    I.enforceRow(row);
    if (rs != kLpOptimal) {
      holdAll();
      return false;
    }
  }
  holdAll();
  std::sort(held.begin(), held.end());
  block.assign(1, r);
  block.insert(block.end(), held.begin(), held.end());
  return true;
}

}  // namespace

void isolateConflictRows(ModelArea& b) {
  Isolation I(b);
  if (!I.start()) {
    I.end();
    return;
  }
  I.unboundedColumn();
  // 2. Initial scan.
  std::vector<int32_t> initial, prefixed;
  int32_t bestArt = 0;
  double bestValue = 0.0;
  for (int32_t r = 1; r < I.m_; ++r) {
    bool nonzero = false;
    for (int32_t q = 0; q < I.artCount_[static_cast<size_t>(r)]; ++q) {
      const int32_t k = I.firstArt_[static_cast<size_t>(r)] + q;
      const double v = std::fabs(I.artValue(k));
      if (v <= I.eps_) continue;
      nonzero = true;
      if (v > bestValue) {
        bestValue = v;
        bestArt = k;
      }
    }
    if (!I.active(r)) continue;
    if (nonzero) {
      initial.push_back(r);
    } else if (I.logicalFree(r) && std::fabs(I.dualOf(r)) < I.eps_) {
      for (int32_t q = 0; q < I.artCount_[static_cast<size_t>(r)]; ++q) {
        const int32_t k = I.firstArt_[static_cast<size_t>(r)] + q;
        I.fixArtificial(k);
        prefixed.push_back(k);
      }
    }
  }
  // 3, 4.
  I.initialReport(initial);
  I.clearListed();
  std::vector<int32_t> result;
  if (!initial.empty()) result = I.boundTest(initial);
  if (result.empty()) {
    // 5. Enforcement.
    std::vector<int32_t> set;
    int16_t status = kLpOptimal;
    int32_t k = bestArt;
    while (k > 0) {
      const int32_t r = I.cs_.artRow[static_cast<size_t>(k)];
      if (std::find(set.begin(), set.end(), r) == set.end()) set.push_back(r);
      I.enforceRow(r);
      status = I.resolve(true);
      if (status != kLpOptimal) break;
      if (isBasic(I.s_, k)) break;
      k = I.followColumn(k, true, nullptr);
    }
    if (!set.empty() && (status == kLpOptimal || status == kLpInfeasible)) deletionFilter(I, set, status, prefixed);
    // 6.
    I.rep_.blank();
    I.rep_.text(format("..REDUCING TO %d ROWS IN CONFLICT.", static_cast<int32_t>(set.size())));
    I.clearListed();
    for (int32_t r : set) I.rep_.row(r, &I.listed_);
    if (set.empty() && I.unbounded_ == 0) {
      I.closeToFeasible();
      I.end();
      return;
    }
    result = set;
  }
  // 7, 8, 9.
  I.columnList();
  I.transfer(result);
  I.end();
}

void isolateConflictBlocks(ModelArea& b) {
  Isolation I(b);
  I.dualAfterTightening_ = true;
  if (!I.start()) {
    I.end();
    return;
  }
  I.unboundedColumn();
  // 2. Initial scan: the rows whose artificials the elastic solution needs
  // (once per needed artificial, as the report counts them).
  std::vector<int32_t> initial;
  std::vector<uint8_t> needed(static_cast<size_t>(I.m_) + 1, 0);
  for (int32_t r = 1; r < I.m_; ++r)
    for (int32_t q = 0; q < I.artCount_[static_cast<size_t>(r)]; ++q)
      if (std::fabs(I.artValue(I.firstArt_[static_cast<size_t>(r)] + q)) > I.eps_) {
        initial.push_back(r);
        needed[static_cast<size_t>(r)] = 1;
      }
  // 3, 4, 5.
  I.initialReport(initial);
  std::vector<int32_t> result;
  if (initial.empty()) {
    if (I.unbounded_ == 0) {
      I.closeToFeasible();
      I.end();
      return;
    }
  } else if (I.clearListed(), I.boundTest(initial).empty()) {
    // 6. Every other row is held to its sides; the elastic solution shows
    // that they hold together.
    std::vector<uint8_t> in(static_cast<size_t>(I.m_) + 1, 0);
    for (int32_t r = 1; r < I.m_; ++r)
      if (!needed[static_cast<size_t>(r)] && I.artCount_[static_cast<size_t>(r)] > 0) {
        I.enforceRow(r);
        in[static_cast<size_t>(r)] = 1;
      }
    int16_t status = I.resolve(true);
    // 7. The rows of the initial set go back one at a time. A row the rows
    // already in cannot take forms a block with the fewest of them that
    // still clash with it; it goes out again. A row that fits stays in.
    std::vector<uint8_t> tried(static_cast<size_t>(I.m_) + 1, 0);
    for (size_t q = 0; q < initial.size() && status == kLpOptimal; ++q) {
      const int32_t r = initial[q];
      if (tried[static_cast<size_t>(r)]) continue;
      tried[static_cast<size_t>(r)] = 1;
      I.enforceRow(r);
      status = I.resolve(true);
      if (status == kLpOptimal) {
        in[static_cast<size_t>(r)] = 1;
        continue;
      }
      if (status != kLpInfeasible) break;
      std::vector<int32_t> block;
      if (!narrowBlock(I, r, in, block)) break;
      I.rep_.blank();
      I.rep_.text(format("..REDUCING TO %d ROWS IN CONFLICTING BLOCK.", static_cast<int32_t>(block.size())));
      I.clearListed();
      for (int32_t br : block) {
        I.rep_.row(br, &I.listed_);
        ++I.counter_[static_cast<size_t>(br)];
      }
      I.columnList();
      I.releaseRow(r);
      status = I.resolve(false);
    }
    for (int32_t r = 1; r < I.m_; ++r)
      if (I.counter_[static_cast<size_t>(r)] != 0) result.push_back(r);
  }
  // 8, 9.
  I.transfer(result);
  I.end();
}

}  // namespace kz
