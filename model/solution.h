// The solution record of the last solve: filled by whichever solver ended
// the solve (the simplex's final pass, later the interior point), read by
// results retrieval. It belongs to the area, not to one solver.
#pragma once
#include <vector>

namespace kz {

struct SolutionRecord {
  std::vector<double> act;   // by item 1..N: activities in the caller's terms
  std::vector<double> dual;  // by item 1..N: reduced costs in the solver's scaled terms
  double objective = 0.0;    // objective row activity in the caller's terms
  bool valid = false;
  bool interior = false;     // left by the interior point (no basis)

  void clear() {
    act.clear();
    dual.clear();
    objective = 0.0;
    valid = false;
    interior = false;
  }
};

}  // namespace kz
