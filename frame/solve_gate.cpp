/*
 * Implements the gate with one mutex and condition variable: busy_ marks the area as taken by a
 * solve, held_ keeps the new solve thread waiting until release(), and solver_ records that thread
 * so wait() returns at once on it.
 */
#include "frame/solve_gate.h"

namespace kz {

void SolveGate::close() {
  std::lock_guard<std::mutex> g(m_);
  busy_ = true;
  held_ = true;
  solver_ = std::thread::id();
}

void SolveGate::release() {
  std::lock_guard<std::mutex> g(m_);
  if (!held_) return;
  held_ = false;
  cv_.notify_all();
}

void SolveGate::cancel() {
  std::lock_guard<std::mutex> g(m_);
  busy_ = false;
  held_ = false;
  cv_.notify_all();
}

void SolveGate::awaitRelease() {
  std::unique_lock<std::mutex> lk(m_);
  cv_.wait(lk, [this] { return !held_; });
  solver_ = std::this_thread::get_id();
}

void SolveGate::open() {
  std::lock_guard<std::mutex> g(m_);
  busy_ = false;
  solver_ = std::thread::id();
  cv_.notify_all();
}

void SolveGate::wait() {
  std::unique_lock<std::mutex> lk(m_);
  if (busy_ && solver_ == std::this_thread::get_id()) return;
  cv_.wait(lk, [this] { return !busy_; });
}

bool SolveGate::busy() const {
  std::lock_guard<std::mutex> g(m_);
  return busy_;
}

}  // namespace kz
