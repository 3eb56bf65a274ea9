// Sensitivity analysis on the final basis of the last simplex solve: the
// objective-coefficient range of a column, the activity (right-hand side)
// range of an item, the move of a nonbasic item to its other bound, and
// the tableau (the simplex multipliers, a column of B^-1 A, a tableau row
// or column by item). All values are in the caller's terms: unscaled,
// unshifted, unmirrored and in the model's own sense.
//
// Items are combined indices 1..N; limiting items come back as caller
// numbers (index - 1 + index base) or as the codes below.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz {

constexpr int32_t kLimitSelf = -1;        // the item's own reduced cost limits
constexpr int32_t kLimitNone = -2;        // no limit: infinite in that direction
constexpr int32_t kLimitNoAnalysis = -3;  // no optimal simplex basis to analyse
constexpr double kRangeInfinity = 1e200;

// A range with the items that limit it and the objective at its two ends.
struct Range {
  int32_t lowIndex = kLimitNoAnalysis, highIndex = kLimitNoAnalysis;
  double low = -1e23, high = 1e23;
  double lowObjective = -1e23, highObjective = 1e23;
};

// Bound-move codes.
constexpr int32_t kMoveBasic = -1;        // basic or free item
constexpr int32_t kMoveToLower = -2;      // reaches its lower bound first
constexpr int32_t kMoveToUpper = -3;      // reaches its upper bound first
constexpr int32_t kMoveFixed = -4;        // cannot move
constexpr int32_t kMoveNotSimplex = -10;
constexpr int32_t kMoveNotOptimal = -11;
constexpr int32_t kMoveOutOfRange = -12;

struct BoundMove {
  int32_t index = kMoveNotOptimal;
  double amount = 0.0, objective = 0.0;
};

// Whether the last solve left a basis to analyse.
bool analysisAvailable(ModelArea& a);

// Objective-coefficient range of column j (for a row: activityRange).
Range costRange(ModelArea& a, int32_t j);
// Activity range of item i: for a nonbasic item the values it can be held
// at while the basis stays feasible (for a row: its right-hand side), for
// a basic row the side over which the row stays slack, for a basic column
// its values in the neighbouring bases at the ends of its cost range.
Range activityRange(ModelArea& a, int32_t i);
// Moving nonbasic item i away from its bound.
BoundMove boundMove(ModelArea& a, int32_t i);

// The simplex multipliers: y[r] for rows r = 0..m-1, the row of B^-1 of
// the objective's position in the basis of the rows' own activities
// (y[0] = -1, y[r] the change of the objective per unit of row r's
// right-hand side). false without a basis.
bool simplexMultipliers(ModelArea& a, double* y);
// The tableau column of item c: index[p] the basic item at position p
// (caller numbers; position 0 the objective row), values[p] the change of
// that item's value per unit decrease of item c. Rows outside the current
// solve follow with 0 (1 for c's own logical). Returns the count written,
// 0 without a basis.
int32_t tableauColumn(ModelArea& a, int32_t c, int32_t* index, double* values);
// KZCBIA's vector: for a basic item its tableau row (values[j - 1] for every
// item j), for a nonbasic one its tableau column scattered by item; status
// as the retrieval status of a basic / nonbasic item. false without a basis.
bool tableauVector(ModelArea& a, int32_t c, int16_t* status, double* values);

}  // namespace kz
