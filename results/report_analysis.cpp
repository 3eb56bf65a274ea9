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

std::string limitHeader(const char* word, int W) {
  return std::string("NUMBER  ") + dotted(word, W);
}

}  // namespace

void costAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const int W = analysisWidth(a, order);
  const int Wl = std::max(W, 14);
  const std::string extra(static_cast<size_t>(W > 14 ? W - 14 : 0), ' ');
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
    if (infinite(r.low))
      none(a, kValueWidth);
    else
      value(a, r.low, kValueWidth, d);
    blanks(a, 1);
    value(a, objectiveOf(a, j), kValueWidth, d);
    blanks(a, 2);
    if (infinite(r.high))
      none(a, kValueWidth);
    else
      value(a, r.high, kValueWidth, d);
    blanks(a, 2);
    if (limitItem(a, r.highIndex))
      name(a, limitItem(a, r.highIndex), 0);
    else
      text(a, "N/A  ");
    page.put();
  }
}

void marginalAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const int W = analysisWidth(a, order);
  const int Wl = std::max(W, 14);
  const std::string extra(static_cast<size_t>(W > 14 ? W - 14 : 0), ' ');
  const std::string cols = limitHeader("ROW", W) + " ..LOWER COLUMN" + extra + "        LIMIT ..." +
                           "  .....RHS......" + "  ....UPPER LIMIT" + "  COLUMN ...";
  Page page(a, 2 * W + 76, kReportClass, titleLine("MARGINAL ANALYSIS REPORT - RHS ACTIVITY RANGE", a), cols);
  std::vector<int32_t> rows{s.obj};
  rows.insert(rows.end(), order.rows.begin(), order.rows.end());
  const double z = activityOf(a, s.obj);
  for (const int32_t i : rows) {
    if (!listed(a, i, false)) continue;
    const Range r = costRange(a, i);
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
    if (infinite(r.low))
      none(a, kValueWidth);
    else
      value(a, r.low, kValueWidth, d);
    blanks(a, 1);
    value(a, rhs, kValueWidth, d);
    blanks(a, 2);
    if (infinite(r.high)) {
      none(a, kValueWidth);
      text(a, "  N/A");
    } else {
      value(a, r.high, kValueWidth, d);
      blanks(a, 2);
      if (limitItem(a, r.highIndex))
        name(a, limitItem(a, r.highIndex), 0);
      else
        text(a, "N/A");
    }
    page.put();
    if (free || !anyLimit) continue;
    const double y = dualOf(a, i);
    start(a);
    blanks(a, 8 + W + 1 + Wl + 2);
    if (infinite(r.low))
      none(a, kValueWidth);
    else
      value(a, z - (rhs - r.low) * y, kValueWidth, d);
    blanks(a, 1);
    value(a, y, kValueWidth, d);
    blanks(a, 2);
    if (infinite(r.high))
      none(a, kValueWidth);
    else
      value(a, z + (r.high - rhs) * y, kValueWidth, d);
    page.put();
  }
}

void columnAnalysisReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  const int W = analysisWidth(a, order);
  const int Wl = std::max(W, 14);
  const std::string extra(static_cast<size_t>(W > 14 ? W - 14 : 0), ' ');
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
      if (limitItem(a, r.highIndex))
        name(a, limitItem(a, r.highIndex), 0);
      else
        text(a, "N/A  ");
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
      if (infinite(m.amount))
        none(a, kValueWidth);
      else
        value(a, m.amount, kValueWidth, d);
      blanks(a, 2);
      if (infinite(m.objective))
        none(a, kValueWidth);
      else
        value(a, m.objective, kValueWidth, d);
      page.put();
    }
  }
}

}  // namespace kz
