// The solution record of the last solve: filled by whichever solver ended
// the solve (the simplex's final pass, later the interior point), read by
// results retrieval. It belongs to the area, not to one solver.
#pragma once
#include <cstdint>
#include <vector>

namespace kz {

// The result slots of the last ranging call, kept for the analysis
// reports: the item analysed, its two limits with the items (or codes) that
// set them, and the objective value at each limit. Before any ranging they
// hold the no-analysis values.
struct AnalysisSlots {
  int32_t item = 0;
  int32_t lowIndex = -3, highIndex = -3;
  double low = -1e23, high = 1e23;
  double lowObjective = -1e23, highObjective = 1e23;
};

struct SolutionRecord {
  std::vector<double> act;   // by item 1..N: activities in the caller's terms
  std::vector<double> dual;  // by item 1..N: reduced costs in the solver's scaled terms
  double objective = 0.0;    // objective row activity in the caller's terms
  bool valid = false;
  bool interior = false;     // left by the interior point (no basis)
  AnalysisSlots analysis;    // the last ranging call's answer

  void clear() {
    act.clear();
    dual.clear();
    objective = 0.0;
    valid = false;
    interior = false;
    analysis = AnalysisSlots{};
  }
};

}  // namespace kz
