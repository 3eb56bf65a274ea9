// The report driver that runs after every solve, and the solution report
// (column activities) and the constraint report (row activities).
#include "results/reports.h"

#include <cmath>
#include <string>

#include "frame/output.h"
#include "model/settings.h"
#include "model/store.h"
#include "results/report_page.h"
#include "results/retrieval.h"

namespace kz {

namespace {

using namespace report;

// The AT code of item i (column or constraint report).
const char* atCode(ModelArea& a, int32_t i, bool column) {
  const ModelStore& s = a.store;
  const uint32_t w = statusOf(a, i);
  double lo = 0.0, up = 0.0;
  itemBounds(a, i, &lo, &up);
  const double v = activityOf(a, i);
  // A set 0x4000 bit in the status word gives ** before any other test is made.
  if (w & 0x4000u) return "**";
  // The basis decides BS: the status word gives a basic item near its
  // lower bound and a nonbasic one at it the same bits.
  if (basicItem(a, i)) return "BS";
  // A fixed item that is not basic shows EQ whatever bound bits its status word carries.
  if (lo == up) return "EQ";
  if (w & 0x1000u) return "LL";
  if (w & 2u) return "UL";
  if (w & 0x800000u) return "SB";
  // Integral and semicontinuous columns with no bound bit set show LL when their activity is
  // within the primal tolerance of zero, and SB otherwise.
  if (column && (s.kind[i] & (kKindIntegral | kKindAnySemi)))
    return std::fabs(v) < primalTolerance(a) ? "LL" : "SB";
  if (!column) return "??";
  // A continuous column shows the side it is nearer. For example, lo 0, up 10 and v 3 give 3 < 7,
  // so LL.
  if (v - lo < up - v) return "LL";
  if (lo <= -9.99e22 && up >= 9.99e22) return "BS";
  return "UL";
}

std::string titleLine(const char* title, const ModelArea& a) {
  // For example, with solve number 3 this gives "SOLUTION REPORT - COLUMN ACTIVITY SOLVE NUMBER
  // 3".
  return std::string(title) + " SOLVE NUMBER " + std::to_string(solveNumber(a));
}

void columnReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  std::vector<int32_t> items;
  for (const int32_t j : order.columns)
    if (listed(a, j, true)) items.push_back(j);
  const int w = nameWidth(a, items);
  // The name header is padded to w characters. The header totals 8 + w + 84, which is the page
  // width w + 92 passed below.
  std::string cols = "NUMBER  .COLUMNS" + std::string(static_cast<size_t>(w - 8), '.') +
                     "  AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  ..UPPER LIMIT.  .REDUCED COST.";
  Page page(a, w + 92, kReportClass, titleLine("SOLUTION REPORT - COLUMN ACTIVITY", a), cols);
  for (const int32_t j : items) {
    page.beforeLines();
    start(a);
    // Prints the caller's numbering. With index base 0, item 1 prints as 0.
    number(a, j - 1 + s.indexBase);
    blanks(a, 2);
    name(a, j, w);
    blanks(a, 2);
    text(a, atCode(a, j, true));
    double lo = 0.0, up = 0.0;
    itemBounds(a, j, &lo, &up);
    // A binary column always shows upper limit 1, whatever itemBounds gave.
    if (s.kind[j] & kKindBinary) up = 1.0;
    blanks(a, 2);
    value(a, activityOf(a, j), 14, d);
    blanks(a, 2);
    value(a, objectiveOf(a, j), 14, d);
    blanks(a, 2);
    bound(a, lo, 14, d);
    blanks(a, 2);
    bound(a, up, 14, d);
    blanks(a, 2);
    value(a, dualOf(a, j), 14, d);
    page.put();
  }
}

// The slack of row i: upper - activity when the upper side is finite,
// else activity - lower; a free row's is its negated activity.
double slackOf(ModelArea& a, int32_t i, double act) {
  const ModelStore& s = a.store;
  double lo = 0.0, up = 0.0;
  itemBounds(a, i, &lo, &up);
  double slack;
  if (i == s.obj || (s.kind[i] & kKindFree))
    slack = -act;
  else if (up < 9.99e22)
    slack = up - act;
  else
    slack = act - lo;
  // Slacks within the primal tolerance print as 0. For example, up 10 and act 10 - 1e-9 give 0.
  return std::fabs(slack) < primalTolerance(a) ? 0.0 : slack;
}

void constraintReport(ModelArea& a, const Order& order) {
  const ModelStore& s = a.store;
  const int d = a.opt.decimals;
  std::vector<int32_t> items;
  // The objective row, when listed, comes first, ahead of the ordered rows.
  if (listed(a, s.obj, true)) items.push_back(s.obj);
  for (const int32_t i : order.rows)
    if (listed(a, i, true)) items.push_back(i);
  const int w = nameWidth(a, items);
  std::string cols = "NUMBER  ...ROW.." + std::string(static_cast<size_t>(w - 8), '.') +
                     "  AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  ..UPPER LIMIT.  .DUAL ACTIVITY";
  Page page(a, w + 92, kReportClass, titleLine("CONSTRAINT REPORT - ROW ACTIVITY", a), cols);
  for (const int32_t i : items) {
    page.beforeLines();
    start(a);
    // Rows are numbered from the objective row, so the objective prints as 0.
    number(a, i - s.obj);
    blanks(a, 2);
    name(a, i, w);
    blanks(a, 2);
    text(a, atCode(a, i, false));
    double act = activityOf(a, i);
    // The activity is snapped to 0 before slackOf sees it, so the slack agrees with the printed
    // activity.
    if (std::fabs(act) < primalTolerance(a)) act = 0.0;
    double lo = 0.0, up = 0.0;
    itemBounds(a, i, &lo, &up);
    blanks(a, 2);
    value(a, act, 14, d);
    blanks(a, 2);
    value(a, slackOf(a, i, act), 14, d);
    blanks(a, 2);
    bound(a, lo, 14, d);
    blanks(a, 2);
    bound(a, up, 14, d);
    blanks(a, 2);
    value(a, dualOf(a, i), 14, d);
    page.put();
  }
}

}  // namespace

void solutionReports(ModelArea& a) {
  // Nothing is printed when no model is loaded.
  if (!a.store.loaded) return;
  Area& r = a.routingArea();
  const int16_t quiet = r.out.quiet;
  // Clears the quiet flag so the reports print even under quiet output; it is restored at the end.
  r.out.quiet = 0;
  const Options& o = a.opt;
  const Order order = buildOrder(a);
  if (o.solution && !o.mpsxSolution) columnReport(a, order);
  // MPSX-style solution output prints both reports. Otherwise the column and constraint options
  // each print only their own report.
  if (o.mpsxSolution) {
    columnReport(a, order);
    constraintReport(a, order);
  } else if (o.constraints) {
    constraintReport(a, order);
  }
  if (o.costAnalysis) costAnalysisReport(a, order);
  if (o.marginalAnalysis) marginalAnalysisReport(a, order);
  if (o.colAnalysis) columnAnalysisReport(a, order);
  // Bits 8 and 16 of the matrix listing option select the tableau listings by column and by row.
  if (o.matList & 8) tableauByColumn(a, order);
  if (o.matList & 16) tableauByRow(a, order);
  r.out.quiet = quiet;
}


}  // namespace kz
