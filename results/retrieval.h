// The values that results retrieval hands out, in the caller's terms.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

bool solvedOrLoaded(const ModelArea& a);
// The item a caller's number stands for, or 0 outside the model.
int32_t itemOf(const ModelStore& s, int32_t c);
// Index range mode: the first and last item, or false when off.
bool indexRange(const ModelArea& a, int32_t* first, int32_t* last);
int16_t modelStatus(const ModelArea& a);
void itemBounds(const ModelArea& a, int32_t i, double* lo, double* up);
// KZVAR's bounds: the caller's bounds as loaded, infinite ones as
// -1.0E23 / 1.0E23; the objective row has none.
void loadedBounds(const ModelArea& a, int32_t i, double* lo, double* up);
// The value the solver holds for item i, in the caller's terms.
double rawActivity(const ModelArea& a, int32_t i);
double activityOf(const ModelArea& a, int32_t i);
double dualOf(const ModelArea& a, int32_t i);
uint32_t statusOf(const ModelArea& a, int32_t i);
// The objective coefficient of column j as loaded.
double objectiveOf(const ModelArea& a, int32_t i);
// The name lookup of KZACTC, KZDUALC and KZVAR: the item, or 0 (with 904
// for a length that fits neither name length).
int32_t lookUp(ModelArea& a, const char* name, int16_t len);
// The name of item i into the output buffer of KZVAR at slot k.
void putName(ModelArea& a, int32_t i, char* out, int32_t k);

}  // namespace kz
