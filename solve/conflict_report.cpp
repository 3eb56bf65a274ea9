// The report lines of the infeasibility analysis.
#include "solve/conflict_report.h"

#include <cmath>
#include <cstring>

#include "frame/linebuf.h"
#include "frame/output.h"
#include "model/store_ops.h"

namespace kz {

// Takes the line width from the output page of the routing area (line size less left margin, at
// least 20), then builds a row-wise copy of the column-wise constraint matrix by counting sort.
ConflictReport::ConflictReport(ModelArea& analysed, const ConflictCopy& copy) : a_(analysed), c_(copy) {
  Area& r = a_.routingArea();
  const PageSettings& p = r.out.page[r.out.destination];
  width_ = p.lineSize - p.leftMargin;
  if (width_ < 20) width_ = 20;
  // The row-wise copy of the constraint rows.
  const size_t m = static_cast<size_t>(c_.m);
  rowStart_.assign(m + 1, 0);
  // Counts the entries of each row; entries with a row index of 0 or below are left out of the
  // copy.
  for (int32_t row : c_.row)
    if (row > 0) ++rowStart_[static_cast<size_t>(row)];
  int32_t at = 0;
  // Turns the counts into start offsets. For example, counts 0, 2, 1 with m = 3 give starts 0, 0,
  // 2 and a final end of 3.
  for (size_t r0 = 0; r0 < m; ++r0) {
    const int32_t k = rowStart_[r0];
    rowStart_[r0] = at;
    at += k;
  }
  rowStart_[m] = at;
  rowCol_.assign(static_cast<size_t>(at), 0);
  rowVal_.assign(static_cast<size_t>(at), 0.0);
  // Holds the next free slot of each row. Columns are visited in ascending order, so each row's
  // entries come out sorted by column.
  std::vector<int32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
  for (int32_t j = 1; j <= c_.n; ++j)
    for (int32_t p = c_.start[static_cast<size_t>(j - 1)]; p < c_.start[static_cast<size_t>(j)]; ++p) {
      const int32_t row = c_.row[static_cast<size_t>(p)];
      if (row <= 0) continue;
      const size_t q = static_cast<size_t>(fill[static_cast<size_t>(row)]++);
      rowCol_[q] = j;
      rowVal_[q] = c_.val[static_cast<size_t>(p)];
    }
}

void ConflictReport::blank() { writeTextLine(a_, " ", kClass); }

void ConflictReport::text(const std::string& t) { writeTextLine(a_, t.c_str(), kClass); }

void ConflictReport::put(const std::string& t) {
  // Wraps only once the line is already longer than the width, so a line can overrun by one piece.
  // Continuation lines are indented by three blanks.
  if (static_cast<int>(line_.size()) > width_) {
    flush();
    line_ = "   ";
  }
  line_ += t;
}

void ConflictReport::flush() {
  // An empty line writes nothing, so repeated flushes are harmless.
  if (line_.empty()) return;
  writeCharsLine(a_, line_.data(), static_cast<int>(line_.size()), kClass);
  line_.clear();
}

std::string ConflictReport::name(int32_t i) const {
  char buf[600];
  itemName(a_.store, i, buf, sizeof buf);
  std::string t(buf);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string ConflictReport::number(double v) {
  LineBuffer lb;
  appendNumber(lb, v, 0, NumberStyle{});
  std::string t(lb.text, static_cast<size_t>(lb.pos));
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.pop_back();
  return t;
}

uint32_t ConflictReport::kind(int32_t i) const {
  // Gives 0 when the store has no kind array or i is beyond the item total, so every kind flag
  // reads as clear.
  return a_.store.kind && i <= a_.store.total ? a_.store.kind[i] : 0u;
}

// The signed-coefficient form, a blank and the name.
void ConflictReport::term(double v, const std::string& nm) {
  std::string t = v >= 0.0 ? " + " : " - ";
  // A first positive term gets no sign. After a blank, such as the ": " of the head, the leading
  // blank is dropped, so a coefficient of -1 prints as "- x" and 3 as "+ 3 x".
  if (line_.empty() && v >= 0.0)
    t.clear();
  else if (line_.empty() || line_.back() == ' ')
    t.erase(0, 1);
  // A coefficient of magnitude exactly 1 prints no number.
  if (std::fabs(v) != 1.0) t += number(std::fabs(v));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  put(t + " " + nm);
}

void ConflictReport::row(int32_t r, std::vector<uint8_t>* listed) {
  // Rows follow the n columns and one more slot in the combined item index. Bounds are stored at
  // the index less one.
  const int32_t i = c_.n + 1 + r;
  std::string head;
  if (kind(i) & kKindMark40) head += "!";
  head += name(i) + ": ";
  put(head);
  for (int32_t p = rowBegin(r); p < rowEnd(r); ++p) {
    const double v = rowValue(p);
    const int32_t j = rowColumn(p);
    // Columns are marked even when their coefficient is zero and prints no term.
    if (listed) (*listed)[static_cast<size_t>(j)] = 1;
    if (v == 0.0) continue;
    term(v, name(j));
  }
  const double lo = c_.lo[static_cast<size_t>(i - 1)], up = c_.up[static_cast<size_t>(i - 1)];
  // Values beyond kInfTest count as infinite.
  if (lo <= -kInfTest && up >= kInfTest) {
    put(" = FREE");
  } else if (lo == up) {
    put(" = " + number(lo));
  } else {
    if (lo > -kInfTest) put(" >= " + number(lo));
    if (up < kInfTest) put(" <= " + number(up));
  }
  flush();
}

bool ConflictReport::nonDefaultColumn(int32_t j) const {
  const uint32_t k = kind(j);
  // Integer and semi-continuous columns are always listed, whatever their bounds.
  if (k & (kKindIntegral | kKindAnySemi)) return true;
  return c_.lo[static_cast<size_t>(j - 1)] != 0.0 || c_.up[static_cast<size_t>(j - 1)] < kInfTest;
}

void ConflictReport::column(int32_t j, bool boundsOnly, const std::string& prefix) {
  const uint32_t k = kind(j);
  const bool integral = (k & kKindIntegral) != 0;
  std::string head = prefix;
  if (k & kKindMark40) head += "!";
  if (k & kKindMark400) head += "~";
  if (integral) head += "[";
  if ((k & kKindSemi) && !(k & kKindSemi2)) head += "(";
  head += name(j);
  if (k & kKindSemi2) head += ")";
  if (integral) head += "]";
  head += ": ";
  put(head);
  if (!boundsOnly)
    for (int32_t p = c_.start[static_cast<size_t>(j - 1)]; p < c_.start[static_cast<size_t>(j)]; ++p) {
      const double v = c_.val[static_cast<size_t>(p)];
      if (v != 0.0) term(v, name(c_.n + 1 + c_.row[static_cast<size_t>(p)]));
    }
  const double lo = c_.lo[static_cast<size_t>(j - 1)], up = c_.up[static_cast<size_t>(j - 1)];
  if (lo <= -kInfTest && up >= kInfTest) {
    put(" = FREE");
  } else if (lo == up) {
    put(" = " + number(lo));
  } else {
    if (lo <= -kInfTest) put("-inf < ");
    // A lower bound of 0 is the default and is not printed.
    if (lo > -kInfTest && lo != 0.0) put(" >= " + number(lo));
    if (integral || up < kInfTest)
      put(" <= " + number(integral && up >= kInfTest ? 1.0 : up));
    else
      put(" < +inf");
  }
  flush();
}

}  // namespace kz
