/*
 * Keeps a chain of blocks of (before, row, column) records, newest block first from
 * store.coefRecords. Recording appends to the newest block, and a look-up walks every record.
 * Restoring writes the old values back into the column arrays and drops the chain.
 */
#include "model/coef_records.h"

#include <new>

#include "model/store_ops.h"

namespace kz {

void recordCoefficientChange(ModelArea& a, int32_t row, int32_t column, double before) {
  ModelStore& s = a.store;
  CoefficientRecordBlock* b = s.coefRecords;
  // A fresh block is made when there is none yet or the newest holds kCapacity records, and it
  // points at the previous newest. If the allocation fails, this change is simply not recorded.
  if (!b || b->count == CoefficientRecordBlock::kCapacity) {
    void* mem = storeAllocBytes(a, static_cast<int64_t>(sizeof(CoefficientRecordBlock)));
    if (!mem) return;
    CoefficientRecordBlock* fresh = new (mem) CoefficientRecordBlock();
    fresh->older = b;
    s.coefRecords = b = fresh;
  }
  b->records[b->count++] = {before, row, column};
}

// The walk goes newest to oldest and keeps overwriting *before, so the value left is the oldest
// record's: the value the caller first gave.
bool recordedCoefficient(const ModelStore& s, int32_t row, int32_t column, double* before) {
  bool found = false;
  for (const CoefficientRecordBlock* b = s.coefRecords; b; b = b->older)
    for (int32_t k = b->count; k-- > 0;) {
      const CoefficientRecord& r = b->records[k];
      if (r.row == row && r.column == column) {
        *before = r.before;
        found = true;
      }
    }
  return found;
}

// A record is disabled by setting its column to 0, which the restore step skips because it only
// accepts columns 1..n.
void forgetRecordedCoefficient(ModelStore& s, int32_t row, int32_t column) {
  for (CoefficientRecordBlock* b = s.coefRecords; b; b = b->older)
    for (int32_t k = 0; k < b->count; ++k)
      if (b->records[k].row == row && b->records[k].column == column) b->records[k].column = 0;
}

void restoreRecordedCoefficients(ModelStore& s) {
  for (const CoefficientRecordBlock* b = s.coefRecords; b; b = b->older)
    for (int32_t k = b->count; k-- > 0;) {
      const CoefficientRecord& r = b->records[k];
      // The walk goes newest first, so when a pair was changed twice its oldest (caller's) value
      // is written last and wins.
      if (r.column < 1 || r.column > s.n || !s.a || !s.rownos) continue;
      for (int32_t p = colBegin(s, r.column); p < colEnd(s, r.column); ++p)
        if (s.rownos[p] == r.row) {
          s.a[p] = r.before;
          break;
        }
    }
  s.coefRecords = nullptr;
}

}  // namespace kz
