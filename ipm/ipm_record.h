// The interior point's solver record: the model in the form the method
// works on, the settings taken from the options, the iterate and its
// directions.
//
// The working form. Every column and every non-equality row of the loaded
// model becomes a variable x_k of
//     minimise  c'x + 1/2 x'Qx + constant
//     subject to  A x = b,   x_k >= 0 (one-bound and boxed), x_k + w_k = u_k (boxed),
// with free variables unrestricted. A column or row activity v is written
// v = offset_k + sign_k * x_k: one-bound items are shifted to their bound
// and mirrored when only the upper bound is finite; boxed items are shifted
// to the lower bound. A row r with A_r x in [l, u], l < u, gets the variable
// s = A_r x and the equation A_r x - s = 0; an equality row keeps A_r x = b.
// Fixed columns leave the problem (their contribution moves into b and the
// objective constant), free rows too.
//
// Duals: y for the equations, z >= 0 for x >= 0, v >= 0 for the upper
// slacks w, with c + Qx - A'y - z + v = 0 at the optimum.
//
// Indices are 0-based inside the solver; the factorization's arrays are
// 1-based as it wants them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/area.h"

namespace kz::ipm {

class Cholesky;

// Variable classes.
enum : int8_t { kVarFree = 0, kVarLower = 1, kVarBoxed = 2 };

// Result codes of the method.
enum : int32_t {
  kIpmNonOptimal = 1,
  kIpmOptimal = 2,
  kIpmDualInfeasible = 3,   // unbounded model
  kIpmPrimalInfeasible = 4,
  kIpmNumerical = 6,
  kIpmIndefinite = 8,
  kIpmTimeLimit = 10,
  kIpmIterationLimit = 12,
  kIpmUserBreak = 14,
  kIpmCallbackStop = 16,
  kIpmNoMemory = -1,
};

struct IpmSettings {
  double stop1 = 1e-8;     // relative duality gap
  double stop2 = 1e-20;    // complementarity
  double primalTol = 1e-8;
  double dualTol = 1e-7;
  double density = 1e-5;
  double pStep = 0.999, dStep = 0.999;
  int32_t refine = 5;
  int32_t order = 0;
  int printLevel = 0;       // 5: the detailed trace
  bool iterationLog = false;  // Set Debug 2 or more
};

// The fixed constants of the method.
constexpr int32_t kIterationCap = 199;
constexpr int32_t kIndefiniteCap = 50;
constexpr int32_t kMaxCorrections = 10;
constexpr double kTiny = 1e-35;
constexpr double kMuFloor = 1e-15;
constexpr double kBlowUp = 10000.0;
constexpr double kRegularisation = 1e-6;

struct IpmProblem {
  int32_t m = 0;        // equations
  int32_t nv = 0;       // variables
  int32_t nStruct = 0;  // the model's columns (first variables that are columns are mapped below)
  // A by columns, 1-based for the factorization: column k (1..nv) holds
  // start[k] .. start[k+1]-1; start has nv + 2 entries.
  std::vector<int64_t> start;
  std::vector<int32_t> index;
  std::vector<double> value;
  std::vector<double> c, b, u;      // u: upper bound of boxed variables
  std::vector<int8_t> cls;
  // Q of the working form, both triangles, by columns (0-based).
  std::vector<int32_t> qStart, qIndex;
  std::vector<double> qValue;
  std::vector<double> qDiag;
  bool quadratic = false;
  bool offDiagonal = false;
  double constant = 0.0;  // objective constant of the working form
  // Back to the model: variable k is item[k] (combined index), with
  // value = offset[k] + sign[k] * x_k.
  std::vector<int32_t> item;
  std::vector<double> offset, sign;
  // Per item of the model (combined index): the variable (-1 none) and the
  // equation of a row (-1 none).
  std::vector<int32_t> varOf, eqOf;
  // Fixed columns: their value.
  std::vector<double> fixedValue;
  double objSense = 1.0;  // -1 when maximising: the working form minimises -f
  int32_t counts[3] = {0, 0, 0};  // free, one-bound, boxed variables
  int32_t equalityRows = 0, rangedRows = 0;
};

// The quadratic terms folded into the normal equations: every connected
// block of Q's off-diagonal terms is eliminated with a dense factor of its
// part of Q + Θ⁻¹, H_B = L_B L_B', and enters the normal matrix through the
// columns of A_B L_B^-T (dense over the rows the block touches).
struct QuadraticFold {
  bool active = false;
  std::vector<int32_t> blockOf;              // per variable: block, -1 for a variable of its own
  std::vector<std::vector<int32_t>> vars;    // per block: its variables
  std::vector<std::vector<int32_t>> rows;    // per block: the equations it touches (0-based)
  std::vector<std::vector<double>> factor;   // per block: L_B, k x k by rows
  // The matrix handed to the factorization, 1-based: the variables of their
  // own first (as in A), then per block its k columns over its rows.
  std::vector<int64_t> start;
  std::vector<int32_t> index;
  std::vector<double> value;
  std::vector<int64_t> blockStart;           // per block: its first column's position
  std::vector<double> d;                     // diagonal for the factorization
  int32_t columns = 0;
  int32_t largest = 0;
  // Work of the factorization and the solves, sized at the first use.
  std::vector<int32_t> local;
  std::vector<double> rowWork, entryWork;
  mutable std::vector<double> solveWork;
};

struct IpmIterate {
  std::vector<double> x, w, y, z, v;
};

struct IpmRecord {
  ModelArea* area = nullptr;
  IpmSettings set;
  IpmProblem p;
  IpmIterate it, dir, aff, trial;
  std::unique_ptr<Cholesky> chol;
  QuadraticFold fold;
  int32_t indefiniteSteps = 0;
  // Work vectors.
  std::vector<double> d, rowReg, rp, ru, rd, rxz, rwv, r1, ry, tmp, qx, qdx;
  std::vector<double> colVal;  // values of the matrix handed to the factorization
  // Work of the solves and the centrality corrections (sized once).
  std::vector<double> e1, e2, cx, cy, qv, rhs, cxz, cwv, qx2, tmp2, pcgP, pcgHp;
  std::vector<double> keepX, keepY;  // the direction before a refinement step
  // Progress.
  int32_t iteration = 0;
  int32_t code = 0;
  double pobj = 0.0, dobj = 0.0;
  double mu = 0.0;
  double growthCap = 1000.0;
  double objectiveUnit = 1.0;  // 1 of the model's objective in the working form's units
  double rowRegValue = 1e-9;  // the diagonal on the rows of the normal matrix
  bool nearOptimal = false;
  int32_t nearCount = 0;
  int32_t corrections = 0, solves = 0;
  int32_t fixedCount = 0, rowsRelaxed = 0, upRelaxed = 0;
  double relPrimal = 0.0, relDual = 0.0, relUpper = 0.0;
  int32_t pairs = 1;
  std::string stopMessage;
  // Bound handling: the bounds of each variable still in the iteration
  // (bit 1 lower, bit 2 upper) and where a variable that left it was fixed
  // (1 lower bound, 2 upper bound, 0 none).
  std::vector<int8_t> side, fixedAt;
};

}  // namespace kz::ipm
