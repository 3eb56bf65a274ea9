// Rounding of column values onto the allowed values of each discrete column
// kind: binaries, general integers on a step (the COARSE setting or a
// positive increment), the Fibonacci, prime, factorial and geometric grids,
// and semi-continuous columns of types I and II (optionally integer on top).
// Pure functions of a column description, so that the search and its tests
// share one definition.
#pragma once
#include <cstdint>

namespace kz {

// Increment codes of the special grids.
constexpr double kGridFibonacci = -1000000.0;
constexpr double kGridPrimes = -1000001.0;
constexpr double kGridFactorials = -1000002.0;

enum class ColumnClass : uint8_t { kContinuous, kBinary, kInteger, kSemi1, kSemi2 };

struct RoundingTolerances {
  double lower = 5e-6;    // lower integrality tolerance
  double upper = 5e-6;    // upper integrality tolerance
  double binary = 1e-7;   // binary tolerance
  double entry = 1.8e-13; // entry tolerance
  double primal = 1e-8;   // primal tolerance
  double coarse = 1.0;    // step of integer columns without an increment
};

// One column's rule, in caller units.
struct ColumnRule {
  ColumnClass cls = ColumnClass::kContinuous;
  bool integer = false;     // semi-continuous columns: integer on top
  double increment = 0.0;   // 0 none; > 0 a step; < 0 a grid code
  double anchor = 0.0;      // grid origin (the lower bound when anchored there)
  // Values are rounded as value / weight. A column's weight is the factor
  // between its working-form values and the caller's (its scale factor,
  // computed or the caller's own array): the search hands this module
  // caller values, already divided by it, so its rules keep weight 1.
  double weight = 1.0;
  double threshold = 0.0;   // semi-continuous threshold
  double upper = 0.0;       // semi-continuous type II: the upper bound
};

struct Rounded {
  double down = 0.0, up = 0.0;  // largest allowed value <= x, smallest >= x
  bool integral = false;        // x counts as an allowed value
};

// Rounding of x by the column's rule.
Rounded roundValue(const ColumnRule& r, const RoundingTolerances& t, double x);

// The grid of an integer column alone (no semi-continuous part): rounding
// of x, already reduced by the anchor and divided by the weight.
Rounded roundOnGrid(double increment, const RoundingTolerances& t, double x);

// The step a flipped level moves by: the increment when positive, the
// distance from x to the next grid value for a grid code, the COARSE
// setting otherwise; times the weight.
double branchStep(const ColumnRule& r, const RoundingTolerances& t, double x);

// Whether an integer rule with this increment moves by at least one unit
// between two allowed values of at least 0 (the penalty strengthening uses
// the smallest gap): the smallest gap between allowed values.
double smallestGap(const ColumnRule& r, const RoundingTolerances& t);

}  // namespace kz
