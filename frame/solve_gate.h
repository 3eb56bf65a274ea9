// The gate of a model area whose solve runs on a thread of its own
// (Set SimSolve): from KZSOLV until the solve thread has finished, every
// routine that touches the area's model or options waits at it.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kz {

class SolveGate {
 public:
  // Caller's thread, before the solve thread is created: the area is busy
  // from now on, and the new thread holds until release().
  void close();
  // Caller's thread, when KZSOLV has finished with the area: a held solve
  // thread may start. Does nothing when no thread is held.
  void release();
  // Caller's thread, when the solve thread could not be created.
  void cancel();
  // Solve thread, first thing: waits for release() and records the thread.
  void awaitRelease();
  // Solve thread, after its last use of the area: the area is free again.
  // The thread must not touch the area after this call.
  void open();
  // Returns when no solve runs on another thread (at once on the solve
  // thread itself, so that a callback may call back into the library).
  void wait();
  // Whether a solve thread holds the area (a snapshot).
  bool busy() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool busy_ = false;
  bool held_ = false;
  std::thread::id solver_;
};

}  // namespace kz
