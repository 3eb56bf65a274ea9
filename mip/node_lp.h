// The search's view of the LP engine: column bounds of the working form,
// the re-solve of a node from the current basis (dual simplex, cutoff and
// node time cap), values, reduced costs, the objective and one tableau row.
// Every access of the search to the engine's state goes through here.
//
// Terms: "internal" values are those of the simplex working form (scaled,
// shifted, possibly mirrored); the objective V is the working form's
// objective in the sense in which larger is better (V = -sum cost x).
// Caller values are an affine map of internal ones per column.
#pragma once
#include <cstdint>
#include <vector>

#include "lp/basis.h"
#include "lp/lu.h"
#include "model/area.h"

namespace kz {

// Outcome of a node LP.
enum class NodeLpResult : int8_t {
  kOptimal,     // optimal basis
  kInfeasible,  // infeasible, cut off by the bound, or numerically hopeless
  kNodeCap,     // stopped by the node time cap
  kTimeLimit,   // the solve's time limit or a stop request
  kIterLimit,   // the solve's iteration limit
  kFailed       // anything else (memory, factorization)
};

class NodeLp {
 public:
  explicit NodeLp(ModelArea& a);

  int32_t columns() const { return n_; }
  // Every variable of the working form (columns 1..n, logicals above),
  // the objective row's logical excluded.
  const std::vector<int32_t>& variables() const;
  bool isColumn(int32_t k) const { return k >= 1 && k <= n_; }

  // Values and bounds (internal); inline, as the penalties read them for
  // every entry of a tableau row.
  double value(int32_t k) const { return L_.x[static_cast<size_t>(k)]; }
  double lower(int32_t k) const { return L_.lower[static_cast<size_t>(k)]; }
  double upper(int32_t k) const { return L_.upper[static_cast<size_t>(k)]; }
  bool basic(int32_t k) const { return L_.posOf[static_cast<size_t>(k)] != 0; }
  bool atUpper(int32_t k) const { return !basic(k) && (a_.store.kind[k] & kKindAtUpper); }
  // Basis position of a basic variable (1-based), 0 when nonbasic.
  int32_t position(int32_t k) const { return L_.posOf[static_cast<size_t>(k)]; }
  // New bounds of variable k; a nonbasic variable moves onto its bound.
  void setBounds(int32_t k, double lo, double up);

  // Caller value of column j at internal value x, the caller units per
  // internal unit (negative for a mirrored column) and the inverse map.
  double callerValue(int32_t j, double x) const { return offset_[j] + slope_[j] * x; }
  double callerValue(int32_t j) const { return callerValue(j, value(j)); }
  double slope(int32_t j) const { return slope_[j]; }
  double internalValue(int32_t j, double v) const { return (v - offset_[j]) / slope_[j]; }

  // Re-solves the node from the current basis. cutoff: the dual may stop
  // once the node's bound no longer exceeds it (V scale); capSeconds > 0
  // caps the node's time.
  NodeLpResult resolve(double cutoff, int32_t capSeconds);

  // The objective V of the current point and its caller-sense value.
  double objective() const;
  double callerObjective(double v) const;
  // Simplex iterations of the solve so far.
  int32_t iterations() const;
  // The LP status code of the last re-solve.
  int16_t lastStatus() const;

  // Recomputes the reduced costs of the current basis (V sense: the
  // internal minimisation's d, cost per internal unit). false when the
  // basis cannot be factorized.
  bool refreshReducedCosts();
  double reducedCost(int32_t k) const { return d_[static_cast<size_t>(k)]; }

  // The tableau row of basis position p (B^-1 a_k for the nonbasic k): the
  // entries are read with rowEntry until clearRow.
  int32_t tableauRow(int32_t p);
  const int32_t* rowIndex() const;
  const double* rowValues() const;
  double rowEntry(int32_t k) const;
  void clearRow();

  // Tableau rows of one basis built on several threads. Each thread works
  // on a RowWork of its own: a twin of the factors and its own row arrays.
  // Every row of a run starts from the Btran density the run began with,
  // so that a row comes out the same on whichever thread it is built.
  struct RowWork {
    lu::LuFactor lu;
    std::vector<double> rho, prow;
    std::vector<int32_t> rhoIdx, prowIdx;
    int32_t rhoN = 0, prowN = 0;
  };
  // Starts a run of rows (before the first row of a node's penalties).
  void beginRows();
  // On a worker: makes w a twin of the factors as they are now (they must
  // not change until the run ends). The first call sizes w's arrays.
  void prepareRows(RowWork& w) const;
  // The tableau row of basis position p into w (read from w.prow and
  // w.prowIdx[0 .. returned count)); clearRows(w) before the next row.
  int32_t tableauRow(RowWork& w, int32_t p) const;
  void clearRow(RowWork& w) const;
  // The factors' eta work and Btran density as the rows left them: a run
  // built elsewhere hands them back with endRows so that the engine goes
  // on exactly as if the rows had been built here.
  int64_t etaWork(const RowWork& w) const { return w.lu.etaWork(); }
  int64_t etaWork() const;
  double btranDensity(const RowWork& w) const { return w.lu.btranDensity(); }
  void endRows(double density, int64_t extraEtaWork);

  // Number of variables (columns and logicals); values of all of them.
  int32_t variableCount() const;
  void saveValues(std::vector<double>& x) const;
  void restoreValues(const std::vector<double>& x);
  // Leaves the engine outside the search with the given LP, model and
  // solver status.
  void endSearch(int16_t lpStatus, int16_t modSts, int16_t solSts);
  // Elapsed seconds of the solve and the stop request.
  int32_t elapsed() const;
  bool stopRequested();
  // The stop request came from the user's break key.
  bool userBreak() const;

  // Basis snapshots: two bits per variable (basic, at upper bound),
  // sixteen variables per 32-bit word. restoreBasis installs a snapshot,
  // refactorizes and recomputes the values; false when that failed.
  int32_t basisWords() const { return (variableCount() + 15) / 16; }
  void saveBasis(uint32_t* w) const;
  bool restoreBasis(const uint32_t* w);

  double primalTolerance() const;
  double entryTolerance() const;
  double pivotTolerance() const;

 private:
  ModelArea& a_;
  LpState& L_;
  int32_t n_ = 0;
  double sigma_ = 1.0;  // +1 minimising, -1 maximising
  std::vector<double> slope_, offset_;
  std::vector<double> d_, y_;
  double rowDensity_ = -1.0;  // Btran density at the start of the run of rows
};

}  // namespace kz
