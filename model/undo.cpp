// KZUNDO: gives the caller's matrix back in the form it was loaded in (scale
// factors taken out, mirrored columns negated again, entries back in their
// places) and ends the loaded state.
#include "model/undo.h"

#include <cstdio>
#include <utility>

#include "frame/pool.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "model/triplets.h"

namespace kz {

void recordLoadedOrder(ModelArea& a) {
  ModelStore& s = a.store;
  s.loadedRows = nullptr;
  if ((s.method & kMethodInterior) || !s.rownos || s.nonzeros <= 0) return;
  int32_t* rows = storeAlloc<int32_t>(a, s.nonzeros);
  if (!rows) return;  // the order is then given back only as far as the analysis kept it
  const int32_t first = s.colptr[0] - s.indexBase;
  for (int32_t p = 0; p < s.nonzeros; ++p) rows[p] = p >= first ? s.rownos[p] : 0;
  s.loadedRows = rows;
}

void restoreEntryOrder(ModelStore& s) {
  if (!s.loadedRows || !s.rownos || !s.a) return;
  for (int32_t j = 1; j <= s.n; ++j) {
    const int32_t begin = colBegin(s, j), end = colEnd(s, j);
    for (int32_t p = begin; p < end; ++p) {
      const int32_t want = s.loadedRows[p];
      if (s.rownos[p] == want) continue;
      for (int32_t q = p + 1; q < end; ++q)
        if (s.rownos[q] == want) {
          std::swap(s.rownos[p], s.rownos[q]);
          std::swap(s.a[p], s.a[q]);
          break;
        }
    }
  }
}

void loadedColumnOrder(const ModelStore& s, int32_t j, std::vector<int32_t>& positions) {
  const int32_t begin = colBegin(s, j), end = colEnd(s, j);
  positions.clear();
  for (int32_t p = begin; p < end; ++p) positions.push_back(p);
  if (!s.loadedRows || !s.rownos) return;
  // Each loaded row number takes the first entry of the column not taken yet
  // that holds it.
  for (size_t k = 0; k < positions.size(); ++k) {
    const int32_t want = s.loadedRows[begin + static_cast<int32_t>(k)];
    if (s.rownos[positions[k]] == want) continue;
    for (size_t t = k + 1; t < positions.size(); ++t)
      if (s.rownos[positions[t]] == want) {
        std::swap(positions[k], positions[t]);
        break;
      }
  }
}

int16_t undoModel(ModelArea& a, bool internal) {
  // 1. Only a loaded or solved model is given back.
  if (a.irc != 4 && a.irc != 6) {
    a.fnValue = 0;
    return 0;
  }
  // 2. The caller's a: scale factors out, mirrored columns back.
  ModelStore& s = a.store;
  if (!(s.method & kMethodInterior) && !copyData(a) && kzUndo(a)) restoreCallerMatrix(a);
  s.loaded = false;
  // 3.
  a.irc = 8;
  a.fnValue = 0;
  if (internal) return 0;
  // 4. The work memory goes, with the model store and any triplet store.
  resetModelStore(a);
  if (a.pool.freeBytes >= 0) {
    poolOp(a.pool, kPoolRestoreMark, 0);
    poolOp(a.pool, kPoolSaveMark, kModelMark);
  }
  a.indexBase[0] = a.indexBase[1];
  return 0;
}

}  // namespace kz
