// A transportation model of k sources and k sinks, for tests that need a
// solve of a chosen size (enough pivots that a threaded solve is still
// running when the host's next call arrives), and its optimum from an
// inline solve.
#pragma once
#include <string>

#include "../lp/lp_fixture.h"

namespace transport {

inline lpfix::Model model(int k) {
  lpfix::Model md;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const double cost = 1.0 + ((i * 7 + j * 13) % 17);
      md.cols.push_back({"X" + std::to_string(i) + "_" + std::to_string(j), 0, lpfix::kInf,
                         {{0, cost}, {1 + i, 1.0}, {1 + k + j, 1.0}}});
    }
  for (int i = 0; i < k; ++i) md.rows.push_back({"S" + std::to_string(i), -lpfix::kInf, 10.0 + i % 3});
  for (int j = 0; j < k; ++j) md.rows.push_back({"D" + std::to_string(j), 9.0 + j % 2, lpfix::kInf});
  return md;
}

// The optimum of model(k), solved inline; the objective row is item n.
inline double optimum(int k) {
  lpfix::Area ar;
  lpfix::Model md = model(k);
  if (ar.load(md) != 0 || ar.solve() != 0 || ar.modSts != 1) return -1.0;
  return ar.act(md.n);
}

}  // namespace transport
