// The values that results retrieval hands out (KZACT, KZDUAL, KZACTC,
// KZDUALC, KZVAR in api/retrieval.cpp), with the conventions they share:
// unscaling, unmirroring, clipping, the signs of the duals.
#include <cmath>
#include <cstring>

#include "results/retrieval.h"

#include "lp/basis.h"
#include "lp/host_hook.h"
#include "prep/internal_form.h"
#include "prep/scale.h"
#include "mip/search.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {

bool solvedOrLoaded(const ModelArea& a) {
  const int32_t state = a.irc == 2 ? a.heldState : a.irc;
  return state >= 4 && state <= 6 && a.store.loaded;
}

// The item a caller's number stands for, or 0 outside the model.
int32_t itemOf(const ModelStore& s, int32_t c) {
  const int64_t i = c == -1 ? s.lastFound : int64_t{c} + 1 - s.indexBase;
  return i >= 1 && i <= s.total ? static_cast<int32_t>(i) : 0;
}

// Index range mode: the first and last item, or false when off.
bool indexRange(const ModelArea& a, int32_t* first, int32_t* last) {
  const int32_t b = a.opt.indexFirst, e = a.opt.indexLast;
  if (b < 0 || b == e) return false;
  const ModelStore& s = a.store;
  int64_t f = int64_t{b} + 1 - s.indexBase, l = int64_t{e} + 1 - s.indexBase;
  if (l > s.total) l = s.total;
  *first = static_cast<int32_t>(f);
  *last = static_cast<int32_t>(l);
  return true;
}

int16_t modelStatus(const ModelArea& a) {
  const LpState* L = lpStateIf(a);
  return L ? L->modSts : 15;
}

void itemBounds(const ModelArea& a, int32_t i, double* lo, double* up) {
  const ModelStore& s = a.store;
  if (i <= s.n)
    callerColumnBounds(a, i, lo, up);
  else
    callerRowBounds(a, i, lo, up);
  if (*lo < -kInfOut) *lo = -kInfOut;
  if (*up > kInfOut) *up = kInfOut;
}

// The bounds KZVAR returns: the caller's bounds as loaded (not the working
// bounds, which the load may have moved onto an integer grid), infinite
// ones as -1.0E23 / 1.0E23; the objective row has none.
void loadedBounds(const ModelArea& a, int32_t i, double* lo, double* up) {
  const ModelStore& s = a.store;
  *lo = -kInfOut;
  *up = kInfOut;
  if (i == s.obj) return;
  if (!s.bndmin || !s.bndmax) {
    itemBounds(a, i, lo, up);
    return;
  }
  const double l = s.bndmin[i - 1], u = s.bndmax[i - 1];
  if (!lowerInfinite(l)) *lo = l;
  if (!upperInfinite(u)) *up = u;
}

// The value the solver holds for item i, in the caller's terms.
double rawActivity(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  if (a.solution.valid && static_cast<size_t>(i) < a.solution.act.size()) return a.solution.act[static_cast<size_t>(i)];
  if (i <= s.n) {
    const double x0 = (s.kind[i] & kKindAtUpper) && (s.kind[i] & kKindUpper) ? s.up[i] : 0.0;
    return callerColumnValue(a, i, x0);
  }
  return 0.0;
}

double activityOf(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  const LpState* L = lpStateIf(a);
  if (L && L->unboundedVar == i && a.solution.valid) return kInfOut;
  double v = rawActivity(a, i);
  if (i <= s.n && (s.kind[i] & kKindIntegral) && !(s.kind[i] & kKindAnySemi) && columnIncrement(s, i) == 1.0 &&
      a.opt.coarse == 1.0 && integerSolutionStored(a))
    v = (s.kind[i] & kKindBinary) ? (v > 0.5 ? 1.0 : 0.0) : std::nearbyint(v);
  const bool iround = a.opt.iRound != 0;
  if (modelStatus(a) > 2) {
    if (iround && std::fabs(v) < tranEntry(a)) v = 0.0;
    return v;
  }
  if (!iround) return v;
  if (i <= s.n && (s.kind[i] & kKindAnySemi) && v < 0.0) return 0.0;
  double lo = -kInternalInf, up = kInternalInf;
  if (i != s.obj) {
    itemBounds(a, i, &lo, &up);
    if (lo <= -kInfOut) lo = -kInternalInf;
    if (up >= kInfOut) up = kInternalInf;
  }
  if (v < lo) v = lo;
  if (v > up) v = up;
  if (std::fabs(v) < primalTolerance(a)) v = 0.0;
  return v;
}

double dualOf(const ModelArea& a, int32_t i) { return solutionDual(a, i); }

uint32_t statusOf(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  const LpState* L = lpStateIf(a);
  const double t = primalTolerance(a);
  const double v = activityOf(a, i);
  double lo = -kInfOut, up = kInfOut;
  if (i != s.obj) itemBounds(a, i, &lo, &up);
  const bool nearLo = lo > -kInfOut && std::fabs(v - lo) <= t;
  const bool nearUp = up < kInfOut && std::fabs(v - up) <= t;
  const uint32_t k = s.kind[i];
  const bool column = i <= s.n;
  uint32_t w;
  bool inactive = false;
  if (!column && i != s.obj && L && !L->luRow.empty()) inactive = L->luRow[static_cast<size_t>(i - s.obj)] == 0;
  if (inactive) {
    w = nearLo ? kStatusAtLower : (nearUp ? kStatusAtUpper : kStatusBasic);
  } else if ((k & kKindBasic) || i == s.obj) {
    w = nearLo ? (kStatusAtLower | kStatusBasic) : kStatusBasic;
    if (nearUp) w |= kStatusAtUpper;
  } else if (up - lo <= t) {
    double dv = dualOf(a, i);
    if (maximizing(a)) dv = -dv;
    w = dv > 0.0 ? kStatusAtLower : kStatusAtUpper;
  } else {
    if (nearLo || (column && (k & kKindAnySemi) && std::fabs(v) <= t))
      w = kStatusAtLower;
    else if (nearUp)
      w = kStatusAtUpper;
    else if (column && (k & (kKindIntegral | kKindAnySemi)))
      w = kStatusIntegralBetween;
    else
      w = 0u;
    w |= nearUp ? kStatusAtUpper : kStatusBasic;
  }
  if (column && (k & kKindIntegral)) w |= kStatusInteger;
  if (column) {
    const uint32_t st = statusWord(s, i);
    if (st & kStatusSemi1) w |= kStatusSemi1;
    if (st & kStatusSemi2) w |= kStatusSemi2;
  }
  if (k & kKindIncFromLower) w |= kStatusIncFromLower;
  if (k & kKindMark100) w |= kStatusMark100;
  if (k & kKindMark40) w |= kStatusMark40;
  if (k & kKindSearchMark) w |= kStatusKindMark200;
  if (!column && s.auxRow && (s.auxRow[i] & kAuxRowPiecewise)) w |= kStatusPiecewise;
  if (L && L->unboundedVar == i && a.solution.valid)
    w |= kStatusMarked | kStatusUnbounded;
  else if (k & kKindPossiblyInfeasible)
    w |= kStatusMarked;
  return w;
}

// The objective coefficient of column j as loaded.
double objectiveOf(const ModelArea& a, int32_t i) {
  const ModelStore& s = a.store;
  if (i > s.n) return 0.0;
  const int32_t b = colBegin(s, i);
  if (b >= colEnd(s, i) || s.rownos[b] != 0) return 0.0;
  double v = unscaleEntry(s, i, s.obj, s.a[b]);
  if (s.kind[i] & kKindMirrored) v = -v;
  return v;
}

// The name lookup of KZACTC, KZDUALC and KZVAR: the item, or 0 (with 904
// for a length that fits neither name length).
int32_t lookUp(ModelArea& a, const char* name, int16_t len) {
  ModelStore& s = a.store;
  const char* text = name;
  int n = len;
  if (countedNames(a)) {
    n = static_cast<unsigned char>(name[0]);
    text = name + 1;
  }
  const int32_t i = findItem(s, text, n, kNameEither);
  if (i) {
    s.lastFound = i;
  } else if (n != 0 && n != s.cnlen && n != s.rnlen) {
    a.irc = 904;
  }
  return i;
}

// The name of item i into the output buffer of KZVAR at slot k.
void putName(ModelArea& a, int32_t i, char* out, int32_t k) {
  const ModelStore& s = a.store;
  const int L = itemNameLength(s, i);
  char buf[1024];
  itemName(s, i, buf, sizeof buf);
  const int len = L < static_cast<int>(sizeof buf) - 1 ? L : static_cast<int>(sizeof buf) - 1;
  if (countedNames(a)) {
    char* slot = out + static_cast<int64_t>(k) * (L + 1);
    int n = len;
    while (n > 0 && buf[n - 1] == ' ') --n;
    slot[0] = static_cast<char>(n > 255 ? 255 : n);
    std::memcpy(slot + 1, buf, static_cast<size_t>(len));
    return;
  }
  char* slot = out + static_cast<int64_t>(k) * L;
  std::memcpy(slot, buf, static_cast<size_t>(len));
  slot[len] = '\0';
}

}  // namespace kz
