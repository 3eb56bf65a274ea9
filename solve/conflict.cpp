// ConflictAnalysis: the model copy kept at load, the elastic model, and the
// analysis area that is opened, configured, loaded, solved and closed again
// inside the analysed area's solve.
#include "solve/conflict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/clp.h"
#include "frame/files.h"
#include "frame/output.h"
#include "frame/platform.h"
#include "lp/basis.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "solve/hooks.h"
#include "solve/load.h"
#include "solve/solve.h"

namespace kz {
namespace {

constexpr double kArtificialUpper = 1e200;

bool isAnalysisArea(const ModelArea& a) { return a.conflict && a.conflict->analysed != nullptr; }

// The first pool amount in megabytes.
int32_t firstPoolMegabytes(const ModelArea& a) {
  const int64_t poolK = a.pool.sizeK;
  if (poolK > 1024) return static_cast<int32_t>(poolK * 3 / 2048);
  const ConflictCopy& c = a.conflict->copy;
  const int64_t entries = static_cast<int64_t>(c.row.size());
  const int64_t need = std::max({int64_t{512} * entries, int64_t{1024} * (c.m + 1), int64_t{1024} * (c.n / 5 + 1)});
  return static_cast<int32_t>((need + 8388608) / 1048576);
}

// The analysis area with a control block of its own, marked as built by
// the library: no window, output muted, the defaults a fresh area takes.
ModelArea* openAnalysisArea(const ModelArea& parent, KZOSL& block) {
  std::memset(&block, 0, sizeof block);
  ModelArea* b = new (std::nothrow) ModelArea();
  if (!b) return nullptr;
  b->handle = registerArea(b);
  block.size = 92;
  block.magic = kMagicOpen;
  block.childMagic = kMagicOpen;
  block.area = b->handle;
  b->back = &block;
  b->out.routing = b;
  b->serial = parent.serial;
  b->ownerThread = plat::currentThreadId();
  b->openTick = plat::tickMs();
  b->locksReady = true;
  b->windowHandle = -3;
  b->out.mute = 1;
  b->out.quiet = 1;
  b->fixedNames[0] = b->fixedNames[1] = 1;
  b->irc = 2;
  std::snprintf(b->opt.basisFile, sizeof b->opt.basisFile, "%s", "NEVER");
  std::snprintf(b->opt.currentDir, sizeof b->opt.currentDir, "%s", parent.opt.currentDir);
  b->opt.machineEps = parent.opt.machineEps;
  b->opt.systemProcessors = parent.opt.systemProcessors;
  resetModelStore(*b);
  return b;
}

void closeAnalysisArea(ModelArea* b) {
  releaseModelStorage(*b);
  fileCloseAll(b->files);
  poolOp(b->pool, kPoolFree, 0);
  unregisterArea(b->handle);
  delete b;
}

bool applyLine(ModelArea& b, const char* text) {
  const uint32_t saved = b.internalCalls;
  b.internalCalls |= kInternalCallMatSolver;
  const int16_t fv = applyOptionLine(b, text);
  b.internalCalls = saved;
  return fv == 0 && b.irc < 100;
}

// Any item other than the objective row whose bounds cross by more than
// the primal tolerance.
bool invertedBounds(const ModelArea& a) {
  const ConflictCopy& c = a.conflict->copy;
  const double t = primalTolerance(a);
  for (int32_t i = 1; i <= c.n + c.m; ++i) {
    if (i == c.n + 1) continue;
    if (c.up[static_cast<size_t>(i - 1)] < c.lo[static_cast<size_t>(i - 1)] - t) return true;
  }
  return false;
}

// Items the presolve of the analysed area took out get the basis marks of
// their counterparts in the analysis area; the analysed basis is then
// rebuilt and factorized.
void restoreRemovedItems(ModelArea& b) {
  ModelArea& p = *b.conflict->analysed;
  LpState* Lp = lpStateIf(p);
  if (!Lp || !(Lp->runFlags & kRunLoadInfeasible)) return;
  ModelStore& s = p.store;
  const int32_t A = b.conflict->artificials;
  for (int32_t i = 1; i <= s.total; ++i) s.kind[i] &= ~kKindStartMarks;
  for (int32_t i = 1; i <= s.total; ++i) {
    if (!(s.kind[i] & kKindRemoved)) continue;
    const uint32_t k = b.store.kind[i + A];
    if (k & kKindBasic)
      s.kind[i] |= kKindBasic;
    else if (k & kKindAtUpper)
      s.kind[i] |= (s.kind[i] & kKindUpper) ? kKindAtUpper : kKindBasic;
  }
  if (Lp->head.empty()) return;
  Lp->rebuildList = true;
  Lp->refactor = true;
  if (factorizeBasis(p) == 0) recomputeBasicValues(p);
}

}  // namespace

void keepConflictCopy(ModelArea& a, const LoadArgs& g) {
  if (isAnalysisArea(a)) return;
  if (conflictMode(a) == 0) {
    if (a.conflict) a.conflict->copy = ConflictCopy{};
    return;
  }
  if (!a.conflict) a.conflict = std::make_shared<ConflictState>();
  ConflictCopy& c = a.conflict->copy;
  c = ConflictCopy{};
  c.m = g.row;
  c.n = g.column;
  const int32_t base = g.colptr[0];
  c.start.assign(static_cast<size_t>(c.n) + 1, 0);
  for (int32_t j = 0; j < c.n; ++j) {
    for (int32_t p = g.colptr[j] - base; p < g.colptr[j + 1] - base; ++p) {
      const int32_t r = g.rownos[p];
      if (r < 0 || r >= c.m) continue;
      c.row.push_back(r);
      c.val.push_back(g.a[p]);
    }
    c.start[static_cast<size_t>(j) + 1] = static_cast<int32_t>(c.row.size());
  }
  const size_t items = static_cast<size_t>(c.n) + static_cast<size_t>(c.m);
  c.lo.assign(g.bndmin, g.bndmin + items);
  c.up.assign(g.bndmax, g.bndmax + items);
  if (g.status)
    c.status.assign(g.status, g.status + items);
  else
    c.status.assign(items, 0);
  c.valid = true;
}

int32_t artificialRow(const ModelArea& b, int32_t k) {
  const ConflictState& cs = *b.conflict;
  if (k < 1 || k > cs.artificials) return 0;
  return cs.artRow[static_cast<size_t>(k)];
}

bool buildElasticModel(ModelArea& b, const ModelArea& analysed) {
  ConflictState& cs = *b.conflict;
  const ConflictCopy& c = analysed.conflict->copy;
  const int32_t n = c.n, m = c.m;
  cs.artificials = 0;
  if (conflictMode(b) == 0 || (b.store.method & kMethodInterior)) return true;
  // Entries per row and the finite row sides.
  std::vector<int32_t> count(static_cast<size_t>(m), 0);
  for (int32_t r : c.row) ++count[static_cast<size_t>(r)];
  int32_t A = 0;
  for (int32_t r = 1; r < m; ++r) {
    const size_t i = static_cast<size_t>(n + r);
    if (c.lo[i] > -kInfTest) ++A;
    if (c.up[i] < kInfTest) ++A;
  }
  const size_t entries = c.row.size() + 2 * static_cast<size_t>(A) + static_cast<size_t>(m) + 2;
  const size_t items = static_cast<size_t>(n) + static_cast<size_t>(m) + static_cast<size_t>(A) + 2;
  try {
    cs.a.assign(entries, 0.0);
    cs.rownos.assign(entries, 0);
    cs.colptr.assign(items, 0);
    cs.status.assign(items, 0);
    cs.lo.assign(items, 0.0);
    cs.up.assign(items, 0.0);
    cs.artRow.assign(static_cast<size_t>(A) + 1, 0);
    cs.artUpperSide.assign(static_cast<size_t>(A) + 1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The basis marks of an analysed item for the start of the elastic LP.
  auto startWord = [&](int32_t i) {
    uint32_t w = static_cast<uint32_t>(c.status[static_cast<size_t>(i - 1)]) & ~(kStatusBasic | kStatusAtUpper);
    if (analysed.store.kind && i <= analysed.store.total) {
      const uint32_t k = analysed.store.kind[i];
      if (k & kKindBasic)
        w |= kStatusBasic;
      else if (k & kKindAtUpper)
        w |= kStatusAtUpper;
    }
    return static_cast<int32_t>(w);
  };
  size_t at = 0;
  int32_t k = 0;
  auto artificial = [&](int32_t r, double coef, bool upperSide) {
    ++k;
    cs.rownos[at] = 0;
    cs.a[at++] = static_cast<double>(count[static_cast<size_t>(r)]) * count[static_cast<size_t>(r)] + 1.0;
    cs.rownos[at] = r;
    cs.a[at++] = coef;
    cs.colptr[static_cast<size_t>(k)] = static_cast<int32_t>(at);
    cs.lo[static_cast<size_t>(k - 1)] = 0.0;
    cs.up[static_cast<size_t>(k - 1)] = kArtificialUpper;
    cs.status[static_cast<size_t>(k - 1)] = 0;
    cs.artRow[static_cast<size_t>(k)] = r;
    cs.artUpperSide[static_cast<size_t>(k)] = upperSide ? 1 : 0;
  };
  cs.colptr[0] = 0;
  for (int32_t r = 1; r < m; ++r) {
    const size_t i = static_cast<size_t>(n + r);
    if (c.lo[i] > -kInfTest) artificial(r, 1.0, false);
    if (c.up[i] < kInfTest) artificial(r, -1.0, true);
  }
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t p = c.start[static_cast<size_t>(j - 1)]; p < c.start[static_cast<size_t>(j)]; ++p) {
      if (c.row[static_cast<size_t>(p)] == 0) continue;
      cs.rownos[at] = c.row[static_cast<size_t>(p)];
      cs.a[at++] = c.val[static_cast<size_t>(p)];
    }
    cs.colptr[static_cast<size_t>(A + j)] = static_cast<int32_t>(at);
    cs.lo[static_cast<size_t>(A + j - 1)] = c.lo[static_cast<size_t>(j - 1)];
    cs.up[static_cast<size_t>(A + j - 1)] = c.up[static_cast<size_t>(j - 1)];
    cs.status[static_cast<size_t>(A + j - 1)] = startWord(j);
  }
  for (int32_t r = 0; r < m; ++r) {
    const size_t i = static_cast<size_t>(n + r);
    cs.lo[static_cast<size_t>(A) + i] = c.lo[i];
    cs.up[static_cast<size_t>(A) + i] = c.up[i];
    cs.status[static_cast<size_t>(A) + i] = startWord(n + 1 + r);
  }
  cs.artificials = A;
  return true;
}

int16_t conflictAnalysis(ModelArea& a) {
  // A concurrent solver racing this area's solve must not write into the
  // area (a basis, a result) while the analysis reads it and re-solves.
  raceStop(a);
  if (isAnalysisArea(a)) {
    restoreRemovedItems(a);
    if (conflictMode(a) == 1)
      isolateConflictRows(a);
    else
      isolateConflictBlocks(a);
    return 1;
  }
  // 1, 2.
  if (!a.conflict || !a.conflict->copy.valid) return 1;
  const ConflictCopy& c = a.conflict->copy;
  if (c.m < 2 || c.n < 1) return 1;
  if (invertedBounds(a)) return 1;
  // 3. The analysis area.
  KZOSL block;
  ModelArea* b = openAnalysisArea(a, block);
  if (!b) return 0;
  bool ok = true;
  // 4. Its work pool: the first amount always, then 16 MB less while
  // above 8 MB.
  {
    int32_t mb = firstPoolMegabytes(a);
    char line[64];
    bool accepted = false;
    for (bool first = true; first || mb > 8; first = false) {
      std::snprintf(line, sizeof line, " Memory %d ", mb);
      if (applyLine(*b, line)) {
        accepted = true;
        break;
      }
      b->irc = 2;
      mb -= 16;
    }
    ok = accepted;
  }
  // 5. Its settings.
  static const char* const kCommands[] = {
      "Maximize No",
      "Set DualSimplex No",
      "PreSolve 0",
      "Set ReInvert 50",
      "Set Scale Yes Set IRound No",
      "Set Tolerance SRefine 5",
      "Set SumInf 1e-12 Set Tolerance Primal 1e-12 Set Tolerance Dual 1e-12",
      "Set MaxCPU 1 MultiSolver X Conflict No Set Relax Yes",
  };
  for (const char* cmd : kCommands) {
    if (!ok) break;
    ok = applyLine(*b, cmd);
  }
  if (ok) {
    // 6. The run flag, the method, the time limit and the link.
    b->conflict = std::make_shared<ConflictState>();
    b->conflict->analysed = &a;
    b->opt.conflict = a.opt.conflict;
    b->opt.timeLimit = a.opt.timeLimit;
    lpState(*b).runFlags |= kRunForceConflict;
    // 7, 8. The elastic model with the analysed area's final basis.
    ok = buildElasticModel(*b, a);
  }
  if (ok) {
    // 9. Load and solve; the isolation runs at the end of that solve.
    ConflictState& cs = *b->conflict;
    LoadArgs g;
    g.row = c.m;
    g.column = c.n + cs.artificials;
    g.a = cs.a.data();
    g.rownos = cs.rownos.data();
    g.colptr = cs.colptr.data();
    g.bndmin = cs.lo.data();
    g.bndmax = cs.up.data();
    g.status = cs.status.data();
    if (loadClassic(*b, g) == 0) {
      lpState(*b).runFlags |= kRunForceConflict;
      int16_t modSts = 0, solSts = 0;
      solveEntry(&block, *b, &modSts, &solSts, nullptr);
    }
  }
  // 10.
  closeAnalysisArea(b);
  return 0;
}

}  // namespace kz
