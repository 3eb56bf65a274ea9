// The entry frame of the exported routines on a model area: the frame's
// entry steps (frame/entry.h) with the area seen as the model area.
#pragma once
#include "frame/entry.h"
#include "model/area.h"

namespace kz {

class Frame : public EntryFrame {
 public:
  using EntryFrame::EntryFrame;
  ModelArea& area() { return modelArea(EntryFrame::area()); }
};

// The outermost step of every exported routine: nothing thrown inside it
// reaches the caller (onError is returned instead). flags says how the
// routine finds its block: through runEntry (an open block, the default),
// or by itself (kEntryOpens, kEntryCloses, kEntryNoBlock, kEntryOwnFrame).
template <class R, class Body>
R exportEntry(unsigned flags, R onError, Body&& body) noexcept {
  (void)flags;
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

// Runs one exported routine on its model area (see runEntryAs).
template <class Body>
int16_t runEntry(KZOSL* arg, const char* routine, unsigned flags, Body&& body) noexcept {
  return exportEntry(flags, int16_t{1}, [&] { return runEntryAs<Frame>(arg, routine, flags, static_cast<Body&&>(body)); });
}

}  // namespace kz
