// The outcome of a solve that needs a method this build does not have.
#pragma once

#include "model/area.h"

namespace kz {

// Writes the line text (error class), and ends the solve with return code
// 900, function value 1, ModSts 13 (error, no solution) and SolSts 10
// (solver failure): never a success, never another method's answer.
void methodNotAvailable(ModelArea& a, const char* text);

}  // namespace kz
