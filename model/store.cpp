// The model store's work memory, its reset and release, and the hand-back
// of the caller's matrix.
#include <utility>

#include "frame/pool.h"
#include "model/coef_records.h"
#include "model/store_ops.h"
#include "model/triplets.h"
#include "model/undo.h"

namespace kz {

// Negative sizes never reach the pool. Only a successful allocation is counted, and it adds
// poolBlockBytes(bytes) rather than the requested bytes.
void* storeAllocBytes(ModelArea& a, int64_t bytes) {
  if (bytes < 0) return nullptr;
  void* p = poolOp(a.pool, kPoolAllocate, bytes);
  if (p) a.store.memoryUsed += poolBlockBytes(bytes);
  return p;
}

namespace {

// Forgets the model; keeps what lives as long as the area.
void forgetModel(ModelStore& s) {
  // The basis memory and the attached caller arrays are taken out before the store returns to its
  // defaults and put back afterwards, so they outlive the model.
  BasisMemory memory = std::move(s.basisMemory);
  CallerArrays attached = s.attached;
  s = ModelStore{};
  s.basisMemory = std::move(memory);
  s.attached = attached;
}

}  // namespace

void releaseModelMemory(ModelArea& a) {
  // The pool rolls back to the model mark first, so every array the store points at is given back
  // before the pointers are cleared.
  poolOp(a.pool, kPoolRestoreMark, kModelMark);
  forgetModel(a.store);
  a.store.memoryUsed = kAreaBytes;
}

// Unlike releaseModelMemory, this leaves the pool mark alone and drops the triplet store instead.
void resetModelStore(ModelArea& a) {
  forgetModel(a.store);
  dropTripletStore(a);
}

void ModelArea::resetModel() { resetModelStore(*this); }

void releaseModelStorage(ModelArea& a) {
  // Unlike forgetModel, this also discards the basis memory and the attached arrays.
  a.store = ModelStore{};
  a.triplets = nullptr;
}

double columnIncrement(const ModelStore& s, int32_t j) {
  // Increments are 1.0 when none are attached or j lies outside 1..n; element j - 1 holds column
  // j.
  if (!s.attached.increment || j < 1 || j > s.n) return 1.0;
  return s.attached.increment[j - 1];
}

void restoreCallerMatrix(ModelArea& a) {
  ModelStore& s = a.store;
  // Nothing is changed when the store works on copies, for the interior method, or without a
  // matrix and kind words.
  if (s.copied || (s.method & kMethodInterior) || !s.a || !s.kind) return;
  const bool scaled = s.scaled && s.scale;
  for (int32_t j = 1; j <= s.n; ++j) {
    const bool mirrored = s.kind && (s.kind[j] & kKindMirrored);
    if (!scaled && !mirrored) continue;
    const double fj = scaled ? s.scale[j] : 1.0;
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      // Entries with a negative row or a row past m - 1 keep their stored value.
      if (r < 0 || r >= s.m) continue;
      double v = s.a[p];
      // For example, a stored 2.0 with column factor 0.5 and row factor 4 becomes 2.0 * 0.5 / 4 =
      // 0.25.
      if (scaled) v = v * fj / s.scale[rowItem(s, r)];
      if (mirrored) v = -v;
      s.a[p] = v;
    }
    // The mirrored bit is cleared per column, so a second call does not negate the column again.
    if (mirrored) s.kind[j] &= ~kKindMirrored;
  }
  restoreRecordedCoefficients(s);
  restoreEntryOrder(s);
  s.scaled = false;
  // The factors are reset to 1.0 so that later readers treat the store as unscaled.
  if (s.scale)
    for (int32_t i = 1; i <= s.total; ++i) s.scale[i] = 1.0;
  s.internalForm = false;
}

}  // namespace kz
