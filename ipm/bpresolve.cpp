// The interior point's presolve: the working copy of the model, the order
// of the stages, the reduced model handed to the method and the way back.
#include "ipm/bpresolve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>

#include "frame/pool.h"
#include "ipm/cholesky.h"
#include "ipm/ipm_internal.h"
#include "model/settings.h"

namespace kz::ipm {

namespace {
// Infinite bounds of the model as loaded are held in the working copy as minus or plus this value.
// The bound lambda in load converts them, so the stages test one form of infinity.
constexpr double kInfV = BarrierPresolve::kInfValue;
}

// word holds the presolve option's bits that select the stages. tolP falls back to 1e-8 when the
// primal tolerance setting is zero or negative.
BarrierPresolve::BarrierPresolve(IpmRecord& r) : R(r), area(*r.area) {
  word = static_cast<uint32_t>(area.opt.bPresolve);
  tolP = R.set.primalTol > 0.0 ? R.set.primalTol : 1e-8;
}

// The order matters here. leave() first puts the loaded model back into area.store. Then the
// factor and the working copy are released, latest first, because WorkBlock::give releases a pool
// block only when it is the pool's last one.
BarrierPresolve::~BarrierPresolve() {
  leave();
  // The method's factor was taken from the pool above the working copy:
  // it goes first.
  R.chol.reset();
  work_.give();
}

// swapped_ makes a second call a no-op, so the destructor and restore can both call it without
// swapping the stores back out again.
void BarrierPresolve::leave() {
  if (swapped_) {
    std::swap(area.store, reducedStore_);
    swapped_ = false;
  }
}

// ---- the working copy ----

bool WorkBlock::take(WorkPool& pool, int64_t bytes, bool orHeap) {
  // Any block still held is released first, so one WorkBlock never holds two blocks. Requests are
  // raised to at least 8 bytes.
  give();
  bytes = std::max<int64_t>(bytes, 8);
  // A negative freeBytes marks an area without a pool. When the pool cannot give the block and
  // orHeap is false, the caller gets false and nothing is held.
  if (pool.freeBytes >= 0) {
    char* p = static_cast<char*>(poolOp(pool, kPoolAllocate, bytes));
    if (p) {
      pool_ = &pool;
      base_ = at_ = p;
      return true;
    }
    if (!orHeap) return false;
  }
  // An area without a pool (a copy made for an analysis), or a block that
  // must be had: the heap.
  heap_.assign(static_cast<size_t>(bytes), 0);
  base_ = at_ = heap_.data();
  return true;
}

// An empty block counts as released. A pool block is released only when its base sits right after
// the pool's last header, meaning it is the top of the pool; ok reports that. The pointers are
// cleared either way.
bool WorkBlock::give() {
  if (!base_) return true;
  bool ok = true;
  if (pool_) {
    ok = pool_->last + kPoolHeaderBytes == base_ && poolOp(*pool_, kPoolRelease, 1) != nullptr;
  } else {
    // Swapping with an empty vector frees the heap capacity, which clear() would keep.
    std::vector<char>().swap(heap_);
  }
  pool_ = nullptr;
  base_ = at_ = nullptr;
  return ok;
}

// Builds the minimisation-form working copy in 0-based indices. Store columns 1..n become 0..n-1,
// store rows 1..m become 0..m-1, and row 0 of the store is the objective, hence m = s.m - 1. sense
// negates costs and Q when maximizing.
bool BarrierPresolve::load() {
  const ModelStore& s = area.store;
  n = s.n;
  m = s.m - 1;
  const double sense = maximizing(area) ? -1.0 : 1.0;
  auto bound = [](double v, bool lower) {
    if (lower) return lowerInfinite(v) ? -kInfV : v;
    return upperInfinite(v) ? kInfV : v;
  };
  // Entries of the constraint rows: at most this many after summing.
  int64_t cap = 0;
  // cap counts the nonzero constraint entries of every column. Duplicate entries of one row in a
  // column are summed below, so the copy holds at most cap entries.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      cap += r >= 1 && r <= m && s.a[p] != 0.0;
    }
  const int64_t N = n, M = m;
  using WB = WorkBlock;
  // Room for fill-in behind the lists: as many entries again, less when
  // the pool cannot give that, none at the last.
  // The postsolve stack behind the copy: records and list entries in
  // proportion to the model, less when the pool is short.
  int64_t recCap = 2 * (N + M) + cap / 4 + 64, intCap = 2 * (N + M) + cap + 64, dblCap = 2 * (N + M) + cap + 64;
  // The bytes of every array carved below, with room free entries per list behind the active ones,
  // the three stack capacities, and 512 bytes of slack for alignment.
  auto bytesWith = [&](int64_t room) {
    const int64_t E = cap + room;
    return WB::bytesFor(3 * N + 4 * M + 2 * E + N, 8) + WB::bytesFor(N + M + 2, 8) + WB::bytesFor(N + M, 8) +
           WB::bytesFor(2 * E + 3 * N + 3 * M + 2 * (N + M) + (N + M), 4) + 4 * WB::bytesFor(N + M, 1) +
           WB::bytesFor(recCap, sizeof(BpRecord)) + WB::bytesFor(intCap, 4) + WB::bytesFor(dblCap, 8) +
           WB::bytesFor(2 * N + 2, 8) + WB::bytesFor(2 * N + 2, 8) + 512;
  };
  // Room for fill-in only while the pool keeps as much again as the copy
  // for the steps and the method; a full stack only while it keeps the
  // presolve loop's arrays.
  const int64_t headroom = bytesWith(0);
  // The pool block size the presolve loop's own arrays need. It is used to decide whether a
  // smaller stack still leaves the loop room to run.
  const int64_t loopBytes = poolBlockBytes(WB::bytesFor(4 * M + 2 * N + 1, 4) + WB::bytesFor(2 * M, 8) + WB::bytesFor(N, 1));
  int64_t room = cap + 1024;
  // A taken block is kept only if the pool still has enough left for what follows. While there is
  // fill-in room, that means headroom, as much again as a copy without room. At room 0 it means
  // loopBytes, unless the stack caps have already reached their floor of 16. A negative free means
  // no pool, and any block is accepted.
  auto take = [&] {
    if (!work_.take(area.pool, bytesWith(room))) return false;
    const int64_t free = area.pool.freeBytes;
    const bool least = recCap == 16 && intCap == 16 && dblCap == 16;
    if (free < 0 || (room == 0 ? least || free >= loopBytes : free >= headroom)) return true;
    work_.give();
    return false;
  };
  // Fallback order: the fill-in room shrinks to a quarter until it is at most 4096, then to 0, and
  // only then are the three stack caps halved toward 16. For example, cap 100000 gives room
  // 101024, then 25256, 6314, 1578 and 0. When nothing more can shrink, load fails.
  while (!take()) {
    if (room > 0) {
      room = room > 4096 ? room / 4 : 0;
    } else if (recCap > 16 || intCap > 16 || dblCap > 16) {
      recCap = std::max<int64_t>(16, recCap / 2);
      intCap = std::max<int64_t>(16, intCap / 2);
      dblCap = std::max<int64_t>(16, dblCap / 2);
    } else {
      return false;
    }
  }
  const int64_t E = cap + room;
  // The summing arrays only while the copy is made: a block above it.
  WorkBlock temp;
  // acc, next and seen are only needed while the copy is built. They sit in a block above work_,
  // so it can and must be released (further down) before any later block is taken.
  if (!temp.take(area.pool, WB::bytesFor(M, 8) + WB::bytesFor(M + 1, 8) + WB::bytesFor(M, 4) + 64)) {
    work_.give();
    return false;
  }
  cl = work_.carve<double>(N);
  cu = work_.carve<double>(N);
  c = work_.carve<double>(N);
  rl = work_.carve<double>(M);
  ru = work_.carve<double>(M);
  cv = work_.carve<double>(E);
  rv = work_.carve<double>(E);
  homScale = work_.carve<double>(M);
  rowFactor = work_.carve<double>(M);
  colFactor = work_.carve<double>(N);
  rowFactor.len = colFactor.len = 0;  // unscaled
  recs.a = work_.carve<BpRecord>(recCap);
  listD.a = work_.carve<double>(dblCap);
  droppedBounds.a = work_.carve<std::pair<int32_t, int32_t>>(2 * N + 2);
  droppedValue.a = work_.carve<double>(2 * N + 2);
  listI.a = work_.carve<int32_t>(intCap);
  cs = work_.carve<int64_t>(N + 1);
  rs = work_.carve<int64_t>(M + 1);
  cend = work_.carve<int64_t>(N);
  rend = work_.carve<int64_t>(M);
  cr = work_.carve<int32_t>(E);
  rc = work_.carve<int32_t>(E);
  ctot = work_.carve<int32_t>(N);
  rtot = work_.carve<int32_t>(M);
  clen = work_.carve<int32_t>(N);
  colGone = work_.carve<int32_t>(N);
  colQ = work_.carve<int32_t>(N);
  rlen = work_.carve<int32_t>(M);
  rowGone = work_.carve<int32_t>(M);
  rowQ = work_.carve<int32_t>(M);
  quad = work_.carve<uint8_t>(N);
  colMark = work_.carve<uint8_t>(N);
  keepScale = work_.carve<uint8_t>(M);
  rowMark = work_.carve<uint8_t>(M);
  // acc sums duplicate entries per row, seen lists the rows touched in the current column so only
  // those are reset, and next is the fill position per row during the transpose.
  PoolArray<double> acc = temp.carve<double>(M);
  PoolArray<int64_t> next = temp.carve<int64_t>(M + 1);
  PoolArray<int32_t> seen = temp.carve<int32_t>(M);
  rowQn = colQn = 0;
  c.fill(0.0);
  acc.fill(0.0);
  // Column bounds are at store items 1..n, and row bounds at items s.obj+1+i.
  for (int32_t j = 0; j < n; ++j) {
    cl[static_cast<size_t>(j)] = bound(s.lo[j + 1], true);
    cu[static_cast<size_t>(j)] = bound(s.up[j + 1], false);
  }
  for (int32_t i = 0; i < m; ++i) {
    rl[static_cast<size_t>(i)] = bound(s.lo[s.obj + 1 + i], true);
    ru[static_cast<size_t>(i)] = bound(s.up[s.obj + 1 + i], false);
  }
  // Columns: entries of the constraint rows, summed per row.
  int64_t used = 0;
  cs[0] = 0;
  for (int32_t j = 0; j < n; ++j) {
    int32_t nseen = 0;
    for (int32_t p = colBegin(s, j + 1); p < colEnd(s, j + 1); ++p) {
      const int32_t r = s.rownos[p];
      // Negative row numbers are skipped. Row 0 feeds the cost, with the sign making the copy a
      // minimisation.
      if (r < 0) continue;
      if (r == 0) {
        c[static_cast<size_t>(j)] += sense * s.a[p];
        continue;
      }
      if (r > m || s.a[p] == 0.0) continue;
      // A row enters seen when its accumulator is still zero, so the reset after the column
      // touches only these rows.
      if (acc[static_cast<size_t>(r - 1)] == 0.0) seen[static_cast<size_t>(nseen++)] = r - 1;
      acc[static_cast<size_t>(r - 1)] += s.a[p];
    }
    for (int32_t t = 0; t < nseen; ++t) {
      const int32_t i = seen[static_cast<size_t>(t)];
      const double v = acc[static_cast<size_t>(i)];
      acc[static_cast<size_t>(i)] = 0.0;
      // Entries that sum to nearly zero are dropped. For example, 2.0 and -2.0 for the same row in
      // one column leave no entry.
      if (std::fabs(v) <= 1e-35) continue;
      cr[static_cast<size_t>(used)] = i;
      cv[static_cast<size_t>(used)] = v;
      ++used;
    }
    cs[static_cast<size_t>(j) + 1] = used;
  }
  // Rows from the columns.
  rs.fill(0);
  // A counting sort transposes the columns into rows. Counts are stored at i+1, prefix sums turn
  // them into starts, and next hands out slots. Because j runs upward, each row list comes out
  // ordered by column.
  for (int64_t p = 0; p < used; ++p) ++rs[static_cast<size_t>(cr[static_cast<size_t>(p)]) + 1];
  for (int32_t i = 0; i < m; ++i) rs[static_cast<size_t>(i) + 1] += rs[static_cast<size_t>(i)];
  for (int32_t i = 0; i < m; ++i) next[static_cast<size_t>(i)] = rs[static_cast<size_t>(i)];
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = cs[static_cast<size_t>(j)]; p < cs[static_cast<size_t>(j) + 1]; ++p) {
      const int64_t q = next[static_cast<size_t>(cr[static_cast<size_t>(p)])]++;
      rc[static_cast<size_t>(q)] = j;
      rv[static_cast<size_t>(q)] = cv[static_cast<size_t>(p)];
    }
  temp.give();
  // Each list keeps three parts from its start: len active entries, then removed ones up to tot,
  // then free room up to end. Right after loading there are no removed entries and no room. The
  // spare slots of every list lie together behind colTail and rowTail.
  for (int32_t j = 0; j < n; ++j) {
    const size_t J = static_cast<size_t>(j);
    clen[J] = ctot[J] = static_cast<int32_t>(cs[J + 1] - cs[J]);
    cend[J] = cs[J + 1];
  }
  for (int32_t i = 0; i < m; ++i) {
    const size_t I = static_cast<size_t>(i);
    rlen[I] = rtot[I] = static_cast<int32_t>(rs[I + 1] - rs[I]);
    rend[I] = rs[I + 1];
  }
  colTail = rowTail = used;
  // INT32_MAX in colGone or rowGone marks an active item. Otherwise the value is the index of the
  // record that removed it.
  colGone.fill(INT32_MAX);
  rowGone.fill(INT32_MAX);
  homScale.fill(1.0);
  keepScale.fill(0);
  rowMark.fill(0);
  colMark.fill(0);
  quad.fill(0);
  // Q in the minimisation form, both triangles.
  qs.assign(static_cast<size_t>(n) + 1, 0);
  qr.clear();
  qv.clear();
  // The Q lists are built per column in heap vectors and then flattened into qs, qr and qv in
  // column order.
  if (s.qpTerms > 0 && s.qpStart) try {
    const double diag = qpDiagFactor(area);
    std::vector<std::vector<std::pair<int32_t, double>>> lists(static_cast<size_t>(n));
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t x = s.qpStart[j]; x < s.qpStart[j + 1]; ++x) {
        const int32_t i = s.qpRow[x];
        if (i < 1 || i > n) continue;
        if (i == j) {
          const double q = diag * s.qpValue[x] * sense;
          lists[static_cast<size_t>(j - 1)].push_back({j - 1, q});
          if (std::fabs(q) > 1e-35) quad[static_cast<size_t>(j - 1)] = 1;
        } else {
          const double q = s.qpValue[x] * sense;
          lists[static_cast<size_t>(j - 1)].push_back({i - 1, q});
          lists[static_cast<size_t>(i - 1)].push_back({j - 1, q});
          if (q != 0.0) quad[static_cast<size_t>(i - 1)] = quad[static_cast<size_t>(j - 1)] = 1;
        }
      }
    for (int32_t j = 0; j < n; ++j) {
      for (const auto& e : lists[static_cast<size_t>(j)]) {
        qr.push_back(e.first);
        qv.push_back(e.second);
      }
      qs[static_cast<size_t>(j) + 1] = static_cast<int64_t>(qr.size());
    }
  } catch (const std::bad_alloc&) {
    // Q's copy lives on the heap: without it there is no working copy.
    std::vector<int64_t>().swap(qs);
    std::vector<int32_t>().swap(qr);
    std::vector<double>().swap(qv);
    work_.give();
    return false;
  }
  // The stack and the dropped-bound lists start empty for every load.
  constant_ = 0.0;
  recs.clear();
  listI.clear();
  listD.clear();
  droppedBounds.clear();
  droppedValue.clear();
  return true;
}

// ---- helpers ----

void BarrierPresolve::queueRow(int32_t i) {
  // A row is queued at most once until it is taken off the queue, and never after it is removed,
  // so rowQ cannot hold more than m entries.
  if (rowGone[static_cast<size_t>(i)] != INT32_MAX || rowMark[static_cast<size_t>(i)]) return;
  rowMark[static_cast<size_t>(i)] = 1;
  rowQ[static_cast<size_t>(rowQn++)] = i;
}

void BarrierPresolve::queueCol(int32_t j) {
  if (colGone[static_cast<size_t>(j)] != INT32_MAX || colMark[static_cast<size_t>(j)]) return;
  colMark[static_cast<size_t>(j)] = 1;
  colQ[static_cast<size_t>(colQn++)] = j;
}

// The found entry is swapped to the last active position and len drops by one. This moves it into
// the removed part, where addEntry can bring it back. The order of active entries is not kept. If
// j is not active in the row, nothing changes.
void BarrierPresolve::removeEntryFromRow(int32_t i, int32_t j) {
  const int64_t b = rs[static_cast<size_t>(i)];
  int64_t last = b + rlen[static_cast<size_t>(i)] - 1;
  for (int64_t p = b; p <= last; ++p) {
    if (rc[static_cast<size_t>(p)] != j) continue;
    std::swap(rc[static_cast<size_t>(p)], rc[static_cast<size_t>(last)]);
    std::swap(rv[static_cast<size_t>(p)], rv[static_cast<size_t>(last)]);
    --rlen[static_cast<size_t>(i)];
    return;
  }
}

// This is the column counterpart of removeEntryFromRow: the entry moves to the end of the active
// part and stays among the removed ones.
void BarrierPresolve::removeEntryFromCol(int32_t j, int32_t i) {
  const int64_t b = cs[static_cast<size_t>(j)];
  int64_t last = b + clen[static_cast<size_t>(j)] - 1;
  for (int64_t p = b; p <= last; ++p) {
    if (cr[static_cast<size_t>(p)] != i) continue;
    std::swap(cr[static_cast<size_t>(p)], cr[static_cast<size_t>(last)]);
    std::swap(cv[static_cast<size_t>(p)], cv[static_cast<size_t>(last)]);
    --clen[static_cast<size_t>(j)];
    return;
  }
}

// The lists move down over the room that moved lists left behind, each
// keeping its entries (removed ones included) and no room of its own. The
// order by start comes from a block above the working copy; false when it
// cannot be had.
bool BarrierPresolve::compact(bool cols) {
  // Lists are moved in order of their start, so each one only moves down, onto space that earlier
  // lists no longer need. For example, list A at 0 with tot 3 and end 5, followed by B at 5 with
  // tot 2, ends with B at 3 and the tail at 5.
  const int32_t count = cols ? n : m;
  WorkBlock w;
  if (!w.take(area.pool, WorkBlock::bytesFor(count, 4))) return false;
  PoolArray<int32_t> order = w.carve<int32_t>(count);
  PoolArray<int64_t>& start = cols ? cs : rs;
  PoolArray<int64_t>& end = cols ? cend : rend;
  PoolArray<int32_t>& tot = cols ? ctot : rtot;
  PoolArray<int32_t>& index = cols ? cr : rc;
  PoolArray<double>& value = cols ? cv : rv;
  for (int32_t k = 0; k < count; ++k) order[static_cast<size_t>(k)] = k;
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return start[static_cast<size_t>(x)] < start[static_cast<size_t>(y)]; });
  int64_t at = 0;
  for (int32_t k : order) {
    const size_t K = static_cast<size_t>(k);
    const int64_t b = start[K];
    if (b != at) {
      std::copy(index.begin() + b, index.begin() + b + tot[K], index.begin() + at);
      std::copy(value.begin() + b, value.begin() + b + tot[K], value.begin() + at);
    }
    start[K] = at;
    at += tot[K];
    end[K] = at;
  }
  (cols ? colTail : rowTail) = at;
  return true;
}

// Moves list k to the tail with need slots when growth asks for more room than start..end gives.
// Active and removed entries are copied; the old space is left until compact reclaims it. When the
// space behind the tail is short, it returns false and moves nothing.
bool BarrierPresolve::reserve(bool cols, int32_t k, int64_t add) {
  const size_t K = static_cast<size_t>(k);
  PoolArray<int64_t>& start = cols ? cs : rs;
  PoolArray<int64_t>& end = cols ? cend : rend;
  PoolArray<int32_t>& index = cols ? cr : rc;
  PoolArray<double>& value = cols ? cv : rv;
  int64_t& tail = cols ? colTail : rowTail;
  const int32_t tot = (cols ? ctot : rtot)[K];
  const int64_t need = growth(tot, end[K] - start[K], add);
  if (need == 0) return true;
  if (tail + need > static_cast<int64_t>(index.size())) return false;
  const int64_t b = start[K];
  std::copy(index.begin() + b, index.begin() + b + tot, index.begin() + tail);
  std::copy(value.begin() + b, value.begin() + b + tot, value.begin() + tail);
  start[K] = tail;
  end[K] = tail + need;
  tail += need;
  return true;
}

// Both lists need a free slot at position tot. The new entry goes into the first removed slot,
// after that slot's old occupant is moved out to position tot.
void BarrierPresolve::addEntry(int32_t i, int32_t j, double v) {
  const size_t I = static_cast<size_t>(i), J = static_cast<size_t>(j);
  // An entry of the row that cancelled earlier sits among its removed
  // ones, in both lists: it becomes active again.
  int64_t pr = -1;
  // Only the removed part, len..tot, is searched. The active part does not hold j here.
  for (int64_t p = rs[I] + rlen[I]; p < rs[I] + rtot[I]; ++p)
    if (rc[static_cast<size_t>(p)] == j) {
      pr = p;
      break;
    }
  if (pr >= 0) {
    const size_t a = static_cast<size_t>(rs[I] + rlen[I]);
    std::swap(rc[static_cast<size_t>(pr)], rc[a]);
    std::swap(rv[static_cast<size_t>(pr)], rv[a]);
    rv[a] = v;
    ++rlen[I];
    for (int64_t p = cs[J] + clen[J]; p < cs[J] + ctot[J]; ++p)
      if (cr[static_cast<size_t>(p)] == i) {
        const size_t b = static_cast<size_t>(cs[J] + clen[J]);
        std::swap(cr[static_cast<size_t>(p)], cr[b]);
        std::swap(cv[static_cast<size_t>(p)], cv[b]);
        cv[b] = v;
        ++clen[J];
        break;
      }
    return;
  }
  {
    // Example: a row with len 2 and tot 3 has its removed entry at slot 2. That entry moves to
    // slot 3, the new entry takes slot 2, and the row ends with len 3 and tot 4.
    const size_t a = static_cast<size_t>(rs[I] + rlen[I]), z = static_cast<size_t>(rs[I] + rtot[I]);
    rc[z] = rc[a];
    rv[z] = rv[a];
    rc[a] = j;
    rv[a] = v;
    ++rlen[I];
    ++rtot[I];
  }
  {
    const size_t a = static_cast<size_t>(cs[J] + clen[J]), z = static_cast<size_t>(cs[J] + ctot[J]);
    cr[z] = cr[a];
    cv[z] = cv[a];
    cr[a] = i;
    cv[a] = v;
    ++clen[J];
    ++ctot[J];
  }
}

// Returns the record's index, which removeRow and removeColumn read back as recs.size() - 1. So
// the record must be pushed before the removal.
int32_t BarrierPresolve::push(const BpRecord& r) {
  recs.push_back(r);
  return static_cast<int32_t>(recs.size()) - 1;
}

// The row leaves: its entries move behind the active parts of its columns,
// which are queued.
void BarrierPresolve::removeRow(int32_t i) {
  // The row's entries stay in its own list, now all in the removed part since tot is unchanged. In
  // each column the entry is moved out of the active part.
  const int64_t b = rs[static_cast<size_t>(i)];
  for (int64_t p = b; p < b + rlen[static_cast<size_t>(i)]; ++p) {
    const int32_t j = rc[static_cast<size_t>(p)];
    removeEntryFromCol(j, i);
    queueCol(j);
  }
  rlen[static_cast<size_t>(i)] = 0;
  rowGone[static_cast<size_t>(i)] = static_cast<int32_t>(recs.size()) - 1;
}

void BarrierPresolve::removeColumn(int32_t j) {
  const int64_t b = cs[static_cast<size_t>(j)];
  for (int64_t p = b; p < b + clen[static_cast<size_t>(j)]; ++p) {
    const int32_t i = cr[static_cast<size_t>(p)];
    removeEntryFromRow(i, j);
    queueRow(i);
  }
  clen[static_cast<size_t>(j)] = 0;
  colGone[static_cast<size_t>(j)] = static_cast<int32_t>(recs.size()) - 1;
}

// The column's cost and its diagonal Q term go into the objective constant as c_j v + ½ q_jj v².
// Off-diagonal Q terms move into the linear cost of the columns still active. The column's finite
// row bounds are shifted by a_ij v; for example, 1 ≤ x + y ≤ 5 with x fixed at 2 becomes -1 ≤ y ≤
// 3.
void BarrierPresolve::fixColumn(int32_t j, double v) {
  const size_t J = static_cast<size_t>(j);
  constant_ += c[J] * v;
  for (int64_t p = qs[J]; p < qs[J + 1]; ++p) {
    const int32_t k = qr[static_cast<size_t>(p)];
    if (k == j)
      constant_ += 0.5 * qv[static_cast<size_t>(p)] * v * v;
    else if (colGone[static_cast<size_t>(k)] == INT32_MAX)
      c[static_cast<size_t>(k)] += qv[static_cast<size_t>(p)] * v;
  }
  const int64_t b = cs[J];
  for (int64_t p = b; p < b + clen[J]; ++p) {
    const size_t i = static_cast<size_t>(cr[static_cast<size_t>(p)]);
    const double av = cv[static_cast<size_t>(p)] * v;
    if (!infL(rl[i])) rl[i] -= av;
    if (!infU(ru[i])) ru[i] -= av;
  }
  // removeColumn reads recs.size() - 1, so the caller's record must already be on the stack.
  removeColumn(j);
}

// Gives the least and greatest activity of row i over its active entries except column skip.
// Infinite contributions are counted apart from the finite sums. For example, 2x − y with x in
// [0,3] and y in [1,∞) gives lo 0 with loInf 1, and hi 5 with hiInf 0.
void BarrierPresolve::activity(int32_t i, int32_t skip, double& lo, int32_t& loInf, double& hi, int32_t& hiInf) const {
  lo = hi = 0.0;
  loInf = hiInf = 0;
  const int64_t b = rs[static_cast<size_t>(i)];
  for (int64_t p = b; p < b + rlen[static_cast<size_t>(i)]; ++p) {
    const int32_t j = rc[static_cast<size_t>(p)];
    if (j == skip) continue;
    const double a = rv[static_cast<size_t>(p)];
    const double l = cl[static_cast<size_t>(j)], u = cu[static_cast<size_t>(j)];
    if (a > 0.0) {
      if (infL(l)) ++loInf; else lo += a * l;
      if (infU(u)) ++hiInf; else hi += a * u;
    } else {
      if (infU(u)) ++loInf; else lo += a * u;
      if (infL(l)) ++hiInf; else hi += a * l;
    }
  }
}

// Marks the offending column (item index+1) or row (item s.obj+1+index) in the loaded store. It
// then sets code, which run checks after each stage and returns.
void BarrierPresolve::infeasible(bool dual, bool row, int32_t index, const char* check) {
  ModelStore& s = area.store;
  const int32_t item = row ? s.obj + 1 + index : index + 1;
  s.kind[item] |= kKindPossiblyInfeasible;
  solverLog(R, "%s", dual ? "Dual infeasibility detected in presolve" : "Primal infeasibility detected in presolve");
  if (row)
    solverLog(R, "Presolve stopped in row %8ld", static_cast<long>(index + 1));
  else
    solverLog(R, "Presolve stopped in column %8ld", static_cast<long>(index + 1));
  solverLog(R, "Presolve process: %s", check);
  code = dual ? kIpmDualInfeasible : kIpmPrimalInfeasible;
}

void BarrierPresolve::countLine(const char* label, const BpStats& st, const char* tail) {
  // Nothing is logged when counts are silenced or the stage removed no column and no row.
  if (quietCounts_ || (st.cols == 0 && st.rows == 0)) return;
  solverLog(R, "%s%5ld%s%5ld%s", label, static_cast<long>(st.cols), " columns,", static_cast<long>(st.rows), tail);
}

// ---- the stages ----

int32_t BarrierPresolve::run() {
  // Returns 0 in every case except an infeasibility code. When the model is not reduced,
  // area.store keeps the model as loaded.
  const ModelStore& s = area.store;
  // Inconsistent bounds are the set-up's to report.
  for (int32_t i = 1; i <= s.total; ++i)
    if (i != s.obj && s.lo[i] > s.up[i] + 32.0 * tolP) return 0;
  // Only the bits kept by this mask select the presolve loop's reductions; zero skips the first
  // loop.
  const uint32_t reductions = word & 0x10FFu;
  // Set Scale with the methods 1 and 2 exchanged.
  int method = area.opt.scale;
  if (method == 1) method = 2; else if (method == 2) method = 1;
  if (!load()) {
    // No room for the working copy: the method runs on the model as loaded.
    if (reductions != 0) solverLog(R, "Not enough memory, presolve skipped");
    if (method != 0) solverLog(R, "Not enough memory, scaling skipped");
    if (word & kBpAggregator) {
      solverLog(R, "Aggregator skipped due to memory limit");
      solverLog(R, "Not enough memory, reduced presolve skipped");
    }
    return 0;
  }
  bool changed = false;  // some step ran on the working copy
  bool skipped = false;  // some step was skipped for want of memory
  if (reductions != 0) {
    solverLog(R, " ");
    solverLog(R, "Process: presolv");
    // The stages run in this order: presolve loop, scaling, aggregator, recorded bounds restored,
    // then a second loop on the aggregated copy. Each stage that can detect infeasibility is
    // followed by a code check.
    if (loop(word)) {
      solverLog(R, "Presolv done...");
      changed = true;
    } else {
      solverLog(R, "Not enough memory, presolve skipped");
      skipped = true;
    }
    if (code != 0) return code;
  }
  if (method != 0) {
    if (scaleModel(method)) {
      changed = true;
    } else {
      solverLog(R, "Not enough memory, scaling skipped");
      skipped = true;
    }
  }
  if (word & kBpAggregator) {
    solverLog(R, " ");
    solverLog(R, "Process: aggregator");
    if (aggregatorStage())
      changed = true;
    else
      skipped = true;
    solverLog(R, "Aggregator done...");
    if (code != 0) return code;
  }
  // Bounds recorded in droppedBounds come back only when both of these bits are set.
  if ((word & kBpBoundCheck) && (word & kBpBoundsBack)) boundsBack();
  if (word & kBpAggregator) {
    solverLog(R, " ");
    solverLog(R, "Reduced Presolve");
    // The second loop runs with a narrower mask of the same word.
    if (loop(word & 0x1Fu)) {
      solverLog(R, "Reduced Presolv done...");
      changed = true;
    } else {
      solverLog(R, "Not enough memory, reduced presolve skipped");
      skipped = true;
    }
    if (code != 0) return code;
  }
  // When no stage was requested at all, neither flag is set and the working copy still becomes the
  // reduced model.
  if (!changed && skipped) {
    // Every step was skipped: the copy's memory goes to the method, which
    // runs on the model as loaded.
    work_.give();
    return 0;
  }
  if (stackOverflowed()) {
    // The postsolve stack could not hold every reduction: the way back is
    // lost, and the method runs on the model as loaded.
    solverLog(R, "Not enough memory, presolve skipped");
    work_.give();
    return 0;
  }
  int32_t activeCols = 0, activeRows = 0;
  for (int32_t g : colGone) activeCols += g == INT32_MAX;
  for (int32_t g : rowGone) activeRows += g == INT32_MAX;
  // When every column and row is removed, no reduced model is built. restore then works from empty
  // x and y through postsolve.
  if (activeCols == 0 && activeRows == 0) {
    solved_ = true;
    solverLog(R, "Problem is solved by the pre-solver");
    return 0;
  }
  // Sets objScale before the reduced store divides the costs, Q and the objective row's right-hand
  // side by it.
  objectiveScale();
  try {
    buildReducedStore();
  } catch (const std::bad_alloc&) {
    // The reduced model's arrays live on the heap: without them the method
    // runs on the model as loaded.
    solverLog(R, "Not enough memory, presolve skipped");
    dropReducedStore();
    objScale = 1.0;
    work_.give();
    return 0;
  }
  // From here area.store is the reduced model, and the loaded model waits in reducedStore_ until
  // leave() swaps them back.
  std::swap(area.store, reducedStore_);
  swapped_ = true;
  return 0;
}

// A recorded bound only tightens the column's current bound, taking the max for side 0 (lower) and
// the min for the upper. Columns already removed are skipped.
void BarrierPresolve::boundsBack() {
  for (size_t k = 0; k < droppedBounds.size(); ++k) {
    const auto [j, side] = droppedBounds[k];
    if (colGone[static_cast<size_t>(j)] != INT32_MAX) continue;
    if (side == 0)
      cl[static_cast<size_t>(j)] = std::max(cl[static_cast<size_t>(j)], droppedValue[k]);
    else
      cu[static_cast<size_t>(j)] = std::min(cu[static_cast<size_t>(j)], droppedValue[k]);
  }
  droppedBounds.clear();
  droppedValue.clear();
}

// The reduced model as a store of its own: the active columns and rows in
// their order, the objective constant as a column fixed at 1.
void BarrierPresolve::buildReducedStore() {
  const ModelStore& s = area.store;
  const double sense = maximizing(area) ? -1.0 : 1.0;
  redCol_.clear();
  redRow_.clear();
  std::vector<int32_t> colPos(static_cast<size_t>(n), -1), rowPos(static_cast<size_t>(m), -1);
  for (int32_t j = 0; j < n; ++j)
    if (colGone[static_cast<size_t>(j)] == INT32_MAX) {
      colPos[static_cast<size_t>(j)] = static_cast<int32_t>(redCol_.size());
      redCol_.push_back(j);
    }
  for (int32_t i = 0; i < m; ++i)
    if (rowGone[static_cast<size_t>(i)] == INT32_MAX) {
      rowPos[static_cast<size_t>(i)] = static_cast<int32_t>(redRow_.size());
      redRow_.push_back(i);
    }
  const int32_t n2 = static_cast<int32_t>(redCol_.size()) + 1;  // + the constant's column
  const int32_t m2 = static_cast<int32_t>(redRow_.size()) + 1;
  const int32_t N2 = n2 + m2;
  colptrV_.assign(static_cast<size_t>(N2) + 1, 0);
  rownosV_.clear();
  aV_.clear();
  for (int32_t k = 0; k < n2; ++k) {
    if (k + 1 < n2) {
      const int32_t j = redCol_[static_cast<size_t>(k)];
      const double sj = colScale(j);
      if (c[static_cast<size_t>(j)] != 0.0) {
        rownosV_.push_back(0);
        // sense turns the minimisation-form cost back to the loaded model's sign, matching its
        // objective sense.
        aV_.push_back(sense * c[static_cast<size_t>(j)] / (sj * objScale));
      }
      const int64_t b = cs[static_cast<size_t>(j)];
      for (int64_t p = b; p < b + clen[static_cast<size_t>(j)]; ++p) {
        const int32_t i = cr[static_cast<size_t>(p)];
        // Row numbers are shifted by one because row 0 of the store is the objective.
        rownosV_.push_back(rowPos[static_cast<size_t>(i)] + 1);
        aV_.push_back(cv[static_cast<size_t>(p)] / (rowScale(i) * sj));
      }
    } else if (constant_ != 0.0) {
      rownosV_.push_back(0);
      aV_.push_back(sense * constant_ / objScale);
    }
    colptrV_[static_cast<size_t>(k) + 1] = static_cast<int32_t>(rownosV_.size());
  }
  // The logical columns have no entries, so their column pointers all equal the end.
  for (int32_t k = n2 + 1; k <= N2; ++k) colptrV_[static_cast<size_t>(k)] = static_cast<int32_t>(rownosV_.size());
  rownosV_.push_back(0);  // keep the arrays non-empty
  aV_.push_back(0.0);
  loV_.assign(static_cast<size_t>(N2) + 1, 0.0);
  upV_.assign(static_cast<size_t>(N2) + 1, 0.0);
  kindV_.assign(static_cast<size_t>(N2) + 3, 0);
  // Magnitudes of 0.9e23 or more are written as ±1e23; for example, 5e23 becomes 1e23.
  auto out = [](double v) { return v <= -0.9e23 ? -1e23 : (v >= 0.9e23 ? 1e23 : v); };
  for (int32_t k = 0; k + 1 < n2; ++k) {
    const size_t j = static_cast<size_t>(redCol_[static_cast<size_t>(k)]);
    const double sj = colScale(static_cast<int32_t>(j));
    loV_[static_cast<size_t>(k) + 1] = out(infL(cl[j]) ? cl[j] : cl[j] * sj);
    upV_[static_cast<size_t>(k) + 1] = out(infU(cu[j]) ? cu[j] : cu[j] * sj);
  }
  // The constant column is fixed at 1, so its objective entry adds constant_/objScale. The
  // objective row is free.
  loV_[static_cast<size_t>(n2)] = upV_[static_cast<size_t>(n2)] = 1.0;
  loV_[static_cast<size_t>(n2) + 1] = -1e23;
  upV_[static_cast<size_t>(n2) + 1] = 1e23;
  for (int32_t r = 0; r + 1 < m2; ++r) {
    const size_t i = static_cast<size_t>(redRow_[static_cast<size_t>(r)]);
    const double ri = rowScale(static_cast<int32_t>(i));
    loV_[static_cast<size_t>(n2 + 2 + r)] = out(infL(rl[i]) ? rl[i] : rl[i] / ri);
    upV_[static_cast<size_t>(n2 + 2 + r)] = out(infU(ru[i]) ? ru[i] : ru[i] / ri);
  }
  // Q of the active columns, lower triangle, in the store's terms.
  qpStartV_.assign(static_cast<size_t>(n2) + 2, 0);
  qpRowV_.clear();
  qpValueV_.clear();
  const double diag = qpDiagFactor(area);
  int32_t terms = 0, off = 0;
  // Only the lower triangle, i ≥ j, goes into the store. Diagonals are divided back by the factor
  // load applied, and they are dropped when that factor is 0.
  for (int32_t k = 0; k < n2; ++k) {
    qpStartV_[static_cast<size_t>(k) + 1] = static_cast<int32_t>(qpRowV_.size());
    if (k + 1 < n2) {
      const int32_t j = redCol_[static_cast<size_t>(k)];
      for (int64_t p = qs[static_cast<size_t>(j)]; p < qs[static_cast<size_t>(j) + 1]; ++p) {
        const int32_t i = qr[static_cast<size_t>(p)];
        if (i < j || colPos[static_cast<size_t>(i)] < 0) continue;
        double q = qv[static_cast<size_t>(p)] * sense / (colScale(i) * colScale(j) * objScale);
        if (i == j) {
          if (diag == 0.0) continue;
          q /= diag;
        } else {
          ++off;
        }
        qpRowV_.push_back(colPos[static_cast<size_t>(i)] + 1);
        qpValueV_.push_back(q);
        ++terms;
      }
    }
  }
  // The constant column has no Q terms. This entry closes the last column's range.
  qpStartV_[static_cast<size_t>(n2) + 1] = static_cast<int32_t>(qpRowV_.size());
  qpRowV_.push_back(0);
  qpValueV_.push_back(0.0);

  // nonzeros excludes the trailing placeholder entry.
  ModelStore& t = reducedStore_;
  t.loaded = true;
  t.n = n2;
  t.m = m2;
  t.total = N2;
  t.obj = n2 + 1;
  t.indexBase = 0;
  t.nonzeros = static_cast<int32_t>(aV_.size()) - 1;
  t.entries = t.nonzeros;
  t.a = aV_.data();
  t.rownos = rownosV_.data();
  t.colptr = colptrV_.data();
  t.logicalsAppended = true;
  // The caller's bounds: only the objective row's, whose right-hand side
  // is the objective's constant.
  bndminV_.assign(static_cast<size_t>(N2), -1e23);
  bndmaxV_.assign(static_cast<size_t>(N2), 1e23);
  if (s.bndmin && s.bndmax) {
    // The loaded store's objective row bounds are at s.obj-1 in bndmin/bndmax. The reduced store's
    // are at n2, which is t.obj-1. Finite values are divided by objScale like the objective.
    const double lo = s.bndmin[s.obj - 1], up = s.bndmax[s.obj - 1];
    bndminV_[static_cast<size_t>(n2)] = lowerInfinite(lo) || upperInfinite(lo) ? lo : lo / objScale;
    bndmaxV_[static_cast<size_t>(n2)] = lowerInfinite(up) || upperInfinite(up) ? up : up / objScale;
  }
  t.bndmin = bndminV_.data();
  t.bndmax = bndmaxV_.data();
  t.lo = loV_.data();
  t.up = upV_.data();
  t.kind = kindV_.data();
  t.qpTerms = terms;
  t.qpOffDiagonal = off;
  if (terms > 0) {
    t.qpStart = qpStartV_.data() + 0;  // indexed by 1-based columns: qpStart[j] .. qpStart[j+1]
    // qpStartV_[k + 1] is the start of reduced column k + 1.
    t.qpRow = qpRowV_.data();
    t.qpValue = qpValueV_.data();
  }
  t.method = s.method;
}

// ---- back to the model as loaded ----

void BarrierPresolve::dropReducedStore() {
  // Swapping with empty vectors frees their capacity, not only their contents.
  reducedStore_ = ModelStore();
  for (std::vector<int32_t>* v : {&redCol_, &redRow_, &colptrV_, &rownosV_, &qpStartV_, &qpRowV_}) std::vector<int32_t>().swap(*v);
  std::vector<uint32_t>().swap(kindV_);
  for (std::vector<double>* v : {&aV_, &loV_, &upV_, &qpValueV_, &bndminV_, &bndmaxV_}) std::vector<double>().swap(*v);
}

// leave() runs first so area.store is the model as loaded again. When the model was neither
// reduced nor solved by presolve, value and reduced are returned untouched.
void BarrierPresolve::restore(std::vector<double>& value, std::vector<double>& reduced) {
  const bool wasSwapped = swapped_;
  leave();
  if (!wasSwapped && !solved_) return;
  std::vector<double> x(static_cast<size_t>(n), 0.0), y(static_cast<size_t>(m), 0.0);
  if (wasSwapped) {
    const int32_t n2 = static_cast<int32_t>(redCol_.size()) + 1;
    // Reduced column k+1 maps back to column j divided by its scale. Row duals, found at item
    // n2+2+r, are multiplied by objScale and divided by the row scale, undoing y' = y·r_i /
    // objScale.
    for (size_t k = 0; k < redCol_.size(); ++k) {
      const int32_t j = redCol_[k];
      x[static_cast<size_t>(j)] = value[k + 1] / colScale(j);
    }
    for (size_t r = 0; r < redRow_.size(); ++r) {
      const int32_t i = redRow_[r];
      y[static_cast<size_t>(i)] = objScale * reduced[static_cast<size_t>(n2 + 2) + r] / rowScale(i);
    }
  }
  // postsolve is given x and y in the working copy's 0-based minimisation terms.
  postsolve(x, y);
  // Values and duals per combined index of the model as loaded.
  const ModelStore& s = area.store;
  const int32_t N = s.total;
  const double sense = maximizing(area) ? -1.0 : 1.0;
  value.assign(static_cast<size_t>(N) + 1, 0.0);
  reduced.assign(static_cast<size_t>(N) + 1, 0.0);
  // Values within the primal tolerance of a bound go onto it: the result
  // routines read them there, and the rows (whose entries may be large)
  // are summed below from the values as read. The method puts its own
  // variables that end at a bound onto it; values that postsolve forms, or
  // that the method's projection left, get the same.
  for (int32_t j = 1; j <= n; ++j) {
    double v = x[static_cast<size_t>(j - 1)];
    const double lo = s.lo[j], up = s.up[j];
    if (!lowerInfinite(lo) && (v < lo || std::fabs(v - lo) <= tolP * std::max(1.0, std::fabs(lo))))
      v = lo;
    else if (!upperInfinite(up) && (v > up || std::fabs(v - up) <= tolP * std::max(1.0, std::fabs(up))))
      v = up;
    value[static_cast<size_t>(j)] = v;
  }
  double obj = 0.0;
  // Row activities are summed into their combined items from the snapped values, so they agree
  // with the values that are reported.
  for (int32_t j = 1; j <= n; ++j) {
    const double v = value[static_cast<size_t>(j)];
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r < 0 || r > m) continue;
      if (r == 0)
        obj += s.a[p] * v;
      else
        value[static_cast<size_t>(rowItem(s, r))] += s.a[p] * v;
    }
  }
  // (Qx)_j in the minimisation form and the quadratic part of the objective.
  std::vector<double> qx(static_cast<size_t>(n), 0.0);
  double quad = 0.0;
  // Because Q is held in both triangles, summing ½ q_ij x_i x_j over every stored entry gives ½
  // xᵀQx. sense brings it back to the loaded model's sign.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = qs[static_cast<size_t>(j)]; p < qs[static_cast<size_t>(j) + 1]; ++p) {
      const int32_t i = qr[static_cast<size_t>(p)];
      qx[static_cast<size_t>(j)] += qv[static_cast<size_t>(p)] * value[static_cast<size_t>(i) + 1];
      quad += 0.5 * qv[static_cast<size_t>(p)] * value[static_cast<size_t>(i) + 1] * value[static_cast<size_t>(j) + 1];
    }
  value[static_cast<size_t>(s.obj)] = obj + sense * quad;
  for (int32_t i = 0; i < m; ++i) reduced[static_cast<size_t>(s.obj + 1 + i)] = y[static_cast<size_t>(i)];
  // The reduced cost is, in minimisation form, (Qx)_j + c_j − Σ a_ij y_i, using the store's costs
  // times sense. The row duals are stored at items s.obj+1+i.
  for (int32_t j = 1; j <= n; ++j) {
    double d = qx[static_cast<size_t>(j - 1)];
    for (int32_t p = colBegin(s, j); p < colEnd(s, j); ++p) {
      const int32_t r = s.rownos[p];
      if (r < 0 || r > m) continue;
      if (r == 0)
        d += sense * s.a[p];
      else
        d -= s.a[p] * y[static_cast<size_t>(r - 1)];
    }
    reduced[static_cast<size_t>(j)] = d;
  }
}

}  // namespace kz::ipm
