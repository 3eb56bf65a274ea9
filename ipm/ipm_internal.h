// The routines of the interior point shared by its files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ipm/ipm_record.h"

namespace kz::ipm {

// ipm_setup.cpp
int32_t buildWorkingForm(IpmRecord& R);
void modelSolution(const IpmRecord& R, std::vector<double>& value, std::vector<double>& reduced);

// ipm_qfold.cpp: the structure (false when the blocks are too large to
// fold), the factorization of the blocks for the diagonal h (Q's diagonal
// included; false when a block is not positive definite) and x = H⁻¹ v.
bool buildFold(IpmRecord& R);
bool factorFold(IpmRecord& R, const std::vector<double>& h);
void applyHinv(const IpmRecord& R, const std::vector<double>& h, const std::vector<double>& v, std::vector<double>& x);

// ipm_method.cpp: the iterations from the starting point to a result code.
int32_t runIterations(IpmRecord& R);

// ipm_log.cpp
// A line of the solver log: printed when the iteration log is on, or
// always when it starts with '$' (which is dropped).
void solverLog(IpmRecord& R, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A line of the detailed trace (print level 5 only).
void solverTrace(IpmRecord& R, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void iterationLogLine(IpmRecord& R, char mode, int32_t solves, int32_t corrections);
// BarrierCheckpoint: the iteration count, the callback, the progress line
// and the limits; with a nonzero code the reason line and the banner.
int32_t checkpoint(IpmRecord& R, int32_t code, double pobj, double dobj);

}  // namespace kz::ipm
