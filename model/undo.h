// KZUNDO: the caller's arrays handed back as they were loaded, and the end
// of the loaded state.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// Notes the order of the caller's row numbers at load, so that the hand-back
// can undo the moves the load-time analysis makes inside a column.
void recordLoadedOrder(ModelArea& a);
// Puts the entries of every column back in the order they were loaded in.
void restoreEntryOrder(ModelStore& s);
// KZUNDO's work. internal: the form the triplet loaders use (the work memory
// and the triplet store are kept). Returns the function value.
int16_t undoModel(ModelArea& a, bool internal);

}  // namespace kz
