// The integer start: its values, the validation that fixes every integer
// column at its start value and solves the LP (before the search, or
// before the continuous solve with the start's basis kept), and the
// branching priorities.
#include <cmath>
#include <cstdio>
#include <limits>

#include "frame/linebuf.h"
#include "frame/output.h"
#include "mip/search_impl.h"
#include "model/settings.h"
#include "model/store.h"

namespace kz {
namespace {

constexpr int kClassMip = 12;
constexpr double kStartAbsent = 9.99e22;
const double kNoStart = std::numeric_limits<double>::quiet_NaN();

// Start value of column j in caller units, NaN when it has none.
double startOf(const ModelStore& s, int32_t j) {
  if (s.attached.startValue) {
    const double x = s.attached.startValue[j - 1];
    if (std::fabs(x) <= kStartAbsent) return x;
  }
  if ((s.kind[j] & kKindBinary) && (s.auxCol[j] & kAuxStartAtOne)) return 1.0;
  return kNoStart;
}

enum class StartCheck { kSkipped, kValidated, kInfeasible, kFailed };

// Fixes the integer columns at their start values on the working bounds,
// solves, and puts the bounds back on release. The basis the solve ends
// with stays. values (caller values, one per column), when given, replace
// the caller's start; rootLo and rootUp (by column), when given, are the
// bounds every column gets first, so that the values are checked against
// the model rather than the node the search is at.
class StartValidation {
 public:
  StartValidation(ModelArea& a, NodeLp& lp, const double* values = nullptr, const double* rootLo = nullptr,
                  const double* rootUp = nullptr)
      : a_(a), lp_(lp), values_(values), rootLo_(rootLo), rootUp_(rootUp) {}

  StartCheck fixAndSolve() {
    const ModelStore& s = a_.store;
    if (relaxed(a_) || s.loadInfeasible || s.semis > 0 || s.piecewiseRows > 0 || s.sos1Rows > 0) return StartCheck::kSkipped;
    const double tolP = primalTolerance(a_);
    if (rootLo_ && rootUp_) {
      for (int32_t j = 1; j <= s.n; ++j) {
        if (s.kind[j] & kKindRemoved) continue;
        cols_.push_back(j);
        lo_.push_back(lp_.lower(j));
        up_.push_back(lp_.upper(j));
        lp_.setBounds(j, rootLo_[j], rootUp_[j]);
      }
    }
    bool any = false, outside = false;
    for (int32_t j = 1; j <= s.n; ++j) {
      const uint32_t k = s.kind[j];
      if (!(k & kKindIntegral) || (k & kKindRemoved)) continue;
      double x = values_ ? values_[j - 1] : startOf(s, j);
      if (!(std::fabs(x) <= kStartAbsent)) x = kNoStart;
      if (std::isnan(x)) continue;
      if (k & kKindBinary) x = x > tolP ? 1.0 : 0.0;
      any = true;
      const double lo = lp_.lower(j), up = lp_.upper(j);
      const double xi = lp_.internalValue(j, x);
      // A start outside the column's own bounds is no solution of the model.
      const double slack = tolP * std::max(1.0, std::fabs(xi));
      if (xi < lo - slack || xi > up + slack) outside = true;
      cols_.push_back(j);
      lo_.push_back(lo);
      up_.push_back(up);
      lp_.setBounds(j, xi, xi);
    }
    if (!any) return StartCheck::kSkipped;
    iterBefore_ = lp_.iterations();
    if (outside) {
      status_ = 16;
      return StartCheck::kInfeasible;
    }
    const NodeLpResult r = lp_.resolve(-1e300, 0);
    status_ = lp_.lastStatus();
    if (r == NodeLpResult::kInfeasible) return StartCheck::kInfeasible;
    if (r != NodeLpResult::kOptimal) return StartCheck::kFailed;
    v_ = lp_.objective();
    // Columns without a start were left free: the LP answer is an integer
    // solution only when they came out integral too.
    for (int32_t j = 1; j <= s.n; ++j) {
      const uint32_t k = s.kind[j];
      if (!(k & kKindIntegral) || (k & kKindRemoved)) continue;
      const double x = lp_.callerValue(j);
      const double tol = (k & kKindBinary) ? a_.opt.bvTolerance + tranEntry(a_)
                                           : std::max(a_.opt.lTolerance, a_.opt.uTolerance);
      if (std::fabs(x - std::nearbyint(x)) > tol) return StartCheck::kInfeasible;
    }
    return StartCheck::kValidated;
  }

  void release() {
    for (size_t t = cols_.size(); t-- > 0;) lp_.setBounds(cols_[t], lo_[t], up_[t]);
    cols_.clear();
  }

  void report(StartCheck c) {
    if (c == StartCheck::kSkipped) return;
    LineBuffer& lb = lineOf(a_);
    lineClear(lb);
    if (c == StartCheck::kValidated) {
      appendText(lb, "V A L I D A T E D   I N T E G E R   S O L U T I O N ---> OBJ: ");
      putNumber(a_, lp_.callerObjective(v_), 0);
    } else if (c == StartCheck::kInfeasible) {
      appendText(lb, "V A L I D A T E D   I N F E A S I B L E    I N T E G E R   S O L U T I O N.");
    } else {
      char rc[24];
      std::snprintf(rc, sizeof rc, "%d", static_cast<int>(status_));
      appendText(lb, "I N F E A S I B L E    S O L U T I O N ... RC ");
      appendText(lb, rc);
    }
    putLine(a_, kClassMip);
    lineClear(lb);
    char t[10], num[24];
    std::snprintf(num, sizeof num, "%d", static_cast<int>(a_.solves + 1));
    appendText(lb, "SOLVE ");
    appendText(lb, num);
    appendText(lb, " TIME");
    formatElapsed(t, lp_.elapsed());
    appendText(lb, t);
    appendText(lb, "  ITER ");
    std::snprintf(num, sizeof num, "%d", static_cast<int>(lp_.iterations() - iterBefore_));
    appendText(lb, num);
    putLine(a_, kClassMip);
  }

  double objective() const { return v_; }

 private:
  ModelArea& a_;
  NodeLp& lp_;
  const double* values_;
  const double* rootLo_;
  const double* rootUp_;
  std::vector<int32_t> cols_;
  std::vector<double> lo_, up_;
  double v_ = 0.0;
  int16_t status_ = 0;
  int32_t iterBefore_ = 0;
};

}  // namespace

bool MipSearch::loadStart() {
  const ModelStore& s = a.store;
  startVal.assign(static_cast<size_t>(s.n) + 1, kNoStart);
  bool any = false;
  for (const int32_t j : ints) {
    const double x = startOf(s, j);
    startVal[static_cast<size_t>(j)] = x;
    if (!std::isnan(x)) any = true;
  }
  return any;
}

int MipSearch::startSide(const Candidate& c) const {
  const double x = startVal[static_cast<size_t>(c.col)];
  if (std::isnan(x)) return 0;
  if (isBin[static_cast<size_t>(c.col)]) return x > tolP ? 1 : -1;
  return x < c.value - tolE ? -1 : 1;
}

void MipSearch::validateStart(bool accept) {
  StartValidation check(a, lp);
  const StartCheck c = check.fixAndSolve();
  check.report(c);
  if (c == StartCheck::kValidated && accept) {
    curV = check.objective();
    acceptIncumbent(curV);
  }
  if (c == StartCheck::kSkipped) return;
  // Back to the continuous problem the search starts from.
  check.release();
  const NodeLpResult r = lp.resolve(-1e300, 0);
  if (r != NodeLpResult::kOptimal) {
    flags |= kSearchOverflow | kSearchTerminated;
    solSts = 9;
  }
  curV = curBound = lp.objective();
}

NodeLpResult MipSearch::validateHandedBack(const double* x) {
  for (const int32_t j : ints) {
    const double v = x[j - 1];
    startVal[static_cast<size_t>(j)] = std::fabs(v) <= kStartAbsent ? v : kNoStart;
  }
  StartValidation check(a, lp, x, rootLo.data(), rootUp.data());
  const StartCheck c = check.fixAndSolve();
  check.report(c);
  // Accepted only when it beats the incumbent.
  if (c == StartCheck::kValidated) acceptIncumbent(check.objective());
  check.release();
  return lp.resolve(cutoff, a.opt.stopNode);
}

bool MipSearch::loadPriorities() {
  const ModelStore& s = a.store;
  prio.assign(static_cast<size_t>(s.n) + 1, kNoPriority);
  bool active = false;
  for (const int32_t j : ints) {
    int16_t p = s.attached.priority ? s.attached.priority[j - 1] : kNoPriority;
    if (p == kNoPriority && isBin[static_cast<size_t>(j)]) p = bvPriority(a);
    prio[static_cast<size_t>(j)] = p;
    if (p != kNoPriority) active = true;
  }
  return active;
}

void validateBeforeSolve(ModelArea& a) {
  if (!a.lp) return;
  NodeLp lp(a);
  StartValidation check(a, lp);
  const StartCheck c = check.fixAndSolve();
  check.report(c);
  // The basis of the fixed problem is the start of the continuous solve.
  check.release();
}

}  // namespace kz
