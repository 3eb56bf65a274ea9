// Penalty workers: threads that share the tableau-row penalties of one node.
// The node's candidate list is cut into contiguous slices, one per worker;
// the dispatching thread waits until every slice is done.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kz {

// At most this many penalty workers, and the fewest candidates worth them.
constexpr int32_t kPenaltyWorkersMax = 3;
constexpr int32_t kPenaltyWorkerCandidates = 50;

class PenaltyWorkers {
 public:
  using Job = void (*)(void* context, int32_t slice);

  // Starts up to n worker threads. When one cannot start the start-up ends
  // there: dropout() names the index it reached (-1 when all started).
  explicit PenaltyWorkers(int32_t n);
  ~PenaltyWorkers();
  PenaltyWorkers(const PenaltyWorkers&) = delete;
  PenaltyWorkers& operator=(const PenaltyWorkers&) = delete;

  int32_t count() const { return static_cast<int32_t>(threads_.size()); }
  int32_t dropout() const { return dropout_; }
  // Runs job(context, i) on worker i for i = 0 .. slices - 1 (slices at
  // most count()) and returns when all of them are done.
  void run(Job job, void* context, int32_t slices);

 private:
  void loop(int32_t index);

  std::mutex mu_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  uint64_t round_ = 0;     // dispatches so far; a worker runs each new one once
  int32_t slices_ = 0;     // workers taking part in the current round
  int32_t pending_ = 0;    // slices of the current round still running
  Job job_ = nullptr;
  void* context_ = nullptr;
  bool stop_ = false;
  int32_t dropout_ = -1;
};

// Tests: the n-th penalty worker thread started from now on fails to start
// (0: no failure).
void failPenaltyWorkerStart(int32_t n);
// Tests: the fewest candidates for which a node's penalties are shared
// (0 restores the default).
void setPenaltyWorkerCandidates(int32_t n);
int32_t penaltyWorkerCandidates();

}  // namespace kz
