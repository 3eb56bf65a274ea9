// The normal-equations Cholesky factorization: the public class, its work
// memory and the checks of the caller's input.
#include "ipm/cholesky.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "frame/pool.h"
#include "ipm/chol_impl.h"

namespace kz::ipm {

// Implements the public Cholesky class over a CholeskyImpl and the CholArena that holds all its
// work memory. take() cuts blocks rounded to 16 bytes from the front of an open region; outside a
// region it uses the pool or malloc and records each block for releaseAll(). analyse() validates
// A, opens a region over the pool's free bytes, and keeps permanent arrays at the region's front.
// It routes temporaries through ScratchScope's thread-local resource to the region's back, then
// shrinks the region to its front with endRegion(). factor() checks D and R; the solves run only
// after a successful factor() and reuse the impl's vectors as work space.
void* CholArena::take(int64_t bytes) {
  // A zero-byte request still yields a distinct 8-byte block, so a null return always means
  // failure.
  if (bytes < 0) return nullptr;
  if (bytes == 0) bytes = 8;
  if (regionBase_) {
    // Rounds up to 16 bytes, e.g. 20 bytes take 32, so every front block stays 16-aligned.
    const int64_t rounded = (bytes + 15) / 16 * 16;
    // Fails rather than grow into the temporaries kept at the back of the region.
    if (rounded > back_ - front_) return nullptr;
    void* p = front_;
    front_ += rounded;
    return p;
  }
  void* p = nullptr;
  if (pool_) {
    p = poolOp(*pool_, kPoolAllocate, bytes);
  } else {
    p = std::malloc(static_cast<size_t>(bytes));
  }
  // Only recorded blocks are given back by releaseAll(); region blocks need no record because the
  // region goes back whole.
  if (p) blocks_.push_back(p);
  return p;
}

namespace {
// Null outside an active ScratchScope on this thread; scratchResource() then falls back to
// new/delete.
thread_local std::pmr::memory_resource* tlScratch = nullptr;
thread_local const CholArena* tlArena = nullptr;
// Relaxed ordering suffices because only the pointer value is read, with no data published through
// it.
std::atomic<CholProbe> gProbe{nullptr};

// Calls the probe around one factorization or solve.
class ProbeScope {
 public:
  // The probe is read once, so the entry and exit calls reach the same function even if
  // setCholProbe() runs in between.
  explicit ProbeScope(const Cholesky& c) : c_(c), probe_(gProbe.load(std::memory_order_relaxed)) {
    if (probe_) probe_(c_, true);
  }
  ~ProbeScope() {
    if (probe_) probe_(c_, false);
  }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;

 private:
  const Cholesky& c_;
  CholProbe probe_;
};
}  // namespace

void setCholProbe(CholProbe probe) { gProbe.store(probe, std::memory_order_relaxed); }

// -1 tells the caller that no region is active on this thread.
int64_t scratchRoom() { return tlArena ? tlArena->regionRoom() : -1; }

std::pmr::memory_resource* scratchResource() {
  return tlScratch ? tlScratch : std::pmr::new_delete_resource();
}

void* RegionBack::do_allocate(size_t bytes, size_t align) {
  void* p = a_.takeBack(bytes, align);
  // A memory_resource must throw on failure; analyse() catches bad_alloc and reports out of
  // memory.
  if (!p) throw std::bad_alloc();
  return p;
}

void RegionBack::do_deallocate(void* p, size_t bytes, size_t) { a_.giveBack(p, bytes); }

ScratchScope::ScratchScope(CholArena& a) {
  // A heap arena has no region, so nothing is installed and temporaries come from new/delete.
  if (!a.inRegion()) return;
  back_.emplace(a);
  // The temporaries come straight from the back of the region: a pooling
  // resource in between is left broken by a full region (its next request
  // faults), and the analysis goes on after catching that.
  saved_ = tlScratch;
  // The previous values are saved so nested scopes restore the outer one on exit.
  savedArena_ = tlArena;
  tlScratch = &*back_;
  tlArena = &a;
  active_ = true;
}

ScratchScope::~ScratchScope() {
  if (!active_) return;
  tlScratch = saved_;
  tlArena = savedArena_;
  // The thread-locals are restored before the resource is destroyed, so none points at a dead
  // resource.
  back_.reset();
}

bool CholArena::beginRegion() {
  // Without a pool, or with under 4096 free bytes, no region is opened.
  if (!pool_ || pool_->freeBytes < 4096) return false;
  // Leaves room for two pool headers below the pool's free total.
  const int64_t bytes = pool_->freeBytes - 2 * kPoolHeaderBytes;
  char* p = static_cast<char*>(poolOp(*pool_, kPoolAllocate, bytes));
  if (!p) return false;
  regionBlock_ = p;
  regionBase_ = front_ = p;
  back_ = p + bytes;
  return true;
}

void CholArena::endRegion() {
  if (!regionBase_) return;
  // The region is the pool's last block: it shrinks to what was cut from
  // its front.
  poolOp(*pool_, kPoolResize, front_ - regionBase_);
  regionBase_ = front_ = back_ = nullptr;
}

void* CholArena::takeBack(size_t bytes, size_t align) {
  if (!regionBase_) return nullptr;
  const uintptr_t b = reinterpret_cast<uintptr_t>(back_);
  if (bytes > b - reinterpret_cast<uintptr_t>(front_)) return nullptr;
  // Rounds the new back down to the alignment, which must be a power of two: back at 4096, 24
  // bytes, align 16 gives 4072, rounded to 4064.
  const uintptr_t p = (b - bytes) & ~(static_cast<uintptr_t>(align ? align : 1) - 1);
  // Rounding down can cross the front even after the size check passed.
  if (p < reinterpret_cast<uintptr_t>(front_)) return nullptr;
  back_ = reinterpret_cast<char*>(p);
  return back_;
}

void CholArena::giveBack(void* p, size_t bytes) {
  // Only the most recent block goes back; the rest waits for the region's
  // end.
  if (p == back_) back_ += bytes;
}

void CholArena::releaseAll() {
  // The region pointers are cleared first, so later take() calls go to the pool or malloc.
  regionBase_ = front_ = back_ = nullptr;
  if (pool_) {
    // Most recent first; blocks taken by others after ours stay untouched
    // only when the caller kept to the stack discipline. The region was
    // taken before any other block of ours, so it goes back last.
    for (size_t k = blocks_.size(); k-- > 0;) poolOp(*pool_, kPoolRelease, 1);
    if (regionBlock_) poolOp(*pool_, kPoolRelease, 1);
  } else {
    // Heap blocks are independent, so the order of freeing does not matter.
    for (void* p : blocks_) std::free(p);
  }
  blocks_.clear();
  regionBlock_ = nullptr;
}

namespace {
void sinkLine(CholLineSink sink, void* context, const char* fmt, va_list ap) {
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, ap);
  sink(context, line);
}
}  // namespace

void cholPrint(const CholSettings& s, const char* fmt, ...) {
  if (!s.sink) return;
  va_list ap;
  va_start(ap, fmt);
  sinkLine(s.sink, s.sinkContext, fmt, ap);
  va_end(ap);
}

void cholTrace(const CholSettings& s, const char* fmt, ...) {
  if (!s.traceSink) return;
  va_list ap;
  va_start(ap, fmt);
  sinkLine(s.traceSink, s.sinkContext, fmt, ap);
  va_end(ap);
}

// Builds a row-wise index of the sparse columns: row r (1-based) owns positions rowStart[r-1] to
// rowStart[r]-1 of rowCol (0-based column) and rowPos (position in A's arrays). Row counts [2,1]
// give rowStart 0,2,3.
int32_t CholeskyImpl::buildRows() {
  rowStart = arena.take<int64_t>(m + 1);
  if (!rowStart) return kCholOutOfMemory;
  std::fill(rowStart, rowStart + m + 1, 0);
  for (int32_t j = 0; j < n; ++j) {
    if (isDense[j]) continue;
    // Column j+1 of A (1-based) spans colStart[j+1] to colStart[j+2]; row r is counted in
    // rowStart[r] so the prefix sum below shifts each row's start to rowStart[r-1].
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p) ++rowStart[a.rowIndex[p]];
  }
  for (int32_t i = 0; i < m; ++i) rowStart[i + 1] += rowStart[i];
  const int64_t total = rowStart[m];
  rowCol = arena.take<int32_t>(total);
  rowPos = arena.take<int64_t>(total);
  int64_t* fill = arena.take<int64_t>(m + 1);
  if (!rowCol || !rowPos || !fill) {
    cholPrint(set, "Not enough memory for building symbolic transpose");
    return kCholOutOfMemory;
  }
  // fill is a per-row write cursor; because columns are scanned in order, each row's entries come
  // out sorted by column.
  std::copy(rowStart, rowStart + m, fill);
  for (int32_t j = 0; j < n; ++j) {
    if (isDense[j]) continue;
    for (int64_t p = a.colStart[j + 1]; p < a.colStart[j + 2]; ++p) {
      const int64_t q = fill[a.rowIndex[p] - 1]++;
      rowCol[q] = j;
      rowPos[q] = p;
    }
  }
  return kCholOk;
}

Cholesky::Cholesky() : impl_(new CholeskyImpl) {}
Cholesky::~Cholesky() { delete impl_; }

void Cholesky::release() {
  CholeskyImpl* c = impl_;
  c->arena.releaseAll();
  // The settings survive the reset, including a step count set by setRefineSteps().
  const CholSettings s = c->set;
  *c = CholeskyImpl();  // in place: a new analysis takes nothing from the heap
  c->set = s;
}

int32_t Cholesky::analyse(const CholMatrix& a, const CholSettings& s, WorkPool* pool) {
  // The previous analysis must be released first because the region claims nearly all the pool's
  // free bytes.
  release();
  CholeskyImpl& c = *impl_;
  c.set = s;
  c.arena.setPool(pool);
  // The index and value arrays are required only when A has at least one entry.
  if (a.m < 0 || a.n < 0 || (a.n > 0 && (!a.colStart || (a.colStart[a.n + 1] > a.colStart[1] &&
                                                           (!a.rowIndex || !a.value)))))
    return kCholBadInput;
  // A decreasing colStart would make a column's length negative.
  for (int32_t j = 1; j <= a.n; ++j)
    if (a.colStart[j + 1] < a.colStart[j]) return kCholBadInput;
  if (a.n > 0)
    for (int64_t p = a.colStart[1]; p < a.colStart[a.n + 1]; ++p)
      if (a.rowIndex[p] < 1 || a.rowIndex[p] > a.m || !std::isfinite(a.value[p])) return kCholBadInput;
  c.a = a;
  c.m = a.m;
  c.n = a.n;
  // Free bytes before the analysis, to report how much it keeps.
  const int64_t poolFree = pool ? pool->freeBytes : 0;
  // With a heap arena, no region is needed and the analysis proceeds on malloc.
  if (pool && !c.arena.beginRegion()) {
    cholPrint(c.set, "Not enough memory for building symbolic transpose");
    return kCholOutOfMemory;
  }
  int32_t rc = kCholOk;
  {
    // The scope closes before endRegion(), so no temporary at the back is in use when the region
    // shrinks.
    ScratchScope scratch(c.arena);
    try {
      c.perm = c.arena.take<int32_t>(c.m + 1);
      c.iperm = c.arena.take<int32_t>(c.m + 1);
      if (!c.perm || !c.iperm) rc = kCholOutOfMemory;
      if (rc == kCholOk) rc = c.analyseDense();
      if (rc == kCholOk) rc = c.buildRows();
      if (rc == kCholOk) rc = c.order();
      if (rc == kCholOk) {
        // Taken after order(), at the front, so they survive endRegion().
        c.permOut = c.arena.take<int32_t>(c.m + 1);
        c.denseOut = c.arena.take<int32_t>(c.nDense + 1);
        if (!c.permOut || !c.denseOut) rc = kCholOutOfMemory;
      }
    } catch (const std::bad_alloc&) {
      cholPrint(c.set, "Not enough memory for building AAt structure");
      rc = kCholOutOfMemory;
    }
  }
  if (rc != kCholOk) {
    // On any failure the region and all recorded blocks go back, leaving the object unanalysed.
    c.arena.releaseAll();
    return rc;
  }
  c.arena.endRegion();
  // The drop in the pool's free bytes, e.g. 1,000,000 before and 600,000 after gives 400,000.
  if (pool) c.st.poolBytes = poolFree - pool->freeBytes;
  c.permOut[0] = 0;
  // Converts the 0-based order to 1-based rows; permOut[0] stays unused as the header's indexing
  // expects.
  for (int32_t k = 0; k < c.m; ++k) c.permOut[k + 1] = c.perm[k] + 1;
  // denseOut starts at index 0 and holds 1-based column numbers.
  for (int32_t k = 0; k < c.nDense; ++k) c.denseOut[k] = c.dense[k] + 1;
  cholPrint(c.set, "Symbolic factorisation       time:%9.2f sec", c.st.symbolicSeconds);
  cholPrint(c.set, "Total symbolic phase         time:%9.2f sec",
            c.st.orderSeconds + c.st.symbolicSeconds);
  // Set last, so every failing path leaves factor() returning kCholNotAnalysed.
  c.analysed = true;
  return kCholOk;
}

int32_t Cholesky::factor(const double* d, const double* rowReg) {
  CholeskyImpl& c = *impl_;
  // The probe wraps even calls that fail the checks below.
  const ProbeScope probe(*this);
  if (!c.analysed || !d) return kCholNotAnalysed;
  // Cleared before the checks, so a rejected D or R leaves every solve refusing until a factor()
  // succeeds.
  c.factored = false;
  for (int32_t j = 1; j <= c.n; ++j)
    if (!(d[j] >= 0) || !std::isfinite(d[j])) return kCholBadInput;
  if (rowReg)
    for (int32_t i = 1; i <= c.m; ++i)
      if (!(rowReg[i] >= 0) || !std::isfinite(rowReg[i])) return kCholBadInput;
  // Only the pointers are stored; multiply() and the numeric phase read the caller's arrays
  // directly.
  c.d = d;
  c.rowReg = rowReg;
  int32_t rc = c.numeric();
  if (rc == kCholOk) rc = c.prepareDense();
  if (rc != kCholOk) return rc;
  c.factored = true;
  return kCholOk;
}

int32_t Cholesky::solve(const double* b, double* x) const {
  const CholeskyImpl& c = *impl_;
  const ProbeScope probe(*this);
  if (!c.factored) return kCholNotAnalysed;
  // Skipping entry 0 lets the impl work on 0-based arrays.
  c.solveFull(b + 1, x + 1);
  return kCholOk;
}

namespace {

// The residual target of a refined solve: the caller's, raised to 1e-10 of
// the largest right-hand-side entry; a negative target by its magnitude.
double refineTarget(const double* b, int32_t m, double target) {
  // With max|b| = 1e3, target 1e-9 becomes max(1e-9, 1e-7) = 1e-7; target -1e-9 stays 1e-9.
  double bmax = 0;
  for (int32_t i = 0; i < m; ++i) bmax = std::max(bmax, std::fabs(b[i]));
  return target >= 0 ? std::max(target, 1e-10 * bmax) : -target;
}

// r = b - M x through q (q may be r); returns max|r| and sets *l2 to ||r||.
double residualOf(const CholeskyImpl& c, const double* b, const double* x, double* r, double* q, double* l2) {
  c.multiplyFull(x, q);
  double mx = 0, s2 = 0;
  for (int32_t i = 0; i < c.m; ++i) {
    // q may alias r because each q[i] is read before r[i] overwrites it.
    r[i] = b[i] - q[i];
    mx = std::max(mx, std::fabs(r[i]));
    s2 += r[i] * r[i];
  }
  *l2 = std::sqrt(s2);
  return mx;
}

}  // namespace

int32_t Cholesky::solveRefined(const double* b, double* x, double target, double* residual) {
  CholeskyImpl& c = *impl_;
  const ProbeScope probe(*this);
  if (!c.factored) return kCholNotAnalysed;
  const int32_t m = c.m;
  const double* bb = b + 1;
  double* xx = x + 1;
  const double tgt = refineTarget(bb, m, target);
  // Keep b when it shares the array with x.
  std::copy(bb, bb + m, c.xk);
  double* bcopy = c.w1;
  // b lives in w1 during the steps, since xk then holds the last accepted x.
  std::copy(c.xk, c.xk + m, bcopy);
  c.solveFull(bcopy, xx);
  double l2 = 0;
  double res = residualOf(c, bcopy, xx, c.rv, c.rv, &l2);
  int32_t status = kRefineNone;
  const int32_t power = c.set.refineSteps;
  if (power >= 1) {
    int32_t steps = 0;
    status = kRefineBudgetSpent;
    // The normal equations are a single block: both columns of the lines
    // show it.
    cholTrace(c.set, "%s%s%9.3e%s%9.3e", "IRF:   ", "  TOLx:", tgt, "  TOLy:", tgt);
    cholTrace(c.set, "%s%3ld%s%9.3e%s%9.3e%s%9.3e", "IRF:", 0L, "  RESx:", res, "  RESy:", res, "  L2:", l2);
    while (res > tgt && steps < power) {
      // prepareDense's vectors are free now: w2 holds the step.
      c.solveFull(c.rv, c.dx);
      std::copy(xx, xx + m, c.xk);
      for (int32_t i = 0; i < m; ++i) xx[i] += c.dx[i];
      const double r2 = residualOf(c, bcopy, xx, c.rv, c.rv, &l2);
      // The negated test also rejects a NaN residual.
      if (!(r2 < res)) {
        std::copy(c.xk, c.xk + m, xx);
        // Recomputed so rv and l2 describe the restored x.
        residualOf(c, bcopy, xx, c.rv, c.rv, &l2);
        status = kRefineUndone;
        break;
      }
      res = r2;
      ++steps;
      cholTrace(c.set, "%s%3ld%s%9.3e%s%9.3e%s%9.3e", "IRF:", static_cast<long>(steps), "  RESx:", res,
                "  RESy:", res, "  L2:", l2);
    }
    if (status != kRefineUndone) {
      // With target 1e-8, a final residual of 5e-7 is within 100 times the target and gives
      // kRefineNear; larger keeps kRefineBudgetSpent.
      if (res <= tgt) status = kRefineConverged;
      else if (res <= 100 * tgt) status = kRefineNear;
    }
  }
  // With refineSteps 0 the status is kRefineNone, but the residual of the plain solve is still
  // reported.
  if (residual) *residual = res;
  return status;
}

int32_t Cholesky::solveCg(const double* b, double* x, double target, double* residual) {
  CholeskyImpl& c = *impl_;
  const ProbeScope probe(*this);
  if (!c.factored) return kCholNotAnalysed;
  const int32_t m = c.m;
  const double* bb = b + 1;
  double* xx = x + 1;
  const double tgt = refineTarget(bb, m, target);
  double* bc = c.w1;  // b (x may share its array)
  double* r = c.rv;
  double* z = c.dx;
  double* p = c.w2;
  double* q = c.w5;
  double* best = c.xk;
  std::copy(bb, bb + m, bc);
  double l2 = 0;
  // The caller's x is the starting point; no initial solve is made.
  double res = residualOf(c, bc, xx, r, q, &l2);
  const double start = res;
  double bestRes = res;
  std::copy(xx, xx + m, best);
  // When x already meets the target, it is left unchanged.
  if (res > tgt) {
    cholTrace(c.set, "%s%9.3e%s%9.3e", "Conjugate gradient      TRHSx=", tgt, " TRHSy=", tgt);
    c.solveFull(r, z);
    std::copy(z, z + m, p);
    double rz = 0;
    for (int32_t i = 0; i < m; ++i) rz += r[i] * z[i];
    // Stops when the preconditioned residual product is not positive, including NaN.
    for (int32_t it = 0; it < c.set.refineSteps && rz > 0; ++it) {
      c.multiplyFull(p, q);
      double pq = 0;
      for (int32_t i = 0; i < m; ++i) pq += p[i] * q[i];
      // A non-positive curvature along p means M is not positive definite in that direction, so no
      // step is taken.
      if (!(pq > 0)) break;
      const double alpha = rz / pq;
      double step = 0, xn = 0;
      for (int32_t i = 0; i < m; ++i) {
        xx[i] += alpha * p[i];
        step = std::max(step, std::fabs(alpha * p[i]));
        xn = std::max(xn, std::fabs(xx[i]));
      }
      res = residualOf(c, bc, xx, r, q, &l2);  // also refreshes r
      cholTrace(c.set, "%s%3ld%s%9.3e%s%9.3e%s%9.3e%s%9.3e", "BCG:", static_cast<long>(it + 1), "  Step=",
                xn > 0 ? step / xn : step, "  RESx:", res, "  RESy:", res, "  L2:", l2);
      if (res < bestRes) {
        bestRes = res;
        std::copy(xx, xx + m, best);
      }
      // Stops when the largest step is under 1e-12 of the largest |x|.
      if (res <= tgt || step < 1e-12 * xn) break;
      c.solveFull(r, z);
      double rzNew = 0;
      for (int32_t i = 0; i < m; ++i) rzNew += r[i] * z[i];
      const double beta = rzNew / rz;
      rz = rzNew;
      for (int32_t i = 0; i < m; ++i) p[i] = z[i] + beta * p[i];
    }
    // The best iterate may be the starting x when no step lowered the residual.
    std::copy(best, best + m, xx);
  }
  if (residual) *residual = bestRes;
  if (bestRes <= tgt) return kRefineConverged;
  if (bestRes <= 100 * tgt) return kRefineNear;
  (void)start;
  return kRefineUndone;
}

void Cholesky::multiply(const double* x, double* y) const {
  const CholeskyImpl& c = *impl_;
  // Before the first factor() there is no D, and y is left unchanged.
  if (!c.analysed || !c.d) return;
  c.multiplyFull(x + 1, y + 1);
}

int32_t Cholesky::droppedCount() const { return impl_->nDropped; }
const int32_t* Cholesky::droppedRows() const { return impl_->dropped; }
const int32_t* Cholesky::perm() const { return impl_->permOut; }
int32_t Cholesky::denseCount() const { return impl_->nDense; }
const int32_t* Cholesky::denseColumns() const { return impl_->denseOut; }
const CholStats& Cholesky::stats() const { return impl_->st; }

// Negative counts become 0: solveRefined then only solves, and solveCg does no iteration.
void Cholesky::setRefineSteps(int32_t steps) { impl_->set.refineSteps = std::max(0, steps); }
int32_t Cholesky::refineSteps() const { return impl_->set.refineSteps; }

}  // namespace kz::ipm
