// The concurrent solvers of a model area: their threads, their copies of
// the model during a search, the exchange and the hand-back of solutions.
//
// A solver's thread lives as long as the area and sleeps until it is handed
// a task. Its copy is made at the set-up of each search, on the master's
// thread, and dropped at the search's end once the solver is idle. While a
// task is posted or runs the thread owns the copy; the master writes the
// task's buffers only while the solver is idle. The task, the solution it
// hands back, the counts and the busy and stop marks are shared under the
// solver's mutex; the hand-over to the master also holds the owner's
// lock 0.
#include "mip/concurrent_solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/clp.h"
#include "frame/platform.h"
#include "lp/basis.h"
#include "lp/solve.h"
#include "mip/parallel_search.h"
#include "mip/search_impl.h"
#include "mip/spare_rows.h"
#include "model/area.h"

namespace kz {
namespace {

std::atomic<bool> gHoldSearch{false};
std::atomic<bool> gHoldTask{false};
std::atomic<int32_t> gForceProcessors{0};
std::atomic<bool> gNoCutoff{false};
std::atomic<int32_t> gFailMemory{-1};

constexpr int16_t kStopKey = 26;  // the key that stops a solve
constexpr int32_t kImprovementNodes = 500;  // node limit of one local improvement
constexpr int32_t kDefaultInterval = 40;    // node interval without Strategy H
constexpr int32_t kMaxSolvers = 15;

// The extra commands of a solver's copy, by its index.
const char* extraCommands(int32_t index) {
  switch (index) {
    case 2: return "Priority O Set IntPct 20";
    case 4: return "Strategy  6p  Priority o Set IntPct 80 ";
    case 5: return "Strategy  7p Priority o Set IntPct 80 ";
    case 6: return "Strategy  8p   Priority o Set IntPct 90 ";
    default: return nullptr;
  }
}

// Solvers 7 and 8 take the work they are handed and do nothing.
bool idleSolver(int32_t index) { return index == 7 || index == 8; }
// Solvers 4, 5 and 6 keep the branching rule of their extra commands.
bool ownRule(int32_t index) { return index >= 4 && index <= 6; }
// Solver 3 runs the two-row local branching.
bool twoRowSolver(int32_t index) { return index == 3; }

// The rule of a copy's call: on odd calls rule 8, on even calls rule 1,
// each replaced by its neighbour 7 or 6 when the master's rule is that
// very rule (the copy then searches otherwise than the master).
const char* ruleOfCall(int32_t call, int16_t masterRule) {
  if (call % 2 == 1) return masterRule == 8 ? "Strategy 7" : "Strategy 8";
  return masterRule == 1 || masterRule == 5 ? "Strategy 6" : "Strategy 1";
}

constexpr int32_t kWideFlips = 60;  // flips of the local improvement's odd calls
constexpr int32_t kNarrowFlips = 5; // of its even calls

}  // namespace

void holdSearchForConcurrent(bool hold) { gHoldSearch.store(hold); }
void holdConcurrentTask(bool holdTask) { gHoldTask.store(holdTask); }
void forceConcurrentProcessors(int32_t n) { gForceProcessors.store(n); }
void improveWithoutCutoff(bool on) { gNoCutoff.store(on); }
void failConcurrentMemory(int32_t index) { gFailMemory.store(index); }

bool concurrentSolutionWins(bool hasIncumbent, double incumbentV, double v, double tolE) {
  if (!hasIncumbent) return true;
  return v > incumbentV + (std::fabs(incumbentV) + 1.0) * tolE;
}

// A race of the continuous solve: the first copy that ends optimal leaves
// its basis here (two bits per variable: basic, at upper bound) and raises
// the owner's race word, which stops the owner's simplex; the owner then
// goes on from that basis.
struct LpRace {
  std::mutex mu;
  bool open = false;   // copies may still offer their basis
  int32_t winner = 0;  // the method of the copy whose basis is kept
  std::vector<uint32_t> basis;
  ModelArea* owner = nullptr;
};

class ConcurrentSolver {
 public:
  enum Task : int8_t { kNone, kFixAndSolve, kImprove, kIdle, kLp, kAny };
  explicit ConcurrentSolver(int32_t index) : index_(index) {}
  ~ConcurrentSolver();
  ConcurrentSolver(const ConcurrentSolver&) = delete;
  ConcurrentSolver& operator=(const ConcurrentSolver&) = delete;

  int32_t index() const { return index_; }
  bool start();
  // At a search's set-up, on the master's thread while the solver is idle:
  // the copy of the model and the buffers of its tasks. false when the copy
  // cannot be had (the solver sits this search out).
  bool attach(MipSearch& master);
  // At the start of a continuous solve, on the owner's thread while the
  // solver is idle: a copy of the prepared LP that the solver solves by
  // the given method (1 primal, 2 dual) once posted.
  void attachLp(ModelArea& owner, LpRace* race, int32_t method);
  void postLp();
  // At the search's end, once idle: the copy goes.
  void detach();
  bool attached() const { return search_ != nullptr; }
  // Posts the fix-and-solve task (the copy fixed from the master's
  // continuous solution).
  void postFixAndSolve(const MipSearch& master);
  // Hands the solver a local improvement around the master's current node
  // values and its incumbent; false while the solver is busy.
  bool postImprovement(const MipSearch& master);
  // Stops the task at work when it is of the given kind (kAny: any).
  void stopTask(Task kind);
  // Stops any task and ends the thread.
  void quit();
  // Waits until no task is posted or at work.
  void waitIdle();
  bool busy() {
    std::lock_guard<std::mutex> lk(mu_);
    return task_ != kNone;
  }
  // Hands a better solution to the master; true when it took one.
  bool handBack(MipSearch& master);
  // The copy's memory ran out: its work memory goes ("Memory 0") and the
  // solver sits the rest of the search out.
  void memoryOut();
  ConcurrentCounts counts() {
    std::lock_guard<std::mutex> lk(mu_);
    return counts_;
  }

 private:
  void fixFrom(const MipSearch& master);
  // The local improvement's bounds: the copy back at the search's first
  // bounds, general integer columns between the node and the incumbent,
  // semi-continuous columns off in the incumbent kept off and, with
  // fixBinaries, binaries on which the node and the incumbent agree fixed.
  void boundsAround(bool fixBinaries);
  // The copy's root LP from its present basis and, when optimal, its
  // search; true when it was searched. Sets memoryShort_ when the copy's
  // memory ran out.
  bool searchCopy();
  // One sub-problem on the copy as its bounds and rows stand; true when it
  // was searched. Sets memoryShort_ when the copy's memory ran out.
  bool subProblem();
  // The tasks on the solver's thread; true when a sub-problem was searched.
  bool localImprovement();
  bool twoRowBranching();
  // Whether the copy's last sub-problem beat the cutoff.
  bool improved() const;
  // The smallest slack of the rows at the copy's solution (binaries).
  void noteSlack(int32_t slack);
  void body();

  void runLp();

  const int32_t index_;
  LpRace* race_ = nullptr;
  int32_t method_ = 0;
  std::vector<uint32_t> kind_, flags2_;
  std::unique_ptr<ModelArea> area_;
  std::unique_ptr<MipSearch> search_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  Task task_ = kNone;       // posted or at work
  bool working_ = false;    // the thread runs task_
  bool stopAsked_ = false;  // the task at work is to stop
  bool quit_ = false;
  ConcurrentCounts counts_;
  std::atomic<bool> ready_{false};  // a solution waits for the master
  double v_ = kMinusInf;
  std::vector<double> x_, caller_;
  // The copy's columns as the search began, and what an improvement starts
  // from: the master's integer columns, its node's values and incumbent
  // (caller values) and the cutoff (V sense).
  std::vector<double> rootLo_, rootUp_;
  std::vector<int32_t> ints_;
  std::vector<uint8_t> isBin_, isInt_;
  std::vector<double> cur_, inc_;
  double cutoffV_ = kMinusInf;
  double tol_ = 1e-8;
  int32_t savedNodeLimit_ = 0;
  // The copy's own rows (local branching) and the basis the sub-problems
  // start from (the master's root with the rows' logicals basic).
  SpareRows rows_;
  std::vector<uint32_t> rootBasis_;
  int32_t calls_ = 0;          // local improvements run by this solver
  int16_t masterRule_ = 1;     // the master's branching rule
  double mipFixed_ = 0.1, mipFract_ = 0.2;
  bool memoryShort_ = false;   // solver's thread only
  bool unavailable_ = false;   // memory ran out in this search (mu_)
};

// The solvers of a model area and the exchange's cursor.
struct ConcurrentPool {
  std::vector<std::unique_ptr<ConcurrentSolver>> solvers;
  LpRace race;
  bool racing = false;  // the solvers work for a continuous solve
  int32_t cursor = 0;        // the next solver to hand work to
  int32_t nextExchange = 0;  // master's node count of the next exchange
  ~ConcurrentPool() {
    // Every solver is told to stop first, then each thread is waited for.
    for (auto& c : solvers) c->quit();
    solvers.clear();
  }
};

bool ConcurrentSolver::attach(MipSearch& master) {
  area_ = copyAreaForSearch(master.a, kind_, flags2_);
  ModelArea& c = *area_;
  // Strategy H: its command list applies to the concurrent solvers; every
  // copy looks for a good solution rather than a proof.
  if (master.a.opt.strategySubCount > 0 && master.a.opt.strategySubList[0] != '\0')
    applyOptionLine(c, master.a.opt.strategySubList);
  applyOptionLine(c, "Set IntPct 0.1");
  if (const char* extra = extraCommands(index_)) applyOptionLine(c, extra);
  // The copy starts no threads of its own and stops on the master's word.
  c.opt.maxCpu = 1;
  c.opt.sprouts = 0;
  c.opt.multiSolver = 0;
  c.opt.polling = 1;
  c.out.mute = 1;
  savedNodeLimit_ = c.opt.nodeLimit;
  mipFixed_ = master.a.opt.mipFixed;
  mipFract_ = master.a.opt.mipFract;
  {
    std::lock_guard<std::mutex> lk(mu_);
    unavailable_ = false;
  }
  memoryShort_ = false;
  // Two rows of the copy's own over the binaries, made before anything
  // uses the copy's LP state.
  std::vector<int32_t> binaries;
  for (const int32_t j : master.ints)
    if (master.isBin[static_cast<size_t>(j)]) binaries.push_back(j);
  rows_.make(c, kind_, flags2_, 2, binaries);
  search_ = std::make_unique<MipSearch>(c);
  // Every buffer of the later tasks is sized here.
  NodeLp& lp = search_->lp;
  rootBasis_.assign(static_cast<size_t>(lp.basisWords()), 0u);
  lp.saveBasis(rootBasis_.data());
  const size_t n = static_cast<size_t>(lp.columns()) + 1;
  rootLo_.assign(n, 0.0);
  rootUp_.assign(n, 0.0);
  for (int32_t j = 1; j <= lp.columns(); ++j) {
    rootLo_[static_cast<size_t>(j)] = lp.lower(j);
    rootUp_[static_cast<size_t>(j)] = lp.upper(j);
  }
  ints_ = master.ints;
  isBin_ = master.isBin;
  isInt_ = master.isInt;
  cur_.assign(n, 0.0);
  inc_.assign(n, 0.0);
  x_.assign(master.incX.size(), 0.0);
  caller_.assign(master.incCaller.size(), 0.0);
  tol_ = master.tolP;
  ready_.store(false);
  return true;
}

void ConcurrentSolver::attachLp(ModelArea& owner, LpRace* race, int32_t method) {
  area_ = copyAreaForSearch(owner, kind_, flags2_);
  ModelArea& c = *area_;
  c.opt.maxCpu = 1;
  c.opt.sprouts = 0;
  c.opt.multiSolver = 0;
  c.opt.polling = 1;
  c.out.mute = 1;
  race_ = race;
  method_ = method;
}

void ConcurrentSolver::postLp() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    task_ = kLp;
    ++counts_.handed;
  }
  cv_.notify_all();
}

// On the solver's thread: the copy solved by its method; an optimal basis
// is offered to the race.
void ConcurrentSolver::runLp() {
  ModelArea& c = *area_;
  LpState& L = *c.lp;
  runSimplex(c, method_ == 2);
  if (L.lpStatus != kLpOptimal || (L.runFlags & kRunStop)) return;
  LpRace& r = *race_;
  std::lock_guard<std::mutex> lk(r.mu);
  if (!r.open || r.winner != 0) return;
  const int32_t total = L.total;
  std::fill(r.basis.begin(), r.basis.end(), 0u);
  for (int32_t k = 1; k <= total; ++k) {
    const bool basic = L.posOf[static_cast<size_t>(k)] != 0;
    const bool upper = !basic && (c.store.kind[k] & kKindAtUpper);
    const uint32_t bits = (basic ? 1u : 0u) | (upper ? 2u : 0u);
    r.basis[static_cast<size_t>((k - 1) / 16)] |= bits << (2 * ((k - 1) % 16));
  }
  r.winner = method_;
  r.owner->raceWon.store(true);
}

void ConcurrentSolver::detach() {
  race_ = nullptr;
  search_.reset();
  area_.reset();
}

ConcurrentSolver::~ConcurrentSolver() {
  quit();
  if (thread_.joinable()) thread_.join();
}

// Fix-and-solve: the copy keeps the master's integral values.
void ConcurrentSolver::fixFrom(const MipSearch& m) {
  NodeLp& lp = search_->lp;
  const double tol = m.tolP;
  int32_t ones = 0;
  for (const int32_t j : m.ints) {
    const double v = m.lp.callerValue(j);
    double fix;
    if (m.isBin[static_cast<size_t>(j)]) {
      if (v < 1.0 - tol) continue;
      if (++ones % 2 != 0) continue;
      fix = 1.0;
    } else if (m.isInt[static_cast<size_t>(j)]) {
      if (std::fabs(v - std::round(v)) > tol) continue;
      fix = std::round(v);
    } else {
      // Semi-continuous: at zero it stays off.
      if (std::fabs(v) > tol) continue;
      fix = 0.0;
    }
    const double x = lp.internalValue(j, fix);
    if (x < lp.lower(j) - tol || x > lp.upper(j) + tol) continue;
    lp.setBounds(j, x, x);
  }
}

void ConcurrentSolver::boundsAround(bool fixBinaries) {
  NodeLp& lp = search_->lp;
  for (int32_t j = 1; j <= lp.columns(); ++j) lp.setBounds(j, rootLo_[static_cast<size_t>(j)], rootUp_[static_cast<size_t>(j)]);
  for (const int32_t j : ints_) {
    const size_t k = static_cast<size_t>(j);
    const double c = cur_[k], v = inc_[k];
    double lo, hi;
    if (isBin_[k]) {
      if (!fixBinaries || std::fabs(c - v) > tol_) continue;
      lo = hi = std::round(v);
    } else if (isInt_[k]) {
      lo = std::floor(std::min(c, v) + tol_);
      hi = std::ceil(std::max(c, v) - tol_);
    } else {
      // Semi-continuous: kept on the incumbent's side.
      if (!search_->sp.semi(j)) continue;
      search_->sp.incumbentBox(j, v, &lo, &hi);
    }
    double a = lp.internalValue(j, lo), b = lp.internalValue(j, hi);
    if (a > b) std::swap(a, b);
    a = std::max(a, rootLo_[k]);
    b = std::min(b, rootUp_[k]);
    if (a > b) continue;  // outside the column's own bounds: left free
    lp.setBounds(j, a, b);
  }
}

bool ConcurrentSolver::searchCopy() {
  MipSearch& s = *search_;
  const NodeLpResult r = s.lp.resolve(kMinusInf, 0);
  if (r == NodeLpResult::kOptimal) {
    s.run();
    return true;
  }
  if (r == NodeLpResult::kFailed && s.lp.lastStatus() == kLpNoMemory) memoryShort_ = true;
  return false;
}

bool ConcurrentSolver::subProblem() {
  MipSearch& s = *search_;
  ModelArea& c = *area_;
  rows_.apply();
  {
    std::lock_guard<std::mutex> lk(mu_);
    ++counts_.subProblems;
  }
  if (!s.lp.restoreBasis(rootBasis_.data())) return false;
  c.opt.limitMode = 2;
  c.opt.limitLow = gNoCutoff.load() ? -1e200 : s.lp.callerObjective(cutoffV_);
  c.opt.nodeLimit = kImprovementNodes;
  const bool searched = searchCopy();
  c.opt.limitMode = 1;
  c.opt.limitLow = -1e200;
  c.opt.nodeLimit = savedNodeLimit_;
  return searched;
}

bool ConcurrentSolver::improved() const {
  const MipSearch& s = *search_;
  return s.solutions > 0 && s.incumbentV > cutoffV_;
}

void ConcurrentSolver::noteSlack(int32_t slack) {
  const MipSearch& s = *search_;
  int32_t switched = 0;
  for (const int32_t j : ints_) {
    const size_t u = static_cast<size_t>(j);
    if (isBin_[u] || isInt_[u] || !s.sp.semi(j)) continue;
    double lo, hi;
    s.sp.incumbentBox(j, inc_[u], &lo, &hi);
    const double x = s.incCaller[u];
    const bool left = x < lo - tol_ || x > hi + tol_;
    if (left) ++switched;
  }
  std::lock_guard<std::mutex> lk(mu_);
  counts_.rowSlack = std::min(counts_.rowSlack, slack);
  counts_.semiSwitched += switched;
}

// Local improvement: the neighbourhood of the incumbent and the master's
// node (boundsAround), and a row over the binaries on which the two differ
// that lets at most k of them leave their incumbent value:
//   sum(at 0 in the incumbent) x - sum(at 1) x <= min(differing, k) - (at 1).
bool ConcurrentSolver::localImprovement() {
  NodeLp& lp = search_->lp;
  const int32_t k = calls_ % 2 == 1 ? kWideFlips : kNarrowFlips;
  boundsAround(true);
  rows_.clear(0);
  rows_.clear(1);
  int32_t differing = 0, ones = 0;
  double shift = 0.0;  // the row's constant in internal terms
  for (const int32_t j : ints_) {
    const size_t u = static_cast<size_t>(j);
    if (!isBin_[u] || std::fabs(cur_[u] - inc_[u]) <= tol_) continue;
    const bool one = inc_[u] > 0.5;
    const double a = one ? -1.0 : 1.0;
    ++differing;
    if (one) ++ones;
    rows_.set(0, j, a * lp.slope(j));
    shift += a * lp.callerValue(j, 0.0);
  }
  const int32_t flips = std::min(differing, k);
  rows_.setRhs(0, static_cast<double>(flips - ones) - shift);
  const bool searched = subProblem();
  const MipSearch& s = *search_;
  if (searched && s.solutions > 0) {
    int32_t moved = 0;
    for (const int32_t j : ints_) {
      const size_t u = static_cast<size_t>(j);
      if (isBin_[u] && std::fabs(std::round(s.incCaller[u]) - std::round(inc_[u])) > 0.5) ++moved;
    }
    noteSlack(flips - moved);
    if (differing > k) {
      std::lock_guard<std::mutex> lk(mu_);
      ++counts_.restricted;
    }
  }
  return searched;
}

// Two-row local branching around the master's node: of the binaries with
// an integral value there (F, |F| = kf) at most d1 may change,
//   sum(F at 0) x - sum(F at 1) x <= d1 - (F at 1),
// and of those with a fractional value (G, |G| = jg) at most d2 may be at
// one, sum(G) x <= d2. d1 starts from trunc(MIPFIXED kf + 1), d2 from
// min(floor(sum of G's values), trunc(MIPFRACT jg + 1)), each raised to an
// even number; after every sub-problem without improvement they grow by
// kf / 5 + 1 and jg / 5 + 1 up to kf and jg, and the task ends when neither
// can grow any more (or on an improvement, or when it is stopped).
bool ConcurrentSolver::twoRowBranching() {
  NodeLp& lp = search_->lp;
  rows_.clear(0);
  rows_.clear(1);
  int32_t kf = 0, onesF = 0, jg = 0;
  double sumG = 0.0, shiftF = 0.0, shiftG = 0.0;
  for (const int32_t j : ints_) {
    const size_t u = static_cast<size_t>(j);
    if (!isBin_[u]) continue;
    const double c = cur_[u], r = std::round(c);
    if (std::fabs(c - r) <= tol_) {
      const bool one = r > 0.5;
      const double a = one ? -1.0 : 1.0;
      ++kf;
      if (one) ++onesF;
      rows_.set(0, j, a * lp.slope(j));
      shiftF += a * lp.callerValue(j, 0.0);
    } else {
      ++jg;
      sumG += c;
      rows_.set(1, j, lp.slope(j));
      shiftG += lp.callerValue(j, 0.0);
    }
  }
  auto even = [](int64_t v) { return v + (v & 1); };
  int64_t d1 = even(static_cast<int64_t>(mipFixed_ * kf + 1.0));
  int64_t d2 = even(std::min(static_cast<int64_t>(std::floor(sumG + tol_)), static_cast<int64_t>(mipFract_ * jg + 1.0)));
  d1 = std::min<int64_t>(d1, kf);
  d2 = std::min<int64_t>(std::max<int64_t>(d2, 0), jg);
  bool searched = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (stopAsked_ || quit_) break;
    }
    boundsAround(false);
    rows_.setRhs(0, static_cast<double>(d1 - onesF) - shiftF);
    rows_.setRhs(1, static_cast<double>(d2) - shiftG);
    if (subProblem()) searched = true;
    if (memoryShort_) break;
    const MipSearch& s = *search_;
    if (s.solutions > 0) {
      int64_t moved = 0, atOne = 0;
      for (const int32_t j : ints_) {
        const size_t u = static_cast<size_t>(j);
        if (!isBin_[u]) continue;
        const double c = cur_[u], x = std::round(s.incCaller[u]);
        if (std::fabs(c - std::round(c)) <= tol_) {
          if (std::fabs(x - std::round(c)) > 0.5) ++moved;
        } else if (x > 0.5) {
          ++atOne;
        }
      }
      noteSlack(static_cast<int32_t>(std::min(d1 - moved, d2 - atOne)));
      if (d1 < kf || d2 < jg) {
        std::lock_guard<std::mutex> lk(mu_);
        ++counts_.restricted;
      }
    }
    if (improved()) break;
    if (d1 >= kf && d2 >= jg) break;
    d1 = std::min<int64_t>(kf, d1 + kf / 5 + 1);
    d2 = std::min<int64_t>(jg, d2 + jg / 5 + 1);
  }
  return searched;
}

void ConcurrentSolver::memoryOut() {
  const int16_t rc = area_ ? applyOptionLine(*area_, "Memory 0") : 0;
  std::lock_guard<std::mutex> lk(mu_);
  unavailable_ = true;
  if (rc == 0) ++counts_.memoryOut;
}

bool ConcurrentSolver::start() {
  try {
    thread_ = std::thread([this] { body(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConcurrentSolver::postFixAndSolve(const MipSearch& master) {
  fixFrom(master);  // the thread waits for a task: the copy is the master's
  {
    std::lock_guard<std::mutex> lk(mu_);
    task_ = kFixAndSolve;
    ++counts_.handed;
  }
  cv_.notify_all();
}

bool ConcurrentSolver::postImprovement(const MipSearch& m) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (task_ != kNone || quit_ || unavailable_) return false;
    ++counts_.handed;
    if (idleSolver(index_) || !search_) {
      task_ = kIdle;
    } else {
      for (const int32_t j : ints_) {
        cur_[static_cast<size_t>(j)] = m.lp.callerValue(j);
        inc_[static_cast<size_t>(j)] = m.incCaller[static_cast<size_t>(j)];
      }
      cutoffV_ = m.incumbentV + (std::fabs(m.incumbentV) + 1.0) * m.tolE;
      masterRule_ = m.a.opt.strategy;
      task_ = kImprove;
    }
  }
  cv_.notify_all();
  return true;
}

void ConcurrentSolver::body() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    cv_.wait(lk, [this] { return task_ != kNone || quit_; });
    if (quit_) {
      task_ = kNone;
      cv_.notify_all();
      break;
    }
    const Task task = task_;
    working_ = true;
    stopAsked_ = false;
    if (task == kIdle) {
      working_ = false;
      task_ = kNone;
      cv_.notify_all();
      continue;
    }
    // A stop meant for the last task must not end this one.
    area_->pendingKey.store(0);
    if (LpState* L = lpStateIf(*area_)) {
      L->runFlags &= ~kRunStop;
      L->userBreak = false;
    }
    if (task == kLp) {
      lk.unlock();
      runLp();
      lk.lock();
      ++counts_.searched;
      working_ = false;
      task_ = kNone;
      cv_.notify_all();
      continue;
    }
    MipSearch& s = *search_;
    const bool failMemory = gFailMemory.load() == index_;
    lk.unlock();
    bool searched = false;
    if (failMemory) {
      memoryShort_ = true;
    } else {
      try {
        if (task == kImprove) {
          ++calls_;
          if (!ownRule(index_)) applyOptionLine(*area_, ruleOfCall(calls_, masterRule_));
          searched = twoRowSolver(index_) ? twoRowBranching() : localImprovement();
        } else {
          searched = searchCopy();
        }
      } catch (const std::bad_alloc&) {
        memoryShort_ = true;
        searched = false;
      }
    }
    area_->opt.limitMode = 1;
    area_->opt.limitLow = -1e200;
    area_->opt.nodeLimit = savedNodeLimit_;
    if (memoryShort_) {
      searched = false;
      memoryOut();
    }
    lk.lock();
    if (searched) {
      ++counts_.searched;
      if (task == kFixAndSolve) ++counts_.fixAndSolve;
    }
    if (searched && s.solutions > 0 && (task == kFixAndSolve || s.incumbentV > cutoffV_)) {
      v_ = s.incumbentV;
      // The copy's values: the model's variables, then the logicals of its
      // own rows, which the master does not have.
      std::copy(s.incX.begin(), s.incX.begin() + static_cast<std::ptrdiff_t>(x_.size()), x_.begin());
      std::copy(s.incCaller.begin(), s.incCaller.end(), caller_.begin());
      ++counts_.offered;
      ready_.store(true);
    }
    if (gHoldTask.load() && task == kFixAndSolve) cv_.wait(lk, [this] { return stopAsked_ || quit_; });
    working_ = false;
    task_ = kNone;
    cv_.notify_all();
  }
}

void ConcurrentSolver::stopTask(Task kind) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (task_ == kNone || (kind != kAny && task_ != kind)) return;
    stopAsked_ = true;
    if (working_) area_->pendingKey.store(kStopKey);
    else task_ = kNone;  // posted, not taken up yet: dropped
  }
  cv_.notify_all();
}

void ConcurrentSolver::quit() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (quit_) return;
    quit_ = true;
    stopAsked_ = true;
    if (working_)
      area_->pendingKey.store(kStopKey);
    else
      task_ = kNone;  // a task posted and not taken up is dropped
  }
  cv_.notify_all();
}

void ConcurrentSolver::waitIdle() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return task_ == kNone; });
}

bool ConcurrentSolver::handBack(MipSearch& m) {
  if (!ready_.load()) return false;
  ModelArea& o = m.a;
  const bool locks = o.locksReady;
  if (locks) o.lock[0].lock();
  bool taken = false;
  {
    std::lock_guard<std::mutex> lk(mu_);
    ready_.store(false);
    if (concurrentSolutionWins(m.solutions > 0, m.incumbentV, v_, m.tolE))
      taken = m.takeIncumbent(v_, x_, caller_);
  }
  if (locks) o.lock[0].unlock();
  if (taken) ++m.st.concurrentSolutions;
  return taken;
}

// ---- the search loop's hooks ----

namespace {

// The area's solvers, made on first use: the library's processors less
// one, at most 15. A solver whose thread cannot be started ends the making;
// those made so far remain.
ConcurrentPool* poolOf(ModelArea& a) {
  if (a.concurrentPool) return a.concurrentPool.get();
  int32_t processors = gForceProcessors.load();
  if (processors <= 0) processors = plat::libraryProcessors();
  const int32_t n = std::min(processors, kMaxSolvers + 1) - 1;
  if (n < 1) return nullptr;
  std::shared_ptr<ConcurrentPool> pool;
  try {
    pool = std::make_shared<ConcurrentPool>();
    pool->solvers.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      auto c = std::make_unique<ConcurrentSolver>(i);
      if (!c->start()) break;
      pool->solvers.push_back(std::move(c));
    }
  } catch (const std::bad_alloc&) {
    if (!pool) return nullptr;
  }
  if (pool->solvers.empty()) return nullptr;
  a.subAreas = static_cast<int32_t>(pool->solvers.size());
  a.concurrentPool = std::move(pool);
  return a.concurrentPool.get();
}

}  // namespace

void startConcurrent(MipSearch& s) {
  const Options& o = s.a.opt;
  if (o.multiSolver != 1) return;
  if (s.ints.empty() || s.sp.pieceSets() > 0) return;
  ConcurrentPool* pool = poolOf(s.a);
  if (!pool) return;
  // Every solver with work to do gets its copy of the model now; one whose
  // copy cannot be had sits the search out.
  bool any = false;
  for (auto& c : pool->solvers) {
    if (idleSolver(c->index())) continue;
    try {
      c->attach(s);
      any = true;
    } catch (const std::bad_alloc&) {
      c->memoryOut();
      c->detach();
    }
  }
  if (!any) return;
  s.concurrent = pool;
  pool->cursor = 0;
  pool->nextExchange = 0;
  ConcurrentSolver& first = *pool->solvers.front();
  if (s.solutions > 0 || !first.attached()) return;
  first.postFixAndSolve(s);
  ++s.st.concurrentTasks;
  if (gHoldSearch.load()) first.waitIdle();
}

void takeConcurrent(MipSearch& s) {
  ConcurrentPool& pool = *s.concurrent;
  for (auto& c : pool.solvers) c->handBack(s);
  // The exchange: every node interval, once an incumbent is known, the
  // first idle solver from the cursor on gets a local improvement around
  // the node the master is on.
  if (s.solutions == 0 || s.nodesSolved < pool.nextExchange) return;
  const int32_t interval = s.a.opt.strategySubCount > 0 ? s.a.opt.strategySubCount : kDefaultInterval;
  pool.nextExchange = s.nodesSolved + interval;
  const int32_t n = static_cast<int32_t>(pool.solvers.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = (pool.cursor + i) % n;
    ConcurrentSolver& c = *pool.solvers[static_cast<size_t>(k)];
    if (!idleSolver(c.index()) && !c.attached()) continue;  // unavailable in this search
    if (!c.postImprovement(s)) continue;
    pool.cursor = (k + 1) % n;
    ++s.st.improvementTasks;
    if (gHoldSearch.load()) c.waitIdle();
    return;
  }
}

void concurrentIncumbent(MipSearch& s) {
  // The fix-and-solve task looks for a first solution only.
  s.concurrent->solvers.front()->stopTask(ConcurrentSolver::kFixAndSolve);
}

void endConcurrent(MipSearch& s) {
  ConcurrentPool& pool = *s.concurrent;
  for (auto& c : pool.solvers)
    if (c->busy()) {
      ++s.st.concurrentStopped;
      c->stopTask(ConcurrentSolver::kAny);
    }
  for (auto& c : pool.solvers) {
    c->waitIdle();
    c->handBack(s);
    c->detach();
  }
  s.concurrent = nullptr;
}

// ---- the race of a continuous solve ----

void startLpRace(ModelArea& a) {
  const int16_t mode = a.opt.multiSolver;
  if (mode < 1 || mode > 3) return;  // the barrier takes no part in a race
  LpState* L = lpStateIf(a);
  if (!L || L->insideBranch || (L->runFlags & kRunStop)) return;
  ConcurrentPool* pool = poolOf(a);
  if (!pool) return;
  // One copy, by the simplex the owner does not run (P or D: that one).
  const bool ownerDual = L->settings.dualMode != 0;
  const int32_t method = mode == 2 ? 1 : mode == 3 ? 2 : (ownerDual ? 1 : 2);
  ConcurrentSolver& c = *pool->solvers.front();
  LpRace& r = pool->race;
  try {
    r.basis.assign(static_cast<size_t>((L->total + 15) / 16), 0u);
    c.attachLp(a, &r, method);
  } catch (const std::bad_alloc&) {
    c.detach();
    return;
  }
  {
    std::lock_guard<std::mutex> lk(r.mu);
    r.open = true;
    r.winner = 0;
    r.owner = &a;
  }
  a.raceWon.store(false);
  L->raceWinner = 0;
  pool->racing = true;
  c.postLp();
  if (gHoldSearch.load()) c.waitIdle();
}

bool takeLpRaceBasis(ModelArea& a) {
  if (!a.raceWon.load()) return false;
  LpState& L = *a.lp;
  // A stop of the caller's own stays a stop.
  if (L.userBreak) return false;
  LpRace& r = a.concurrentPool->race;
  std::lock_guard<std::mutex> lk(r.mu);
  r.open = false;
  a.raceWon.store(false);
  ModelStore& s = a.store;
  for (int32_t k = 1; k <= L.total; ++k) {
    if (k == s.obj) continue;
    const uint32_t bits = (r.basis[static_cast<size_t>((k - 1) / 16)] >> (2 * ((k - 1) % 16))) & 3u;
    uint32_t& kd = s.kind[k];
    kd = (bits & 1u) ? (kd | kKindBasic) : (kd & ~kKindBasic);
    kd = (bits & 2u) ? (kd | kKindAtUpper) : (kd & ~kKindAtUpper);
  }
  rebuildBasisList(a);
  for (const int32_t k : L.vars) {
    const size_t u = static_cast<size_t>(k);
    if (L.posOf[u] != 0) continue;
    const double lo = L.lower[u], up = L.upper[u];
    const bool toUpper = up < kInf && ((s.kind[k] & kKindAtUpper) || lo <= -kInf);
    L.x[u] = toUpper ? up : (lo > -kInf ? lo : 0.0);
  }
  L.refactor = true;
  if (factorizeBasis(a) != 0) {
    repairSingularBasis(a);
    factorizeBasis(a);
  }
  recomputeBasicValues(a);
  L.raceWinner = r.winner;
  L.runFlags &= ~kRunStop;
  return true;
}

void stopLpRace(ModelArea& a) {
  ConcurrentPool* pool = a.concurrentPool.get();
  if (!pool || !pool->racing) return;
  for (auto& c : pool->solvers) c->stopTask(ConcurrentSolver::kAny);
  for (auto& c : pool->solvers) {
    c->waitIdle();
    c->detach();
  }
  {
    std::lock_guard<std::mutex> lk(pool->race.mu);
    pool->race.open = false;
  }
  pool->racing = false;
  a.raceWon.store(false);
}

void closeConcurrentSolvers(ModelArea& a) {
  a.concurrentPool.reset();
  a.subAreas = 0;
}

std::vector<ConcurrentCounts> concurrentCounts(const ModelArea& a) {
  std::vector<ConcurrentCounts> out;
  if (!a.concurrentPool) return out;
  for (auto& c : a.concurrentPool->solvers) out.push_back(c->counts());
  return out;
}

}  // namespace kz
