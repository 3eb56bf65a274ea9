// The listings of MatList: the model as equations (one line group per row,
// then the column bounds) or as columns (one line group per column, then the
// row bounds). Printed at load, before the logical entries exist, from the
// caller's values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/linebuf.h"
#include "frame/names.h"
#include "frame/output.h"
#include "frame/pool.h"
#include "model/seams.h"
#include "model/settings.h"
#include "model/store_ops.h"

namespace kz {
namespace {

// Every line of both listings is written with output class 4.
constexpr int kListClass = 4;

class Listing {
 public:
  Listing(ModelArea& a, const ModelStore& s) : a_(a), s_(s) {
    Area& r = a.routingArea();
    const PageSettings& p = r.out.page[r.out.destination];
    // The usable width is the line size minus the left margin, at least 20 characters.
    width_ = p.lineSize - p.leftMargin;
    if (width_ < 20) width_ = 20;
    tol_ = primalTolerance(a);
  }
  bool equations();
  bool columns();

 private:
  // ---- the line ----
  void put(const std::string& t) { line_ += t; }
  void flush() {
    writeCharsLine(a_, line_.data(), static_cast<int>(line_.size()), kListClass);
    line_.clear();
  }
  void empty() { writeEmptyLine(a_, kListClass); }
  bool endsInBlank() const { return !line_.empty() && line_.back() == ' '; }
  int pos() const { return static_cast<int>(line_.size()); }

  std::string name(int32_t i) const {
    char buf[600];
    itemName(s_, i, buf, sizeof buf);
    std::string t(buf);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  // Leading blanks and trailing blanks or periods are cut, so formatted text "  3." would read
  // "3".
  static std::string number(double v) {
    LineBuffer lb;
    appendNumber(lb, v, 0, NumberStyle{});
    std::string t(lb.text, static_cast<size_t>(lb.pos));
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.pop_back();
    return t;
  }
  // The signed-coefficient form, the blank and the name.
  void term(double v, const std::string& nm) {
    // Example: on an empty line, v = -1 and nm "y" give "- y ". After that, v = 3 and nm "z" give
    // "+ 3 z ", since a line ending in a blank loses the sign's leading blank. A coefficient of
    // magnitude 1 prints no number.
    std::string sign = v >= 0.0 ? " + " : " - ";
    if (line_.empty() && v >= 0.0)
      sign.clear();
    else if (line_.empty() || endsInBlank())
      sign.erase(0, 1);
    std::string t = sign;
    if (std::fabs(v) != 1.0) t += number(std::fabs(v));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    put(t);
    put(" ");
    put(nm);
    put(" ");
  }
  // Names starting with '_' are hidden unless debug is on. Columns (i <= n) use the variable masks
  // and rows use the constraint masks. An empty mask or "*" lists everything; otherwise a result
  // of 0 from matchNameMask counts as a match.
  bool listed(int32_t i) const {
    const std::string nm = name(i);
    if (!nm.empty() && nm[0] == '_' && !debugOn(a_)) return false;
    const char* mask = i <= s_.n ? a_.opt.varMasks : a_.opt.conMasks;
    if (!mask[0] || (mask[0] == '*' && mask[1] == '\0')) return true;
    return matchNameMask(mask, nm.c_str(), static_cast<int>(nm.size()), caseSensitive(a_)) == 0;
  }
  // A per-item tolerance array, indexed i - 1, wins over the global primal tolerance; a differing
  // value is printed as "Tol:".
  double tolerance(int32_t i) const { return s_.attached.tolerance ? s_.attached.tolerance[i - 1] : tol_; }
  bool integral(int32_t j) const { return (s_.kind[j] & kKindIntegral) != 0; }
  bool semi(int32_t j) const { return (s_.kind[j] & kKindAnySemi) != 0; }
  bool semi2(int32_t j) const { return (s_.kind[j] & kKindSemi2) != 0; }
  double lower(int32_t i) const { return s_.bndmin[i - 1]; }
  double upper(int32_t i) const { return s_.bndmax[i - 1]; }
  std::string startValue(int32_t j) const {
    const double* sv = s_.attached.startValue;
    // Only integer or semi-continuous columns with a finite start value show it, as "?value".
    if (!sv || !(integral(j) || semi(j)) || std::fabs(sv[j - 1]) >= kInfTest) return "";
    return "?" + number(sv[j - 1]);
  }
  std::string integerSettings(int32_t j) const {
    std::string t;
    if (!(integral(j) || semi(j))) return t;
    if (s_.attached.priority && s_.attached.priority[j - 1] != kNoPriority)
      t += " PRIORITY " + std::to_string(s_.attached.priority[j - 1]);
    if (s_.attached.increment && s_.attached.increment[j - 1] != 1.0)
      t += " INCREMENT " + number(s_.attached.increment[j - 1]);
    if (s_.auxCol && (s_.auxCol[j] & kAuxBigM)) t += " BigM";
    return t;
  }
  void header();
  bool buildRows();
  void releaseRows() {
    // Gives back the single pool allocation made in buildRows.
    if (rowStart_) poolOp(a_.pool, kPoolRelease, 1);
    rowStart_ = nullptr;
  }
  void rowBounds(int32_t i);
  int longestColumnName() const {
    int w = 0;
    for (int32_t j = 1; j <= s_.n; ++j) w = std::max<int>(w, static_cast<int>(name(j).size()));
    return w;
  }
  void entry(const std::string& t, int longest) {
    // Entries are joined by " | ". The line is flushed once it passes the width, or when a name as
    // long as the longest column name could no longer fit.
    if (!line_.empty()) put(" | ");
    put(t);
    if (pos() > width_ || pos() + longest >= width_) flush();
  }

  ModelArea& a_;
  const ModelStore& s_;
  std::string line_;
  int width_ = 96;
  double tol_ = 1e-8;
  // The row-wise copy: starts per caller row, column items and values.
  int32_t* rowStart_ = nullptr;
  int32_t* rowCol_ = nullptr;
  double* rowVal_ = nullptr;
};

void Listing::header() {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s   Solve Number %d      V%5.2f       %s ",
                maximizing(a_) ? "Maximize" : "Minimize", a_.solves + 1, kVersion / 100.0,
                a_.routingArea().out.runDate);
  writeTextLine(a_, buf, kListClass);
}

bool Listing::buildRows() {
  const int32_t m = s_.m, n = s_.n;
  const int64_t nnz = s_.colptr[n] - s_.indexBase;
  // One pool block: m + 2 row starts, then nnz values aligned to 8 bytes, then nnz column items.
  // With m = 3, the 20 bytes of starts round up to 24.
  char* mem = static_cast<char*>(poolOp(a_.pool, kPoolAllocate, (int64_t{m} + 2) * 4 + nnz * 12 + 8));
  if (!mem) return false;
  rowStart_ = reinterpret_cast<int32_t*>(mem);
  rowVal_ = reinterpret_cast<double*>(mem + ((int64_t{m} + 2) * 4 + 7) / 8 * 8);
  rowCol_ = reinterpret_cast<int32_t*>(rowVal_ + nnz);
  for (int32_t r = 0; r <= m + 1; ++r) rowStart_[r] = 0;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p)
      if (s_.rownos[p] >= 0 && s_.rownos[p] < m) ++rowStart_[s_.rownos[p] + 2];
  for (int32_t r = 2; r <= m + 1; ++r) rowStart_[r] += rowStart_[r - 1];
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
      const int32_t r = s_.rownos[p];
      if (r < 0 || r >= m) continue;
      const int32_t at = rowStart_[r + 1]++;
      rowCol_[at] = j;
      rowVal_[at] = s_.a[p];
    }
  return true;
}

void Listing::rowBounds(int32_t i) {
  const double L = lower(i), U = upper(i);
  // Equal finite bounds print as "= L"; otherwise each finite side prints on its own.
  if (L > -kInfTest && L == U) {
    put(" = " + number(L));
  } else {
    if (L > -kInfTest) put(" >= " + number(L));
    if (U < kInfTest) put(" <= " + number(U));
  }
}

bool Listing::equations() {
  if (!buildRows()) return false;
  header();
  const int longest = longestColumnName();
  for (int32_t r = 0; r < s_.m; ++r) {
    // Row r is item obj + r; row 0 is the objective, which gets no bounds.
    const int32_t i = s_.obj + r;
    if (!listed(i)) continue;
    if (s_.kind[i] & kKindMark40) put("!");
    put(name(i) + ": ");
    const int prefix = pos();
    // A row name past the width is flushed alone, and its terms continue on a line indented 3
    // blanks.
    if (pos() > width_) {
      flush();
      put("   ");
    }
    for (int32_t p = rowStart_[r]; p < rowStart_[r + 1]; ++p) {
      const int32_t j = rowCol_[p];
      if (rowVal_[p] == 0.0 || !listed(j)) continue;
      // Continuation lines are indented to where the terms started after "name: ".
      if (pos() > width_) {
        flush();
        put(std::string(static_cast<size_t>(prefix), ' '));
      }
      term(rowVal_[p], name(j));
    }
    // After the objective come the quadratic terms, grouped one line per column, with magnitudes
    // at or below tranEntry left out. Then the "Constraints" heading starts the rows.
    if (r == 0) {
      flush();
      if (s_.qpTerms > 0 && s_.qpStart) {
        empty();
        writeTextLine(a_, "QUADOBJ", kListClass);
        int32_t last = -1;
        for (int32_t j = 1; j <= s_.n; ++j)
          for (int32_t x = s_.qpStart[j]; x < s_.qpStart[j + 1]; ++x) {
            if (std::fabs(s_.qpValue[x]) <= tranEntry(a_)) continue;
            if (j != last) {
              if (!line_.empty()) flush();
              put(name(j) + ": ");
              last = j;
            }
            term(s_.qpValue[x], name(s_.qpRow[x]));
          }
        if (!line_.empty()) flush();
      }
      empty();
      writeTextLine(a_, "Constraints", kListClass);
      continue;
    }
    rowBounds(i);
    if (tolerance(i) != tol_) put(" Tol: " + number(tolerance(i)));
    flush();
  }
  releaseRows();
  // The column bounds.
  empty();
  const uint32_t marks = kKindInteger | kKindBinary | kKindFree | kKindSemi | kKindMark40 | kKindMark400;
  for (int32_t j = 1; j <= s_.n; ++j) {
    if (!listed(j)) continue;
    const uint32_t k = s_.kind[j];
    const double L = lower(j), U = upper(j);
    // A column with bounds 0 and infinity and none of these marks is left out of the bounds list.
    if (L == 0.0 && U >= kInfTest && !(k & marks)) continue;
    std::string t;
    // Free, fixed and held columns print as "name = value" or "name = FREE". Integral columns are
    // wrapped in [], and semi-continuous ones in ().
    if (k & (kKindFree | kKindFixed | kKindHeld)) {
      if (integral(j)) t += "[";
      if ((k & kKindSemi) && !semi2(j)) t += "(";
      t += name(j) + startValue(j);
      if (semi2(j)) t += ")";
      if (integral(j)) t += "]";
      if (k & (kKindFixed | kKindHeld)) t += " = " + number(L);
      if (k & kKindFree) t += " = FREE";
    } else {
      if (L <= -kInfTest) t += "-inf < ";
      if ((k & (kKindLower | kKindSemi)) && L > -kInfTest) t += number(L) + " <= ";
      if (tolerance(j) != tol_) t += " Tol: " + number(tolerance(j)) + " ";
      if (k & kKindMark40) t += "!";
      if (k & kKindMark400) t += "~";
      if (integral(j)) t += "[";
      if (semi(j)) t += "(";
      t += name(j) + startValue(j);
      if (semi2(j)) t += ")";
      if (integral(j)) t += "]";
      // An integral column with an infinite upper bound shows an upper bound of 1.
      if (k & kKindUpper) t += " <= " + number(integral(j) && U >= kInfTest ? 1.0 : U);
    }
    t += integerSettings(j);
    entry(t, longest);
  }
  if (!line_.empty()) flush();
  return true;
}

// One line group per column: its marks and name, its nonzero coefficients by row, then its bounds
// and integer settings.
bool Listing::columns() {
  header();
  for (int32_t j = 1; j <= s_.n; ++j) {
    if (!listed(j)) continue;
    const uint32_t k = s_.kind[j];
    if (k & kKindMark40) put("!");
    if (k & kKindMark400) put("~");
    if (integral(j)) put("[");
    if ((k & kKindSemi) && !semi2(j)) put("(");
    put(name(j));
    if (semi2(j)) put(")");
    if (integral(j)) put("]");
    put(": ");
    if (pos() > width_) {
      flush();
      put("   ");
    }
    for (int32_t p = colBegin(s_, j); p < colEnd(s_, j); ++p) {
      const int32_t r = s_.rownos[p];
      if (r < 0 || r >= s_.m || s_.a[p] == 0.0 || !listed(s_.obj + r)) continue;
      if (pos() > width_) {
        flush();
        put("   ");
      }
      term(s_.a[p], name(s_.obj + r));
    }
    const double L = lower(j), U = upper(j);
    if (k & kKindFree) {
      put(" = FREE");
    } else if (k & kKindFixed) {
      put(" = " + number(L));
    } else {
      if ((k & (kKindLower | kKindSemi)) && L > -kInfTest) put(" >= " + number(L));
      if (k & kKindUpper) put(" <= " + number(integral(j) && U >= kInfTest ? 1.0 : U));
    }
    put(integerSettings(j));
    flush();
  }
  empty();
  const int longest = longestColumnName();
  // Starting at 1 leaves out the objective, and rows that are free on both sides are skipped.
  for (int32_t r = 1; r < s_.m; ++r) {
    const int32_t i = s_.obj + r;
    const double L = lower(i), U = upper(i);
    if (!listed(i) || (L <= -kInfTest && U >= kInfTest)) continue;
    std::string t = name(i);
    if (s_.kind[i] & kKindMark40) t += "!";
    if (L > -kInfTest && L == U) {
      t += " = " + number(L);
    } else {
      if (L > -kInfTest) t += " >= " + number(L);
      if (U < kInfTest) t += " <= " + number(U);
    }
    entry(t, longest);
  }
  if (!line_.empty()) flush();
  empty();
  empty();
  return true;
}

}  // namespace

void printModelListing(ModelArea& a) {
  if (!a.store.kind || !a.store.bndmin) return;
  Listing l(a, a.store);
  // Bit 2 of matList selects the equation form and bit 4 the column form; both may print, one
  // after the other.
  if (matList(a) & 2) l.equations();
  if (matList(a) & 4) l.columns();
}

// Lists a given store view in equation form only, provided its kind, both bound arrays and column
// starts are present.
void printEquationListing(ModelArea& a, const ModelStore& view) {
  if (!view.kind || !view.bndmin || !view.bndmax || !view.colptr) return;
  Listing l(a, view);
  l.equations();
}

}  // namespace kz
