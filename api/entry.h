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

// Runs one exported routine on its model area (see runEntryAs).
template <class Body>
int16_t runEntry(KZOSL* arg, const char* routine, unsigned flags, Body&& body) {
  return runEntryAs<Frame>(arg, routine, flags, static_cast<Body&&>(body));
}

}  // namespace kz
