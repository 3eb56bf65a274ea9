/*
 * Implements ThreadService with one mutex m_ guarding every slot. A slot is usable while its go
 * event exists: create gives slot 0 and the worker's slot their events, run sets go, wait consumes
 * it, and lockOn and lockOff form a per-slot re-entrant lock tied to the owning pthread. Closing a
 * slot or shutting down wakes its go and lock waiters so none stays blocked; threads of closed
 * slots wait in ended_ to be joined.
 */
#include "frame/threads.h"

namespace kz {

void ThreadService::closeSlot(Slot& s) {
  s.goEvent = s.goSet = false;
  s.doneEvent = s.doneSet = false;
  s.state = 0;
  // The worker is not joined here, since the caller may be that very worker; create's reaping or
  // shutDown joins it later.
  if (s.joinOwned) ended_.push_back(s.thread);
  s.hasThread = s.joinOwned = false;
  s.goCv.notify_all();
  s.lockCv.notify_all();
}

int32_t ThreadService::create(int32_t slot, ThreadRoutine start, void* arg) {
  if (slot < 1 || slot >= kThreadSlots) return 902;
  if (!start) return 903;
  if (!arg) return 904;
  std::lock_guard<std::mutex> g(m_);
  if (closing_) return 903;
  // Reap workers that have ended since.
  pthread_t self = pthread_self();
  // Finished threads are joined without blocking and removed by swapping with the last entry; the
  // calling thread is never joined to itself.
  for (size_t i = 0; i < ended_.size();)
    if (!pthread_equal(ended_[i], self) && pthread_tryjoin_np(ended_[i], nullptr) == 0) {
      ended_[i] = ended_.back();
      ended_.pop_back();
    } else {
      ++i;
    }
  Slot& master = slots_[0];
  // The first create gives slot 0 its go event, which makes slot 0 usable for run and wait.
  if (!master.goEvent) {
    master.goEvent = true;
    master.goSet = false;
  }
  Slot& s = slots_[slot];
  if (s.goEvent) return 902;  // a live worker holds the slot
  s.goEvent = true;
  s.goSet = false;
  s.doneEvent = true;
  s.doneSet = false;
  s.state = kSlotLive;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    s.goEvent = s.doneEvent = false;
    s.state = 0;
    return 903;
  }
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  pthread_t t;
  int err = pthread_create(&t, &attr, start, arg);
  pthread_attr_destroy(&attr);
  // On failure the events are withdrawn so the slot can be created again.
  if (err != 0) {
    s.goEvent = s.doneEvent = false;
    s.state = 0;
    return 903;
  }
  s.thread = t;
  s.hasThread = s.joinOwned = true;
  return 0;
}

int32_t ThreadService::run(int32_t slot) {
  std::lock_guard<std::mutex> g(m_);
  if (!usable(slot)) return 902;
  Slot& s = slots_[slot];
  s.doneSet = false;
  s.goSet = true;
  s.goCv.notify_all();
  return 0;
}

int32_t ThreadService::wait(int32_t slot) {
  std::unique_lock<std::mutex> lk(m_);
  if (!usable(slot)) return 902;
  Slot& s = slots_[slot];
  // Closing or shut-down also wakes the wait; only a set go flag counts as success.
  s.goCv.wait(lk, [&] { return s.goSet || !usable(slot) || closing_; });
  if (!usable(slot) || !s.goSet) return 902;  // closed while waiting
  s.goSet = false;
  return 0;
}

int32_t ThreadService::lockOn(int32_t slot) {
  std::unique_lock<std::mutex> lk(m_);
  if (!usable(slot)) return 902;
  Slot& s = slots_[slot];
  pthread_t self = pthread_self();
  // A holder taking the lock again only deepens it; the lock frees after the matching number of
  // lockOff calls.
  if (s.lockHeld && pthread_equal(s.lockOwner, self)) {
    ++s.lockDepth;
    return 0;
  }
  s.lockCv.wait(lk, [&] { return !s.lockHeld || !usable(slot) || closing_; });
  if (!usable(slot) || s.lockHeld) return 902;
  s.lockHeld = true;
  s.lockOwner = self;
  s.lockDepth = 1;
  return 0;
}

int32_t ThreadService::lockOff(int32_t slot) {
  std::lock_guard<std::mutex> g(m_);
  if (!usable(slot)) return 902;
  Slot& s = slots_[slot];
  // Leaving a lock the caller does not hold would break another thread's.
  if (!s.lockHeld || !pthread_equal(s.lockOwner, pthread_self())) return 902;
  if (--s.lockDepth == 0) {
    s.lockHeld = false;
    s.lockCv.notify_one();
  }
  return 0;
}

int32_t ThreadService::destroy(int32_t slot, bool& endCaller) {
  endCaller = false;
  std::lock_guard<std::mutex> g(m_);
  if (slot < 1 || !usable(slot)) return 902;
  Slot& s = slots_[slot];
  endCaller = s.hasThread && pthread_equal(s.thread, pthread_self());
  closeSlot(s);
  s.lockHeld = false;
  s.lockDepth = 0;
  return 0;
}

int32_t ThreadService::state(int32_t slot) {
  std::lock_guard<std::mutex> g(m_);
  return slot >= 0 && slot < kThreadSlots ? slots_[slot].state : 0;
}

void ThreadService::shutDown() {
  std::vector<pthread_t> joins;
  {
    std::lock_guard<std::mutex> g(m_);
    closing_ = true;
    for (Slot& s : slots_) {
      if (s.joinOwned) joins.push_back(s.thread);
      s.joinOwned = false;
      s.goCv.notify_all();
      s.lockCv.notify_all();
    }
    joins.insert(joins.end(), ended_.begin(), ended_.end());
    ended_.clear();
  }
  // Joins run outside m_, and the calling thread is detached instead of being joined to itself.
  pthread_t self = pthread_self();
  for (pthread_t t : joins)
    if (pthread_equal(t, self))
      pthread_detach(t);
    else
      pthread_join(t, nullptr);
  std::lock_guard<std::mutex> g(m_);
  for (Slot& s : slots_) {
    closeSlot(s);
    s.lockHeld = false;
    s.lockDepth = 0;
  }
  ended_.clear();
  closing_ = false;
}

}  // namespace kz
