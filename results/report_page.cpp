// The page machinery, fields, names, filter and item order of the reports.
#include "results/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/linebuf.h"
#include "frame/names.h"
#include "frame/output.h"
#include "model/settings.h"
#include "model/store_ops.h"
#include "results/retrieval.h"

namespace kz::report {

namespace {

// Looks up the current destination's page settings, using destination 1 when the stored one is
// outside 0..4. The constructor, destructor, beforeLines and put all call this, so they act on the
// same settings only while the destination stays unchanged during a report.
PageSettings& destinationPage(ModelArea& a) {
  Area& r = a.routingArea();
  int d = r.out.destination;
  if (d < 0 || d > 4) d = 1;
  return r.out.page[d];
}

}  // namespace

// Saves the destination's line size and replaces it with the report width, capped at 32000 so it
// fits the int16 field. The destructor restores it. pageBreak_ starts true, so the first
// beforeLines prints the header.
Page::Page(ModelArea& a, int width, int cls, std::string title, std::string columns)
    : a_(a), width_(width), cls_(cls), title_(std::move(title)), columns_(std::move(columns)) {
  PageSettings& p = destinationPage(a_);
  savedLineSize_ = p.lineSize;
  p.lineSize = static_cast<int16_t>(std::min(width_, 32000));
  empty();
}

// Writes a closing empty line, then puts back the line size that the constructor replaced.
Page::~Page() {
  empty();
  destinationPage(a_).lineSize = savedLineSize_;
}

void Page::header() {
  pageHeaderLine(a_, width_, cls_);
  count_ = 1;
  writeTextLine(a_, title_.c_str(), cls_);
  writeTextLine(a_, columns_.c_str(), cls_);
  count_ += 2;
  pageBreak_ = false;
}

// A page size of zero or less never breaks by count. With size 60, count_ 58 and a block of 3
// lines, 61 > 60 starts a new page before the block.
void Page::beforeLines(int lines) {
  const int size = destinationPage(a_).pageSize;
  if (size > 0 && count_ + lines > size) pageBreak_ = true;
  if (pageBreak_) header();
}

// Sets the flag once the next line would reach the page size. With size 60, the put that makes
// count_ 59 gives 59 + 1 >= 60, so the next beforeLines starts a new page.
void Page::put() {
  LineBuffer& lb = lineOf(a_);
  writeLine(a_, lb.text, lb.pos, cls_);
  lineClear(lb);
  ++count_;
  const int size = destinationPage(a_).pageSize;
  if (size > 0 && count_ + 1 >= size) pageBreak_ = true;
}

void Page::empty() { writeEmptyLine(a_, cls_); }

void start(ModelArea& a) { lineClear(lineOf(a)); }
void text(ModelArea& a, const char* s) { appendChars(lineOf(a), s, static_cast<int>(std::strlen(s))); }
void blanks(ModelArea& a, int n) {
  for (int k = 0; k < n; ++k) appendChars(lineOf(a), " ", 1);
}
int position(ModelArea& a) { return lineOf(a).pos; }
void padTo(ModelArea& a, int to) { blanks(a, to - position(a)); }

// Zero is printed as a lone decimal character where the point would fall. With width 15 and 2
// decimals that is 12 blanks, the character, then 2 blanks. Any other value goes to putNumber with
// code width*10+decimals, which is 152 here.
void value(ModelArea& a, double x, int width, int decimals) {
  if (x == 0.0) {
    const int at = decimals > 0 ? width - decimals - 1 : width - 1;
    blanks(a, at);
    const char dc = a.routingArea().out.style.decimal;
    appendChars(lineOf(a), &dc, 1);
    blanks(a, width - at - 1);
    return;
  }
  putNumber(a, x, static_cast<int16_t>(width * 10 + decimals));
}

// At width 14 NONE ends one place before the field's right edge (9 blanks, NONE, 1 blank). Other
// widths right-align it.
void none(ModelArea& a, int width) {
  if (width == 14) {
    text(a, "         NONE ");
    return;
  }
  blanks(a, width - 4);
  text(a, "NONE");
}

void bound(ModelArea& a, double x, int width, int decimals) {
  if (x <= -9.99e22 || x >= 9.99e22)
    none(a, width);
  else
    value(a, x, width, decimals);
}

void number(ModelArea& a, int32_t k) { putNumber(a, k, 60); }

std::string printedName(ModelArea& a, int32_t i) {
  char buf[1024];
  const int n = itemName(a.store, i, buf, sizeof buf);
  thread_local NamePrep prep;
  return prep.prepare(buf, n, a.routingArea().out.compressChar);
}

// Names longer than width are not cut; blanks with a negative count writes nothing, so the later
// fields shift right.
void name(ModelArea& a, int32_t i, int width) {
  const std::string s = printedName(a, i);
  text(a, s.c_str());
  if (width > 0) blanks(a, width - static_cast<int>(s.size()));
}

// The extra blank of an odd split goes to the right: " N/A " in width 14 gets 4 blanks left and 5
// right.
void centred(ModelArea& a, const char* s, int width) {
  const int n = static_cast<int>(std::strlen(s));
  const int left = std::max(0, (width - n) / 2);
  blanks(a, left);
  text(a, s);
  blanks(a, width - left - n);
}

int32_t solveNumber(const ModelArea& a) { return a.solves; }

// Columns (i <= n) use the variable masks, rows the constraint masks. A nonzero match result drops
// the item. The zero filter spares items flagged possibly infeasible.
bool listed(ModelArea& a, int32_t i, bool zeroFilter) {
  const ModelStore& s = a.store;
  char buf[1024];
  const int n = itemName(s, i, buf, sizeof buf);
  const char* mask = i <= s.n ? a.opt.varMasks : a.opt.conMasks;
  if (mask[0] != '\0' && matchNameMask(mask, buf, n, caseSensitive(a)) != 0) return false;
  if (buf[0] == '_' && !a.trace) return false;
  if (zeroFilter && !a.opt.reportZero && !(s.kind[i] & kKindPossiblyInfeasible) &&
      std::fabs(activityOf(a, i)) < primalTolerance(a))
    return false;
  return true;
}

namespace {

// Byte-wise comparison over the full name length.
bool nameLess(const ModelStore& s, int32_t x, int32_t y) {
  // Compares the common prefix byte by byte, puts the shorter name first on a tie ("AB" before
  // "ABC"), then goes by index, so equal names still sort in a fixed order.
  char bx[1024], by[1024];
  const int nx = itemName(s, x, bx, sizeof bx), ny = itemName(s, y, by, sizeof by);
  const int c = std::memcmp(bx, by, static_cast<size_t>(std::min(nx, ny)));
  if (c != 0) return c < 0;
  if (nx != ny) return nx < ny;
  return x < y;
}

// Whether the column's first matrix entry lies in the objective row.
bool hasObjective(const ModelStore& s, int32_t j) {
  // True only for a nonempty column whose first entry has row number 0.
  const int32_t b = colBegin(s, j);
  return b < colEnd(s, j) && s.rownos[b] == 0;
}

}  // namespace

// Rows start at obj+1, so the objective row is left out. The index order is kept when sorting is
// off or the store has no names. Setting 5 puts columns with an objective entry first and sorts
// each group by name separately.
Order buildOrder(ModelArea& a) {
  const ModelStore& s = a.store;
  Order o;
  for (int32_t j = 1; j <= s.n; ++j) o.columns.push_back(j);
  for (int32_t r = 1; r < s.m; ++r) o.rows.push_back(s.obj + r);
  if (a.opt.sortNames == 0 || s.nameStyle == 0) return o;
  auto less = [&](int32_t x, int32_t y) { return nameLess(s, x, y); };
  if (a.opt.sortNames == 5) {
    auto mid = std::stable_partition(o.columns.begin(), o.columns.end(),
                                     [&](int32_t j) { return hasObjective(s, j); });
    std::sort(o.columns.begin(), mid, less);
    std::sort(mid, o.columns.end(), less);
  } else {
    std::sort(o.columns.begin(), o.columns.end(), less);
  }
  std::sort(o.rows.begin(), o.rows.end(), less);
  return o;
}

int nameWidth(ModelArea& a, const std::vector<int32_t>& items) {
  size_t w = 8;
  for (const int32_t i : items) w = std::max(w, printedName(a, i).size());
  return static_cast<int>(w);
}

// With "ROW" and width 10: 3 dots, ROW, then 4 dots. A word longer than the width is neither cut
// nor dotted.
std::string dotted(const char* word, int width) {
  const int n = static_cast<int>(std::strlen(word));
  const int left = std::max(0, (width - n) / 2);
  std::string s(static_cast<size_t>(left), '.');
  s += word;
  while (static_cast<int>(s.size()) < width) s += '.';
  return s;
}

bool basicItem(ModelArea& a, int32_t i) {
  if (i == a.store.obj) return true;
  return (a.store.kind[i] & kKindBasic) != 0;
}

}  // namespace kz::report
