// The MPS reader behind KZMPSQP, KZMPSI and KZMPSF (api/mps.cpp): the
// argument checks, the reader's tables and work memory, and the finish that
// hands the arrays to the caller. The sections themselves are read in model/mps_sections.cpp.
#include "model/mps.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "frame/output.h"
#include "model/mps_reader.h"
#include "model/name_slots.h"
#include "model/store_ops.h"

namespace kz {

namespace mps {

// Probes from the key's hash and compares the full fixed width of each candidate name in the block
// byte for byte, so keys must already be folded and blank-padded to t.width; no terminator is
// read.
int32_t tableFind(const NameTable& t, const char* key) {
  const size_t w = static_cast<size_t>(t.width);
  return slotFind(t.slots, t.size, nameHash(key, t.width), [&](int32_t pos) {
    return std::memcmp(t.block + static_cast<int64_t>(pos) * t.width, key, w) == 0;
  });
}

// slots[-3] is the shortcut for the item defined last, so each successful insert also updates it;
// a negative slot from slotForInsert means no free slot, and nothing changes.
bool tableInsert(NameTable& t, const char* key, int32_t pos) {
  const int32_t slot = slotForInsert(t.slots, t.size, nameHash(key, t.width), pos);
  if (slot < 0) return false;
  t.slots[slot] = pos;
  t.slots[-3] = pos;
  return true;
}

// The key keeps its hash slot but now points at newPos, which is how a row named OBJ takes over
// the placeholder at position 0; slots[-3] follows as for an insert.
void tableReplace(NameTable& t, const char* key, int32_t oldPos, int32_t newPos) {
  const int32_t slot = slotHolding(t.slots, t.size, nameHash(key, t.width), oldPos);
  if (slot < 0) return;
  t.slots[slot] = newPos;
  t.slots[-3] = newPos;
}

Reader::Reader(ModelArea& a, const MpsRequest& q)
    : a_(a), q_(q), in_(a), fixed_(q.format == MpsFormat::kFixed) {}

// All work memory comes from the area's pool; a negative request yields null, which every caller
// treats as out of memory.
void* Reader::take(int64_t bytes) {
  if (bytes < 0) return nullptr;
  return poolOp(a_.pool, kPoolAllocate, bytes);
}

// The hash tables (sizes from the free work memory) and the reader's arrays.
bool Reader::allocate() {
  // F is the free pool space at the start. The row table aims at ten slots per row but is limited
  // by what fits beside the column table.
  const int64_t F = a_.pool.freeBytes > 0 ? a_.pool.freeBytes : 0;
  const int64_t maxrow = q_.maxrow, maxcol = q_.maxcol;

  int64_t rowWant = 10 * maxrow;
  // With maxrow 100, maxcol 200 and F 1,000,000: rowWant is 1000 and rowFit = 200 * (1,000,000 /
  // 1600 - 2) = 124,600, so 1000 stays. When F is small the fit turns negative and the floor
  // maxrow + 3 applies.
  const int64_t rowFit = 2 * maxrow * (F / (4 * maxcol + 8 * maxrow) - 2);
  if (rowFit < rowWant) rowWant = rowFit;
  if (rowWant < maxrow + 3) rowWant = maxrow + 3;
  rows_.size = nameHashSize(rowWant);
  // Three extra words in front hold the shortcut slots, so slots points three words in and
  // slots[-3..-1] are valid. All slots start at -1, meaning empty or no item.
  int32_t* rs = static_cast<int32_t*>(take((int64_t{rows_.size} + 3) * 4));
  if (!rs) return false;
  for (int64_t k = 0; k < int64_t{rows_.size} + 3; ++k) rs[k] = -1;
  rows_.slots = rs + 3;

  // The column table starts at up to ten slots per column. If the pool refuses the block, it
  // retries with one fewer per column, down to two. With F 1,000,000 and maxcol 200, 1,000,000 /
  // 800 - 2 = 1248 is capped to 10.
  int64_t factor = F / (4 * maxcol) - 2;
  if (factor > 10) factor = 10;
  if (factor < 2) factor = 2;
  int32_t* cs = nullptr;
  for (; factor >= 2 && !cs; --factor) {
    int64_t want = maxcol * factor;
    if (want < maxcol + 3) want = maxcol + 3;
    cols_.size = nameHashSize(want);
    cs = static_cast<int32_t*>(take((int64_t{cols_.size} + 3) * 4));
  }
  if (!cs) return false;
  for (int64_t k = 0; k < int64_t{cols_.size} + 3; ++k) cs[k] = -1;
  cols_.slots = cs + 3;

  colKind_ = static_cast<uint32_t*>(take(maxcol * 4));
  rowKind_ = static_cast<uint32_t*>(take(maxrow * 4));
  rowMark_ = static_cast<int32_t*>(take(maxrow * 4));
  rowRange_ = static_cast<double*>(take(maxrow * 8));
  // Keys of either kind, and the 8-character names the reader knows.
  int keyBytes = cnlen_ > rnlen_ ? cnlen_ : rnlen_;
  // Scratch keys must hold a name of either width and also the 8-character names compared in
  // defineRow and columnPair (KZ_PRIOR, KZ_INCRE, 'SCALE'), plus one byte.
  if (keyBytes < 8) keyBytes = 8;
  ++keyBytes;
  key_ = static_cast<char*>(take(keyBytes));
  curKey_ = static_cast<char*>(take(keyBytes));
  key2_ = static_cast<char*>(take(keyBytes));
  if (!colKind_ || !rowKind_ || !rowMark_ || !rowRange_ || !key_ || !curKey_ || !key2_) return false;
  // Without a caller's block, the names go into pool memory sized for full capacity. Either way,
  // columns fill the first maxcol * cnlen bytes, and row r sits at maxcol * cnlen + r * rnlen
  // until finish moves the rows behind the n columns.
  names_ = q_.names;
  if (!names_) {
    names_ = static_cast<char*>(take(maxcol * cnlen_ + maxrow * rnlen_ + 1));
    if (!names_) return false;
  }
  colNames_ = names_;
  rowNames_ = names_ + maxcol * cnlen_;
  rows_.block = rowNames_;
  rows_.width = rnlen_;
  cols_.block = colNames_;
  cols_.width = cnlen_;
  // A rowMark_ of -1 means no column has an entry in the row yet; a NaN range means RANGES gave
  // none, and applyRanges skips it.
  for (int64_t r = 0; r < maxrow; ++r) {
    rowMark_[r] = -1;
    rowRange_[r] = std::nan("");
    rowKind_[r] = 0;
  }
  return true;
}

// Only the first error code is kept for the return code; later ones are still reported.
Next Reader::fail(int code, const char* tok, int n) {
  in_.report(code, tok, n);
  if (!firstError_) firstError_ = code;
  return Next::kFail;
}

void Reader::record(int code, const char* tok, int n) {
  in_.report(code, tok, n);
  if (!firstError_) firstError_ = code;
}

void Reader::warn(int code, const char* tok, int n) { in_.report(code, tok, n); }

void Reader::progress(const char* text) {
  // Fixed-format reads print progress only when freqLogMode is positive; free-format reads always
  // print it.
  if (fixed_ && a_.opt.freqLogMode <= 0) return;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s%s", text, firstError_ ? " Error Found" : "");
  writeTextLine(a_, buf, kClassPrompt);
}

// Steps 7 to 10: the results, the rows moved behind the columns, the status
// words, the selection names restored and the reader's memory released.
void Reader::finish(MpsSummary* summary) {
  // Spares are still present only after a failure inside the SOS section. They are dropped first
  // so that colptr and nnz_ describe real entries alone.
  if (spares_) dropSpareSlots();
  // Ranges are applied here, after every section, so the result does not depend on whether RANGES
  // came before or after RHS in the file.
  applyRanges();
  const int64_t maxcol = q_.maxcol;
  if (n_ <= q_.maxcol) q_.colptr[n_] = nnz_ + base_;
  // Row bounds move down from maxcol + r to n_ + r. Since n_ <= maxcol, each target is at or below
  // its source, so ascending r never overwrites a bound still to be moved. With maxcol 5 and n_ 3,
  // row 0 moves from 5 to 3 and row 1 from 6 to 4.
  for (int32_t r = 0; r < m_; ++r) {
    q_.bndmin[n_ + r] = q_.bndmin[maxcol + r];
    q_.bndmax[n_ + r] = q_.bndmax[maxcol + r];
  }
  if (names_ && int64_t{n_} * cnlen_ != maxcol * cnlen_)
    std::memmove(names_ + int64_t{n_} * cnlen_, rowNames_, static_cast<size_t>(int64_t{m_} * rnlen_));
  // Column status is 4 for integer, plus 8 for SC or 16 for SD; an integer SD column gets 20.
  for (int32_t j = 0; j < n_; ++j) {
    const uint32_t k = colKind_[j];
    int32_t st = (k & kColInteger) ? 4 : 0;
    if (k & kColSemi) st += (k & kColSemi2) ? 16 : 8;
    q_.status[j] = st;
  }
  // Sets of type 2 are piecewise rows; sets of type 1 carry the set mark,
  // so that the search keeps at most one member nonzero whatever the
  // members' kinds.
  for (int32_t r = 0; r < m_; ++r)
    q_.status[n_ + r] = (rowKind_[r] & kRowSos2) ? static_cast<int32_t>(kStatusPiecewise)
                        : (rowKind_[r] & kRowSos1) ? static_cast<int32_t>(kStatusSos1Row)
                                                    : 0;
  *q_.row = m_;
  *q_.column = n_;
  *q_.nonzero = nnz_;
  // The count may exceed maxqp; only the first maxqp terms were stored in the caller's arrays.
  if (q_.noqp) *q_.noqp = qpCount_;
  if (qpCount_ > q_.maxqp && !firstError_) firstError_ = kMpsTooManyQuadratic;

  // Options that said "?" were overwritten with the first set name read. Putting the saved text
  // back lets the next read again take the first set of its own file.
  if (setObj_) std::memcpy(a_.opt.mpsObjective, savedObj_, 8);
  if (setRhs_) std::memcpy(a_.opt.mpsRhs, savedRhs_, 8);
  if (setRanges_) std::memcpy(a_.opt.mpsRanges, savedRanges_, 8);
  if (setBounds_) std::memcpy(a_.opt.mpsBounds, savedBounds_, 8);

  if (summary) {
    std::memcpy(summary->title, title_, sizeof summary->title);
    summary->rows = m_;
    summary->columns = n_;
    summary->nonzeros = nnz_;
    summary->qpTerms = qpCount_;
    summary->firstError = firstError_;
    summary->rowTable = rows_.size;
    summary->columnTable = cols_.size;
  }
}

int16_t Reader::run(MpsSummary* summary) {
  // Non-positive name lengths are taken as 1, so key and name widths are never zero.
  cnlen_ = a_.opt.colNameLen > 0 ? a_.opt.colNameLen : 1;
  rnlen_ = a_.opt.rowNameLen > 0 ? a_.opt.rowNameLen : 1;
  caseSensitive_ = a_.opt.caseSensitive != 0;
  decimal_ = a_.routingArea().out.style.decimal;
  base_ = a_.indexBase[0];
  tcTolerance_ = a_.opt.tcTolerance;
  std::memcpy(title_, "UNNAME", 7);

  // Counts are zeroed first, so a read that ends before finish (no file, no memory) leaves the
  // caller's counts at zero.
  if (q_.row) *q_.row = 0;
  if (q_.column) *q_.column = 0;
  if (q_.nonzero) *q_.nonzero = 0;
  if (q_.noqp) *q_.noqp = 0;

  // 2. Work memory; the file.
  releaseModelMemory(a_);
  int16_t fv = 1;
  const bool opened = inputPath(q_.fileName, q_.dollarEnds, "mps", path_, sizeof path_) && in_.open(path_);
  if (opened) {
    struct stat st {};
    const bool known = ::stat(path_, &st) == 0;
    // The device and inode of the file read are kept; both are 0 when stat fails.
    a_.mpsReadDev = known ? static_cast<uint64_t>(st.st_dev) : 0;
    a_.mpsReadIno = known ? static_cast<uint64_t>(st.st_ino) : 0;
  }
  // fv starts at 1, so a missing file or a failed allocation returns 1 with irc set to the
  // recorded code.
  if (!opened) {
    fail(kMpsNoFile, q_.fileName, -1);
  } else if (!allocate()) {
    fail(kMpsNoMemory);
  } else {
    in_.setMpsMode(true);
    // 5. Row 0 is the objective, named "OBJ" until an N row names it.
    std::memset(rowNames_, ' ', static_cast<size_t>(rnlen_));
    // The placeholder gets position 0 and bounds 0..0, so the objective exists before any N row
    // names it; defineRow later replaces the name.
    makeKey("OBJ", 3, rnlen_, rowNames_);
    tableInsert(rows_, rowNames_, 0);
    rows_.count = 1;
    rowKind_[0] = kRowN;
    q_.bndmin[q_.maxcol] = 0.0;
    q_.bndmax[q_.maxcol] = 0.0;
    char buf[kFileNameMax + 32];
    std::snprintf(buf, sizeof buf, "Reading file: %s", path_);
    if (!fixed_ || a_.opt.freqLogMode > 0) writeTextLine(a_, buf, kClassPrompt);

    // Each reader returns the header line that stopped it. finish runs even after a failure, so
    // the caller gets the counts and arrays of what was read.
    Next nx = readHead();
    if (nx == Next::kRows) nx = readRows();
    if (nx == Next::kColumns) nx = readColumns();
    if (nx != Next::kFail && nx != Next::kEnd) nx = sections(nx);
    finish(summary);
    // Success requires that no error was recorded; warnings do not count.
    fv = firstError_ ? 1 : 0;
  }
  in_.closeAll();
  if (summary && !summary->firstError) summary->firstError = firstError_;
  releaseModelMemory(a_);
  a_.store.fromMps = true;
  // A failed read stores the first error or, when none was recorded, 402.
  if (fv) {
    a_.irc = firstError_ ? firstError_ : kMpsIncomplete;
    a_.fnValue = 1;
    return 1;
  }
  a_.irc = 2;
  a_.fnValue = 0;
  a_.fixedNames[0] = 1;
  return 0;
}

}  // namespace mps

// The first failing check's code is returned. For KZMPSF the three capacities take 913..915; for
// KZMPSQP those codes go to noqp and the term arrays, which are required only when maxqp is
// positive.
int32_t mpsArgumentCode(const MpsRequest& r, bool fixedEntry) {
  if (!r.fileName) return 902;
  if (!r.row) return 903;
  if (!r.column) return 904;
  if (!r.nonzero) return 905;
  if (!r.a) return 906;
  if (!r.rownos) return 907;
  if (!r.colptr) return 908;
  if (!r.bndmin) return 909;
  if (!r.bndmax) return 910;
  if (!r.status) return 911;
  if (fixedEntry) {
    if (r.maxrow < 1) return 913;
    if (r.maxcol < 1) return 914;
    if (r.maxnon < 1) return 915;
    return 0;
  }
  if (!r.noqp) return 913;
  if (r.maxqp > 0) {
    if (!r.qpCol1) return 914;
    if (!r.qpCol2) return 915;
    if (!r.qpCoef) return 916;
  }
  if (r.maxqp < 0) return 917;
  if (r.maxrow < 1) return 918;
  if (r.maxcol < 1) return 919;
  if (r.maxnon < 1) return 920;
  return 0;
}

int16_t readMpsFile(ModelArea& a, const MpsRequest& r, MpsSummary* summary) {
  // The reader's line buffers and word table are some 150 K bytes: on the
  // heap, once per read, rather than on the caller's stack.
  auto reader = std::make_unique<mps::Reader>(a, r);
  return reader->run(summary);
}

}  // namespace kz
