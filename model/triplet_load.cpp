// The triplet loader's points of the load (name style 2, the name blocks)
// and the triplet file writer of the TORCC option.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/files.h"
#include "frame/output.h"
#include "model/seams.h"
#include "model/number_text.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "model/triplets.h"
#include "model/write_file.h"

namespace kz {

bool tripletMode(const ModelArea& a) { return holdsTripletModel(a); }

// When no triplet model is held, the two outputs are left untouched.
bool tripletNameBlocks(const ModelArea& a, const char** colBlock, const char** rowBlock) {
  if (!holdsTripletModel(a)) return false;
  *colBlock = a.triplets->colNames;
  *rowBlock = a.triplets->rowNames;
  return true;
}

void writeTripletFile(ModelArea& a) {
  // A null path lets writerFileName choose the file name.
  if (toRcc(a)) writeRccFile(a, nullptr);
}

// ---- the triplet file ----

namespace {

constexpr int kRccUnit = 3;
constexpr int kRccWarnWrite = 20700;

class RccWriter {
 public:
  explicit RccWriter(ModelArea& a) : a_(a), s_(a.store) {}
  int write(const char* path);

 private:
  // itemName pads the name with blanks to its name length; the padding is trimmed before the name
  // goes into a line.
  std::string name(int32_t i) const {
    char buf[600];
    const int len = itemName(s_, i, buf, sizeof buf);
    int n = len;
    while (n > 0 && buf[n - 1] == ' ') --n;
    return std::string(buf, static_cast<size_t>(n));
  }
  static std::string number(double v) { return roundTripText(v); }
  // Infinite bounds are written as plus or minus 1.0E23 instead of their stored value.
  static std::string bound(double v) {
    if (v <= -kInfTest) return "-1.0E23";
    if (v >= kInfTest) return "1.0E23";
    return number(v);
  }
  // Once a write fails, ok_ stays false and every later line is skipped; the failure surfaces when
  // closeWrittenUnit receives ok_.
  void line(const std::string& x, const std::string& y, const std::string& z) {
    if (!ok_) return;
    std::string text = x + sep_ + y + sep_ + z;
    int16_t fv = 0;
    if (fileWrite(a_.files, kRccUnit, text.data(), static_cast<int>(text.size()), &fv) != 0) ok_ = false;
    if (ok_ && fileWrite(a_.files, kRccUnit, "\n", 1, &fv) != 0) ok_ = false;
  }
  // The tolerance is the attached per-item value (element i - 1) or, without that array, the
  // primal tolerance, so an item then never gets a !TOLERANCE line.
  double tolerance(int32_t i) const {
    return s_.attached.tolerance ? s_.attached.tolerance[i - 1] : primalTolerance(a_);
  }
  char chooseSeparator() const;
  // Closes the unit, reports the message number with path_, and returns 1.
  int fail() {
    fileClose(a_.files, kRccUnit);
    warningOrErrorLine(a_, kRccWarnWrite, path_);
    return 1;
  }

  ModelArea& a_;
  const ModelStore& s_;
  char sep_ = ',';
  bool ok_ = true;
  char path_[kFileNameMax + 1] = {};
};

// Marks every ASCII character from 1 to 126 used in any name. The delimiter option (comma when
// unset) is kept if no name uses it. Otherwise the first unused character from '!' to '~' other
// than the double quote is taken; if every one is used, the wanted delimiter is returned anyway.
char RccWriter::chooseSeparator() const {
  bool used[128] = {};
  for (int32_t i = 1; i <= s_.total; ++i)
    for (char ch : name(i))
      if (ch > 0 && ch < 127) used[static_cast<int>(ch)] = true;
  const char wanted = a_.opt.delimiter ? a_.opt.delimiter : ',';
  if (wanted > 0 && wanted < 127 && !used[static_cast<int>(wanted)]) return wanted;
  for (int ch = 33; ch <= 126; ++ch)
    if (!used[ch] && ch != '"') return static_cast<char>(ch);
  return wanted;
}

int RccWriter::write(const char* path) {
  if (!writerFileName(a_, kRccUnit, "rcc", path, path_, sizeof path_)) return fail();
  // The writer needs the caller's bounds, status words and column pointers.
  if (!s_.bndmin || !s_.bndmax || !s_.status || !s_.colptr) return fail();
  if (fileOpen(a_.files, kRccUnit, kFileModeCreate + kFileBlockBuffered, path_) != 0) return fail();
  sep_ = chooseSeparator();
  const int32_t n = s_.n, m = s_.m;
  const std::string q = "\"";
  const double tol = primalTolerance(a_);

  // 1. The counts.
  {
    // The entry count adds one per row, the objective row included, to the structural entries. For
    // example, colptr[n] = 101 with index base 1 and m = 5 gives 105.
    const int32_t entries = s_.colptr[n] - s_.indexBase + m;
    std::string text = std::to_string(m) + sep_ + std::to_string(n) + sep_ + std::to_string(entries) + sep_ +
                       std::to_string(s_.rnlen) + sep_ + std::to_string(s_.cnlen) + sep_ + "0.5" + sep_ + " ** V" +
                       sep_ + number(kVersion / 100.0);
    int16_t fv = 0;
    if (fileWrite(a_.files, kRccUnit, text.data(), static_cast<int>(text.size()), &fv) != 0 ||
        fileWrite(a_.files, kRccUnit, "\n", 1, &fv) != 0)
      ok_ = false;
  }
  // 2. The constraint rows.
  bool statusWritten = false;
  // The objective row (r = 0) gets no settings lines; rows 1..m - 1 are items obj + r.
  for (int32_t r = 1; r < m; ++r) {
    const int32_t i = s_.obj + r;
    const std::string nm = name(i);
    const double L = s_.bndmin[i - 1], U = s_.bndmax[i - 1];
    const bool free = L <= -kInfTest && U >= kInfTest;
    // Only the row marks kept here are written, and free rows write none. The first STATUS line
    // names the keyword, and later ones put a double quote in its place.
    const uint32_t st = statusWord(s_, i) & (0x40u | 0x100u | 0x400u | 0x8000u | 0x80000u | 0x100000u);
    if (!free && st) {
      line(nm, statusWritten ? q : "STATUS", std::to_string(st));
      statusWritten = true;
    }
    if (tolerance(i) != tol) line(nm, "!TOLERANCE", number(tolerance(i)));
    // A free row writes FREE, equal sides write FIX, and otherwise each finite side writes MIN or
    // MAX.
    if (free) {
      line(nm, "FREE", "0");
    } else if (L == U) {
      line(nm, "FIX", number(L));
    } else {
      if (L > -kInfTest) line(nm, "MIN", number(L));
      if (U < kInfTest) line(nm, "MAX", number(U));
    }
  }
  // 3. The columns: their settings, then their coefficients.
  const uint32_t statusBits = 4u | 8u | 16u | 32u | 64u | 256u | 1024u | 0x8000u | 0x2000u;
  for (int32_t j = 1; j <= n; ++j) {
    const std::string nm = name(j);
    const uint32_t st = statusWord(s_, j);
    const double L = s_.bndmin[j - 1], U = s_.bndmax[j - 1];
    // Every column writes its STATUS line, limited to the column bits in statusBits.
    line("STATUS", nm, std::to_string(st & statusBits));
    if (tolerance(j) != tol) line("!TOLERANCE", nm, number(tolerance(j)));
    const bool integral = (st & 4u) != 0;
    const bool semi = (st & 24u) != 0;
    if (L <= -kInfTest && U >= kInfTest) {
      line("FREE", nm, "0");
    } else if (L == U) {
      line("FIX", nm, number(L));
    } else {
      // A lower bound of 0 writes no MIN line; an infinite lower bound writes -1.0E23 through
      // bound.
      if (L != 0.0) line("MIN", nm, bound(L));
      if (U < kInfTest) line("MAX", nm, number(U));
    }
    const CallerArrays& att = s_.attached;
    // Start values are written only for integer or semi columns whose start value is finite.
    if ((integral || semi) && att.startValue && std::fabs(att.startValue[j - 1]) < kInfTest)
      line("?", nm, number(att.startValue[j - 1]));
    if (integral && att.increment) line("INCREMENT", nm, number(att.increment[j - 1]));
    if (integral && att.priority) line("PRIORITY", nm, std::to_string(att.priority[j - 1]));
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
      const int32_t r = s_.rownos[p];
      // Entries with a negative row or a row past m - 1 are skipped, as in restoreCallerMatrix.
      if (r < 0 || r > m - 1) continue;
      std::string rn;
      // Row 0 is labelled OBJ. With TORCC 2 other rows are labelled by name, otherwise by the ~(r)
      // form.
      if (r == 0)
        rn = "OBJ";
      else if (toRcc(a_) == 2)
        rn = name(s_.obj + r);
      else
        rn = "~(" + std::to_string(r) + ")";
      double v = s_.a[p];
      // The value is put back into the caller's terms, unscaled and un-mirrored as in
      // restoreCallerMatrix, without changing the store.
      if (s_.scaled && s_.scale) v = v * s_.scale[j] / s_.scale[rowItem(s_, r)];
      if (s_.kind && (s_.kind[j] & kKindMirrored)) v = -v;
      line(rn, q, number(v));
    }
  }
  // 4. The quadratic terms.
  if (s_.qpTerms > 0 && s_.qpStart && s_.qpRow && s_.qpValue) {
    line("OBJ", "!QUAD", "0");
    int32_t lastI = -1, lastK = -1;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t x = s_.qpStart[j]; x < s_.qpStart[j + 1]; ++x) {
        if (std::fabs(s_.qpValue[x]) <= 1e-13) continue;
        if (j == lastI && s_.qpRow[x] == lastK) continue;
        lastI = j;
        lastK = s_.qpRow[x];
        line(name(j), name(s_.qpRow[x]), number(s_.qpValue[x]));
      }
    line("OBJ", "!QUAD", "0");
  }
  // A close that fails, or any earlier failed write, ends in fail and returns 1.
  if (!closeWrittenUnit(a_.files, kRccUnit, ok_)) return fail();
  return 0;
}

}  // namespace

int writeRccFile(ModelArea& a, const char* path) {
  RccWriter w(a);
  return w.write(path);
}

}  // namespace kz
