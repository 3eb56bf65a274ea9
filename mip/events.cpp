// What the search tells the host: the progress callback's events 3 (node
// created), 4 (new integer solution) and 5 (node evaluated), the branching
// hook with its context words, its call every node interval and the
// solutions it hands back.
#include <algorithm>
#include <cmath>

#include "frame/callbacks.h"
#include "frame/limits.h"
#include "mip/search_impl.h"
#include "model/settings.h"

namespace kz {
namespace {

constexpr int32_t kHookNodeInterval = 7;  // the branching hook's call every node interval
constexpr int32_t kHookAnswerStop = 1, kHookAnswerSolution = 2;
constexpr int32_t kDefaultNodeInterval = 40;

int32_t nodeInterval(const ModelArea& a) {
  return a.opt.strategySubCount > 0 ? a.opt.strategySubCount : kDefaultNodeInterval;
}

}  // namespace

void MipSearch::setUpHost() {
  userStop = false;
  hostNodes = 0;
  hostResolved = false;
  const bool hook = a.callbacks.branchHook != nullptr;
  const size_t n = hook ? static_cast<size_t>(a.store.n) : 0;
  hookX.assign(n, 0.0);
  // A solution handed back is checked against the model, not the node.
  rootLo.assign(n + (hook ? 1 : 0), 0.0);
  rootUp.assign(n + (hook ? 1 : 0), 0.0);
  for (int32_t j = 1; j <= static_cast<int32_t>(n); ++j) {
    rootLo[static_cast<size_t>(j)] = lp.lower(j);
    rootUp[static_cast<size_t>(j)] = lp.upper(j);
  }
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

int32_t MipSearch::hookEvent(int32_t event, double v, int32_t* column, double* objectiveOut) {
  Callbacks& cb = a.callbacks;
  if (!cb.branchHook) return 0;
  // The first integer solution makes the next node an interval node.
  if (event == kEventIncumbent && solutions == 1) hostNodes = nodeInterval(a) - 1;
  const int32_t n = lp.columns();
  for (int32_t j = 1; j <= n; ++j) hookX[static_cast<size_t>(j - 1)] = lp.callerValue(j);
  double objective = lp.callerObjective(v);
  int32_t col = column ? *column : -1;
  const int32_t answer = cb.branchHook(cb.branchEnv, cb.branchData, event, n, hookX.data(), &objective, &col);
  if (column) *column = col;
  if (objectiveOut) *objectiveOut = objective;
  if (answer == kHookAnswerStop) userStop = true;
  return answer;
}

bool MipSearch::hostInterval(NodeLpResult* r) {
  // The node solved again after a hand-back is not offered to the hook a
  // second time (a hook that keeps answering 2 cannot hold the search).
  if (hostResolved) {
    hostResolved = false;
    return false;
  }
  if (++hostNodes < nodeInterval(a)) return false;
  hostNodes = 0;
  double claimed = 0.0;
  const int32_t answer = hookEvent(kHookNodeInterval, curV, nullptr, &claimed);
  if (answer == kHookAnswerStop) return true;
  if (answer != kHookAnswerSolution || !std::isfinite(claimed)) return false;
  // The objective the hook claims, in the search's sense: only a better
  // one is worth an LP.
  const double o = lp.callerObjective(0.0), slope = lp.callerObjective(1.0) - o;
  if (slope == 0.0) return false;
  const double v = (claimed - o) / slope;
  if (solutions > 0 && !(v > incumbentV + tolP)) return false;
  *r = validateHandedBack(hookX.data());
  hostResolved = *r == NodeLpResult::kOptimal;
  return true;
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
