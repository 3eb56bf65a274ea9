// The model layer's part of array loading: the load's arguments, the checks
// of the caller's arrays and the start-information files. The load sequence
// itself is in solve/load.h.
#pragma once
#include <cstdint>
#include <vector>

#include "model/area.h"

namespace kz {

// The arguments of KZLOAD (and the quadratic terms of KZLOADQP).
struct LoadArgs {
  int32_t row = 0;      // m, rows including the objective row
  int32_t column = 0;   // n
  double* a = nullptr;
  int32_t* rownos = nullptr;
  int32_t* colptr = nullptr;
  double* bndmin = nullptr;
  double* bndmax = nullptr;
  int32_t* status = nullptr;
  void* names = nullptr;  // name style 0: N pointers; 1: one block
  int32_t qpTerms = 0;
  int32_t* qpCol1 = nullptr;
  int32_t* qpCol2 = nullptr;
  double* qpCoef = nullptr;
  // Coefficients changed since the arrays were given; applied to the
  // copies of Set COPYDATA, which the caller's arrays do not carry.
  const std::vector<CoefficientChange>* changes = nullptr;

  // The arrays of KZLOAD.
  static LoadArgs arrays(int32_t row, int32_t column, double* a, int32_t* rownos, int32_t* colptr, double* bndmin,
                         double* bndmax, int32_t* status, void* names) {
    LoadArgs g;
    g.row = row;
    g.column = column;
    g.a = a;
    g.rownos = rownos;
    g.colptr = colptr;
    g.bndmin = bndmin;
    g.bndmax = bndmax;
    g.status = status;
    g.names = names;
    return g;
  }
};

// ---- checks of the caller's arrays ----

// The cheap linear scan every load makes before it reads the matrix:
// colptr must start at the index base and not decrease (312), row numbers
// must lie below m (314; negative ones are skipped), coefficients must be
// finite and at most 1e23 in magnitude (318), bounds must be numbers (304
// columns, 305 rows). Also refuses dimensions whose sums overflow (302,
// 312). Returns 0 or the first code found.
int32_t scanLoadArrays(const ModelArea& a, const LoadArgs& g);
// The model check run by Set KZOK and after a failed status conversion:
// every item checked, the last code found returned (0: none).
int32_t runModelCheck(ModelArea& a, const LoadArgs& g);

// ---- start-information files ----

// Reads the basis file named by the Basis option into the start marks (or,
// for an interior-point model, the starting point). True when any record
// was read.
bool readBasisFile(ModelArea& a, bool interior);
// Writes the basis file after a solve. values: item values for an
// interior-point model (1-based, N + 1), else null. luRow: the LP's map of
// store rows to LU rows (0: the row was not active in the solve), or null
// when rows are judged by their deactivation flag. Returns false (and
// writes warning 20050) when the file cannot be written.
bool writeBasisFile(ModelArea& a, const double* values, const std::vector<int32_t>* luRow = nullptr);
// Reads the integer file (extension b01) at load.
bool readIntegerFile(ModelArea& a);
// Writes the integer file after a solve; values: column values in the
// caller's terms (1-based, n + 1).
bool writeIntegerFile(ModelArea& a, const double* values);

// Prints the statistics block of a load.
void printLoadStatistics(ModelArea& a);

}  // namespace kz
