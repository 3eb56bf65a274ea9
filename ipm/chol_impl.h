// Internal state of the normal-equations Cholesky factorization and the
// routines of its phases, each in a file of its own:
//   chol_dense.cpp     dense-column detection
//   chol_order.cpp     structure of M, the ordering driver and operation counts
//   chol_mindeg.cpp    minimum degree and minimum local fill (quotient graph)
//   metis_adapter.cpp  nested dissection through METIS
//   chol_symbolic.cpp  elimination tree, column counts, supernodes, L structure
//   chol_numeric.cpp   left-looking supernodal factorization, pivot handler
//   chol_solve.cpp     triangular solves, dense-column correction, refinement
//   cholesky.cpp       the public class and the work memory
//
// Inside, indices are 0-based (rows 0..m-1 of A, columns 0..n-1, positions
// 0..m-1 of the elimination order); the public interface converts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory_resource>
#include <optional>
#include <vector>

#include "ipm/cholesky.h"

namespace kz {
struct WorkPool;
}

namespace kz::ipm {

// Work memory: blocks from the pool when there is one, else from the heap;
// given back most recent first.
//
// The analysis runs inside one region: the pool's whole free space taken as
// a single block. The arrays that outlive the analysis are cut from its
// front, the temporaries of the analysis (graphs, orderings, counts) from
// its back; at the end the block shrinks to its front part. So the analysis
// leaves nothing behind but its results and takes nothing from the heap,
// METIS's own work arrays apart: METIS allocates them itself, and is called
// only when the region could hold them.
class CholArena {
 public:
  explicit CholArena(WorkPool* pool = nullptr) : pool_(pool) {}
  ~CholArena() { releaseAll(); }
  void setPool(WorkPool* pool) { pool_ = pool; }
  void* take(int64_t bytes);  // null when short of memory
  template <class T>
  T* take(int64_t count) {
    return static_cast<T*>(take(count * static_cast<int64_t>(sizeof(T))));
  }
  void releaseAll();
  // The region (pool only; false when none could be had).
  bool beginRegion();
  void endRegion();
  bool inRegion() const { return regionBase_ != nullptr; }
  int64_t regionRoom() const { return back_ - front_; }
  // Temporaries from the back of the region: null when it is full.
  void* takeBack(size_t bytes, size_t align);
  void giveBack(void* p, size_t bytes);

 private:
  WorkPool* pool_;
  std::vector<void*> blocks_;
  void* regionBlock_ = nullptr;
  char* regionBase_ = nullptr;
  char* front_ = nullptr;
  char* back_ = nullptr;
};

// Where the analysis takes its temporaries: the back of the current
// region of this thread, else the heap.
std::pmr::memory_resource* scratchResource();
// Free bytes of the region the temporaries come from; -1 on the heap.
int64_t scratchRoom();

// The back of a region as a memory resource (a full region throws
// std::bad_alloc, which the analysis turns into its memory codes).
class RegionBack : public std::pmr::memory_resource {
 public:
  explicit RegionBack(CholArena& a) : a_(a) {}

 private:
  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void* p, size_t bytes, size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
  CholArena& a_;
};

// Makes the back of a's region this thread's scratch memory while it lives
// (the most recent block given back is reused); without a region it does
// nothing.
class ScratchScope {
 public:
  explicit ScratchScope(CholArena& a);
  ~ScratchScope();
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;

 private:
  std::optional<RegionBack> back_;
  std::pmr::memory_resource* saved_ = nullptr;
  const CholArena* savedArena_ = nullptr;
  bool active_ = false;
};

template <class T>
struct ScratchAlloc {
  using value_type = T;
  std::pmr::memory_resource* r;
  ScratchAlloc() noexcept : r(scratchResource()) {}
  template <class U>
  ScratchAlloc(const ScratchAlloc<U>& o) noexcept : r(o.r) {}
  T* allocate(size_t n) { return static_cast<T*>(r->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) noexcept { r->deallocate(p, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const ScratchAlloc<U>& o) const noexcept { return r == o.r; }
  template <class U>
  bool operator!=(const ScratchAlloc<U>& o) const noexcept { return r != o.r; }
};
template <class T>
using SVec = std::vector<T, ScratchAlloc<T>>;

// Printed lines.
void cholPrint(const CholSettings& s, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Lines of the detailed trace.
void cholTrace(const CholSettings& s, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// A symmetric pattern without diagonal, both halves (adjacency lists).
struct Graph {
  int32_t n = 0;
  SVec<int64_t> start;  // n + 1
  SVec<int32_t> adj;
};

struct CholeskyImpl {
  CholSettings set;
  CholMatrix a;
  CholArena arena;
  CholStats st;
  bool analysed = false;
  bool factored = false;
  int32_t m = 0, n = 0;

  // A by rows (sparse columns only): row i has columns rowCol[rowStart[i]..)
  // with the position of the entry in A's arrays in rowPos[].
  int64_t* rowStart = nullptr;
  int32_t* rowCol = nullptr;
  int64_t* rowPos = nullptr;

  // Dense columns (0-based) and the flag per column.
  int32_t nDense = 0;
  int32_t* dense = nullptr;
  char* isDense = nullptr;

  // Elimination order: perm[k] = row eliminated k-th; iperm its inverse.
  int32_t* perm = nullptr;
  int32_t* iperm = nullptr;
  int32_t* permOut = nullptr;      // 1-based copies for the caller
  int32_t* denseOut = nullptr;

  // Supernodes: ns of them, columns superStart[s] .. superStart[s+1]-1 (in
  // elimination positions); the row structure of s is the lRows[s] entries
  // from lIndex + lIdxStart[s] (positions, sorted, the supernode's own
  // columns first); its values are a column-major block of (rows x width)
  // at lValue + lValStart[s]. The index file is compressed: a supernode
  // whose rows below it are exactly the structure of the next supernode
  // stores only its own columns, right in front of the next one's list,
  // and reads on into it.
  int32_t ns = 0;
  int32_t* superStart = nullptr;
  int32_t* colSuper = nullptr;     // supernode of each column
  int64_t* lIdxStart = nullptr;
  int32_t* lRows = nullptr;
  int32_t* lIndex = nullptr;
  int64_t* lValStart = nullptr;
  double* lValue = nullptr;
  int32_t maxRows = 0;             // largest row count of a supernode
  int32_t maxWidth = 0;

  // Numeric work: relative positions, the update buffer, the linked lists of
  // the left-looking factorization, the pivot record.
  int32_t* relPos = nullptr;       // m
  double* upd = nullptr;           // maxRows * maxWidth
  int32_t* linkHead = nullptr;     // ns
  int32_t* linkNext = nullptr;     // ns
  int64_t* linkPos = nullptr;      // ns: next row position in lIndex
  double* colMax = nullptr;        // m: largest entry of each column of M
  char* pivKind = nullptr;         // m: 0 normal, 1 regularised, 2 dropped
  int32_t* dropped = nullptr;      // m (1-based row numbers)
  int32_t nDropped = 0;
  const double* d = nullptr;       // the current D (1-based, as given)
  const double* rowReg = nullptr;  // the current R (1-based) or null

  // Solve work.
  double* w1 = nullptr;            // m
  double* w2 = nullptr;            // m
  double* w3 = nullptr;            // m
  double* w4 = nullptr;            // m
  double* rv = nullptr;            // m: refinement residual
  double* dx = nullptr;            // m: refinement step
  double* xk = nullptr;            // m: refinement's previous iterate
  double* w5 = nullptr;            // m: conjugate-gradient work

  // Dense-column correction: q = nDense + nExtra columns V (dense columns,
  // then unit vectors of rows regularised because only dense columns cover
  // them), weights, and the LU of S = W^-1 + V' Ms^-1 V (q x q).
  int32_t nExtra = 0;
  int32_t* extraRow = nullptr;     // nDense (positions)
  double* extraWeight = nullptr;   // nDense
  double* schur = nullptr;         // (2 nDense)^2
  int32_t* schurPiv = nullptr;     // 2 nDense
  double* qv1 = nullptr;           // 2 nDense
  double* qv2 = nullptr;           // 2 nDense
  bool schurOk = true;

  // Phases.
  int32_t analyseDense();
  int32_t buildRows();
  int32_t order();
  int32_t orderBlock(const Graph& g, const SVec<int32_t>& members,
                     SVec<int32_t>& local, SVec<int32_t>& out);
  int32_t symbolic(const Graph& g);
  int32_t numeric();
  void solveSparse(double* x) const;  // in place, elimination positions
  int32_t prepareDense();
  void solveFull(const double* b, double* x) const;  // row numbering, 0-based
  void multiplyFull(const double* x, double* y) const;
};

// Structure of M = A_s A_s' (sparse columns only) as a graph on the rows.
void buildGraphM(const CholeskyImpl& c, Graph& g);

// Orderings: perm[k] = vertex eliminated k-th.
void orderMinDegree(const Graph& g, bool minFill, SVec<int32_t>& perm);
// Nested dissection through METIS. kNoMemory: the work memory cannot
// cover METIS's work arrays (checked before the call) or METIS ran short;
// kFailed: METIS refused the graph or failed otherwise. Either way perm is
// not an order and the caller falls back to minimum degree.
enum class NdStatus { kOk, kNoMemory, kFailed };
NdStatus orderNestedDissection(const Graph& g, SVec<int32_t>& perm);
// Bytes METIS's node nested dissection takes from the heap at its peak for
// a graph of n vertices and nnzAdj adjacency entries (measured on grids,
// chains and 3-D stencils, rounded up).
int64_t metisWorkBytes(int64_t n, int64_t nnzAdj);
// Minimum degree inside the separators of a dissection order (kept when it
// lowers the operation count).
void separatorMinDegree(const Graph& g, SVec<int32_t>& perm);
// Multisection: the separators of the dissection eliminated together last.
NdStatus orderMultisection(const Graph& g, SVec<int32_t>& perm);
// Minimum degree (or local fill) where the vertices of class c are all
// eliminated before any of class c + 1 (cls null: one class).
void orderMinDegreeClasses(const Graph& g, bool minFill,
                           const SVec<int32_t>* cls,
                           SVec<int32_t>& perm);
// Elimination tree and column counts of L (diagonal included) for an order,
// in elimination positions.
void etreeCounts(const Graph& g, const SVec<int32_t>& perm,
                 SVec<int32_t>& parent, SVec<int64_t>& count);
// Operation count and nonzeros of L for an order (elimination tree and
// column counts).
void orderCost(const Graph& g, const SVec<int32_t>& perm, double& flops,
               int64_t& nnzL);

}  // namespace kz::ipm
