// The final tableau listings: by column (each nonbasic item's tableau
// column) and by row (each basic item's tableau row), as signed terms.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/linebuf.h"
#include "frame/output.h"
#include "model/settings.h"
#include "model/store.h"
#include "results/ranging.h"
#include "results/report_page.h"
#include "results/reports.h"

namespace kz {

namespace {

using namespace report;

// One item's line (continued on lines that begin with three blanks).
void tableauLine(ModelArea& a, int32_t c, const double* values, int width, int cls) {
  // An item whose entries are all below 1e-13 in magnitude prints no line at all. The scan stops
  // at the first larger one.
  const ModelStore& s = a.store;
  bool any = false;
  for (int32_t j = 1; j <= s.total && !any; ++j) any = std::fabs(values[j - 1]) >= 1e-13;
  if (!any) return;
  start(a);
  name(a, c, 0);
  text(a, ": ");
  LineBuffer& lb = lineOf(a);
  // Each term is built in its own buffer so its full length is known before the wrap test. A line
  // holding more than 3 characters wraps when the term would pass the width. Since a continuation
  // line starts with exactly 3 blanks, an overlong term is written there instead of wrapping
  // again.
  for (int32_t j = 1; j <= s.total; ++j) {
    const double v = values[j - 1];
    if (std::fabs(v) < 1e-13) continue;
    LineBuffer term;
    appendText(term, v < 0.0 ? " - " : " + ");
    appendNumber(term, std::fabs(v), 0, a.routingArea().out.style);
    appendText(term, " ");
    const std::string nm = printedName(a, j);
    appendChars(term, nm.c_str(), static_cast<int>(nm.size()));
    if (lb.pos > 3 && lb.pos + term.pos > width) {
      writeLine(a, lb.text, lb.pos, cls);
      lineClear(lb);
      appendText(lb, "   ");
    }
    appendChars(lb, term.text, term.pos);
  }
  writeLine(a, lb.text, lb.pos, cls);
  lineClear(lb);
}

// Prints nothing, not even the heading, without a basis or when the buffer of total+1 values
// cannot be allocated. The width is the destination's line size minus its left margin, using the
// same fallback to destination 1.
void tableau(ModelArea& a, const Order& order, bool byRow) {
  const ModelStore& s = a.store;
  if (!analysisAvailable(a)) return;
  std::vector<double> values;
  try {
    values.assign(static_cast<size_t>(s.total) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    return;
  }
  Area& r = a.routingArea();
  int dest = r.out.destination;
  if (dest < 0 || dest > 4) dest = 1;
  const int width = r.out.page[dest].lineSize - r.out.page[dest].leftMargin;
  std::string head = byRow ? "Final Tableau by Row (BiA) " : "Final Tableau by Column ";
  head += maximizing(a) ? "Maximize" : "Minimize";
  head += " Solve Number " + std::to_string(solveNumber(a));
  writeEmptyLine(a, kTableauClass);
  writeTextLine(a, head.c_str(), kTableauClass);
  // By row, the objective row comes first, then columns, then rows. Each item is printed only when
  // its basic status matches the listing, and it is skipped when tableauVector fails.
  std::vector<int32_t> items(order.columns);
  if (byRow) items.insert(items.begin(), s.obj);
  items.insert(items.end(), order.rows.begin(), order.rows.end());
  for (const int32_t i : items) {
    if (basicItem(a, i) != byRow) continue;
    int16_t status = 0;
    if (!tableauVector(a, i, &status, values.data())) continue;
    tableauLine(a, i, values.data(), width, kTableauClass);
  }
  writeEmptyLine(a, kTableauClass);
}

}  // namespace

// Nonbasic items are listed by their tableau columns, basic items by their tableau rows.
void tableauByColumn(ModelArea& a, const Order& order) { tableau(a, order, false); }
void tableauByRow(ModelArea& a, const Order& order) { tableau(a, order, true); }

}  // namespace kz
