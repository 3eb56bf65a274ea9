// The interior-point step of the model-level solve sequence: the method,
// the mapping of its result code to the model and solution status, and
// the crossover: the model reloaded for the simplex, which starts from a
// basis built from the interior solution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "frame/output.h"
#include "ipm/barrier.h"
#include "lp/basis.h"
#include "lp/status.h"
#include "model/load.h"
#include "solve/hooks.h"
#include "solve/load.h"
#include "model/settings.h"

namespace kz {
namespace {

void listPossiblyInfeasible(ModelArea& a) {
  ModelStore& s = a.store;
  if (a.opt.mute) return;
  for (int32_t i = 1; i <= s.total; ++i) {
    if (i == s.obj || !(s.kind[i] & kKindPossiblyInfeasible)) continue;
    char name[64] = {};
    const bool column = i <= s.n;
    std::snprintf(name, sizeof name, "%s%d", column ? "C" : "R", column ? i : i - s.obj);
    char text[256];
    std::snprintf(text, sizeof text, "...POSSIBLY INFEASIBLE %s           %s ", column ? "COLUMN" : "ROW   ", name);
    writeTextLine(a, text, 12);
    std::snprintf(text, sizeof text, "   INPUT LOWER AND UPPER BOUND          %g <= ... <= %g", s.lo[i], s.up[i]);
    writeTextLine(a, text, 12);
    if (static_cast<size_t>(i) < a.solution.act.size()) a.solution.act[static_cast<size_t>(i)] = 0.0;
  }
}

// Start marks of the reloaded model from the interior values (caller
// terms, per combined index): the items farthest inside their bounds are
// basic, up to one per row; the others sit at their nearer bound.
void startFromInterior(ModelArea& a, const std::vector<double>& value) {
  ModelStore& s = a.store;
  const double tol = 1e-7;
  std::vector<std::pair<double, int32_t>> inside;
  for (int32_t i = 1; i <= s.total; ++i) {
    if (i == s.obj) continue;
    s.kind[i] &= ~(kKindBasic | kKindAtUpper);
    const double lo = s.bndmin[i - 1], up = s.bndmax[i - 1];
    const double v = value[static_cast<size_t>(i)];
    const double dl = lowerInfinite(lo) ? 1e30 : (v - lo) / (1.0 + std::fabs(lo));
    const double du = upperInfinite(up) ? 1e30 : (up - v) / (1.0 + std::fabs(up));
    const double room = std::min(dl, du);
    if (room > tol) {
      inside.push_back({room, i});
    } else {
      bool atUpper = du < dl;
      if (i <= s.n && (s.kind[i] & kKindMirrored)) atUpper = !atUpper;
      if (atUpper) s.kind[i] |= kKindAtUpper;
    }
  }
  std::stable_sort(inside.begin(), inside.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  const size_t rows = static_cast<size_t>(s.m - 1);
  for (size_t k = 0; k < inside.size() && k < rows; ++k) s.kind[inside[k].second] |= kKindBasic;
  s.advancedStart = true;
  s.anyStartBasic = !inside.empty();
}

}  // namespace

int32_t runInteriorPoint(ModelArea& a) {
  ModelStore& s = a.store;
  LpState& L = lpState(a);
  std::vector<double> values;
  const int32_t code = barrierSolve(a, &values);
  const bool crossover = (s.method & kMethodBarrierX) && s.qpTerms == 0 && !relaxed(a);
  auto setStatus = [&](int16_t mod, int16_t sol) {
    L.modSts = mod;
    L.solSts = sol;
  };
  if (code < 1) {
    setStatus(13, 10);
    return -1;
  }
  bool ends = false;
  switch (code) {
    case 2: setStatus(1, 1); break;
    case 1: setStatus(7, 1); break;
    case 3:
      listPossiblyInfeasible(a);
      setStatus(3, 1);
      break;
    case 4:
      listPossiblyInfeasible(a);
      setStatus(4, 1);
      break;
    case 6: setStatus(13, 10); break;
    case 8: setStatus(13, 10); break;
    case 10: setStatus(7, 3); ends = true; break;
    case 12: setStatus(7, 2); break;
    case 14:
    case 16: setStatus(7, 4); ends = true; break;
    default: break;
  }
  if (ends) return 0;
  if (code == 2 || code == 12 || code > 16) writeBasisFile(a, values.empty() ? nullptr : values.data());
  if (!crossover || values.empty()) {
    if (relaxed(a)) s.binaries = s.generalIntegers = s.semis = 0;
    return 0;
  }
  // Crossover: reload for the simplex and start from the interior point.
  if (reloadModel(a) != 0) return -1;
  startFromInterior(a, values);
  return 1;
}

}  // namespace kz
