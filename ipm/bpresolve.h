// The interior point's own presolve: a loop of cheap reductions on a copy
// of the loaded model, a final stage of structural reductions, and the
// postsolve that brings values and duals back to the model as loaded.
//
// The reduced model is handed to the method as a model store of its own,
// which takes the area's store's place while the method runs.
//
// Dual arguments are made in the minimisation form: for L <= a'x <= U the
// row dual y is >= 0 at the lower side and <= 0 at the upper side, and the
// reduced cost of column j is d_j = c_j + (Qx)_j - sum_i a_ij y_i.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ipm/ipm_record.h"
#include "model/store.h"

namespace kz {
struct WorkPool;
}

namespace kz::ipm {

// A fixed-length array carved from a work-pool block (or from the heap
// block of an area without a pool); the block owns the memory.
template <class T>
struct PoolArray {
  T* p = nullptr;
  size_t len = 0;
  T& operator[](size_t i) { return p[i]; }
  const T& operator[](size_t i) const { return p[i]; }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  T* data() { return p; }
  const T* data() const { return p; }
  T* begin() { return p; }
  T* end() { return p + len; }
  const T* begin() const { return p; }
  const T* end() const { return p + len; }
  void fill(const T& v) { std::fill(p, p + len, v); }
};

// A stack of fixed capacity on a carved array. A push beyond the capacity
// is not kept and marks the stack as overflowed (its owner then gives up
// what the stack was for).
template <class T>
struct PoolStack {
  PoolArray<T> a;
  size_t n = 0;
  bool overflowed = false;
  void push_back(const T& v) {
    if (n < a.size())
      a[n++] = v;
    else
      overflowed = true;
  }
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  void clear() {
    n = 0;
    overflowed = false;
  }
  T& operator[](size_t i) { return a[i]; }
  const T& operator[](size_t i) const { return a[i]; }
  T* begin() { return a.begin(); }
  T* end() { return a.begin() + n; }
  const T* begin() const { return a.begin(); }
  const T* end() const { return a.begin() + n; }
};

// One block of work memory, from the area's pool or (without a pool) from
// the heap, carved into arrays front to back.
class WorkBlock {
 public:
  WorkBlock() = default;
  ~WorkBlock() { give(); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  // Takes bytes; false when the pool cannot give them (with orHeap the
  // heap gives them then).
  bool take(WorkPool& pool, int64_t bytes, bool orHeap = false);
  // Gives the block back; false when it was not the pool's last block.
  bool give();
  bool held() const { return base_ != nullptr; }
  template <class T>
  PoolArray<T> carve(int64_t count) {
    PoolArray<T> a;
    a.p = reinterpret_cast<T*>(at_);
    a.len = static_cast<size_t>(count);
    at_ += (count * static_cast<int64_t>(sizeof(T)) + 7) / 8 * 8;
    return a;
  }
  // Bytes that carve() takes for count items of size bytes.
  static int64_t bytesFor(int64_t count, int64_t size) { return (count * size + 7) / 8 * 8; }

 private:
  WorkPool* pool_ = nullptr;
  char* base_ = nullptr;
  char* at_ = nullptr;
  std::vector<char> heap_;
};

// Switch bits of BPRESOLV.
enum : uint32_t {
  kBpRowSingleton = 0x01,
  kBpColSingleton = 0x02,
  kBpRowActivity = 0x04,
  kBpCheapDual = 0x08,
  kBpDualCheck = 0x10,
  kBpBoundCheck = 0x20,
  kBpDuplicates = 0x40,
  kBpDoubleton = 0x80,
  kBpAggregate = 0x100,
  kBpDependent = 0x200,
  kBpSparser = 0x400,
  kBpBoundsBack = 0x800,
  kBpDualRows = 0x1000,
  kBpAggregator = 0x2000,
};

// Postsolve records.
enum class BpOp : uint8_t {
  kFixColumn,    // column j at value v
  kRowSingleton, // row i with column j, entry v; flags: 1 lower, 2 upper came from the row
  kColumnSubst,  // column j out of row i (entry v, dual w, held value z); carry onto k (flags)
  kForcingRow,   // row i; list of columns with values; flags 1: at its upper side
  kRedundantRow, // row i
  kFreeColumn,   // column j (direction flags 1 up) removed with the rows of the list
  kDuplicateRow, // row i into row k, ratio v; flags: 1 lower, 2 upper came from row i
  kDoubletonRow, // row i: column j lost its upper bound (w, z: its bounds), carried onto k (flags)
  kDuplicateCol, // column j merged into k with ratio v; k's bounds w, z; j's bounds in the list
  kRowDual,      // row i held at one side with its dual known: v folded into the costs
  kSparser,      // row i took v times equality row k off; the row's old entries in the list
};

struct BpRecord {
  BpOp op;
  uint8_t flags = 0;
  int32_t i = -1, j = -1, k = -1;
  double v = 0.0, w = 0.0, z = 0.0;
  int32_t listBegin = 0, listEnd = 0;  // into listI
  int32_t dBegin = 0;                  // into listD
};

// A list of row or column numbers, borrowed from its owner for one call.
struct IdList {
  const int32_t* b = nullptr;
  const int32_t* e = nullptr;
  IdList(const int32_t* p, size_t count) : b(p), e(p + count) {}
  IdList(const std::vector<int32_t>& v) : b(v.data()), e(v.data() + v.size()) {}  // NOLINT
  const int32_t* begin() const { return b; }
  const int32_t* end() const { return e; }
  size_t size() const { return static_cast<size_t>(e - b); }
  bool empty() const { return b == e; }
};

struct BpStats {
  int32_t cols = 0, rows = 0;
};

// Result code of a work pool that lost its order in the aggregator stage.
constexpr int32_t kIpmAggregatorMemory = -2;

// The aggregator stage's work arrays, carved from one pool block: by
// column a value, a sum and a position; the equality rows' matrix by
// columns (start, index, value); by row a position.
struct AggregatorWork {
  double* inE = nullptr;
  double* acc = nullptr;
  double* value = nullptr;
  int64_t* posR = nullptr;
  int64_t* start = nullptr;
  int32_t* pos = nullptr;
  int32_t* index = nullptr;
  int64_t entries = 0;
};

class BarrierPresolve {
 public:
  explicit BarrierPresolve(IpmRecord& R);
  ~BarrierPresolve();
  BarrierPresolve(const BarrierPresolve&) = delete;
  BarrierPresolve& operator=(const BarrierPresolve&) = delete;

  // Runs the stages the switch word asks for and puts the reduced model in
  // the area's place. Returns 0, or the result code of an infeasibility.
  int32_t run();
  // Everything was removed: the objective constant is the optimum.
  bool solved() const { return solved_; }
  double objectiveConstant() const { return constant_; }
  // Gives the area its store back (when swapped) and turns values and duals
  // of the reduced model (per combined index of the reduced store, as
  // modelSolution gives them) into those of the model as loaded.
  void restore(std::vector<double>& value, std::vector<double>& reduced);
  // Gives the area its store back without a solution.
  void leave();

  // ---- the working problem (public for the reduction files) ----
  IpmRecord& R;
  ModelArea& area;
  uint32_t word = 0;
  double tolP = 1e-8;
  int32_t n = 0, m = 0;
  // The working copy lives in one block of the work pool (work_), taken
  // by load() and given back when the presolve object goes.
  PoolArray<double> cl, cu, rl, ru, c;
  double constant_ = 0.0;
  PoolArray<int64_t> cs, rs;  // list starts (n + 1, m + 1)
  PoolArray<int32_t> cr, rc;  // rows of the column lists, columns of the row lists
  PoolArray<double> cv, rv;
  PoolArray<int32_t> clen, rlen;  // active entries at the front of each list
  // Each list holds its active entries, then the removed ones (kept for
  // postsolve), then free room up to its end. A list that outgrows its
  // room moves, whole, to the free tail of the storage; the places left
  // behind come back when the lists are compacted.
  PoolArray<int32_t> ctot, rtot;  // entries held, removed ones included
  PoolArray<int64_t> cend, rend;  // end of each list's room
  int64_t colTail = 0, rowTail = 0;  // first entry of the free tail
  PoolArray<int32_t> colGone, rowGone;  // record that removed the item, INT32_MAX active
  PoolArray<uint8_t> quad;              // quadratic columns
  std::vector<int64_t> qs;                // Q (minimisation form, both triangles) by columns
  std::vector<int32_t> qr;
  std::vector<double> qv;
  PoolArray<uint8_t> keepScale;           // rows that must not be rescaled (duplicate partners)
  PoolArray<double> homScale;             // row factor of the homogeneous-row step
  // The postsolve stack, carved from the working copy's block: the
  // records and their lists of items and values. When it overflows, the
  // presolve is given up (the method runs on the model as loaded).
  PoolStack<BpRecord> recs;
  PoolStack<int32_t> listI;
  PoolStack<double> listD;
  bool stackOverflowed() const { return recs.overflowed || listI.overflowed || listD.overflowed || droppedBounds.overflowed; }
  PoolArray<int32_t> rowQ, colQ;  // each item at most once (marks): m and n long
  int32_t rowQn = 0, colQn = 0;
  PoolArray<uint8_t> rowMark, colMark;
  // The loop's work: this pass's rows and columns, the dual check's bounds.
  PoolArray<int32_t> passRows, passCols;
  PoolArray<double> dualLo, dualUp;
  PoolArray<int32_t> singleRows, touchedRows;  // the row-singleton pass's rows (2m), a column's rows (m)
  PoolArray<int32_t> dualQueue;                // the dual check's circular queue (n + 1)
  PoolArray<uint8_t> dualQueued;
  PoolStack<std::pair<int32_t, int32_t>> droppedBounds;  // column, side (0 lower, 1 upper): 2n
  PoolStack<double> droppedValue;
  int32_t code = 0;
  bool solved_ = false;
  bool rescaled = false;  // the homogeneous-row step changed a row
  PoolArray<double> rowFactor, colFactor;  // scale factors (empty: unscaled)
  double objScale = 1.0;
  // The objectives of the method in the model's units.
  void unscaleObjectives(double& pobj, double& dobj) const {
    pobj *= objScale;
    dobj *= objScale;
  }

  // ---- helpers ----
  static bool infL(double v) { return v <= -0.9e23; }
  static bool infU(double v) { return v >= 0.9e23; }
  static constexpr double kInfValue = 1e30;
  // The bounds [L, U] of a row divided by a (the sides swap when a < 0).
  static void dividedBounds(double L, double U, double a, double* lo, double* up) {
    if (a > 0.0) {
      *lo = infL(L) ? -kInfValue : L / a;
      *up = infU(U) ? kInfValue : U / a;
    } else {
      *lo = infU(U) ? -kInfValue : U / a;
      *up = infL(L) ? kInfValue : L / a;
    }
  }
  // The range of x_k = (rhs - aj x_j) / ak for x_j in [lj, uj].
  static void carriedBounds(double rhs, double aj, double ak, double lj, double uj, double* lo, double* up) {
    const double slope = -aj / ak;
    auto at = [&](double xj, bool lowEnd) {
      if (lowEnd ? infL(xj) : infU(xj)) return (slope > 0.0) == lowEnd ? -kInfValue : kInfValue;
      return (rhs - aj * xj) / ak;
    };
    const double v1 = at(lj, true), v2 = at(uj, false);
    *lo = std::min(v1, v2);
    *up = std::max(v1, v2);
  }
  // Tightens [nl, nu] by the finite sides of [lo, up]; bit 1 of flags says
  // the lower side moved, bit 2 the upper.
  static void tighten(double lo, double up, double& nl, double& nu, uint8_t& flags) {
    if (!infL(lo) && lo > nl) {
      nl = lo;
      flags |= 1;
    }
    if (!infU(up) && up < nu) {
      nu = up;
      flags |= 2;
    }
  }
  double tol(double v) const { return (std::fabs(v) + 1.0) * 32.0 * tolP; }
  double colScale(int32_t j) const { return colFactor.empty() ? 1.0 : colFactor[static_cast<size_t>(j)]; }
  double rowScale(int32_t i) const { return rowFactor.empty() ? 1.0 : rowFactor[static_cast<size_t>(i)]; }
  static double meet(double v) { return (std::fabs(v) + 1.0) * 1e-15; }
  void queueRow(int32_t i);
  void queueCol(int32_t j);
  void removeEntryFromRow(int32_t i, int32_t j);
  // Entries the free tail must give for list growth of add entries (0 when
  // the list's own room holds them).
  static int64_t growth(int32_t tot, int64_t room, int64_t add) {
    return tot + add <= room ? 0 : tot + add + tot / 2 + 4;
  }
  // Room for add more entries in column k (row k when !cols); false when
  // the storage cannot give it (nothing changes).
  bool reserve(bool cols, int32_t k, int64_t add);
  // Gives the room that moved lists left behind back to the free tail
  // (columns or rows); false when its work memory cannot be had.
  bool compact(bool cols);
  // Adds a_ij = v to both lists as an active entry; the room is reserved
  // (an entry of the row that cancelled earlier is taken up again).
  void addEntry(int32_t i, int32_t j, double v);
  // Row r takes alpha times equality row e off, taking fill-in; posR is -1
  // for every column on entry and on return, inE holds e's entries by
  // column. Returns the fill-in created, or -1 when the storage has no room
  // for it (nothing changes). Cancelled entries leave both lists.
  int32_t combineRows(int32_t r, int32_t e, double alpha, int64_t* posR, const double* inE);
  // Eliminates column j through equality row e, whose columns every other
  // row of j takes as fill-in where missing; j is then a singleton of e and
  // is substituted out. Returns 1 when j went, 0 when it stays, -1 on
  // infeasibility (code set). fill gets the fill-in created.
  int32_t eliminateThrough(int32_t j, int32_t e, int64_t* posR, double* inE, int32_t* others, int64_t& fill);
  void removeEntryFromCol(int32_t j, int32_t i);
  void removeRow(int32_t i);
  void removeColumn(int32_t j);
  // Fixes column j at v: objective constant, row bounds, Q terms; the
  // column leaves. Does not push a record.
  void fixColumn(int32_t j, double v);
  int32_t push(const BpRecord& r);
  // Smallest and largest activity of row i over its active columns except
  // skip: finite parts and counts of infinite terms.
  void activity(int32_t i, int32_t skip, double& lo, int32_t& loInf, double& hi, int32_t& hiInf) const;
  void infeasible(bool dual, bool row, int32_t index, const char* check);
  void countLine(const char* label, const BpStats& s, const char* tail = " rows removed");

  // ---- the reductions (bpresolve_loop.cpp, bpresolve_final.cpp) ----
  void homogeneousRows();
  // The presolve loop with the given bits; false when its work memory
  // cannot be had (nothing was done).
  bool loop(uint32_t bits);
  bool rowSingletons(IdList rows);
  bool colSingletons(IdList cols, BpStats* total = nullptr);
  bool rowActivity(IdList rows);
  bool cheapDual(IdList cols);
  bool dualCheck(IdList cols);
  void removeWithRows(int32_t j, bool up, BpStats& st);
  bool movesAwayFromAllRows(int32_t j, bool up) const;
  bool duplicateRows();
  bool boundCheck();
  bool doubletonRows();
  bool duplicateCols();
  bool aggregatorStage();  // false: skipped for memory
  int32_t dependentRows();  // 1 done, 0 inconsistent rows (code set), -1 no memory
  bool sparser();
  bool aggregate();  // false: infeasibility found (code set)
  int32_t takeRowOff(int32_t r, int32_t e, double alpha, const int64_t* posR, const double* inE);
  // False when its work memory cannot be had (the model stays unscaled).
  bool scaleModel(int method);
  void objectiveScale();
  void boundsBack();

 private:
  WorkBlock work_;  // the working copy
  bool swapped_ = false;
  bool quietCounts_ = false;  // reduction lines held back (inside the aggregator)
  AggregatorWork agg_;        // set while the aggregator stage runs
  ModelStore reducedStore_;
  std::vector<int32_t> redCol_, redRow_;  // reduced index -> working column / row
  std::vector<int32_t> colptrV_, rownosV_, qpStartV_, qpRowV_;
  std::vector<uint32_t> kindV_;
  std::vector<double> aV_, loV_, upV_, qpValueV_, bndminV_, bndmaxV_;
  // Takes the working copy's block and fills it; false when the pool
  // cannot hold it.
  bool load();
  void buildReducedStore();
  // Gives the reduced model's arrays back (after a failed build).
  void dropReducedStore();
  void postsolve(std::vector<double>& x, std::vector<double>& y) const;
};

}  // namespace kz::ipm
