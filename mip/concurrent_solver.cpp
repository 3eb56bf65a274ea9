// The concurrent solver of a search: its copy of the model, its thread and
// the hand-back of its solutions.
//
// The copy is made and prepared on the master's thread before the solver's
// thread starts; afterwards the thread owns it. The solution it hands back
// and the done and stop marks are shared under the solver's mutex; the
// hand-over to the master also holds the owner's lock 0.
#include "mip/concurrent_solver.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/clp.h"
#include "frame/platform.h"
#include "mip/parallel_search.h"
#include "mip/search_impl.h"
#include "model/area.h"

namespace kz {
namespace {

std::atomic<bool> gHoldSearch{false};
std::atomic<bool> gHoldTask{false};

constexpr int16_t kStopKey = 26;  // the key that stops a solve

}  // namespace

void holdSearchForConcurrent(bool hold) { gHoldSearch.store(hold); }
void holdConcurrentTask(bool holdTask) { gHoldTask.store(holdTask); }

class ConcurrentSolver {
 public:
  explicit ConcurrentSolver(MipSearch& master);
  ~ConcurrentSolver();
  ConcurrentSolver(const ConcurrentSolver&) = delete;
  ConcurrentSolver& operator=(const ConcurrentSolver&) = delete;

  bool start();
  void stop();
  void waitDone();
  // Hands a better solution to the master; true when it took one.
  bool handBack(MipSearch& master);
  bool finished() {
    std::lock_guard<std::mutex> lk(mu_);
    return done_;
  }

 private:
  void fixFrom(const MipSearch& master);
  void body();

  std::vector<uint32_t> kind_, flags2_;
  std::unique_ptr<ModelArea> area_;
  std::unique_ptr<MipSearch> search_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool stopAsked_ = false;
  std::atomic<bool> ready_{false};  // a solution waits for the master
  double v_ = kMinusInf;
  std::vector<double> x_, caller_;
};

ConcurrentSolver::ConcurrentSolver(MipSearch& master) {
  area_ = copyAreaForSearch(master.a, kind_, flags2_);
  ModelArea& c = *area_;
  // Strategy H: its command list applies to the concurrent solvers.
  if (master.a.opt.strategySubCount > 0 && master.a.opt.strategySubList[0] != '\0')
    applyOptionLine(c, master.a.opt.strategySubList);
  // The copy starts no threads of its own and stops on the master's word.
  c.opt.maxCpu = 1;
  c.opt.sprouts = 0;
  c.opt.multiSolver = 0;
  c.opt.polling = 1;
  c.out.mute = 1;
  search_ = std::make_unique<MipSearch>(c);
  fixFrom(master);
}

ConcurrentSolver::~ConcurrentSolver() {
  stop();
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

bool ConcurrentSolver::start() {
  try {
    thread_ = std::thread([this] { body(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConcurrentSolver::body() {
  MipSearch& s = *search_;
  const NodeLpResult r = s.lp.resolve(kMinusInf, 0);
  if (r == NodeLpResult::kOptimal) s.run();
  {
    std::unique_lock<std::mutex> lk(mu_);
    if (s.solutions > 0) {
      v_ = s.incumbentV;
      x_ = s.incX;
      caller_ = s.incCaller;
      ready_.store(true);
    }
    if (gHoldTask.load()) cv_.wait(lk, [this] { return stopAsked_; });
    done_ = true;
  }
  cv_.notify_all();
}

void ConcurrentSolver::stop() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (stopAsked_) return;
    stopAsked_ = true;
  }
  area_->pendingKey.store(kStopKey);
  cv_.notify_all();
}

void ConcurrentSolver::waitDone() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return done_; });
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
    // Better by more than the entry tolerance, relative to the incumbent.
    const double margin = (std::fabs(m.incumbentV) + 1.0) * m.tolE;
    if (m.solutions == 0 || v_ > m.incumbentV + margin) taken = m.takeIncumbent(v_, x_, caller_);
  }
  if (locks) o.lock[0].unlock();
  if (taken) ++m.st.concurrentSolutions;
  return taken;
}

// ---- the search loop's hooks ----

void startConcurrent(MipSearch& s) {
  const Options& o = s.a.opt;
  if (o.multiSolver != 1 || plat::processorCount() < 2) return;
  if (s.ints.empty() || s.sp.pieceSets() > 0 || s.solutions > 0) return;
  try {
    auto c = std::make_shared<ConcurrentSolver>(s);
    if (!c->start()) return;
    s.concurrent = std::move(c);
  } catch (const std::bad_alloc&) {
    return;  // the search goes on alone
  }
  ++s.st.concurrentTasks;
  if (gHoldSearch.load()) s.concurrent->waitDone();
}

void takeConcurrent(MipSearch& s) { s.concurrent->handBack(s); }

void concurrentIncumbent(MipSearch& s) {
  // The fix-and-solve task looks for a first solution only.
  s.concurrent->stop();
}

void endConcurrent(MipSearch& s) {
  ConcurrentSolver& c = *s.concurrent;
  const bool running = !c.finished();
  c.stop();
  c.waitDone();
  if (running) ++s.st.concurrentStopped;
  c.handBack(s);
  s.concurrent.reset();
}

}  // namespace kz
