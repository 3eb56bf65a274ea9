// The rows of a search copy's own: the copy's LP state grows by the rows and
// their logicals once; each apply rewrites the compact matrix in place from
// the model's part, kept aside at the making, and the rows' coefficients.
#include "mip/spare_rows.h"

#include <algorithm>
#include <cstring>

#include "frame/limits.h"
#include "lp/basis.h"
#include "lp/dual.h"
#include "model/area.h"

namespace kz {

void SpareRows::make(ModelArea& c, std::vector<uint32_t>& kind, std::vector<uint32_t>& flags2, int32_t rows,
                     const std::vector<int32_t>& columns) {
  LpState& L = *c.lp;
  ModelStore& s = c.store;
  area_ = &c;
  rows_ = rows;
  n_ = L.n;
  baseTotal_ = L.total;
  baseRows_ = L.ma;
  firstLogical_ = baseTotal_ + 1;
  columns_ = columns;
  std::sort(columns_.begin(), columns_.end());
  coef_.assign(static_cast<size_t>(rows) * static_cast<size_t>(n_ + 1), 0.0);
  rhs_.assign(static_cast<size_t>(rows), 0.0);
  cStart_ = L.cStart;
  cRow_ = L.cRow;
  cVal_ = L.cVal;
  rStart_ = L.rStart;
  rCol_ = L.rCol;
  rVal_ = L.rVal;

  const int32_t N = baseTotal_ + rows, ma = baseRows_ + rows, m = L.m + rows;
  const size_t np = static_cast<size_t>(N) + 1, mp = static_cast<size_t>(ma) + 1;
  // The kind words keep their two words past the last variable behind the
  // new logicals; each logical is that of a row "a x + s = b" (coefficient
  // +1, no lower side), basic.
  const uint32_t tail0 = kind[static_cast<size_t>(baseTotal_) + 1], tail1 = kind[static_cast<size_t>(baseTotal_) + 2];
  kind.resize(np + 2, 0u);
  kind[np] = tail0;
  kind[np + 1] = tail1;
  for (int32_t k = firstLogical_; k <= N; ++k) kind[static_cast<size_t>(k)] = kKindInteger | kKindBasic;
  s.kind = kind.data();
  if (s.flags2) {
    flags2.resize(np, 0u);
    s.flags2 = flags2.data();
  }

  const int32_t m0 = L.m;
  L.total = N;
  L.m = m;
  L.ma = ma;
  L.luRow.resize(static_cast<size_t>(m), 0);
  for (int32_t r = 0; r < rows; ++r) {
    L.luRow[static_cast<size_t>(m0 + r)] = baseRows_ + 1 + r;
    L.rowOfLu.push_back(m0 + r);
  }
  for (int32_t k = firstLogical_; k <= N; ++k) L.vars.push_back(k);

  L.lower.resize(np, 0.0);
  L.upper.resize(np, kInf);
  L.x.resize(np, 0.0);
  L.cost.resize(np, 0.0);
  L.flag.resize(np, 0);
  L.posOf.resize(np, 0);
  L.d.resize(np, 0.0);
  L.weight.resize(np, 1.0);
  L.dualTolMul.resize(np, 1.0);
  L.objCoef.resize(np, 0.0);
  L.prow.resize(np, 0.0);
  L.prowIdx.resize(np, 0);
  L.head.resize(mp, s.obj);
  L.y.resize(mp, 0.0);
  L.rhs.resize(mp, 0.0);
  L.col.resize(mp, 0.0);
  L.colIdx.resize(mp, 0);
  L.rho.resize(mp, 0.0);
  L.rhoIdx.resize(mp, 0);
  L.tmp.resize(mp, 0.0);
  L.tmp2.resize(mp, 0.0);
  L.ratioPos.resize(2 * mp, 0);
  L.ratioDist.resize(2 * mp, 0.0);
  L.ratioMove.resize(2 * mp, 0.0);
  L.ratioUpper.resize(2 * mp, 0);
  L.breakOrder.reserve(mp);
  if (!L.savedLower.empty()) {
    L.savedLower.resize(np, 0.0);
    L.savedUpper.resize(np, kInf);
  }
  L.cStart.resize(np + 1, 0);
  L.rStart.resize(mp + 1, 0);
  // Room for every coefficient the rows can hold and their logicals.
  const size_t room = cRow_.size() + static_cast<size_t>(rows) * (columns_.size() + 1);
  L.cRow.reserve(room);
  L.cVal.reserve(room);
  L.rCol.reserve(room);
  L.rVal.reserve(room);
  const int64_t work = luWorkSize(L, static_cast<int64_t>(room));
  L.luVal.assign(static_cast<size_t>(work), 0.0);
  L.luIdx.assign(static_cast<size_t>(work), 0);
  // The logicals fill the new basis positions.
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t k = firstLogical_ + r;
    L.head[static_cast<size_t>(baseRows_ + 1 + r)] = k;
    L.posOf[static_cast<size_t>(k)] = baseRows_ + 1 + r;
  }
  apply();
}

void SpareRows::clear(int32_t r) {
  for (const int32_t j : columns_) coef_[index(r, j)] = 0.0;
  rhs_[static_cast<size_t>(r)] = 0.0;
}

void SpareRows::apply() {
  LpState& L = *area_->lp;
  const int32_t N = L.total;
  // By variable: the model's entries, then the rows' coefficients of the
  // column (a logical: its +1).
  size_t room = cRow_.size();
  for (int32_t r = 0; r < rows_; ++r) {
    ++room;
    for (const int32_t j : columns_) room += coef_[index(r, j)] != 0.0 ? 1 : 0;
  }
  L.cRow.resize(room);
  L.cVal.resize(room);
  L.rCol.resize(room);
  L.rVal.resize(room);
  size_t at = 0;
  size_t next = 0;  // the next column of the rows in columns_
  for (int32_t k = 1; k <= N; ++k) {
    L.cStart[static_cast<size_t>(k)] = static_cast<int32_t>(at);
    if (k <= baseTotal_) {
      const int32_t b = cStart_[static_cast<size_t>(k)], e = cStart_[static_cast<size_t>(k) + 1];
      for (int32_t p = b; p < e; ++p, ++at) {
        L.cRow[at] = cRow_[static_cast<size_t>(p)];
        L.cVal[at] = cVal_[static_cast<size_t>(p)];
      }
      if (next < columns_.size() && columns_[next] == k) {
        ++next;
        for (int32_t r = 0; r < rows_; ++r) {
          const double v = coef_[index(r, k)];
          if (v == 0.0) continue;
          L.cRow[at] = baseRows_ + 1 + r;
          L.cVal[at] = v;
          ++at;
        }
      }
    } else {
      L.cRow[at] = baseRows_ + 1 + (k - firstLogical_);
      L.cVal[at] = 1.0;
      ++at;
    }
  }
  L.cStart[static_cast<size_t>(N) + 1] = static_cast<int32_t>(at);

  // By LU row: the model's rows as they were, then each row's columns in
  // ascending order and its logical.
  const size_t baseEntries = rCol_.size();
  std::copy(rStart_.begin(), rStart_.begin() + baseRows_ + 2, L.rStart.begin());
  std::copy(rCol_.begin(), rCol_.end(), L.rCol.begin());
  std::copy(rVal_.begin(), rVal_.end(), L.rVal.begin());
  at = baseEntries;
  for (int32_t r = 0; r < rows_; ++r) {
    L.rStart[static_cast<size_t>(baseRows_ + 1 + r)] = static_cast<int32_t>(at);
    for (const int32_t j : columns_) {
      const double v = coef_[index(r, j)];
      if (v == 0.0) continue;
      L.rCol[at] = j;
      L.rVal[at] = v;
      ++at;
    }
    L.rCol[at] = firstLogical_ + r;
    L.rVal[at] = 1.0;
    ++at;
    L.rhs[static_cast<size_t>(baseRows_ + 1 + r)] = rhs_[static_cast<size_t>(r)];
  }
  L.rStart[static_cast<size_t>(L.ma) + 1] = static_cast<int32_t>(at);

  // The matrix changed under the basis: fresh factors, values and prices.
  L.lu.invalidate();
  L.needFreshFactors();
  forgetNodePrices(L);
  L.yValid = L.dValid = false;
}

}  // namespace kz
