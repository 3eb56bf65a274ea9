// KZUNDO: the caller's arrays handed back as they were loaded, and the end
// of the loaded state.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// Notes the order of the caller's row numbers at load, so that the hand-back
// can undo the moves the load-time analysis makes inside a column.
void recordLoadedOrder(ModelArea& a);
// Puts the entries of every column back in the order they were loaded in.
void restoreEntryOrder(ModelStore& s);
// The positions of column j's entries in the order they were loaded in (the
// analysis may have moved the entries of removed rows behind the others).
void loadedColumnOrder(const ModelStore& s, int32_t j, std::vector<int32_t>& positions);
// KZUNDO's work. internal: the form the triplet loaders use (the work memory
// and the triplet store are kept). Returns the function value.
int16_t undoModel(ModelArea& a, bool internal);

}  // namespace kz
