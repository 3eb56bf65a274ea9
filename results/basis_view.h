// The final basis of the last simplex solve as the sensitivity analysis and
// the tableau listings see it: basis positions, the solver's values,
// bounds and reduced costs (scaled minimisation form), and FTRAN / BTRAN
// on the factors the solve left. This is the only place the results layer
// reaches into the LP engine's state.
#pragma once
#include <cstdint>

#include "model/area.h"

namespace kz::basisview {

// Whether the area holds an optimal or integer simplex basis with usable
// factors (refactorizing the same basis when the factors were dropped).
bool available(ModelArea& a);
// Whether the last solve was an interior-point solve.
bool interiorSolve(const ModelArea& a);
// Model status of the last solve (15 when there was none).
int16_t modelStatus(const ModelArea& a);

// Basis positions 1..size() hold the basic variables of the active rows.
int32_t size(const ModelArea& a);
int32_t basicAt(const ModelArea& a, int32_t p);
// The basis position of item k, 0 when nonbasic.
int32_t positionOf(const ModelArea& a, int32_t k);
// Whether constraint row item i takes part in the current solve.
bool rowActive(const ModelArea& a, int32_t i);
// The variables that take part in the solve (basic and nonbasic), and
// their count.
const int32_t* variables(const ModelArea& a);
int32_t variableCount(const ModelArea& a);

// The solver's value, bounds (-1e200 / 1e200 when infinite), reduced cost
// and at-upper mark of item k.
double value(const ModelArea& a, int32_t k);
double lower(const ModelArea& a, int32_t k);
double upper(const ModelArea& a, int32_t k);
double reducedCost(const ModelArea& a, int32_t k);
bool atUpper(const ModelArea& a, int32_t k);
// The coefficient of row item i's logical in its own row.
double logicalCoefficient(const ModelArea& a, int32_t i);

// FTRAN of item k's column: out[1..size()] by basis position.
void ftranItem(ModelArea& a, int32_t k, double* out);
// BTRAN of the unit vector of position p: out[1..size()] by basis row.
void btranPosition(ModelArea& a, int32_t p, double* out);
// Dot product of item k's column with a vector by basis row.
double dotColumn(const ModelArea& a, int32_t k, const double* byRow);

}  // namespace kz::basisview
