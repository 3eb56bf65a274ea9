// The penalty workers' threads and their dispatch.
#include "mip/penalty_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <system_error>

#include "frame/output.h"
#include "mip/parallel_search.h"
#include "mip/search_impl.h"

namespace kz {
namespace {

// Test hook read by the PenaltyWorkers constructor: when positive, the start attempt whose running
// count in gStarted reaches this value throws as if threads were short, and counting spans every
// pool built since the last failPenaltyWorkerStart.
std::atomic<int32_t> gFailAt{0};
std::atomic<int32_t> gStarted{0};
// The fewest candidates for which sharePenalties uses the workers; setPenaltyWorkerCandidates puts
// back the default for zero or negative input.
std::atomic<int32_t> gMinCandidates{kPenaltyWorkerCandidates};

}  // namespace

void failPenaltyWorkerStart(int32_t n) {
  gStarted.store(0);
  gFailAt.store(n);
}

void setPenaltyWorkerCandidates(int32_t n) { gMinCandidates.store(n > 0 ? n : kPenaltyWorkerCandidates); }

int32_t penaltyWorkerCandidates() { return gMinCandidates.load(); }

PenaltyWorkers::PenaltyWorkers(int32_t n) {
  threads_.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    try {
      const int32_t failAt = gFailAt.load();
      // fetch_add returns the count before this attempt, so adding one gives this attempt's
      // number: with failAt 2 the first start counts 1 and runs, the second counts 2 and throws.
      if (failAt > 0 && gStarted.fetch_add(1) + 1 == failAt)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.emplace_back([this, i] { loop(i); });
    } catch (const std::system_error&) {
      // The threads started before the failure stay and keep running, so count() equals i and
      // dropout() reports i.
      dropout_ = i;
      break;
    }
  }
}

PenaltyWorkers::~PenaltyWorkers() {
  {
    // stop_ is set under the mutex so that a worker between its predicate check and its wait
    // cannot miss the notification before join.
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PenaltyWorkers::run(Job job, void* context, int32_t slices) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    job_ = job;
    context_ = context;
    slices_ = slices;
    // Workers with an index at or above slices skip the round without touching pending_, so slices
    // above count() would leave pending_ above zero and this call would never return.
    pending_ = slices;
    // A new round number is what wakes each worker exactly once for this dispatch.
    ++round_;
  }
  start_.notify_all();
  std::unique_lock<std::mutex> lk(mu_);
  done_.wait(lk, [this] { return pending_ == 0; });
}

void PenaltyWorkers::loop(int32_t index) {
  // The last round this worker has looked at; a worker skipping a round still records it so it is
  // not run twice.
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    start_.wait(lk, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    if (index >= slices_) continue;
    const Job job = job_;
    void* const context = context_;
    // The lock is released while the job runs so that the other workers run their slices at the
    // same time; the last one to finish wakes the dispatcher.
    lk.unlock();
    job(context, index);
    lk.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

// ---- the search's side ----

namespace {

void runSlice(void* context, int32_t slice) { static_cast<MipSearch*>(context)->penaltySlice(slice); }

}  // namespace

bool MipSearch::sharePenalties(int32_t upto) {
  if (a.opt.maxCpu < 2 || upto < penaltyWorkerCandidates()) return false;
  if (link.family) {
    // In a family the areas share one set of workers, used by an area
    // that is the only one at work.
    PenaltyWorkers* w = takeFamilyWorkers(*this);
    // Null when another area is at work or the workers are taken, and then nothing is computed
    // here.
    if (!w) return false;
    const int32_t l = w->count();
    bool ready = true;
    try {
      // Scratch per worker is rebuilt only when the worker count changed, and the penalty arrays
      // only when the candidate list changed length.
      if (static_cast<int32_t>(rowWork.size()) != l) {
        rowWork.clear();
        for (int32_t i = 0; i < l; ++i) rowWork.push_back(std::make_unique<NodeLp::RowWork>());
      }
      if (penGomory.size() != cands.size()) {
        penGomory.assign(cands.size(), 0.0);
        penDensity.assign(cands.size(), 0.0);
        penWork.assign(cands.size(), 0);
      }
    } catch (const std::bad_alloc&) {
      rowWork.clear();
      ready = false;
    }
    if (ready) {
      penUpto = upto;
      penSlices = l;
      penSliceSize = std::max<int32_t>(1, (upto + 1) / l);
      w->run(runSlice, this, l);
    }
    // The workers go back to the family even when allocation failed, then counting no served node.
    giveFamilyWorkers(*this, ready ? 1 : 0);
    return ready;
  }
  // Only one attempt per search: after a failure workers stays null and later calls return false.
  if (!workersTried) {
    workersTried = true;
    const int32_t want = std::min(a.opt.maxCpu, kPenaltyWorkersMax);
    try {
      workers = std::make_unique<PenaltyWorkers>(want);
      if (workers->dropout() >= 0) {
        // The worker numbered i + 1 did not start: i run, and the area
        // counts on as many processors from now on (the caller's at least).
        const int32_t i = workers->dropout();
        char line[64];
        std::snprintf(line, sizeof line, "...ERROR Thread dropout %d", i + 1);
        writeTextLine(a, line, kClassWarning);
        a.opt.maxCpu = std::max(1, i);
      }
      if (workers->count() < 2) {
        workers.reset();
        return false;
      }
      const size_t n = static_cast<size_t>(workers->count());
      rowWork.clear();
      for (size_t i = 0; i < n; ++i) rowWork.push_back(std::make_unique<NodeLp::RowWork>());
      penGomory.assign(cands.size(), 0.0);
      penDensity.assign(cands.size(), 0.0);
      penWork.assign(cands.size(), 0);
    } catch (const std::bad_alloc&) {
      workers.reset();
      rowWork.clear();
      return false;
    }
    st.penaltyWorkers = workers->count();
  }
  if (!workers) return false;
  const int32_t l = workers->count();
  penUpto = upto;
  penSlices = l;
  // Candidates 0 .. upto - 1 are cut into l slices, e.g. upto 100 with 3 workers: size 33, slices
  // [0,33), [33,66) and [66,100), the last taking the remainder.
  penSliceSize = std::max<int32_t>(1, (upto + 1) / l);
  workers->run(runSlice, this, l);
  ++st.sharedPenaltyNodes;
  return true;
}

void MipSearch::penaltySlice(int32_t slice) {
  const int32_t begin = std::min(penUpto, slice * penSliceSize);
  const int32_t end = slice == penSlices - 1 ? penUpto : std::min(penUpto, begin + penSliceSize);
  if (begin >= end) return;
  // Each slice has its own row scratch, so the workers never write the same work storage.
  NodeLp::RowWork& w = *rowWork[static_cast<size_t>(slice)];
  lp.prepareRows(w);
  for (int32_t i = begin; i < end; ++i) {
    Candidate& c = cands[static_cast<size_t>(i)];
    // Candidates with no positive position are skipped; their entries in the penalty arrays are
    // not written in this round.
    if (c.pos <= 0) continue;
    const int64_t before = lp.etaWork(w);
    const int32_t nz = lp.tableauRow(w, c.pos);
    penGomory[static_cast<size_t>(i)] = rowPenalties(c, w.prowIdx.data(), nz, w.prow.data());
    penWork[static_cast<size_t>(i)] = lp.etaWork(w) - before;
    penDensity[static_cast<size_t>(i)] = lp.btranDensity(w);
    lp.clearRow(w);
  }
}

}  // namespace kz
