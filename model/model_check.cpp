// KZOK: the model check of a set of load arrays, every problem printed with
// the item it concerns; and the model record of KZMODEL.
#include "model/model_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/output.h"
#include "frame/pool.h"
#include "model/seams.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "model/triplets.h"

namespace kz {
namespace {

// Checks run in fixed order, and each problem overwrites code_, so the last problem found is the
// code returned.
class Checker {
 public:
  Checker(ModelArea& a, const CheckArgs& g) : a_(a), g_(g), base_(a.indexBase[0]) {}
  int32_t run();

 private:
  void say(const std::string& text) { writeTextLine(a_, text.c_str(), kClassErrorProgress); }
  static std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
  }
  std::string itemName(int64_t i) const;  // 0-based item (columns, then rows)

 public:
  std::string nameOf(int64_t i) const { return itemName(i); }
  int64_t entries() const { return nonzero_; }

 private:
  std::string colHead(int32_t j) const { return "Col " + itemName(j) + " " + std::to_string(j + base_); }
  // The column number is shown in the caller's index base, the row number as given.
  std::string rowHead(int32_t r) const { return "Row " + itemName(int64_t{g_.column} + r) + " " + std::to_string(r); }
  bool sizes();
  bool overlaps();
  void columns();
  void rows();

  ModelArea& a_;
  const CheckArgs& g_;
  int32_t base_;
  int64_t nonzero_ = 0;
  int32_t code_ = 0;
};

// Item i is 0-based: columns 0..n-1, then rows from n, with the objective row first. With n = 2,
// cl = 8 and rl = 6, item 3 starts at byte 22 of the block.
std::string Checker::itemName(int64_t i) const {
  // Name style 0 is an array of string pointers, where a null entry gives "". Any other style is
  // one block with columns at width cl and then rows at width rl, trailing blanks trimmed.
  if (!g_.names) return "";
  if (a_.fixedNames[0] == 0) {
    const char* p = static_cast<char* const*>(g_.names)[i];
    return p ? std::string(p) : std::string();
  }
  const int cl = columnNameLen(a_), rl = rowNameLen(a_);
  const char* block = static_cast<const char*>(g_.names);
  const char* p = i < g_.column ? block + i * cl : block + int64_t{g_.column} * cl + (i - g_.column) * rl;
  std::string s(p, static_cast<size_t>(i < g_.column ? cl : rl));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Checker::sizes() {
  // A stated count of -1 means the count is taken from the arrays. Code 310 is set when the count
  // is below 1 or below need. With m = 3, colptr[n] = 10 and base 1, need is 12.
  const int64_t need = int64_t{g_.row} + g_.colptr[g_.column] - base_;
  nonzero_ = g_.nonzero == -1 ? need : g_.nonzero;
  if (nonzero_ >= 1 && nonzero_ >= need) return true;
  code_ = 310;
  say("Error: Arrays ROWNOS and A are too small.");
  say("       based upon the number of nonzeros " + std::to_string(nonzero_) + " " + std::to_string(need));
  return false;
}

bool Checker::overlaps() {
  struct Range {
    const char* name;
    const char* begin;
    int64_t bytes;
  };
  const int64_t items = int64_t{g_.row} + g_.column;
  const int64_t nameBytes =
      !g_.names ? 0
                : (a_.fixedNames[0] == 0 ? items * 8
                                         : int64_t{g_.column} * columnNameLen(a_) + int64_t{g_.row} * rowNameLen(a_));
  const CallerArrays& att = a_.store.attached;
  const Range r[] = {
      {"A", reinterpret_cast<const char*>(g_.a), nonzero_ * 8},
      {"ROWNOS", reinterpret_cast<const char*>(g_.rownos), nonzero_ * 4},
      {"COLPTR", reinterpret_cast<const char*>(g_.colptr), items * 4},
      {"BNDMIN", reinterpret_cast<const char*>(g_.bndmin), items * 8},
      {"BNDMAX", reinterpret_cast<const char*>(g_.bndmax), items * 8},
      {"STATUS", reinterpret_cast<const char*>(g_.status), items * 4},
      {"NAMES", static_cast<const char*>(g_.names), nameBytes},
      {"PRIORITY", reinterpret_cast<const char*>(att.priority), att.priority ? int64_t{g_.column} * 2 : 0},
      {"INCREMENT", reinterpret_cast<const char*>(att.increment), att.increment ? int64_t{g_.column} * 8 : 0},
  };
  const int count = sizeof r / sizeof r[0];
  bool clean = true;
  for (int x = 0; x < count; ++x)
    for (int y = x + 1; y < count; ++y) {
      // Null or empty arrays are skipped. Two ranges overlap when each begins before the other
      // ends, and every overlapping pair is printed.
      if (!r[x].begin || !r[y].begin || r[x].bytes <= 0 || r[y].bytes <= 0) continue;
      const uintptr_t xb = reinterpret_cast<uintptr_t>(r[x].begin), yb = reinterpret_cast<uintptr_t>(r[y].begin);
      if (xb < yb + static_cast<uintptr_t>(r[y].bytes) && yb < xb + static_cast<uintptr_t>(r[x].bytes)) {
        clean = false;
        code_ = 310;
        say(std::string("ERROR: ") + r[x].name + " overlaps " + r[y].name);
        for (const Range* z : {&r[x], &r[y]}) {
          char line[160];
          std::snprintf(line, sizeof line, "   %s starting at %p ending at %p", z->name,
                        static_cast<const void*>(z->begin), static_cast<const void*>(z->begin + z->bytes - 1));
          say(line);
        }
      }
    }
  return clean;
}

void Checker::columns() {
  const double t = primalTolerance(a_);
  const double* inc = a_.store.attached.increment;
  // One pool block of 2m ints: seen keeps the last column that used each row, and where keeps that
  // entry's position. seen is keyed by column index, so no reset is needed between columns. The
  // duplicate test runs only if the pool gave memory.
  int32_t* seen = g_.row > 0 ? static_cast<int32_t*>(poolOp(a_.pool, kPoolAllocate, int64_t{g_.row} * 8)) : nullptr;
  int32_t* where = seen ? seen + g_.row : nullptr;
  if (seen)
    for (int32_t r = 0; r < g_.row; ++r) seen[r] = -1;
  bool duplicateTest = seen != nullptr;
  for (int32_t j = 0; j < g_.column; ++j) {
    const int64_t first = int64_t{g_.colptr[j]} - base_, last = int64_t{g_.colptr[j + 1]} - base_;
    if (first > last || first < 0 || last > nonzero_) {
      code_ = 312;
      say(colHead(j) + " - bad COLPTR values " + std::to_string(first + base_) + " to " + std::to_string(last + base_));
      // After one bad column range, the duplicate test stays off for all later columns.
      duplicateTest = false;
    } else {
      bool valueBad = false;
      for (int64_t p = first; p < last; ++p) {
        const int32_t r = g_.rownos[p];
        if (r >= g_.row) {
          code_ = 314;
          say(colHead(j) + " - bad ROWNOS value of " + std::to_string(r) + " at " + std::to_string(p + base_));
          continue;
        }
        // A negative row number skips the entry, with no value or duplicate test.
        if (r < 0) continue;
        const double v = g_.a[p];
        if (duplicateTest) {
          if (seen[r] == j) {
            code_ = 316;
            say(colHead(j) + " - Duplicate row " + std::to_string(r) + " value " + num(v) + " at " +
                std::to_string(p + base_));
            say("   verses " + num(g_.a[where[r]]) + " at " + std::to_string(where[r] + base_));
          }
          seen[r] = j;
          where[r] = static_cast<int32_t>(p);
        }
        // The negated test also catches NaN, which fails every comparison.
        if (!(std::fabs(v) <= 1e23)) {
          code_ = 318;
          valueBad = true;
          say(colHead(j) + " - Bad A value " + num(v) + " for row " + std::to_string(r) + " at " +
              std::to_string(p + base_));
        }
      }
      if (valueBad) duplicateTest = false;
    }
    const uint32_t st = static_cast<uint32_t>(g_.status[j]);
    const double L = g_.bndmin[j], U = g_.bndmax[j];
    // A column with both semi flags sets 320 here and 328 below, so 328 is the code kept.
    const bool both = (st & kStatusSemi1) && (st & kStatusSemi2);
    if (both) {
      code_ = 320;
      say(colHead(j) + " - Bad STATUS value " + std::to_string(st));
    }
    // The minimum may exceed the maximum by up to the primal tolerance before code 304 is set.
    if (L > U + t || std::isnan(L) || std::isnan(U)) {
      code_ = 304;
      say(colHead(j) + " - Error MIN " + num(L) + " vs MAX " + num(U));
    }
    if ((st & kStatusInteger) && inc && inc[j] > -1000000.0 && inc[j] < 0.0 && !(st & kStatusIncFromLower) &&
        L < 0.0) {
      code_ = 420;
      say(colHead(j) + " - Error Increment value " + num(inc[j]) + " incompatible with lower bound " + num(L));
    }
    if ((st & (kStatusSemi1 | kStatusSemi2)) && L <= -kInfTest) {
      code_ = 326;
      say(colHead(j) + " - Error Invalid/missing lower bound value " + num(L));
    }
    if (both) {
      code_ = 328;
      say(colHead(j) + " - Error Column defined both SemiI & SemiII.");
    }
  }
  if (seen) poolOp(a_.pool, kPoolRelease, 1);
}

void Checker::rows() {
  const double t = primalTolerance(a_);
  // Row 0, the objective row, is not checked.
  for (int32_t r = 1; r < g_.row; ++r) {
    const int64_t i = int64_t{g_.column} + r;
    const uint32_t st = static_cast<uint32_t>(g_.status[i]);
    if (st & (0x80u | 0x10u | 0x8u | 0x4u)) {
      code_ = 320;
      say(rowHead(r) + " - Bad STATUS " + std::to_string(st));
    }
    const double L = g_.bndmin[i], U = g_.bndmax[i];
    if (L > U + t || std::isnan(L) || std::isnan(U)) {
      code_ = 305;
      say(rowHead(r) + " - Error MIN " + num(L) + " vs MAX " + num(U));
    }
  }
}

// The arrays as given, read as a model store for the equation listing: the
// column starts made safe to walk (clamped into the arrays, never falling),
// the kind words derived from the bounds and status words as a load would,
// the names copied into blocks.
class CheckedView {
 public:
  // Items use the store's numbering: columns 1..n, then the objective row at n + 1. With 10
  // entries, base 0 and colptr {0,5,3,20}, the starts become {0,5,5,10}.
  CheckedView(ModelArea& a, const CheckArgs& g, const Checker& names, int64_t entries) {
    const int32_t n = g.column, m = g.row, base = a.indexBase[0];
    s.n = n;
    s.m = m;
    s.total = n + m;
    s.obj = n + 1;
    s.indexBase = base;
    s.a = g.a;
    s.rownos = g.rownos;
    starts.resize(static_cast<size_t>(n) + 1);
    int64_t last = 0;
    for (int32_t j = 0; j <= n; ++j) {
      const int64_t p = std::clamp<int64_t>(int64_t{g.colptr[j]} - base, last, entries);
      starts[static_cast<size_t>(j)] = static_cast<int32_t>(p + base);
      last = p;
    }
    s.colptr = starts.data();
    s.bndmin = g.bndmin;
    s.bndmax = g.bndmax;
    s.status = g.status;
    s.attached = a.store.attached;
    s.attached.tolerance = nullptr;
    // kinds is indexed by item from 1, so index 0 is unused.
    kinds.assign(static_cast<size_t>(s.total) + 3, 0u);
    const double t = primalTolerance(a);
    for (int32_t i = 1; i <= s.total; ++i) kinds[static_cast<size_t>(i)] = kindOf(g, i, n, t);
    s.kind = kinds.data();
    s.cnlen = columnNameLen(a);
    s.rnlen = rowNameLen(a);
    s.nullTerm = nullTerminated(a);
    // Each name is copied into a blank-padded block and cut at that kind's name width.
    if (g.names) {
      cols.assign(static_cast<size_t>(n) * static_cast<size_t>(s.cnlen), ' ');
      rows.assign(static_cast<size_t>(m) * static_cast<size_t>(s.rnlen), ' ');
      for (int64_t i = 0; i < s.total; ++i) {
        const std::string nm = names.nameOf(i);
        const int width = i < n ? s.cnlen : s.rnlen;
        char* dst = i < n ? &cols[static_cast<size_t>(i * s.cnlen)] : &rows[static_cast<size_t>((i - n) * s.rnlen)];
        std::memcpy(dst, nm.data(), std::min(nm.size(), static_cast<size_t>(width)));
      }
      s.colBlock = cols.data();
      s.rowBlock = rows.data();
      s.hasNames = true;
    }
  }
  ModelStore s;

 private:
  static uint32_t kindOf(const CheckArgs& g, int32_t i, int32_t n, double t) {
    const double L = g.bndmin[i - 1], U = g.bndmax[i - 1];
    const uint32_t st = static_cast<uint32_t>(g.status[i - 1]);
    uint32_t k = 0;
    if (st & kStatusMark40) k |= kKindMark40;
    if (st & kStatusMark400) k |= kKindMark400;
    // A row whose bounds lie within the tolerance of each other is fixed. Otherwise it gets a
    // lower mark unless its lower bound is infinite, and an upper mark when its upper bound is
    // finite.
    if (i > n) {
      if (lowerInfinite(L))
        k |= upperInfinite(U) ? kKindFree : kKindUpper;
      else if (std::fabs(U - L) < t)
        k |= kKindFixed;
      else
        k |= kKindLower | (upperInfinite(U) ? 0u : kKindUpper);
      return k;
    }
    const bool semi = (st & (kStatusSemi1 | kStatusSemi2)) != 0;
    if (st & kStatusSemi1) k |= kKindSemi;
    if (st & kStatusSemi2) k |= kKindSemi | kKindSemi2;
    // An integer column with bounds of exactly 0 and 1 is binary.
    if (st & kStatusInteger) k |= (L == 0.0 && U == 1.0) ? kKindBinary : kKindInteger;
    if (lowerInfinite(L)) return k | (upperInfinite(U) ? kKindFree : (kKindLower | kKindUpper));
    if (L != 0.0 || semi) k |= kKindLower;
    // Only a column that is neither semi-continuous nor integer can be marked fixed.
    if (std::fabs(U - L) < t && !semi && !(st & kStatusInteger)) return k | kKindFixed | kKindLower;
    if (!upperInfinite(U)) k |= kKindUpper;
    return k;
  }
  std::vector<int32_t> starts;
  std::vector<uint32_t> kinds;
  std::string cols, rows;
};

int32_t Checker::run() {
  const bool sized = sizes();
  const bool apart = overlaps();
  // sizes and overlaps both run, so both kinds of problem are printed. The entry-reading checks
  // run only when both pass.
  if (sized && apart) {
    columns();
    rows();
  }
  return code_;
}

}  // namespace

int32_t checkModel(ModelArea& a, const CheckArgs& g) {
  const int32_t base = a.indexBase[0];
  if (g.row <= 0) return 301;
  if (g.column <= 0) return 302;
  // Missing arrays give 905 to 910 plus the index base, so a missing ROWNOS with base 1 gives 907.
  if (!g.a) return 905 + base;
  if (!g.rownos) return 906 + base;
  if (!g.colptr) return 907 + base;
  if (!g.bndmin) return 908 + base;
  if (!g.bndmax) return 909 + base;
  if (!g.status) return 910 + base;
  CheckArgs h = g;
  // Names whose first one is blank are no names.
  if (h.names && a.fixedNames[0] != 0) {
    const char* p = static_cast<const char*>(h.names);
    bool blank = true;
    // A block whose first column name is all blanks or NULs is treated as no names.
    for (int k = 0; k < columnNameLen(a) && blank; ++k) blank = p[k] == ' ' || p[k] == '\0';
    if (blank) h.names = nullptr;
  }
  Checker c(a, h);
  const int32_t code = c.run();
  // A failed check explains itself with the model as the arrays give it.
  if (code && matList(a) > 1) {
    // The entry count is clamped at 0 before it bounds the column starts.
    CheckedView view(a, h, c, std::max<int64_t>(0, c.entries()));
    printEquationListing(a, view.s);
  }
  return code;
}

void fillModelRecord(ModelArea& a, unsigned char* rec, double objective, int32_t iterations, int32_t percent) {
  std::memset(rec, 0, kModelRecordBytes);
  auto put32 = [&](int off, int32_t v) { std::memcpy(rec + off, &v, 4); };
  auto put16 = [&](int off, int16_t v) { std::memcpy(rec + off, &v, 2); };
  auto putD = [&](int off, double v) { std::memcpy(rec + off, &v, 8); };
  const ModelStore& s = a.store;
  put32(0, kModelRecordBytes);
  putD(8, objective);
  putD(16, objective);
  putD(24, objective);
  put32(32, kVersion);
  // Free pool bytes are capped at the int32 maximum, or 0 when there are none.
  put32(64, a.pool.freeBytes > 0 ? static_cast<int32_t>(std::min<int64_t>(a.pool.freeBytes, 2147483647)) : 0);
  put32(100, s.lastFound);
  put32(108, percent);
  const TripletStore* t = a.triplets;
  // Triplets give the counts while nothing is loaded, with 0 iterations. An integer column counts
  // as binary when its upper bound is 1 or infinite, and a semi-continuous column of the second
  // kind is counted only without the first flag.
  if (t && !s.loaded) {
    put32(36, 0);
    put32(40, t->entries);
    put32(80, t->cols);
    put32(104, t->rows);
    put16(112, static_cast<int16_t>(t->rnlen));
    put16(114, static_cast<int16_t>(t->cnlen));
    int32_t bin = 0, gen = 0, semi2 = 0;
    for (int32_t c = 0; c < t->cols; ++c) {
      const uint32_t st = static_cast<uint32_t>(t->colStatus[c]);
      if (st & kStatusInteger) (t->colUp[c] == 1.0 || t->colUp[c] >= kInfTest ? bin : gen)++;
      if ((st & kStatusSemi2) && !(st & kStatusSemi1)) ++semi2;
    }
    put32(84, bin);
    put32(88, gen);
    put32(92, semi2);
    return;
  }
  // With neither triplets nor a loaded model, only the header fields are filled.
  if (!s.loaded) return;
  put32(36, iterations);
  put32(40, s.colptr[s.n]);
  put32(80, s.n);
  // The row count excludes the objective row.
  put32(104, s.m - 1);
  put16(112, static_cast<int16_t>(s.rnlen));
  put16(114, static_cast<int16_t>(s.cnlen));
  int32_t bin = 0, gen = 0, semi2 = 0;
  for (int32_t j = 1; j <= s.n; ++j) {
    const uint32_t st = statusWord(s, j);
    const double up = s.bndmax[j - 1];
    if (st & kStatusInteger) (up == 1.0 || up >= kInfTest ? bin : gen)++;
    if ((st & kStatusSemi2) && !(st & kStatusSemi1)) ++semi2;
  }
  put32(84, bin);
  put32(88, gen);
  put32(92, semi2);
}

}  // namespace kz
