// The coefficient-change list of the load-time analysis: every coefficient
// the analysis changes is recorded with the value it had before, so that
// the coefficient look-ups report the caller's value and the caller's
// arrays can be given back as they came. Records sit in blocks of 2500 in
// the model's work memory, the store pointing at the newest block; a block
// that cannot be had is not recorded.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

struct CoefficientRecord {
  double before = 0.0;  // the value before the change (caller's terms)
  int32_t row = 0;      // caller row (0 = objective)
  int32_t column = 0;   // column item 1..n
};

struct CoefficientRecordBlock {
  static constexpr int32_t kCapacity = 2500;
  CoefficientRecordBlock* older = nullptr;
  int32_t count = 0;
  CoefficientRecord records[kCapacity];
};

// Records that row's coefficient in column was `before` until now.
void recordCoefficientChange(ModelArea& a, int32_t row, int32_t column, double before);
// The value recorded first for (row, column): the caller's own. False when
// the pair was never changed.
bool recordedCoefficient(const ModelStore& s, int32_t row, int32_t column, double* before);
// Forgets the records of (row, column): the caller has set it anew.
void forgetRecordedCoefficient(ModelStore& s, int32_t row, int32_t column);
// Writes the recorded values back into the column-major arrays (caller's
// terms, so after the scale factors are out), newest record first, and
// forgets the list.
void restoreRecordedCoefficients(ModelStore& s);

}  // namespace kz
