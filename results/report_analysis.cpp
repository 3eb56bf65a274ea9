// The three analysis reports built on the ranging: cost analysis (the
// objective-coefficient range of each column), marginal analysis (the
// right-hand-side range of each row) and column analysis (the activity
// range and the bound move of each column).
#include <algorithm>
#include <cmath>
#include <string>

#include "model/settings.h"
#include "model/store.h"
#include "results/ranging.h"
#include "results/report_page.h"
#include "results/reports.h"
#include "results/retrieval.h"

namespace kz {

namespace {

using namespace report;

constexpr int kValueWidth = 15;

std::string titleLine(const char* title, const ModelArea& a) {
  return std::string(title) + " SOLVE NUMBER " + std::to_string(solveNumber(a));
}

// The item a limiting index names, 0 for a code.
int32_t limitItem(const ModelArea& a, int32_t index) {
  if (index < 0) return 0;
  const int32_t i = index + 1 - a.store.indexBase;
  return i >= 1 && i <= a.store.total ? i : 0;
}

// The name field of a limiting item: its name, or " N/A " centred.
void limitName(ModelArea& a, int32_t index, int width) {
  const int32_t i = limitItem(a, index);
  if (i)
    name(a, i, width);
  else
    centred(a, " N/A ", width);
}

bool infinite(double x) { return x <= -1e199 || x >= 1e199 || x <= -9.99e22 || x >= 9.99e22; }

// The analysis reports' name width: the longer of the columns' and the rows'.
int analysisWidth(ModelArea& a, const Order& order) {
  std::vector<int32_t> all(order.columns);
  all.insert(all.end(), order.rows.begin(), order.rows.end());
  all.push_back(a.store.obj);
  return nameWidth(a, all);
}

// The name widths of an analysis report: W for the item's own name, Wl
// (at least 14) for a limiting item's, and the blanks the header adds for
// names longer than 14.
struct Widths {
  int W, Wl;
  std::string extra;
  Widths(ModelArea& a, const Order& order) : W(analysisWidth(a, order)), Wl(std::max(W, 14)) {
    extra.assign(static_cast<size_t>(W > 14 ? W - 14 : 0), ' ');
  }
};

std::string limitHeader(const char* word, int W) {
  return std::string("NUMBER  ") + dotted(word, W);
}

// A limit or objective value, NONE when infinite.
void amount(ModelArea& a, double v, int decimals) {
  if (infinite(v))
    none(a, kValueWidth);
  else
    value(a, v, kValueWidth, decimals);
}

// The name of the item a limiting index names, else the text given.
void limitingName(ModelArea& a, int32_t index, const char* otherwise) {
  if (limitItem(a, index))
    name(a, limitItem(a, index), 0);
  else
    text(a, otherwise);
}

}  // namespace

void costAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const Widths w(a, order);
  const int W = w.W, Wl = w.Wl;
  const std::string& extra = w.extra;
  const std::string cols = limitHeader("COLUMN", W) + " ..LOWER COLUMN" + extra + "        LIMIT ..." +
                           "  .....OBJ......" + "  ....UPPER LIMIT" + extra + "      COLUMN ...";
  Page page(a, 2 * W + 76, kReportClass, titleLine("COST ANALYSIS REPORT - OBJECTIVE COEFFICIENT RANGE", a), cols);
  for (const int32_t j : order.columns) {
    if (!listed(a, j, true)) continue;
    const Range r = costRange(a, j);
    page.beforeLines();
    start(a);
    number(a, j - 1 + s.indexBase);
    blanks(a, 2);
    name(a, j, W);
    blanks(a, 1);
    limitName(a, r.lowIndex, Wl);
    blanks(a, 2);
    amount(a, r.low, d);
    blanks(a, 1);
    value(a, objectiveOf(a, j), kValueWidth, d);
    blanks(a, 2);
    amount(a, r.high, d);
    blanks(a, 2);
    limitingName(a, r.highIndex, "N/A  ");
    page.put();
  }
}

void marginalAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const Widths w(a, order);
  const int W = w.W, Wl = w.Wl;
  const std::string& extra = w.extra;
  const std::string cols = limitHeader("ROW", W) + " ..LOWER COLUMN" + extra + "        LIMIT ..." +
                           "  .....RHS......" + "  ....UPPER LIMIT" + "  COLUMN ...";
  Page page(a, 2 * W + 76, kReportClass, titleLine("MARGINAL ANALYSIS REPORT - RHS ACTIVITY RANGE", a), cols);
  std::vector<int32_t> rows{s.obj};
  rows.insert(rows.end(), order.rows.begin(), order.rows.end());
  const double z = activityOf(a, s.obj);
  for (const int32_t i : rows) {
    if (!listed(a, i, false)) continue;
    costRange(a, i);
    const AnalysisSlots& r = a.solution.analysis;
    double lo = 0.0, up = 0.0;
    itemBounds(a, i, &lo, &up);
    // The right-hand side: the activity of a binding row; for a slack row
    // the bound on the side being ranged.
    double rhs = activityOf(a, i);
    if (!basicItem(a, i) || i == s.obj) {
    } else if (!infinite(r.high) && infinite(r.low) && lo > -9.99e22) {
      rhs = lo;
    } else if (!infinite(r.low) && infinite(r.high) && up < 9.99e22) {
      rhs = up;
    }
    const bool free = i == s.obj || (s.kind[i] & kKindFree);
    const bool anyLimit = !infinite(r.low) || !infinite(r.high);
    page.beforeLines(free || !anyLimit ? 1 : 2);
    start(a);
    number(a, i - s.obj);
    blanks(a, 2);
    name(a, i, W);
    blanks(a, 1);
    limitName(a, r.lowIndex, Wl);
    blanks(a, 2);
    amount(a, r.low, d);
    blanks(a, 1);
    value(a, rhs, kValueWidth, d);
    blanks(a, 2);
    if (infinite(r.high)) {
      none(a, kValueWidth);
      text(a, "  N/A");
    } else {
      value(a, r.high, kValueWidth, d);
      blanks(a, 2);
      limitingName(a, r.highIndex, "N/A");
    }
    page.put();
    if (free || !anyLimit) continue;
    // The objective at the two limits: as the ranging gave it, else moved
    // from the current one with the dual as slope.
    const double y = dualOf(a, i);
    const double lowObjective = infinite(r.lowObjective) ? z - (rhs - r.low) * y : r.lowObjective;
    const double highObjective = infinite(r.highObjective) ? z + (r.high - rhs) * y : r.highObjective;
    start(a);
    blanks(a, 8 + W + 1 + Wl + 2);
    amount(a, infinite(r.low) ? r.low : lowObjective, d);
    blanks(a, 1);
    value(a, y, kValueWidth, d);
    blanks(a, 2);
    amount(a, infinite(r.high) ? r.high : highObjective, d);
    page.put();
  }
}

void columnAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const Widths w(a, order);
  const int W = w.W, Wl = w.Wl;
  const std::string& extra = w.extra;
  const std::string cols = limitHeader("COLUMN", W) + "..LOWER COLUMN" + extra + "        LIMIT ..." +
                           "   ...ACTIVITY..." + "  ....UPPER LIMIT  " + extra + "COLUMN ...";
  Page page(a, 2 * W + 76, kReportClass, titleLine("COLUMN ANALYSIS REPORT - ACTIVITY RANGE", a), cols);
  for (const int32_t j : order.columns) {
    if (!listed(a, j, true)) continue;
    const Range r = activityRange(a, j);
    const bool basic = basicItem(a, j);
    const bool anyLimit = !infinite(r.low) || !infinite(r.high);
    page.beforeLines(3);
    // Line 1: the limits with the items that set them, and the activity.
    start(a);
    number(a, j - 1 + s.indexBase);
    blanks(a, 2);
    name(a, j, W);
    if (!infinite(r.low)) {
      limitName(a, r.lowIndex, Wl);
      blanks(a, 2);
      value(a, r.low, kValueWidth, d);
    } else {
      centred(a, " N/A ", Wl);
      blanks(a, 2);
      none(a, kValueWidth);
    }
    blanks(a, 2);
    value(a, activityOf(a, j), kValueWidth, d);
    if (!infinite(r.high)) {
      blanks(a, 2);
      value(a, r.high, kValueWidth, d);
      blanks(a, 2);
      limitingName(a, r.highIndex, "N/A  ");
    } else {
      blanks(a, 2);
      blanks(a, kValueWidth - 9);
      text(a, "    NONE ");
      blanks(a, 1);
      text(a, "N/A  ");
    }
    page.put();
    // Line 2: the objective at the two limits and the reduced cost.
    if (anyLimit) {
      start(a);
      blanks(a, 8 + W + Wl + 2);
      if (infinite(r.low) || infinite(r.lowObjective))
        none(a, kValueWidth);
      else
        value(a, r.lowObjective, kValueWidth, d);
      blanks(a, 2);
      value(a, dualOf(a, j), kValueWidth, d);
      blanks(a, 2);
      if (infinite(r.high) || infinite(r.highObjective))
        none(a, kValueWidth);
      else
        value(a, r.highObjective, kValueWidth, d);
      page.put();
    }
    // Line 3: where the column's move to its other bound ends.
    if (!basic) {
      const BoundMove m = boundMove(a, j);
      start(a);
      blanks(a, 8 + W);
      const int at = position(a);
      if (m.index == kMoveToUpper)
        text(a, "LOWER -> UPPER");
      else if (m.index == kMoveToLower)
        text(a, "UPPER -> LOWER");
      else if (m.index == kMoveFixed)
        text(a, "FIXED");
      else if (m.index >= 0 && limitItem(a, m.index))
        name(a, limitItem(a, m.index), 0);
      else
        text(a, "N/A");
      padTo(a, at + Wl + 2);
      amount(a, m.amount, d);
      blanks(a, 2);
      amount(a, m.objective, d);
      page.put();
    }
  }
}

}  // namespace kz
