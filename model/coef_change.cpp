// KZSETSC and KZGETSC on the model store. A stored coefficient relates to
// the caller's by stored = caller * s(row) / s(column); a mirrored column is
// stored negated. A change marks the model: the next solve loads the
// changed arrays afresh (solve/model_load.cpp), so that it solves exactly
// what a new load of them would.
#include "model/coef_change.h"

#include <cmath>

#include "model/coef_records.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {

// Scale of item i (columns and rows share one index space) when the model is scaled and a scale
// array exists; 1 otherwise, so unscaled models convert with no change.
double factor(const ModelStore& s, int32_t i) { return (s.scaled && s.scale) ? s.scale[i] : 1.0; }

// A stored value of column j in row r in the caller's terms; a value the
// load-time analysis changed reads as the caller gave it.
double callerValue(const ModelStore& s, int32_t j, int32_t r, double stored) {
  double given = 0.0;
  if (recordedCoefficient(s, r, j, &given)) return given;
  // Inverts stored = caller * s(row) / s(column): with row scale 4 and column scale 2, a caller
  // value 2 is stored as 4, and 4 * 2 / 4 gives 2 back.
  return stored * factor(s, j) / factor(s, rowItem(s, r));
}

// A refusal with its code: function value 1.
int16_t refuse(ModelArea& a, int32_t code) {
  a.irc = code;
  a.fnValue = 1;
  return 1;
}

// Linear scan of column j's entries for row r; a negative row number matches its absolute value,
// except that it never matches row 0. Returns -1 when the column has no entry there.
int32_t columnEntry(const ModelStore& s, int32_t j, int32_t r) {
  for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p)
    if (std::abs(s.rownos[p]) == r && !(r == 0 && s.rownos[p] < 0)) return p;
  return -1;
}

}  // namespace

int16_t setCoefficient(ModelArea& a, int32_t r, int32_t col, double amount, double* oldValue) {
  ModelStore& s = a.store;
  const int32_t base = a.indexBase[0];
  auto fail = [&](int32_t code) { return refuse(a, code); };
  // 1.
  if (a.irc < 4 || a.irc > 6 || !s.loaded) {
    a.fnValue = 1;
    return 1;
  }
  // 2.
  if (r < 0 || r > s.m - 1) return fail(902 + base);
  // Caller index to 1-based item; widened to 64 bits so a column near the int32 limit cannot wrap
  // into range.
  const int64_t j = int64_t{col} + 1 - base;
  if (j < 1 || j > s.total) return fail(903 + base);
  const int32_t i = static_cast<int32_t>(j);
  // 3. A coefficient.
  if (i <= s.n) {
    // NaN fails too, since both comparisons are false.
    if (!(amount > -kInfTest && amount < kInfTest)) return fail(903 + base);
    const int32_t p = columnEntry(s, i, r);
    if (p < 0) {
      // A near-zero amount where no entry exists is accepted with no change: no entry is ever
      // added.
      if (std::fabs(amount) < a.opt.tcTolerance) {
        a.fnValue = 0;
        return 0;
      }
      return fail(903 + base);
    }
    const bool mirrored = s.kind && (s.kind[i] & kKindMirrored);
    // Caller to stored units; a mirrored column is kept negated.
    double stored = amount * factor(s, rowItem(s, r)) / factor(s, i);
    if (mirrored) stored = -stored;
    *oldValue = callerValue(s, i, r, mirrored ? -s.a[p] : s.a[p]);
    s.a[p] = stored;
    // Drops the load-time record so callerValue reads the new stored value rather than the old
    // given one.
    forgetRecordedCoefficient(s, r, i);
    bool known = false;
    // One change record per (column, row) pair: a repeated change overwrites its value.
    for (CoefficientChange& c : s.coefChanges)
      if (c.column == i && c.row == r) {
        c.value = amount;
        known = true;
      }
    if (!known) s.coefChanges.push_back({i, r, amount});
    s.changed = true;
    a.fnValue = 0;
    return 0;
  }
  // 4. The objective row as an item.
  if (i == s.obj) return fail(903 + base);
  // 5. A row bound: 0 the lower, 1 the upper.
  if (r != 0 && r != 1) {
    a.fnValue = 0;
    return 0;
  }
  if (r == 0 && amount > kInfTest) return fail(903 + base);
  if (r == 1 && amount < -kInfTest) return fail(903 + base);
  *oldValue = r == 0 ? s.bndmin[i - 1] : s.bndmax[i - 1];
  // Pending bound changes key the lower bound as -i and the upper as i; a pending value is what
  // the caller last set, so it wins over the stored bound.
  for (auto& [item, v] : s.boundChanges)
    if (item == (r == 0 ? -i : i)) *oldValue = v;
  double v = amount;
  // Values beyond kInfTest are stored as the infinite bound.
  if (r == 0 && amount <= -kInfTest) v = -kInfOut;
  if (r == 1 && amount >= kInfTest) v = kInfOut;
  bool replaced = false;
  for (auto& [item, w] : s.boundChanges)
    if (item == (r == 0 ? -i : i)) {
      w = v;
      replaced = true;
    }
  if (!replaced) s.boundChanges.emplace_back(r == 0 ? -i : i, v);
  s.changed = true;
  a.fnValue = 0;
  return 0;
}

// Mode 0 starts a walk down a column, 1 along a row, 2 returns the walk's next entry, and 3 reads
// one coefficient; the walk's position lives in the store between calls.
int16_t getCoefficient(ModelArea& a, int32_t mode, int32_t* r, int32_t* col, double* value, bool checks) {
  ModelStore& s = a.store;
  const int32_t base = a.indexBase[0];
  auto fail = [&](int32_t code) { return refuse(a, code); };
  if (checks) {
    if (a.irc < 2 || a.irc > 99) {
      a.fnValue = 1;
      return 1;
    }
    if (mode > 3) return fail(902 + base);
    if (!r) return fail(903 + base);
    if (!col) return fail(904 + base);
    if (!value) return fail(905 + base);
  }
  // Failure is preset so every early return below reports 1 without setting a code.
  a.fnValue = 1;
  if (mode < 0 || mode > 3 || !r || !col || !value || !s.loaded) return 1;
  switch (mode) {
    case 0: {
      const int64_t j = int64_t{*col} + 1 - base;
      if (j < 1 || j > s.n) return 1;
      s.walkKind = 1;
      s.walkItem = static_cast<int32_t>(j);
      s.walkPos = colBegin(s, s.walkItem);
      *r = -1;
      *value = 0.0;
      break;
    }
    case 1:
      if (*r < 0 || *r > s.m - 1 || !s.rowStart) return 1;
      s.walkKind = 2;
      s.walkItem = *r;
      s.walkPos = s.rowStart[*r];
      *col = -1;
      *value = 0.0;
      break;
    case 2:
      if (s.walkKind == 1) {
        const int32_t j = s.walkItem;
        // Entries at rows m and beyond are skipped, so the walk yields only the model's rows.
        for (; s.walkPos < colEnd(s, j); ++s.walkPos) {
          const int32_t row = std::abs(s.rownos[s.walkPos]);
          if (row >= s.m) continue;
          *r = row;
          *col = j - 1 + base;
          const double v = s.a[s.walkPos];
          *value = callerValue(s, j, row, (s.kind[j] & kKindMirrored) ? -v : v);
          ++s.walkPos;
          a.fnValue = 0;
          return 0;
        }
        return 1;
      }
      if (s.walkKind == 2) {
        const int32_t row = s.walkItem;
        // The walk ends at the row's last entry or at the first column past n.
        if (s.walkPos >= s.rowStart[row + 1]) return 1;
        const int32_t j = s.rowCol[s.walkPos];
        if (j > s.n) return 1;
        double v = s.rowVal[s.walkPos];
        if (s.kind[j] & kKindMirrored) v = -v;
        *r = row;
        *col = j - 1 + base;
        *value = callerValue(s, j, row, v);
        ++s.walkPos;
        break;
      }
      return 1;
    case 3: {
      const int64_t j = int64_t{*col} + 1 - base;
      if (j < 1 || j > s.n) return fail(904 + base);
      if (*r < 0 || *r > s.m - 1) return fail(903 + base);
      const int32_t p = columnEntry(s, static_cast<int32_t>(j), *r);
      // A missing entry reads as 0.
      const double v = p < 0 ? 0.0 : s.a[p];
      *value = callerValue(s, static_cast<int32_t>(j), *r, (s.kind[j] & kKindMirrored) ? -v : v);
      break;
    }
  }
  a.fnValue = 0;
  return 0;
}

}  // namespace kz
