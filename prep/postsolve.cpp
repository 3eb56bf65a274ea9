// The postsolve: the removal stack replayed backwards, a basis status for
// every item it gives back, and the internal form and the scaling rebuilt
// for the whole model.
#include <algorithm>
#include <cmath>
#include <vector>


#include "prep/internal_form.h"
#include "prep/scale.h"
#include "model/coef_records.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/presolve.h"

namespace kz {
namespace {

bool rowRecord(int32_t code) {
  return code == kPsEmptyRow || code == kPsFreeRow || code == kPsRedundantRow || code == kPsForcingRow ||
         code == kPsDuplicateRow || code == kPsStrengthenedRow;
}

bool singletonRecord(int32_t code) { return (code & ~(kPsSingletonUpper | kPsSingletonLower)) == kPsSingletonRow; }

bool near(double x, double bound) { return !std::isnan(bound) && std::fabs(x - bound) <= 1e-9 * (1.0 + std::fabs(bound)); }

// The caller's entries of the rows that column singletons left with, row
// by row.
struct SingletonRows {
  std::vector<int32_t> start, count;  // per row item; count -1 for the other rows
  std::vector<int32_t> col;
  std::vector<double> val;
};

SingletonRows singletonRows(const ModelStore& s, const PresolveState& st) {
  SingletonRows t;
  const size_t items = static_cast<size_t>(s.total) + 1;
  t.count.assign(items, -1);
  bool any = false;
  for (const PresolveRecord& rec : st.stack)
    if (rec.code == kPsColumnSingleton) t.count[static_cast<size_t>(rec.other)] = 0, any = true;
  if (!any) return t;
  auto entries = [&](auto f) {
    for (int32_t j = 1; j <= s.n; ++j)
      for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
        const int32_t r = s.rownos[p];
        if (r > 0 && r < s.m && t.count[static_cast<size_t>(s.obj + r)] >= 0) f(static_cast<size_t>(s.obj + r), j, s.a[p]);
      }
  };
  entries([&](size_t i, int32_t, double) { ++t.count[i]; });
  t.start.assign(items, 0);
  int32_t at = 0;
  for (size_t i = 0; i < items; ++i) {
    t.start[i] = at;
    if (t.count[i] > 0) at += t.count[i];
  }
  t.col.resize(static_cast<size_t>(at));
  t.val.resize(static_cast<size_t>(at));
  std::vector<int32_t> fill(t.start);
  entries([&](size_t i, int32_t j, double v) {
    t.col[static_cast<size_t>(fill[i])] = j;
    t.val[static_cast<size_t>(fill[i]++)] = v;
  });
  return t;
}

// The value of a column singleton that left with its row: the row sits at
// a bound of the caller's model and the column makes up the rest.
double singletonValue(const ModelStore& s, const PresolveState& st, const PresolveRecord& rec,
                      const SingletonRows& rows, const std::vector<double>& x) {
  const size_t i = static_cast<size_t>(rec.other);
  const int32_t j = rec.item;
  const int32_t b = rows.start[i], e = b + rows.count[i];
  double rest = 0.0;
  for (int32_t p = b; p < e; ++p)
    if (rows.col[static_cast<size_t>(p)] != j) rest += rows.val[static_cast<size_t>(p)] * x[static_cast<size_t>(rows.col[static_cast<size_t>(p)])];
  const double lo = rec.lower, up = rec.upper;
  auto violation = [&](double v) {
    return std::max(lowerInfinite(lo) ? 0.0 : lo - v, upperInfinite(up) ? 0.0 : v - up);
  };
  double best = 0.0, bestViolation = HUGE_VAL;
  for (double side : {st.lo0[i], st.up0[i]}) {
    if (lowerInfinite(side) || upperInfinite(side)) continue;
    const double v = (side - rest) / rec.value;
    const double w = violation(v);
    if (w < bestViolation) best = v, bestViolation = w;
    if (w <= 0.0) break;
  }
  return best;
}

// The basis of the whole model from the basis of the reduced one: a row
// given back has its logical basic, unless it is a singleton row whose
// bound holds its column, which then becomes basic in its place; a column
// singleton comes back basic with its row at a bound.
void restoredBasis(const ModelStore& s, const PresolveState& st, std::vector<double>& x, std::vector<char>& basic) {
  for (int32_t k = 1; k <= s.total; ++k)
    basic[static_cast<size_t>(k)] = !(s.kind[k] & kKindRemoved) && (s.kind[k] & kKindBasic) ? 1 : 0;
  const SingletonRows rows = singletonRows(s, st);
  for (auto it = st.stack.rbegin(); it != st.stack.rend(); ++it) {
    const PresolveRecord& rec = *it;
    if (rowRecord(rec.code)) {
      basic[static_cast<size_t>(rec.item)] = 1;
    } else if (rec.code == kPsColumnSingleton) {
      x[static_cast<size_t>(rec.item)] = singletonValue(s, st, rec, rows, x);
      basic[static_cast<size_t>(rec.item)] = 1;
      basic[static_cast<size_t>(rec.other)] = 0;
    } else if (rec.code == kPsImpliedBound) {
      // A column that ends on a bound its row implied is held there by the
      // row: the row binds, so the column takes the row's logical's place.
      const size_t j = static_cast<size_t>(rec.item), i = static_cast<size_t>(rec.other);
      const bool onImplied = (near(x[j], rec.lower) && !near(x[j], st.lo0[j])) ||
                             (near(x[j], rec.upper) && !near(x[j], st.up0[j]));
      if (onImplied && !basic[j] && basic[i]) {
        basic[j] = 1;
        basic[i] = 0;
      }
    } else if (rec.code == kPsMergedColumn) {
      // The merged value goes to the column that carried it as far as its
      // own bounds allow, the rest to the column held; a basic merged
      // column that had to be cut leaves its place to the other one.
      const size_t k = static_cast<size_t>(rec.item), j = static_cast<size_t>(rec.other);
      const double v = x[j];
      double xj = v;
      if (!lowerInfinite(rec.lower) && xj < rec.lower) xj = rec.lower;
      if (!upperInfinite(rec.upper) && xj > rec.upper) xj = rec.upper;
      x[k] = rec.value + (v - xj);
      x[j] = xj;
      basic[k] = 0;
      if (basic[j] && xj != v) {
        basic[j] = 0;
        basic[k] = 1;
      }
    } else if (singletonRecord(rec.code)) {
      const size_t j = static_cast<size_t>(rec.other);
      if (!basic[j] && (near(x[j], rec.lower) || near(x[j], rec.upper))) {
        basic[j] = 1;
        basic[static_cast<size_t>(rec.item)] = 0;
      } else {
        basic[static_cast<size_t>(rec.item)] = 1;
      }
    }
  }
}

// Takes the mirroring of the internal form out of the column copy.
void unmirror(ModelStore& s) {
  for (int32_t j = 1; j <= s.n; ++j) {
    if (!(s.kind[j] & kKindMirrored)) continue;
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) s.a[p] = -s.a[p];
    s.kind[j] &= ~kKindMirrored;
  }
}

// The at-upper marks of the nonbasic items from the values of the reduced
// solution, in the rebuilt internal form.
void atUpperMarks(ModelStore& s, const std::vector<double>& x) {
  std::vector<double> xi(static_cast<size_t>(s.total) + 1, 0.0);
  std::vector<double> act(static_cast<size_t>(s.total) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j) {
    const uint32_t k = s.kind[j];
    const double f = s.scale ? s.scale[j] : 1.0;
    double v = x[static_cast<size_t>(j)];
    if (k & kKindMirrored) v = -v;
    v *= f;
    if ((k & kKindLower) && !(k & kKindAnySemi) && !(k & kKindFree)) v -= s.lo[j];
    xi[static_cast<size_t>(j)] = v;
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r > 0 && r < s.m) act[static_cast<size_t>(s.obj + r)] += s.a[p] * v;
    }
  }
  for (int32_t i = s.obj + 1; i <= s.total; ++i) {
    const double coef = s.a[colBegin(s, i)];
    xi[static_cast<size_t>(i)] = coef != 0.0 ? (s.rhs[i] - act[static_cast<size_t>(i)]) / coef : 0.0;
  }
  for (int32_t k = 1; k <= s.total; ++k) {
    if (k == s.obj) continue;
    uint32_t& kd = s.kind[k];
    kd &= ~kKindAtUpper;
    if ((kd & kKindBasic) || (kd & kKindFree) || !(kd & kKindUpper)) continue;
    const double v = xi[static_cast<size_t>(k)];
    if (s.up[k] > 0.0 && std::fabs(v - s.up[k]) < std::fabs(v)) kd |= kKindAtUpper;
  }
}

}  // namespace

bool postsolveModel(ModelArea& a, const double* values) {
  PresolveState* st = a.presolve.get();
  ModelStore& s = a.store;
  if (!st || (st->stack.empty() && !st->changedWithoutRecord) || !s.postsolvePending) return false;
  const size_t items = static_cast<size_t>(s.total) + 1;
  std::vector<double> x(static_cast<size_t>(s.n) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j) x[static_cast<size_t>(j)] = (s.kind[j] & kKindRemoved) ? s.lo[j] : values[j];
  // The caller's entries: the column singletons' values are worked out on them.
  removeScaling(a);
  unmirror(s);
  restoreRecordedCoefficients(s);
  std::vector<char> basic(items, 0);
  restoredBasis(s, *st, x, basic);
  st->forcing.clear();
  std::vector<int32_t> forced;
  for (const PresolveRecord& rec : st->stack) {
    if (rec.code == kPsForcedColumn) forced.push_back(rec.item);
    if (rec.code != kPsForcingRow) continue;
    st->forcing.push_back({rec.item, forced});
    forced.clear();
  }
  std::reverse(st->forcing.begin(), st->forcing.end());

  // The whole model in the caller's terms again, with the new basis.
  for (size_t k = 1; k < items; ++k) {
    s.lo[k] = st->lo0[k];
    s.up[k] = st->up0[k];
    s.kind[k] = (st->kind0[k] & ~(kKindStartMarks | kKindRemoved | kKindMirrored)) | (basic[k] ? kKindBasic : 0);
    s.rhs[k] = 0.0;
    s.rowShift[k] = 0.0;
  }
  st->restoring = true;
  const int rc = analyzeModel(a);
  st->restoring = false;
  st->stack.clear();
  st->costShift.clear();
  st->changedWithoutRecord = false;
  s.postsolvePending = false;
  s.presolveCount = 0;
  if (rc != 0) return false;
  if (scaleMethod(a) != 0) scaleModel(a);
  atUpperMarks(s, x);
  return true;
}

}  // namespace kz
