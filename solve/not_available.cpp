/*
 * Writes the error line, then records the failed solve's codes in both the area and its LP state.
 */
#include "solve/not_available.h"

#include "frame/output.h"
#include "lp/basis.h"

namespace kz {

void methodNotAvailable(ModelArea& a, const char* text) {
  LpState& L = lpState(a);
  writeTextLine(a, text, kClassError);
  a.irc = 900;
  a.fnValue = 1;
  L.modSts = 13;
  L.solSts = 10;
}

}  // namespace kz
