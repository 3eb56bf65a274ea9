// Worker threads of a host program attached to one area: five slots (0 is
// the host's own, 1 to 4 hold a worker), each with a go event, a done event
// and a re-entrant lock. Events are manual-reset flags under one mutex; a
// wait consumes the flag, so one run releases one wait cycle.
//
// Every operation returns 0 or the code for rc (902 bad slot or no event,
// 903 no start routine or the thread could not be made, 904 no argument).
#pragma once
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kz {

constexpr int kThreadSlots = 5;
constexpr int32_t kSlotLive = 14;              // state of a slot with a worker
constexpr size_t kWorkerStackBytes = 33817088;  // stack of every worker thread

using ThreadRoutine = void* (*)(void*);

class ThreadService {
 public:
  ThreadService() = default;
  ThreadService(const ThreadService&) = delete;
  ThreadService& operator=(const ThreadService&) = delete;
  ~ThreadService() { shutDown(); }

  int32_t create(int32_t slot, ThreadRoutine start, void* arg);
  int32_t run(int32_t slot);
  int32_t wait(int32_t slot);
  int32_t lockOn(int32_t slot);
  int32_t lockOff(int32_t slot);
  // Closes a worker slot. endCaller is set when the calling thread is the
  // slot's worker and must now end.
  int32_t destroy(int32_t slot, bool& endCaller);
  // Wakes every blocked wait and lock (they fail with 902; a go already
  // given is still delivered and KZTHREAD_DESTROY still ends its worker),
  // joins every worker thread except the calling one, then closes every
  // slot. The area is usable again afterwards.
  void shutDown();

  int32_t state(int32_t slot);
  // Serialises the entry bookkeeping (routine name, rc, call count, trace)
  // of calls that several threads make on one block at once.
  std::recursive_mutex& frameMutex() { return frame_; }

 private:
  struct Slot {
    int32_t state = 0;
    bool goEvent = false;   // the go event exists
    bool goSet = false;     // and is signalled
    bool doneEvent = false;
    bool doneSet = false;
    bool hasThread = false;   // thread is the slot's worker
    bool joinOwned = false;   // and is joined through this slot
    pthread_t thread{};
    bool lockHeld = false;
    pthread_t lockOwner{};
    int32_t lockDepth = 0;
    std::condition_variable goCv;
    std::condition_variable lockCv;
  };
  bool usable(int32_t slot) const { return slot >= 0 && slot < kThreadSlots && slots_[slot].goEvent; }
  void closeSlot(Slot& s);

  std::mutex m_;
  std::recursive_mutex frame_;
  Slot slots_[kThreadSlots];
  std::vector<pthread_t> ended_;  // threads of closed slots, joined at shut-down
  bool closing_ = false;
};

}  // namespace kz
