// What the printed reports share: the page machinery (page-header line and
// the report's two header lines on every page), value fields (zero as a
// lone decimal character, NONE for infinite bounds), name fields, the item
// filter and the report order of the items.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/area.h"

namespace kz::report {

constexpr int kReportClass = 13;
constexpr int kTableauClass = 4;

// One report: its line width, class, two header lines and page state.
class Page {
 public:
  Page(ModelArea& a, int width, int cls, std::string title, std::string columns);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  // Before a block of `lines` lines: a new page when the flag is set or
  // fewer than `lines` lines remain on this one.
  void beforeLines(int lines = 1);
  // Writes the routing area's line buffer as a report line.
  void put();
  void empty();

 private:
  void header();
  ModelArea& a_;
  int width_, cls_;
  std::string title_, columns_;
  bool pageBreak_ = true;
  int count_ = 0;
  int16_t savedLineSize_ = 0;
};

// ---- building a line (the routing area's line buffer) ----
void start(ModelArea& a);
void text(ModelArea& a, const char* s);
void blanks(ModelArea& a, int n);
// Pads the line with blanks to position `to`.
void padTo(ModelArea& a, int to);
int position(ModelArea& a);
// A value in a field of `width` characters with `decimals` decimals: zero
// as blanks with the decimal character where the field's point would be.
void value(ModelArea& a, double x, int width, int decimals);
// A bound: NONE, right-aligned, when infinite (magnitude 9.99e22 or more).
void bound(ModelArea& a, double x, int width, int decimals);
// The text NONE right-aligned in a field.
void none(ModelArea& a, int width);
// An item number (field code 60).
void number(ModelArea& a, int32_t k);
// The printed name of item i (trailing blanks removed, compressed when a
// compress character is set), blank-padded to `width` when width > 0.
void name(ModelArea& a, int32_t i, int width);
std::string printedName(ModelArea& a, int32_t i);
// A text centred in a field.
void centred(ModelArea& a, const char* s, int width);

// ---- items ----
// The solve number the headers show.
int32_t solveNumber(const ModelArea& a);
// Whether item i is printed: its name matches the mask, it does not start
// with "_" (unless tracing) and, with RprtZero off and `zeroFilter`, it is
// marked or its activity is not zero.
bool listed(ModelArea& a, int32_t i, bool zeroFilter);
// The report order: columns and constraint rows (combined indices).
struct Order {
  std::vector<int32_t> columns, rows;
};
Order buildOrder(ModelArea& a);
// The width of the name column for a set of items: the longest printed
// name, at least 8.
int nameWidth(ModelArea& a, const std::vector<int32_t>& items);
// Dots around a word filling `width` characters.
std::string dotted(const char* word, int width);
// Whether item i is basic in the final basis (the objective row always).
bool basicItem(ModelArea& a, int32_t i);

}  // namespace kz::report
