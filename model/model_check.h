// KZOK's model check with its printed explanations, and the model record
// of KZMODEL.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

// The arguments of KZOK (those of KZLOAD plus the size of a and rownos).
struct CheckArgs {
  int32_t row = 0, column = 0, nonzero = 0;
  double* a = nullptr;
  int32_t* rownos = nullptr;
  int32_t* colptr = nullptr;
  double* bndmin = nullptr;
  double* bndmax = nullptr;
  int32_t* status = nullptr;
  void* names = nullptr;
};

// Checks every item and prints a line for every problem (class 6001);
// returns the last code found, 0 when none.
int32_t checkModel(ModelArea& a, const CheckArgs& g);

constexpr int32_t kModelRecordBytes = 192;
// Fills the 192-byte model record. The address fields stay 0: addresses do
// not fit the record's 32-bit words.
void fillModelRecord(ModelArea& a, unsigned char* record, double objective, int32_t iterations, int32_t percent);

}  // namespace kz
