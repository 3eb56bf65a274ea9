// The family of search areas of one branch and bound: splits, the worker
// threads, the shared incumbent and cutoff, and the end of the search.
//
// Ownership: a search area (slot) belongs to the thread that runs it while
// it is running, to the splitting thread while it is being prepared, and to
// nobody while idle or queued; its state word changes only under the
// family's mutex, which orders those hand-overs. Everything else the family
// shares (counts, cutoff, incumbent, stop) is read and written under the
// same mutex; the incumbent hand-over also holds the owner's locks 0 and 2.
#include "frame/limits.h"
#include "mip/parallel_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "lp/basis.h"
#include "lp/dual.h"
#include "mip/search_impl.h"
#include "model/area.h"

namespace kz {
namespace {

// Test hook: the n-th search area made from now on fails.
std::atomic<int32_t> gFailAt{0};
std::atomic<int32_t> gMade{0};
// Test hook: a thread moves at every reconsideration that finds an area waiting.
std::atomic<bool> gForceMoves{false};

}  // namespace

void failSearchAreaAllocation(int32_t n) {
  gMade.store(0);
  gFailAt.store(n);
}

void forceThreadMoves(bool on) { gForceMoves.store(on); }

std::unique_ptr<ModelArea> copyAreaForSearch(const ModelArea& o, std::vector<uint32_t>& kind,
                                             std::vector<uint32_t>& flags2) {
  auto area = std::make_unique<ModelArea>();
  ModelArea& c = *area;
  c.store = o.store;
  c.store.basisMemory = BasisMemory{};
  const size_t items = static_cast<size_t>(o.store.total) + 1;
  kind.assign(o.store.kind, o.store.kind + items + 2);
  c.store.kind = kind.data();
  if (o.store.flags2) {
    flags2.assign(o.store.flags2, o.store.flags2 + items);
    c.store.flags2 = flags2.data();
  }
  c.opt = o.opt;
  c.opt.polling = 0;
  c.trace = o.trace;
  c.indexBase[0] = o.indexBase[0];
  c.indexBase[1] = o.indexBase[1];
  c.presolve = o.presolve;
  // A copy prints nothing and calls no host routine.
  c.out.mute = 1;
  c.out.destination = kDestWindow;
  c.lp = std::make_shared<LpState>(*o.lp);
  return area;
}

namespace {

// The parts of the LP state that one search never changes: the compact
// matrix with its row maps, the objective, the right-hand sides, the
// scaled tolerances and the factors' own storage (rebuilt on the receiving
// side, never copied). A search area keeps its own from its making.
template <class T>
using Fixed = std::vector<T> LpStateValues::*;
constexpr Fixed<int32_t> kFixedInts[] = {&LpStateValues::luRow,  &LpStateValues::rowOfLu, &LpStateValues::vars,
                                         &LpStateValues::cStart, &LpStateValues::cRow,    &LpStateValues::rStart,
                                         &LpStateValues::rCol,   &LpStateValues::luIdx};
constexpr Fixed<double> kFixedReals[] = {&LpStateValues::cVal, &LpStateValues::rVal,       &LpStateValues::objCoef,
                                         &LpStateValues::rhs,  &LpStateValues::dualTolMul, &LpStateValues::luVal};
constexpr size_t kInts = std::size(kFixedInts), kReals = std::size(kFixedReals);

}  // namespace

void copyNodeState(LpState& to, LpState& from) {
  // The fixed parts are set aside on both sides (moves, no copy and no
  // allocation), the rest is assigned into the receiver's vectors, which
  // already have the room, and the fixed parts go back where they were.
  std::vector<int32_t> keepI[kInts], parkI[kInts];
  std::vector<double> keepR[kReals], parkR[kReals];
  for (size_t i = 0; i < kInts; ++i) {
    keepI[i] = std::move(to.*kFixedInts[i]);
    parkI[i] = std::move(from.*kFixedInts[i]);
  }
  for (size_t i = 0; i < kReals; ++i) {
    keepR[i] = std::move(to.*kFixedReals[i]);
    parkR[i] = std::move(from.*kFixedReals[i]);
  }
  static_cast<LpStateValues&>(to) = static_cast<const LpStateValues&>(from);
  for (size_t i = 0; i < kInts; ++i) {
    to.*kFixedInts[i] = std::move(keepI[i]);
    from.*kFixedInts[i] = std::move(parkI[i]);
  }
  for (size_t i = 0; i < kReals; ++i) {
    to.*kFixedReals[i] = std::move(keepR[i]);
    from.*kFixedReals[i] = std::move(parkR[i]);
  }
  // The basis is the sender's: the receiver factorizes it afresh, and its
  // own prices were of its last node.
  to.lu.invalidate();
  to.needFreshFactors();
  forgetNodePrices(to);
}

// One search area: a model area whose solver state is a copy of the area
// that split (own LP state, own kind and flag words; the rest of the store
// is shared read-only) and the search that runs on it.
struct SearchSlot {
  // kQueued: handed over, not started; kSuspended: left by its thread in the
  // middle of its subtree. Both wait for a thread.
  enum State : int8_t { kIdle, kPreparing, kQueued, kRunning, kSuspended };
  std::unique_ptr<ModelArea> area;
  std::vector<uint32_t> kind, flags2;
  std::unique_ptr<MipSearch> search;
  State state = kIdle;
  double rootBound = kMinusInf;  // V bound of the handed node
  double waitScore = 0.0;        // score while waiting for a thread
  int32_t waitPath = 0;          // path length then
};

class SearchFamily {
 public:
  explicit SearchFamily(MipSearch& owner);
  ~SearchFamily();
  SearchFamily(const SearchFamily&) = delete;
  SearchFamily& operator=(const SearchFamily&) = delete;

  int16_t check(MipSearch& s);
  bool split(MipSearch& s, const Candidate& c, bool up, double altBound);
  void share(MipSearch& s, double v);
  NodeLpResult enter(MipSearch& s);
  void end(MipSearch& owner);
  // The family's penalty workers for the node of an area that is the only
  // one at work, while nobody else holds them (made on first use); null
  // otherwise. giveWorkers hands them back with the nodes they served.
  PenaltyWorkers* takeWorkers();
  void giveWorkers(int32_t nodes);

 private:
  // What the family knows of each searching area: 0 the owner, i > 0 slot i - 1.
  struct AreaInfo {
    int32_t reported = 0;  // branches already in the total
    double score = 0.0;
    int32_t pathLength = 0;
    bool searching = false;
    bool splitWanted = false;
    bool runner = false;         // the area's thread stays with it
    int32_t reconsidered = -1;   // branch count of the last reconsideration
  };

  double score(const MipSearch& s) const;
  double score(const MipSearch& s, double bound, int32_t intInf) const;
  // The waiting area (slot index) a thread should take: the best score,
  // a later one within the entry tolerance winning on a longer path. -1 none.
  int32_t bestWaiting() const;
  // Whether the thread of search area index should leave it for a waiting one.
  bool shouldMove(const MipSearch& s, int32_t index);
  // The end of a slot's subtree (or of the search for a slot left waiting):
  // its counters and whether its part of the tree is complete go into the
  // family's totals.
  void closeSlot(SearchSlot& sl, int32_t index);
  int32_t bestArea() const;
  std::unique_ptr<SearchSlot> makeSlot(const MipSearch& from);
  void prepare(SearchSlot& sl, const MipSearch& from, const Candidate& c, bool up, double altBound);
  SearchSlot* takeQueued(int32_t* index);
  void runSlot(SearchSlot& sl, int32_t index);
  void worker();
  void setStop(int16_t status);

  MipSearch& owner_;
  const int32_t maxAreas_;
  const int32_t maxWorkers_;
  const int32_t sprouts_;
  const int32_t depthWidth_;  // 0: threads never move
  const bool runner_;
  const double rootRef_;
  const double tolP_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<SearchSlot>> slots_;
  std::vector<AreaInfo> info_;
  std::vector<std::thread> threads_;
  int32_t idle_ = 0, queued_ = 0, running_ = 0;
  bool ending_ = false;
  bool allocFailed_ = false;
  int32_t dropped_ = 0, handed_ = 0, moves_ = 0;
  int16_t stop_ = -1;  // solver status the whole family stops with, -1 none
  // Shared search state (V sense).
  double cutoff_ = kMinusInf;
  bool hasInc_ = false;
  double incV_ = kMinusInf;
  int32_t solutions_ = 0;
  std::vector<double> incX_, incCaller_;
  // Totals of the areas' runs.
  int32_t branches_ = 0, pushes_ = 0, nodes_ = 0;
  bool lost_ = false, incomplete_ = false;
  double openBound_ = kMinusInf;  // best bound of subtrees left unexplored
  // Penalty workers, held by one area at a time.
  std::unique_ptr<PenaltyWorkers> workers_;
  bool workersTried_ = false, workersHeld_ = false;
  int32_t sharedNodes_ = 0;
};

PenaltyWorkers* SearchFamily::takeWorkers() {
  std::lock_guard<std::mutex> lk(mu_);
  if (workersHeld_ || ending_ || stop_ >= 0) return nullptr;
  // Only while no other area runs: the workers take the processors the
  // other areas would use.
  if (running_ + (info_[0].searching ? 1 : 0) != 1) return nullptr;
  if (!workersTried_) {
    workersTried_ = true;
    try {
      workers_ = std::make_unique<PenaltyWorkers>(std::min(owner_.a.opt.maxCpu, kPenaltyWorkersMax));
      if (workers_->count() < 2) workers_.reset();
    } catch (const std::bad_alloc&) {
      workers_.reset();
    }
  }
  if (!workers_) return nullptr;
  workersHeld_ = true;
  return workers_.get();
}

void SearchFamily::giveWorkers(int32_t nodes) {
  std::lock_guard<std::mutex> lk(mu_);
  workersHeld_ = false;
  sharedNodes_ += nodes;
}

SearchFamily::SearchFamily(MipSearch& owner)
    : owner_(owner),
      maxAreas_(std::max(1, owner.a.opt.maxCpu)),
      maxWorkers_(std::max(0, owner.a.opt.maxCpu - 1)),
      sprouts_(owner.a.opt.sprouts),
      depthWidth_(std::max(0, owner.a.opt.depthWidth)),
      runner_(owner.a.opt.runner != 0),
      rootRef_(owner.rootV),
      tolP_(owner.tolP) {
  slots_.reserve(static_cast<size_t>(maxAreas_));
  info_.assign(static_cast<size_t>(maxAreas_) + 1, AreaInfo{});
  info_[0].searching = true;
  cutoff_ = owner.cutoff;
  incX_.assign(owner.incX.size(), 0.0);
  incCaller_.assign(owner.incCaller.size(), 0.0);
}

SearchFamily::~SearchFamily() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    ending_ = true;
    if (stop_ < 0) stop_ = 0;
  }
  cv_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void SearchFamily::setStop(int16_t status) {
  if (stop_ >= 0) return;
  stop_ = status;
  cv_.notify_all();
}

double SearchFamily::score(const MipSearch& s, double bound, int32_t intInf) const {
  const double w0 = s.a.opt.objWeight;
  const double w = solutions_ > 0 ? 1.0 - w0 : w0;
  const double spread = std::fabs(bound - rootRef_) / (std::fabs(rootRef_) + 1.0);
  const double denom = std::max<double>(1.0, static_cast<double>(s.ints.size()));
  return w * spread + (1.0 - w) * static_cast<double>(intInf) / denom;
}

double SearchFamily::score(const MipSearch& s) const { return score(s, s.curBound, s.intInf); }

int32_t SearchFamily::bestWaiting() const {
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(slots_.size()); ++i) {
    const SearchSlot& sl = *slots_[static_cast<size_t>(i)];
    if (sl.state != SearchSlot::kQueued && sl.state != SearchSlot::kSuspended) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const SearchSlot& b = *slots_[static_cast<size_t>(best)];
    const double tol = owner_.tolE * (1.0 + std::fabs(b.waitScore));
    if (sl.waitScore < b.waitScore - tol || (sl.waitScore <= b.waitScore + tol && sl.waitPath > b.waitPath)) best = i;
  }
  return best;
}

bool SearchFamily::shouldMove(const MipSearch& s, int32_t index) {
  AreaInfo& me = info_[static_cast<size_t>(index)];
  if (index == 0 || depthWidth_ <= 0 || me.runner || queued_ == 0) return false;
  if (s.branches == 0 || s.branches % depthWidth_ != 0 || s.branches == me.reconsidered) return false;
  me.reconsidered = s.branches;
  const int32_t w = bestWaiting();
  if (w < 0) return false;
  if (gForceMoves.load()) return true;
  // The waiting area must promise clearly more: a margin of 1 % of the own
  // score keeps two areas of nearly the same score from trading the thread.
  const double other = slots_[static_cast<size_t>(w)]->waitScore;
  return other + 0.01 * std::fabs(me.score) < me.score;
}

// The searching area with the smallest score; a later one within the entry
// tolerance of the best so far wins when its path is longer. -1 none.
int32_t SearchFamily::bestArea() const {
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(info_.size()); ++i) {
    const AreaInfo& f = info_[static_cast<size_t>(i)];
    if (!f.searching) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const AreaInfo& b = info_[static_cast<size_t>(best)];
    const double tol = owner_.tolE * (1.0 + std::fabs(b.score));
    if (f.score < b.score - tol || (f.score <= b.score + tol && f.pathLength > b.pathLength)) best = i;
  }
  return best;
}

int16_t SearchFamily::check(MipSearch& s) {
  double cut;
  int16_t stop;
  {
    std::lock_guard<std::mutex> lk(mu_);
    AreaInfo& me = info_[static_cast<size_t>(s.link.index)];
    branches_ += s.branches - me.reported;
    me.reported = s.branches;
    me.score = score(s);
    me.pathLength = s.pathLength;
    me.splitWanted = false;
    if (idle_ > 0 && queued_ == 0 && stop_ < 0) me.splitWanted = bestArea() == s.link.index;
    if (stop_ < 0 && branches_ >= s.a.opt.nodeLimit) setStop(4);
    if (stop_ < 0 && solutions_ >= s.a.opt.intLimit) setStop(3);
    cut = cutoff_;
    stop = stop_;
    if (stop < 0 && shouldMove(s, s.link.index)) stop = kFamilyYield;
  }
  if (cut > s.cutoff) {
    // A better incumbent elsewhere: levels whose bound no longer beats the
    // cutoff are not worth their alternative.
    s.cutoff = cut;
    for (int32_t d = 0; d <= s.depth; ++d) {
      Level& l = s.path[static_cast<size_t>(d)];
      if ((l.flags & kLevelOpen) && l.nodeBound <= cut) l.flags &= ~kLevelOpen;
    }
  }
  return stop;
}

std::unique_ptr<SearchSlot> SearchFamily::makeSlot(const MipSearch& from) {
  const int32_t failAt = gFailAt.load();
  if (failAt > 0 && gMade.fetch_add(1) + 1 == failAt) throw std::bad_alloc();
  auto sl = std::make_unique<SearchSlot>();
  sl->area = copyAreaForSearch(from.a, sl->kind, sl->flags2);
  ModelArea& c = *sl->area;
  sl->search = std::make_unique<MipSearch>(c);
  return sl;
}

void SearchFamily::prepare(SearchSlot& sl, const MipSearch& from, const Candidate& c, bool up, double altBound) {
  ModelArea& ca = *sl.area;
  const ModelArea& o = from.a;
  // The node's bounds, values and basis statuses; the area's matrix and
  // work arrays were made with it and stay.
  if (ca.lp.get() != o.lp.get()) copyNodeState(*ca.lp, *o.lp);
  const size_t items = static_cast<size_t>(o.store.total) + 1;
  std::copy(o.store.kind, o.store.kind + items + 2, sl.kind.data());
  if (o.store.flags2) std::copy(o.store.flags2, o.store.flags2 + items, sl.flags2.data());
  // The handed node: the splitting node with the other direction of c.
  NodeLp& lp = sl.search->lp;
  const int32_t j = c.col;
  const double lo = from.lp.lower(j), hi = from.lp.upper(j);
  const double dn = from.lp.internalValue(j, c.down), upv = from.lp.internalValue(j, c.up);
  double nlo = lo, nhi = hi;
  const bool childUp = !up;
  if (from.lp.slope(j) > 0.0) {
    if (childUp) nlo = std::max(lo, upv); else nhi = std::min(hi, dn);
  } else {
    if (childUp) nhi = std::min(hi, upv); else nlo = std::max(lo, dn);
  }
  if (nhi - nlo < from.tolE && nhi >= nlo) nhi = nlo;
  lp.setBounds(j, nlo, nhi);
  sl.rootBound = altBound;
  sl.search->link.yielded = false;
}

bool SearchFamily::split(MipSearch& s, const Candidate& c, bool up, double altBound) {
  if (!(altBound > s.cutoff)) return false;
  if (s.dive && s.diveCount >= 3) return false;  // the dive's levels come first
  SearchSlot* sl = nullptr;
  {
    std::unique_lock<std::mutex> lk(mu_);
    const bool due = (sprouts_ > 0 && s.branches % sprouts_ == 0) || info_[static_cast<size_t>(s.link.index)].splitWanted;
    if (!due || stop_ >= 0 || ending_ || queued_ > 0) return false;
    for (auto& p : slots_)
      if (p->state == SearchSlot::kIdle) {
        sl = p.get();
        break;
      }
    if (!sl) {
      if (static_cast<int32_t>(slots_.size()) >= maxAreas_ || allocFailed_) return false;
      // A new area: made under the lock (rare; at most MaxCpu per search).
      try {
        slots_.push_back(makeSlot(s));
      } catch (const std::bad_alloc&) {
        allocFailed_ = true;
        ++dropped_;
        return false;
      }
      sl = slots_.back().get();
      if (static_cast<int32_t>(threads_.size()) < maxWorkers_) {
        try {
          threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error&) {
          // No thread: the area's subtrees are searched by the owner at the end.
          allocFailed_ = true;
          ++dropped_;
        }
      }
    }
    sl->state = SearchSlot::kPreparing;
  }
  prepare(*sl, s, c, up, altBound);
  {
    std::lock_guard<std::mutex> lk(mu_);
    sl->state = SearchSlot::kQueued;
    sl->waitScore = score(s, altBound, s.intInf);
    sl->waitPath = s.pathLength + 1;
    ++queued_;
    ++handed_;
    info_[static_cast<size_t>(s.link.index)].splitWanted = false;
  }
  cv_.notify_all();
  return true;
}

void SearchFamily::share(MipSearch& s, double v) {
  ModelArea& o = owner_.a;
  const bool locks = o.locksReady;
  if (locks) {
    o.lock[0].lock();
    o.lock[2].lock();
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!hasInc_ || incV_ + tolP_ <= v) {
      hasInc_ = true;
      incV_ = v;
      ++solutions_;
      std::copy(s.incX.begin(), s.incX.end(), incX_.begin());
      std::copy(s.incCaller.begin(), s.incCaller.end(), incCaller_.begin());
    }
    cutoff_ = std::max(cutoff_, s.cutoff);
    // An area that found an incumbent is no runner any more: its thread
    // reconsiders where to go on.
    info_[static_cast<size_t>(s.link.index)].runner = false;
  }
  if (locks) {
    o.lock[2].unlock();
    o.lock[0].unlock();
  }
}

NodeLpResult SearchFamily::enter(MipSearch& s) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    s.cutoff = std::max(s.cutoff, cutoff_);
    s.curBound = slots_[static_cast<size_t>(s.link.index) - 1]->rootBound;
  }
  if (!(s.curBound > s.cutoff)) return NodeLpResult::kInfeasible;
  return s.lp.resolve(s.cutoff, s.a.opt.stopNode);
}

SearchSlot* SearchFamily::takeQueued(int32_t* index) {
  if (queued_ == 0 || stop_ >= 0) return nullptr;
  const int32_t w = bestWaiting();
  if (w < 0) return nullptr;
  SearchSlot& sl = *slots_[static_cast<size_t>(w)];
  AreaInfo& f = info_[static_cast<size_t>(w) + 1];
  if (sl.state == SearchSlot::kQueued) {
    f.reported = 0;
    f.score = sl.waitScore;
    f.pathLength = 0;
    f.runner = runner_;
    f.reconsidered = -1;
  }
  sl.state = SearchSlot::kRunning;
  --queued_;
  ++running_;
  *index = w + 1;
  f.searching = true;
  return &sl;
}

void SearchFamily::closeSlot(SearchSlot& sl, int32_t index) {
  MipSearch& c = *sl.search;
  const bool complete = (c.flags & kSearchTreeDone) && !c.lostNodes;
  AreaInfo& f = info_[static_cast<size_t>(index)];
  branches_ += c.branches - f.reported;
  f.reported = 0;
  f.searching = false;
  f.splitWanted = false;
  pushes_ += c.pushes;
  nodes_ += c.nodesSolved;
  lost_ = lost_ || c.lostNodes;
  if (!complete) {
    incomplete_ = true;
    openBound_ = std::max(openBound_, c.bestBoundNow(c.curV));
    // An area that ended early (limits, overflow, a failed node) ends the
    // whole search, as it would end a single one.
    if (c.flags & kSearchTerminated) setStop(c.solSts);
  }
  c.link.yielded = false;
  sl.state = SearchSlot::kIdle;
}

void SearchFamily::runSlot(SearchSlot& sl, int32_t index) {
  MipSearch& c = *sl.search;
  c.link.family = this;
  c.link.index = index;
  c.link.subtree = true;
  c.run();
  {
    std::lock_guard<std::mutex> lk(mu_);
    --running_;
    if (c.link.yielded) {
      // The thread moves on: the area waits, its path and node kept, for
      // the next thread that picks it.
      AreaInfo& f = info_[static_cast<size_t>(index)];
      f.searching = false;
      f.splitWanted = false;
      sl.waitScore = f.score;
      sl.waitPath = f.pathLength;
      sl.state = SearchSlot::kSuspended;
      ++queued_;
      ++moves_;
    } else {
      closeSlot(sl, index);
    }
  }
  cv_.notify_all();
}

void SearchFamily::worker() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lk, [&] { return (queued_ > 0 && stop_ < 0) || ending_; });
    --idle_;
    int32_t index = 0;
    SearchSlot* sl = takeQueued(&index);
    if (!sl) {
      if (ending_) break;
      continue;
    }
    lk.unlock();
    runSlot(*sl, index);
    lk.lock();
  }
}

void SearchFamily::end(MipSearch& o) {
  {
    std::unique_lock<std::mutex> lk(mu_);
    AreaInfo& me = info_[0];
    branches_ += o.branches - me.reported;
    me.reported = o.branches;
    me.searching = false;
    me.splitWanted = false;
    lost_ = lost_ || o.lostNodes;
    if ((o.flags & kSearchTerminated) && !(o.flags & kSearchTreeDone)) setStop(o.solSts);
    // The owner's thread works on handed subtrees while any are left.
    for (;;) {
      int32_t index = 0;
      if (SearchSlot* sl = takeQueued(&index)) {
        lk.unlock();
        runSlot(*sl, index);
        lk.lock();
        continue;
      }
      if (running_ == 0) break;
      ++idle_;
      cv_.wait(lk, [&] { return (queued_ > 0 && stop_ < 0) || running_ == 0; });
      --idle_;
    }
    ending_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  // Subtrees handed but never searched, or left half-searched (the search
  // stopped), stay open.
  for (size_t i = 0; i < slots_.size(); ++i) {
    SearchSlot& p = *slots_[i];
    if (p.state == SearchSlot::kQueued) {
      incomplete_ = true;
      openBound_ = std::max(openBound_, p.rootBound);
    } else if (p.state == SearchSlot::kSuspended) {
      closeSlot(p, static_cast<int32_t>(i) + 1);
    }
  }
  // The owner takes the family's results.
  o.branches = branches_;
  o.pushes += pushes_;
  o.nodesSolved += nodes_;
  o.lostNodes = o.lostNodes || lost_;
  if (hasInc_ && (o.solutions == 0 || incV_ > o.incumbentV)) {
    o.incumbentV = incV_;
    std::copy(incX_.begin(), incX_.end(), o.incX.begin());
    std::copy(incCaller_.begin(), incCaller_.end(), o.incCaller.begin());
  }
  if (hasInc_) o.solutions = std::max(o.solutions, solutions_);
  if (incomplete_ || stop_ >= 0) {
    if (o.flags & kSearchTreeDone) {
      o.flags &= ~kSearchTreeDone;
      o.flags |= kSearchTerminated;
    }
    o.curBound = std::max(o.curBound, openBound_);
    if (o.solSts == 1 && stop_ > 1) o.solSts = stop_;
  }
  o.st.searchAreas = static_cast<int32_t>(slots_.size());
  o.st.subtrees = handed_;
  o.st.areasDropped = dropped_;
  o.st.threadMoves = moves_;
  if (workers_) {
    o.st.penaltyWorkers = workers_->count();
    o.st.sharedPenaltyNodes += sharedNodes_;
  }
}

// ---- the search loop's hooks ----

void startFamily(MipSearch& s) {
  const Options& o = s.a.opt;
  if (o.maxCpu < 2 || o.sprouts <= 0) return;
  if (s.ints.empty() || s.sp.pieceSets() > 0) return;
  s.link.own = std::make_shared<SearchFamily>(s);
  s.link.family = s.link.own.get();
  s.link.index = 0;
  s.link.subtree = false;
}

NodeLpResult enterSubtree(MipSearch& s) { return s.link.family->enter(s); }

int16_t familyCheck(MipSearch& s) { return s.link.family->check(s); }

bool splitNode(MipSearch& s, const Candidate& c, bool up, double altBound) {
  return s.link.family->split(s, c, up, altBound);
}

void shareIncumbent(MipSearch& s, double v) { s.link.family->share(s, v); }

PenaltyWorkers* takeFamilyWorkers(MipSearch& s) { return s.link.family->takeWorkers(); }

void giveFamilyWorkers(MipSearch& s, int32_t nodes) { s.link.family->giveWorkers(nodes); }

void endFamily(MipSearch& s) {
  s.link.own->end(s);
  s.link.family = nullptr;
  s.link.own.reset();
}

}  // namespace kz
