// The search's output: the node log with its header, the final banners and
// the trace lines of Set Debug 2.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/linebuf.h"
#include "frame/output.h"
#include "mip/search_impl.h"
#include "model/store_ops.h"

namespace kz {
namespace {

// Writes the search's output through the area's shared line buffer. logLine builds either the
// column header or one node line, and banner writes a result line followed by a time, iteration
// and node line. The trace methods write one line per branch, per LP outcome and per backtrack.
// Each method clears the buffer, appends its fields and hands the line to putLine with a class
// number. Objectives pass through lp.callerObjective before printing, so they appear in the
// caller's sense.
constexpr int kClassMip = 12;
constexpr int kFieldSize = 14;
// Packs the field width with four as -(14 x 10 + 4) = -144, the code putNumber gets for real
// fields.
constexpr int16_t kRealCode = -(kFieldSize * 10 + 4);

void appendInt(LineBuffer& lb, int64_t v, int width = 0) {
  char buf[32];
  // Clamping the width to 0..20 keeps the padded text inside the 32-byte buffer.
  std::snprintf(buf, sizeof buf, "%*lld", std::clamp(width, 0, 20), static_cast<long long>(v));
  appendText(lb, buf);
}

void appendBlanks(LineBuffer& lb, int n) {
  for (int i = 0; i < n; ++i) appendText(lb, " ");
}

void appendName(ModelArea& a, LineBuffer& lb, int32_t k) {
  char name[512];
  const int len = itemName(a.store, k, name, sizeof name);
  appendChars(lb, name, len);
}

}  // namespace

void MipSearch::logLine(bool header) {
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  // Each of the first two fields is a tenth of the log width: a width of 80 gives 8, so "Node" is
  // preceded by 4 blanks; a width under 40 gives no blanks.
  const int w = logWidth / 10;
  if (header) {
    appendBlanks(lb, w - 4);
    appendText(lb, "Node");
    appendBlanks(lb, w - 4);
    appendText(lb, "IInf");
    appendText(lb, "  ToGo.Map");
    appendBlanks(lb, kFieldSize + 3 - 8);
    appendText(lb, "Best.Obj");
    appendBlanks(lb, kFieldSize + 3 - 8);
    appendText(lb, " Cur.Obj");
    appendBlanks(lb, kFieldSize + 3 - 12);
    appendText(lb, " Int.Obj   #");
    // Past nine solutions the count column widens by the count's digits plus one: for 123
    // solutions, digits is 3 and four more marks follow.
    if (solutions > 9) {
      int digits = 1;
      for (int32_t s = solutions; s >= 10 && digits < 6; s /= 10) ++digits;
      for (int i = 0; i < digits + 1; ++i) appendText(lb, "#");
    }
    appendText(lb, "  Column    +/-  Iter");
    putLine(a, 5);
    return;
  }
  // A negative depth means there is no level to report, so no node line is written.
  if (depth < 0) return;
  appendInt(lb, pathLength, w);
  appendInt(lb, intInf + 1, w);
  // Open alternatives over the last 90 levels, in groups of 10.
  int64_t map = 0, unit = 1;
  // Groups start at the oldest of at most 90 levels, and each group becomes one decimal digit with
  // the oldest lowest. At depth 25 with 3, 0 and 2 open levels in groups 0-9, 10-19 and 20-25, the
  // map is 203; capping a count at 9 keeps digits from carrying.
  const int32_t from = std::max(0, depth - 89);
  for (int32_t g = from; g <= depth; g += 10, unit *= 10) {
    int c = 0;
    for (int32_t d = g; d < g + 10 && d <= depth; ++d)
      if (path[static_cast<size_t>(d)].flags & kLevelOpen) ++c;
    map += std::min(c, 9) * unit;
  }
  appendText(lb, " ");
  appendInt(lb, map, 9);
  appendText(lb, " ");
  putNumber(a, lp.callerObjective(bestBoundNow(curV)), kRealCode);
  appendText(lb, " ");
  putNumber(a, lp.callerObjective(curV), kRealCode);
  appendText(lb, " ");
  if (solutions > 0) {
    putNumber(a, lp.callerObjective(incumbentV), kRealCode);
    appendText(lb, "   ");
    appendInt(lb, solutions);
  } else if (guided) {
    // Still following the integer start.
    appendBlanks(lb, kFieldSize / 2);
    appendText(lb, "?");
    appendBlanks(lb, kFieldSize - kFieldSize / 2 - 1);
  } else {
    appendBlanks(lb, kFieldSize);
  }
  appendText(lb, "  ");
  appendName(a, lb, path[static_cast<size_t>(depth)].col);
  appendText(lb, (path[static_cast<size_t>(depth)].flags & kLevelUpState) ? "  +" : "  -");
  appendText(lb, "  ");
  appendInt(lb, lp.iterations());
  putLine(a, 9);
}

void MipSearch::banner() {
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  if (solutions == 0) {
    appendText(lb, "N O   S O L U T I O N    F O U N D.");
    // The time note needs both status 3 and elapsed time at or past the time limit.
    if (solSts == 3 && lp.elapsed() >= a.opt.timeLimit) appendText(lb, "..MAX TIME");
    if (solSts == 2) appendText(lb, "..MAX ITERATIONS");
    putLine(a, kClassMip);
  } else {
    const ModelStore& s = a.store;
    bool any = false;
    if (s.binaries + s.generalIntegers > 0) {
      appendText(lb, "I N T E G E R ");
      any = true;
    }
    if (sp.pieceSets() > 0) {
      appendText(lb, any ? " &  P I E C E W I S E " : "P I E C E W I S E ");
      any = true;
    }
    if (s.semis > 0) appendText(lb, any ? " &  S E M I - C O N T I N U O U S " : "S E M I - C O N T I N U O U S ");
    appendText(lb, "  S O L U T I O N ---> OBJ: ");
    putNumber(a, lp.callerObjective(incumbentV), 0);
    appendText(lb, "/");
    appendInt(lb, solutions);
    putLine(a, kClassMip);
  }
  lineClear(lb);
  appendText(lb, "TIME");
  char t[10];
  formatElapsed(t, lp.elapsed());
  appendText(lb, t);
  appendText(lb, "  ITER ");
  appendInt(lb, lp.iterations());
  appendText(lb, "  NODES ");
  appendInt(lb, branches);
  // An open tree, or one without a solution, prints its bound only when finite; a finished tree
  // sets it to minus infinity. A finished tree with a solution prints the incumbent as the best
  // possible.
  if (solutions == 0 || (flags & kSearchTreeDone) == 0) {
    const double b = (flags & kSearchTreeDone) ? kMinusInf : bestBoundNow(curV);
    if (b > kMinusInf && std::isfinite(b)) {
      appendText(lb, " BEST POSSIBLE SOLUTION: ");
      putNumber(a, lp.callerObjective(b), 0);
    }
  } else {
    appendText(lb, " BEST POSSIBLE SOLUTION: ");
    putNumber(a, lp.callerObjective(incumbentV), 0);
  }
  putLine(a, kClassMip);
}

void MipSearch::traceBranch(const Level& l) {
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendText(lb, " Node ");
  appendInt(lb, pathLength);
  appendText(lb, " Col ");
  appendInt(lb, l.col - 1 + a.store.indexBase);
  appendText(lb, "/");
  appendName(a, lb, l.col);
  appendText(lb, (l.flags & kLevelUpState) ? " +" : " -");
  // The branch's starting direction, when set, follows the taken one as "/+" or "/-".
  if (l.startDir != 0) appendText(lb, l.startDir > 0 ? "/+" : "/-");
  if (priorities) {
    appendText(lb, " Priority=");
    appendInt(lb, priorityOf(l.col));
  }
  putLine(a, kClassMip);
}

void MipSearch::traceResult(bool feasible, double v) {
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  if (!feasible) {
    appendText(lb, " Solver indicates infeasible branch.");
  } else {
    appendText(lb, " Solver indicates feasible branch. Cur Obj: ");
    putNumber(a, lp.callerObjective(v), 0);
  }
  putLine(a, kClassMip);
}

void MipSearch::traceBacktrack() {
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  appendText(lb, "Back tracking Node: ");
  appendInt(lb, pathLength);
  putLine(a, kClassMip);
}

}  // namespace kz
