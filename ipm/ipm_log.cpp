// The solver log, the progress line, the checkpoint with its limits, the
// reason lines and the final banner of the interior point.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "frame/output.h"
#include "frame/platform.h"
#include "frame/window.h"
#include "ipm/ipm_internal.h"
#include "lp/basis.h"
#include "lp/status.h"
#include "model/settings.h"

namespace kz::ipm {
namespace {

// Writes the interior point's text output. solverLog and solverTrace format a line of up to 511
// characters and pass it to emit, which writes only when the iteration log is on unless the line
// starts with '$'. iterationLogLine prints a column header every 20 iterations and one row per
// iteration. checkpoint is called with the current objectives: it counts the iteration, feeds the
// progress callback, prints the progress line and turns time, user-stop and iteration limits into
// a code. A nonzero code, given or found, then yields a reason line, a result banner and a summary
// line unless output is muted.
void emit(IpmRecord& R, const char* text, bool force) {
  ModelArea& a = *R.area;
  if (!force && !R.set.iterationLog) return;
  writeTextLine(a, text, 64);
}

void vlog(IpmRecord& R, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // The '$' prefix forces the line out and is not printed.
  if (text[0] == '$')
    emit(R, text + 1, true);
  else
    emit(R, text, false);
}

void appendValue(ModelArea& a, double v) {
  char num[40];
  std::snprintf(num, sizeof num, "%.10g", v);
  appendText(lineOf(a), num);
}

}  // namespace

void solverLog(IpmRecord& R, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(R, fmt, ap);
  va_end(ap);
}

void solverTrace(IpmRecord& R, const char* fmt, ...) {
  if (R.set.printLevel != 5) return;
  va_list ap;
  va_start(ap, fmt);
  vlog(R, fmt, ap);
  va_end(ap);
}

void iterationLogLine(IpmRecord& R, char mode, int32_t solves, int32_t corrections) {
  if (!R.set.iterationLog) return;
  // The header comes before iterations 0, 20, 40 and so on.
  if (R.iteration % 20 == 0) {
    solverLog(R, " ");
    solverLog(R, "It-PC   P.Inf   D.Inf  U.Inf   Actions           P.Obj           D.Obj  Barpar");
    char rule[80];
    std::memset(rule, '-', 78);
    rule[78] = 0;
    solverLog(R, "%s", rule);
  }
  solverLog(R, "%2ld%c%1ld%1X %7.0e %7.0e %6.0e %2ld %3ld %3ld %15.7e %15.7e %6.0e", static_cast<long>(R.iteration),
            mode, static_cast<long>(solves), static_cast<unsigned>(corrections > 15 ? 15 : corrections), R.relPrimal,
            R.relDual, R.relUpper, static_cast<long>(R.fixedCount), static_cast<long>(R.rowsRelaxed),
            static_cast<long>(R.upRelaxed), R.pobj, R.dobj, R.mu);
}

int32_t checkpoint(IpmRecord& R, int32_t code, double pobj, double dobj) {
  ModelArea& a = *R.area;
  LpState& L = lpState(a);
  // Counted before the limit test, so with a limit of 50 the 50th call returns the iteration-limit
  // code.
  ++L.iterations;
  const char* reason = nullptr;
  // The progress callback, event 6.
  if (progressListening(a.callbacks) && progressPaceDue(a)) {
    KZProgressRecord& r = a.callbacks.record;
    r.event = kEventBarrier;
    r.objective = 0.5 * (pobj + dobj);
    r.value[0] = std::fabs(pobj - dobj);
    r.value[6] = pobj;
    r.value[7] = dobj;
    r.value[1] = r.value[2] = 0.0;
    r.count[1] = r.count[2] = r.count[3] = 0;
    r.index[1] = 0;
    r.count[0] = L.iterations;
    r.secondsLeft = L.workTimeLimit - elapsedSeconds(a);
    r.index[2] = r.index[3] = -1;
    // A callback stop replaces only a zero code; a result the caller passed is kept.
    if (callProgress(a) && code == 0) {
      code = kIpmCallbackStop;
      reason = "P R O G R A M    R E Q U E S T E D    S H U T D O W N";
    }
  }
  // Records a caller-given code, whose reason line is left blank.
  const bool given = code != 0;
  if (code == 0) {
    Area& r = a.routingArea();
    if (!r.out.quiet && !(a.opt.mute != 0)) {
      LineBuffer& lb = lineOf(a);
      lineClear(lb);
      if (a.opt.freqLogMode < 0) appendText(lb, "\r");
      appendText(lb, " ");
      // The solve number appears only from the second solve on, e.g. solves 1 prints "2/".
      if (a.solves + 1 > 1) {
        char num[16];
        std::snprintf(num, sizeof num, "%d/", a.solves + 1);
        appendText(lb, num);
      }
      char num[16];
      std::snprintf(num, sizeof num, "%d", R.iteration + 1);
      appendText(lb, "Bter: ");
      appendText(lb, num);
      appendText(lb, "      Obj: ");
      appendValue(a, pobj);
      appendText(lb, "      Inf: ");
      appendValue(a, std::fabs(pobj - dobj));
      writeIterationLog(a, 6);
    }
    // 2147483647 is treated as no time limit.
    if (L.workTimeLimit < 2147483647 && elapsedSeconds(a) > L.workTimeLimit) {
      code = kIpmTimeLimit;
      reason = "T I M E   L I M I T   E X C E E D E D";
    } else if (L.iterations < a.opt.iterations) {
      if (pollStop(a)) {
        code = kIpmUserBreak;
        reason = "U S E R   L I M I T S   E X C E E D E D";
      }
    } else {
      code = kIpmIterationLimit;
      reason = "I T E R A T I O N   L I M I T   E X C E E D E D";
    }
  }
  if (code == 0) return 0;
  // When muted, the code is returned without any closing lines.
  if ((a.opt.mute != 0)) return code;
  writeTextLine(a, given && !reason ? " " : reason ? reason : " ", 12);
  LineBuffer& lb = lineOf(a);
  lineClear(lb);
  const bool quadratic = R.p.quadratic;
  if (code == kIpmNonOptimal || code == kIpmOptimal) {
    appendText(lb, code == kIpmNonOptimal ? "L P   N O N - O P T I M A L   S O L U T I O N ---> OBJ: "
                   : quadratic            ? "Q P   O P T I M A L   S O L U T I O N ---> OBJ: "
                                          : "L P   O P T I M A L   S O L U T I O N ---> OBJ: ");
    appendValue(a, pobj);
    appendText(lb, " Inf: ");
    appendValue(a, std::fabs(pobj - dobj));
    putLine(a, 16);
  } else if (code == kIpmDualInfeasible || code == kIpmPrimalInfeasible) {
    writeTextLine(a, "N O   F E A S I B L E   S O L U T I O N.", 16);
  } else if (code < 0) {
    writeTextLine(a, "B A R R I E R   A L G O R I T H M   --- O U T   O F   M E M O R Y", 16);
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, "SOLVE %d  TIME%9d  ITER %d", a.solves + 1, elapsedSeconds(a), L.iterations);
  writeTextLine(a, tail, 16);
  return code;
}

}  // namespace kz::ipm
