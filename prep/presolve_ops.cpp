/*
 * Shared removal steps for the presolve passes. Each record goes on the internal removal stack
 * and, when its code is visible and room remains, also on the caller's stack. A removed column's
 * fixed contribution is taken out of the finite bounds of its active rows. A row-copy coefficient
 * change is mirrored into the column copy after its old value is recorded.
 */
#include "prep/presolve_ops.h"

#include "model/coef_records.h"
#include "model/store_ops.h"

namespace kz {

void pushVisibleRecord(ModelStore& s, int32_t code, int32_t item) {
  // The caller's stack holds at most total + 1 entries; past that, visible records are dropped
  // there while the internal stack keeps growing.
  if (!visibleRecord(code) || !s.presolveCode || s.presolveCount >= s.total + 1) return;
  s.presolveCode[s.presolveCount] = code;
  s.presolveOperand[s.presolveCount] = item;
  ++s.presolveCount;
}

void pushRecord(ModelStore& s, PresolveState& st, const PresolveRecord& rec) {
  st.stack.push_back(rec);
  pushVisibleRecord(s, rec.code, rec.item);
}

void removeColumnAt(ModelStore& s, PresolveState& st, int32_t j, double v, std::vector<int32_t>* rowCount) {
  s.lo[j] = s.up[j] = v;
  s.kind[j] = (s.kind[j] & ~(kKindLower | kKindUpper | kKindFree | kKindStartMarks)) | kKindFixed | kKindRemoved;
  for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
    const int32_t r = s.rownos[p];
    // Row number 0 (item s.obj) and zero entries are skipped, so only constraint rows absorb the
    // column's part.
    if (r <= 0 || r >= s.m || s.a[p] == 0.0) continue;
    const int32_t i = s.obj + r;
    if (s.kind[i] & kKindRemoved) continue;
    const double d = s.a[p] * v;
    // Example: coefficient 2 and v = 3 turn row bounds [1, 10] into [-5, 4]; an infinite side
    // stays infinite.
    if (!lowerInfinite(s.lo[i])) s.lo[i] -= d;
    if (!upperInfinite(s.up[i])) s.up[i] -= d;
    if (rowCount) --(*rowCount)[static_cast<size_t>(r)];
    ++st.entriesRemoved;
  }
  ++st.columnsRemoved;
}

void setRowCoefficient(ModelArea& a, int32_t r, int32_t pRow, int32_t j, double value) {
  ModelStore& s = a.store;
  for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
    if (s.rownos[p] != r) continue;
    // Only the first entry of column j in row r changes; when there is none, only the row copy
    // changes.
    recordCoefficientChange(a, r, j, s.a[p]);
    s.a[p] = value;
    break;
  }
  s.rowVal[pRow] = value;
}

}  // namespace kz
