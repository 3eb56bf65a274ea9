// Checks of the caller's load arrays: the scan every load makes before it
// reads them, and the item-by-item model check (Set KZOK, failed status
// conversion). The model check here finds the codes the full check gives;
// its printed explanations come with the model-check routine KZOK.
#include <cmath>
#include <cstdint>

#include "frame/pool.h"
#include "model/load.h"
#include "model/model_check.h"
#include "model/settings.h"
#include "model/store.h"

namespace kz {
namespace {

constexpr int64_t kIndexLimit = 2147483647;

bool coefficientBad(double v) { return !std::isfinite(v) || std::fabs(v) > kCoefLimit; }

}  // namespace

int32_t scanLoadArrays(const ModelArea& a, const LoadArgs& g) {
  const int64_t base = a.indexBase[0];
  const int64_t n = g.column, m = g.row;
  if (n + m + 3 > kIndexLimit) return 302;
  const int32_t* cp = g.colptr;
  if (cp[0] < base) return 312;
  for (int64_t k = 0; k < n; ++k)
    if (cp[k + 1] < cp[k]) return 312;
  const int64_t nnz = static_cast<int64_t>(cp[n]) - base;
  if (nnz + m + 1 > kIndexLimit) return 312;
  for (int64_t p = cp[0] - base; p < nnz; ++p) {
    if (g.rownos[p] >= m) return 314;
    if (g.rownos[p] >= 0 && coefficientBad(g.a[p])) return 318;
  }
  for (int64_t i = 0; i < n + m; ++i) {
    if (i == n) continue;  // the objective row's bounds are not used
    if (std::isnan(g.bndmin[i]) || std::isnan(g.bndmax[i])) return i < n ? 304 : 305;
  }
  return 0;
}

int32_t runModelCheck(ModelArea& a, const LoadArgs& g) {
  // The arrays must be walkable before the full check reads them.
  const int32_t code = scanLoadArrays(a, g);
  if (code == 312 || code == 302) return code;
  CheckArgs c{g.row, g.column, -1, g.a, g.rownos, g.colptr, g.bndmin, g.bndmax, g.status, g.names};
  return checkModel(a, c);
}

}  // namespace kz
