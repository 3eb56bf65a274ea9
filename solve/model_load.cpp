// The load a solve runs first: the model store filled from the triplet
// store (the deferred load), or a changed model loaded afresh from the
// caller's arrays with its bound changes.
#include "solve/model_load.h"
#include "frame/codes.h"

#include <vector>

#include "frame/output.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "model/triplets.h"
#include "model/undo.h"
#include "solve/load.h"

namespace kz {

int16_t loadFromTriplets(ModelArea& a) {
  TripletStore* t = a.triplets;
  auto fail = [&](int32_t code) {
    a.irc = code;
    a.fnValue = 1;
    return static_cast<int16_t>(1);
  };
  // A solved or loaded model gives its arrays back first; the store stays.
  if (a.irc == 4 || a.irc == 6) undoModel(a, true);
  // 1.
  if (!t || t->rows <= 1 || t->cols == 0 || t->entries == 0) return fail(700);
  // 2.
  if (!compactTriplets(a, *t)) return 1;
  if (t->entries == 0) return fail(700);
  // 3.
  if (a.routingArea().out.inputListing && a.routingArea().out.destination == kDestFile) writeTextLine(a, "#.#", 3);
  // 4. The load's bounds and status words: columns, the objective, rows.
  const int32_t n = t->cols, m = t->rows;
  for (int32_t c = 0; c < n; ++c) {
    t->loadLo[c] = t->colLo[c];
    t->loadUp[c] = t->colUp[c];
    t->loadStatus[c] = t->colStatus[c];
  }
  for (int32_t r = 0; r < m; ++r) {
    t->loadLo[n + r] = r == 0 ? 0.0 : t->rowLo[r];
    t->loadUp[n + r] = r == 0 ? 0.0 : t->rowUp[r];
    t->loadStatus[n + r] = r == 0 ? 0 : t->rowStatus[r];
  }
  const int32_t base = a.indexBase[0];
  if (base != 0)
    for (int32_t c = 0; c <= n; ++c) t->colptr[c] += base;
  // 5.
  a.opt.rowNameLen = static_cast<int16_t>(t->rnlen);
  a.opt.colNameLen = static_cast<int16_t>(t->cnlen);
  // 6. The optional arrays go with the model.
  CallerArrays& att = a.store.attached;
  att.priority = t->hasPriority ? t->priority : nullptr;
  att.increment = t->hasIncrement ? t->increment : nullptr;
  att.startValue = t->hasStart ? t->startValue : nullptr;
  att.dsc = t->hasDsc ? t->dsc : nullptr;
  // 7. The load.
  LoadArgs g = LoadArgs::arrays(m, n, t->eVal, t->eRow, t->colptr, t->loadLo, t->loadUp, t->loadStatus, nullptr);
  if (a.irc != 2 && a.irc != 8) a.irc = 2;
  if (t->qpTerms > 0) {
    const int32_t first = t->entryCap - t->qpTerms;
    g.qpTerms = t->qpTerms;
    g.qpCol1 = t->eRow + first;
    g.qpCol2 = t->eCol + first;
    g.qpCoef = t->eVal + first;
    return loadQuadratic(a, g);
  }
  return loadClassic(a, g);
}

bool loadNeededBeforeSolve(const ModelArea& a) { return holdsTripletModel(a) || (a.store.changed && a.store.loaded); }

int16_t loadBeforeSolve(ModelArea& a) {
  if (holdsTripletModel(a)) return loadFromTriplets(a);
  ModelStore& s = a.store;
  // The changed model, loaded afresh: the coefficients go back into the
  // caller's arrays with the hand-back, the bound changes stand in for the
  // caller's bounds while the load reads them.
  const auto changes = s.boundChanges;
  double* lo = s.last.bndmin;
  double* up = s.last.bndmax;
  std::vector<double> saved;
  saved.reserve(changes.size());
  for (const auto& [item, v] : changes) {
    double* b = item < 0 ? lo : up;
    const int32_t i = item < 0 ? -item : item;
    saved.push_back(b[i - 1]);
    b[i - 1] = v;
  }
  // Copies made afresh from the caller's arrays take the coefficient
  // changes again; without copies the arrays themselves carry them.
  const auto coefficients = s.coefChanges;
  const int16_t fv = reloadModel(a, s.copied ? &coefficients : nullptr);
  for (size_t k = changes.size(); k-- > 0;) {
    const auto& [item, v] = changes[k];
    double* b = item < 0 ? lo : up;
    b[(item < 0 ? -item : item) - 1] = saved[k];
  }
  a.store.boundChanges = changes;
  a.store.coefChanges = coefficients;
  a.store.changed = false;
  a.store.method &= ~kMethodReload;
  if (fv) {
    if (a.irc < 100) a.irc = kRcNoMemory;
    a.fnValue = 1;
  }
  return fv;
}

}  // namespace kz
