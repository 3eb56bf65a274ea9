// The triplet store: a model given as (row name, column name, value)
// triplets, built by KZRCCI, changed by KZRCCM and loaded into the model
// store at the start of every solve (the deferred load).
//
// Every array lives in the area's work pool below pool mark 1, with the
// capacities fixed when the store is built, so that a load (which rolls the
// pool back to mark 1) keeps it. Rows are numbered from 0 (the objective
// row "OBJ"), columns from 0; entries are (row, column, value) in the order
// given, quadratic terms (column, column, value) at the far end of the same
// arrays, growing downwards.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

struct TripletStore {
  // ---- capacities ----
  int32_t rowCap = 0;    // constraint rows R (R + 1 rows with the objective)
  int32_t colCap = 0;    // columns C
  int32_t entryCap = 0;  // E = maxnonzeros + R + 2
  int32_t structCap = 0; // maxnonzeros: entries and quadratic terms together
  int rnlen = 8, cnlen = 8;

  // ---- items ----
  int32_t rows = 1;      // rows including the objective
  int32_t cols = 0;
  char* rowNames = nullptr;   // (R + 1) * rnlen
  char* colNames = nullptr;   // C * cnlen
  int32_t* rowSlots = nullptr;
  int32_t* colSlots = nullptr;
  int32_t rowSlotCount = 0, colSlotCount = 0;
  double* colLo = nullptr;
  double* colUp = nullptr;
  double* rowLo = nullptr;
  double* rowUp = nullptr;
  int32_t* colStatus = nullptr;
  int32_t* rowStatus = nullptr;

  // ---- entries ----
  int32_t* eRow = nullptr;  // entryCap each
  int32_t* eCol = nullptr;
  double* eVal = nullptr;
  int32_t entries = 0;
  int32_t qpTerms = 0;      // at eRow/eCol/eVal[entryCap - qpTerms .. entryCap - 1]

  // ---- optional arrays (allocated with the store; "present" when created) ----
  int16_t* priority = nullptr;  // C
  double* increment = nullptr;  // C
  double* startValue = nullptr; // C
  int32_t* dsc = nullptr;       // C
  double* colTol = nullptr;     // C
  double* rowTol = nullptr;     // R + 1
  bool hasPriority = false, hasIncrement = false, hasStart = false, hasDsc = false, hasTolerance = false;

  // ---- the load's arrays (column-major matrix starts, bounds, status words) ----
  int32_t* colptr = nullptr;    // C + R + 2
  double* loadLo = nullptr;     // C + R + 1
  double* loadUp = nullptr;
  int32_t* loadStatus = nullptr;

  // ---- processing state ----
  int uselast = 0;         // order bits of the sort (bit 1: newest entries first)
  bool listing = false;    // input listing of this call
  bool quadMode = false;
  char prevRow[260] = {};  // names of the previous triplet (for the '"' name)
  char prevCol[260] = {};
};

// ---- KZSRCC ----

// Sorts nonzero triplets (rownos, colnos, a) in place into column-major
// order (columns counted from base), fills colptr (column + 1 entries, plus
// base) and may lower *nonzero; order bit 1 reverses the input order of
// equal rows before the column pass, order bit 2 drops zero values, dupl 1
// drops the later of equal (row, column) entries. Work memory from the
// area's pool. Returns 0 or the code (300, 306, 308).
int32_t sortTriplets(ModelArea& a, int32_t row, int32_t column, int32_t* nonzero, int32_t* rownos, int32_t* colnos,
                     double* val, int32_t* colptr, int order, int dupl, int base);

// ---- the store ----

// Whether the area holds a triplet model.
bool holdsTripletModel(const ModelArea& a);
// The area's triplet store (null when none was built).
TripletStore* tripletStore(ModelArea& a);
// Forgets the triplet store (its memory goes with the pool's).
void dropTripletStore(ModelArea& a);

// KZRCCI's work after its entry frame: builds the store and processes the
// triplets. names: RowName and ColName blocks of elem names each.
int16_t buildTriplets(ModelArea& a, const char* rowName, const char* colName, const double* coef, int rowSize,
                      int colSize, int32_t elem, int32_t maxrow, int32_t maxcol, int32_t maxnz, int uselast);
// KZRCCM's work: further triplets against the existing store.
int16_t changeTriplets(ModelArea& a, const char* rowName, const char* colName, const double* coef, int32_t elem,
                       int uselast);
// Sorts and compacts the entries (dupl 1); false with the code set.
bool compactTriplets(ModelArea& a, TripletStore& t);

// ---- the triplet file writer (TORCC) ----

// Writes the loaded model as a triplet file ("rcc") named after the
// problem; path null: the default name. Returns 0, or 1 after warning 20700.
int writeRccFile(ModelArea& a, const char* path);

}  // namespace kz
