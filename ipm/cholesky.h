// Interface changes since the first version, all compatible: solveCg()
// added; pivotTolerance default 1e-13; the refinement compares the largest
// residual magnitude with its target.
//
// Sparse Cholesky factorization of the normal-equations matrix of the
// interior point, M = A D A' + R, with D > 0 diagonal (n) and R >= 0 an
// optional diagonal on the rows (m).
//
// Life cycle: analyse() once per structure of A (dense columns, ordering,
// symbolic factor, supernodes, all work arrays), then factor(D, R) at every
// iteration and any number of solve()/solveRefined() with that factor.
// factor() and the solves never allocate: everything they touch was taken at
// analyse() time, from the work pool when one is given, else from the heap.
//
// Indexing, as everywhere in the library: 1-based. Rows are 1..m, columns
// 1..n; every vector has m + 1 (or n + 1) entries and entry 0 is not used.
// A is given by columns: column j (1..n) holds the entries k with
// colStart[j] <= k < colStart[j + 1] of rowIndex[] (rows 1..m) and value[];
// colStart has n + 2 entries (colStart[0] is not read). The arrays must stay
// valid and unchanged in structure from analyse() to the last solve; values
// may change between factorizations (the structure may not).
//
// Dense columns (length at least the dense threshold) stay out of M; the
// solves bring them back through a small dense correction (product-form
// Schur complement), so that solve() always answers for the full
// A D A' + R.
//
// Pivots: a pivot at most pivotTolerance times the largest diagonal entry of
// its column of M goes to the pivot handler (flags below). A row without any
// active entry (zero row of A restricted to positive D, or a row dependent on
// earlier ones) gets pivot 0 and is dropped: its solution component is 0
// and its right-hand side must be 0 for the system to be consistent. The
// dropped rows of the last factorization are listed by droppedRows().
//
// Printed lines go to the line sink given in the settings (one call per
// line, without the newline); no sink, no lines.
#pragma once
#include <cstdint>

namespace kz {
struct WorkPool;
}

namespace kz::ipm {

// Pivot-handling flags.
constexpr int32_t kPivColumnReg = 0x01;     // column-side regularisation on
constexpr int32_t kPivRowReg = 0x02;        // row-side regularisation on
constexpr int32_t kPivColumnTiny = 0x08;    // tiny pivot at a column position:
                                            // -1/max(r_g, -r_p)
constexpr int32_t kPivRowTiny = 0x10;       // tiny pivot at a row position with
                                            // active entries: +1/max(r_p, r_g)
constexpr int32_t kPivRowRhs = 0x20;        // empty row with a nonzero rhs:
                                            // pivot 1/max(r_p, r_g)
constexpr int32_t kPivEmptyAsActive = 0x80; // empty rows handled as active ones
constexpr int32_t kPivDefault = 27;

// Ordering choice (ORDER).
constexpr int32_t kOrderNatural = -1;       // below -1: reverse natural
constexpr int32_t kOrderAuto = 0;           // best of MD / ND / multisection
constexpr int32_t kOrderMinDegree = 1;
constexpr int32_t kOrderMinFill = 2;
constexpr int32_t kOrderNestedDissection = 3;
constexpr int32_t kOrderMultisection = 4;   // and above

// Results of analyse() and factor().
constexpr int32_t kCholOk = 0;
constexpr int32_t kCholBadInput = 1;        // sizes, indices or values wrong
constexpr int32_t kCholBreakdown = 2;       // factor(): non-finite or negative
                                            // pivot that the handler could not
                                            // repair
constexpr int32_t kCholNotAnalysed = 3;     // factor()/solve() before analyse()
                                            // or factor()
constexpr int32_t kCholOutOfMemory = -1;    // work memory too small (negative,
constexpr int32_t kCholOrderNoMemory = -2;  // as the barrier reports it)

// Refinement status of solveRefined().
constexpr int32_t kRefineConverged = 0;     // residual within the target
constexpr int32_t kRefineNear = 1;          // within 100 x the target
constexpr int32_t kRefineBudgetSpent = 2;
constexpr int32_t kRefineUndone = 3;        // a step did not help; undone
constexpr int32_t kRefineNone = 4;          // no refinement made

using CholLineSink = void (*)(void* context, const char* line);

struct CholSettings {
  double density = 1e-5;          // DENSITY: dense threshold o = density*m
                                  // when positive, -density otherwise
  int32_t order = kOrderAuto;     // ORDER
  bool generalDenseMethod = false;// every column longer than o is dense
                                  // (the fallback after the heuristic)
  int32_t maxSuperWidth = 240;    // supernodes are cut to this width
  int32_t minSuperWidth = 4;      // narrower runs are plain columns
  int32_t longColumn = 350;       // columns this long get the dense test
  double denseShare = 0.5;
  double denseFactor = 1.35;
  int32_t pivotFlags = kPivDefault;
  double pivotTolerance = 1e-13;  // relative tiny-pivot threshold
  double regGlobal = 1e-30;       // r_g of the pivot handler (a tiny pivot
                                  // becomes 1/r_g: its component vanishes)
  int32_t threads = 1;            // worker threads (only 1 is used)
  int32_t refineSteps = 5;        // refinement power of solveRefined()
  CholLineSink sink = nullptr;    // printed lines
  CholLineSink traceSink = nullptr;  // lines of the detailed trace
                                  // (refinement, conjugate gradient,
                                  // pivot statistics); same context
  void* sinkContext = nullptr;
  bool quadratic = false;         // M carries folded quadratic terms
};

// A by columns, as described above.
struct CholMatrix {
  int32_t m = 0;
  int32_t n = 0;
  const int64_t* colStart = nullptr;  // n + 2 entries
  const int32_t* rowIndex = nullptr;
  const double* value = nullptr;
};

// Figures of the analysis, for the barrier's statistics line and budgets.
struct CholStats {
  int32_t denseColumns = 0;
  int32_t superdenseColumns = 0;
  int32_t orderUsed = 0;          // the ORDER value whose order was kept
  int64_t nnzM = 0;               // sub-diagonal nonzeros of M (sparse part)
  int64_t nnzL = 0;               // nonzeros of L, diagonal included
  int64_t indexEntries = 0;       // row indices stored for L (compressed)
  double flops = 0;               // operation count of one factorization
  double solveFlops = 0;          // of one solve
  double denseFlops = 0;          // share of flops done in the dense window
  int32_t supernodes = 0;
  int32_t supernodalColumns = 0;
  int32_t denseWindowStart = 0;   // first column of the full trailing
                                  // triangle (m + 1: none)
  double orderSeconds = 0;
  double symbolicSeconds = 0;
  int64_t poolBytes = 0;          // held in the work pool after the
                                  // analysis (0 on the heap)
};

class CholeskyImpl;
class Cholesky;

// Instrumentation: when set, called on the calling thread on entry (true)
// and exit (false) of factor() and of every solve. Null: nothing is called.
using CholProbe = void (*)(const Cholesky& c, bool enter);
void setCholProbe(CholProbe probe);

class Cholesky {
 public:
  Cholesky();
  ~Cholesky();
  Cholesky(const Cholesky&) = delete;
  Cholesky& operator=(const Cholesky&) = delete;

  // Dense columns, ordering, symbolic factorization, work arrays. pool may
  // be null (heap). Blocks taken from the pool are given back by release()
  // or the destructor, most recent first: take nothing from the pool after
  // analyse() that must outlive the factor. Returns kCholOk or a failure
  // code (negative for memory).
  int32_t analyse(const CholMatrix& a, const CholSettings& s,
                  WorkPool* pool = nullptr);

  // Numeric factorization of A D A' + R; d has n + 1 entries (d[j] >= 0;
  // 0 removes column j), rowReg m + 1 entries or null (R = 0). Returns
  // kCholOk or kCholBreakdown (kCholNotAnalysed).
  int32_t factor(const double* d, const double* rowReg = nullptr);

  // x = M^-1 b (b and x m + 1 entries; they may be the same array).
  int32_t solve(const double* b, double* x) const;

  // Solve followed by iterative refinement against the full M (dense
  // columns included) until max|M x - b| <= target (target >= 0 is raised to
  // at least 1e-10 * max|b|; a negative target is used by its magnitude),
  // or the step budget (settings.refineSteps) is spent. Returns the
  // refinement status; *residual (when not null) gets the final
  // max|M x - b|.
  int32_t solveRefined(const double* b, double* x, double target,
                       double* residual = nullptr);

  // Conjugate-gradient continuation from the x given (for instance the
  // result of solveRefined), preconditioned by the factorization, at most
  // settings.refineSteps iterations; target as for solveRefined. The iterate
  // with the smallest residual is returned; the iterations stop early when
  // the step falls below 1e-12 of the iterate or the target is met. Returns
  // kRefineConverged, kRefineNear, otherwise kRefineUndone; *residual gets
  // the final max|M x - b|.
  int32_t solveCg(const double* b, double* x, double target,
                  double* residual = nullptr);

  // The refinement power of solveRefined() and solveCg() (at least 0);
  // the interior point raises it in its tolerant mode.
  void setRefineSteps(int32_t steps);
  int32_t refineSteps() const;

  // y = M x for the current D and R (full M, dense columns included).
  void multiply(const double* x, double* y) const;

  // Rows dropped by the last factor() (1-based row numbers), and how many.
  int32_t droppedCount() const;
  const int32_t* droppedRows() const;

  // The elimination order: perm()[k] is the row eliminated k-th (k 1..m).
  const int32_t* perm() const;
  // Dense columns (1-based column numbers) and their count.
  int32_t denseCount() const;
  const int32_t* denseColumns() const;

  const CholStats& stats() const;

  // Gives every work array back (pool blocks most recent first).
  void release();

 private:
  CholeskyImpl* impl_;
};

}  // namespace kz::ipm
