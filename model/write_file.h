// The two ends of a model-file writer (MPS, triplet, basis and integer
// files): the default name of the written file and the close.
#pragma once
#include <cstddef>

#include "frame/files.h"
#include "model/area.h"

namespace kz {

// The name a writer writes to: path when given, else the problem name (or
// "kzmodel") with the extension ext in the model file's folder (the current
// folder when the model came from no file), numbered like the unit's other
// names. The name goes to out (cap bytes); false when it could not be built.
bool writerFileName(ModelArea& a, int unit, const char* ext, const char* path, char* out, size_t cap);

// Closes the unit a writer wrote, which writes out the rest of its buffer,
// and tells whether the file is complete: every write before succeeded
// (written) and so did the close. The unit is closed either way, so that a
// writer's failure path may close it again without effect.
inline bool closeWrittenUnit(FileTable& ft, int unit, bool written) {
  const bool closed = fileClose(ft, unit) == 0;
  return written && closed;
}

}  // namespace kz
