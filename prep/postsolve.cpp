// The postsolve: the removal stack replayed backwards, a basis status for
// every item it gives back, and the internal form and the scaling rebuilt
// for the whole model.
#include <algorithm>
#include <cmath>
#include <vector>

#include "prep/internal_form.h"
#include "prep/scale.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "prep/presolve.h"

namespace kz {
namespace {

bool rowRecord(int32_t code) {
  return code == kPsEmptyRow || code == kPsFreeRow || code == kPsRedundantRow || code == kPsForcingRow;
}

bool singletonRecord(int32_t code) { return (code & ~(kPsSingletonUpper | kPsSingletonLower)) == kPsSingletonRow; }

bool near(double x, double bound) { return !std::isnan(bound) && std::fabs(x - bound) <= 1e-9 * (1.0 + std::fabs(bound)); }

// The basis of the whole model from the basis of the reduced one: a row
// given back has its logical basic, unless it is a singleton row whose
// bound holds its column, which then becomes basic in its place.
void restoredBasis(const ModelStore& s, const PresolveState& st, const std::vector<double>& x,
                   std::vector<char>& basic) {
  for (int32_t k = 1; k <= s.total; ++k)
    basic[static_cast<size_t>(k)] = !(s.kind[k] & kKindRemoved) && (s.kind[k] & kKindBasic) ? 1 : 0;
  for (auto it = st.stack.rbegin(); it != st.stack.rend(); ++it) {
    const PresolveRecord& rec = *it;
    if (rowRecord(rec.code)) {
      basic[static_cast<size_t>(rec.item)] = 1;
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
  if (!st || st->stack.empty() || !s.postsolvePending) return false;
  const size_t items = static_cast<size_t>(s.total) + 1;
  std::vector<double> x(static_cast<size_t>(s.n) + 1, 0.0);
  for (int32_t j = 1; j <= s.n; ++j) x[static_cast<size_t>(j)] = (s.kind[j] & kKindRemoved) ? s.lo[j] : values[j];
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
  removeScaling(a);
  unmirror(s);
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
  s.postsolvePending = false;
  s.presolveCount = 0;
  if (rc != 0) return false;
  if (scaleMethod(a) != 0) scaleModel(a);
  atUpperMarks(s, x);
  return true;
}

}  // namespace kz
