// What the search tells the host: the progress callback's events 3 (node
// created), 4 (new integer solution) and 5 (node evaluated), the branching
// hook with its context words.
#include <algorithm>

#include "frame/callbacks.h"
#include "frame/limits.h"
#include "mip/search_impl.h"
#include "model/settings.h"

namespace kz {

void MipSearch::setUpHost() {
  userStop = false;
  hookX.assign(a.callbacks.branchHook ? static_cast<size_t>(a.store.n) : 0, 0.0);
}

void MipSearch::progressEvent(int32_t event, double v, const Candidate* c, bool up) {
  Callbacks& cb = a.callbacks;
  if (!progressListening(cb)) return;
  // Node events are paced; a new integer solution always reaches the host.
  if (event != kEventIncumbent && !progressPaceDue(a)) return;
  KZProgressRecord& r = cb.record;
  const int32_t base = a.store.indexBase;
  r.event = event;
  r.objective = lp.callerObjective(v);
  const double bound = bestBoundNow(curV);
  r.value[0] = bound > kMinusInf ? lp.callerObjective(bound) : 0.0;
  r.value[1] = cutoff > kMinusInf ? lp.callerObjective(cutoff) : 0.0;
  r.value[2] = solutions > 0 ? lp.callerObjective(incumbentV) : 0.0;
  r.count[0] = lp.iterations();
  r.count[1] = pathLength;
  r.count[2] = solutions;
  r.count[3] = intInf;
  r.secondsLeft = deadline - lp.elapsed();
  r.index[0] = branches;
  r.index[1] = nodesSolved;
  r.index[2] = c ? c->col - 1 + base : -1;
  const int32_t enter = c ? (up ? c->upEnter : c->downEnter) : 0;
  r.index[3] = enter > 0 ? enter - 1 + base : -1;
  if (callProgress(a)) userStop = true;
}

int32_t MipSearch::hookEvent(int32_t event, double v, int32_t* column) {
  Callbacks& cb = a.callbacks;
  if (!cb.branchHook) return 0;
  const int32_t n = lp.columns();
  for (int32_t j = 1; j <= n; ++j) hookX[static_cast<size_t>(j - 1)] = lp.callerValue(j);
  const double objective = lp.callerObjective(v);
  int32_t col = column ? *column : -1;
  const int32_t answer = cb.branchHook(cb.branchEnv, cb.branchData, event, n, hookX.data(), &objective, &col);
  if (column) *column = col;
  if (answer == 1) userStop = true;
  return answer;
}

Choice MipSearch::hostBranchChoice(const Choice& c) {
  if (!a.callbacks.branchHook || c.cand < 0) return c;
  const int32_t base = a.store.indexBase;
  int32_t col = cands[static_cast<size_t>(c.cand)].col - 1 + base;
  hookEvent(kEventNodeEvaluated, curV, &col);
  // Only a fractional column of this node with a direction still open can
  // be branched on; a direction proven infeasible is not taken.
  for (int32_t i = 0; i < candCount; ++i) {
    const Candidate& cd = cands[static_cast<size_t>(i)];
    if (cd.col - 1 + base != col || i == c.cand) continue;
    if (cd.downEnter < 0 && cd.upEnter < 0) break;
    Choice h;
    h.cand = i;
    h.up = cd.downEnter < 0 ? true : (cd.upEnter < 0 ? false : c.up);
    h.alternative = cd.downEnter >= 0 && cd.upEnter >= 0;
    return h;
  }
  return c;
}

}  // namespace kz
