// Rows of a search copy's own: a copy of a model area for a search of its
// own (copyAreaForSearch) gets a few constraint rows more than the model,
// each over a set of columns chosen when the rows are made, whose
// coefficients and right-hand sides change from one sub-search to the next.
// The owner's model and LP state are never touched.
//
// The rows sit behind the model's active rows of the copy's working form,
// each "sum a x + s = b" with its logical s in [0, inf) (a row a x <= b),
// in internal terms of the columns. The copy's matrix gets room for every
// coefficient the rows can ever hold when they are made, so that changing
// them takes no allocation. A row with no coefficient and right-hand side 0
// constrains nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz {

struct ModelArea;

class SpareRows {
 public:
  // Adds `rows` rows to the copy c, whose kind and flag words are its own
  // vectors (those copyAreaForSearch filled): they grow by the rows'
  // logicals. Each row may hold coefficients of the given columns. Must be
  // called before anything else uses c's LP state (a search on c included).
  // Throws std::bad_alloc when memory is short.
  void make(ModelArea& c, std::vector<uint32_t>& kind, std::vector<uint32_t>& flags2, int32_t rows,
            const std::vector<int32_t>& columns);
  int32_t rows() const { return rows_; }
  // Variable index of row r's logical in the copy's working form.
  int32_t logical(int32_t r) const { return firstLogical_ + r; }

  // Row r constrains nothing until it gets coefficients.
  void clear(int32_t r);
  // Internal coefficient of column j (one of the columns given to make) in
  // row r, and the row's internal right-hand side.
  void set(int32_t r, int32_t j, double v) { coef_[index(r, j)] = v; }
  void setRhs(int32_t r, double b) { rhs_[static_cast<std::size_t>(r)] = b; }
  double rhs(int32_t r) const { return rhs_[static_cast<std::size_t>(r)]; }
  // Writes the rows into the copy's matrix. The basis must be factorized
  // afresh before the next solve (NodeLp::restoreBasis does).
  void apply();

 private:
  std::size_t index(int32_t r, int32_t j) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(n_ + 1) + static_cast<std::size_t>(j);
  }

  ModelArea* area_ = nullptr;
  int32_t rows_ = 0, n_ = 0, baseTotal_ = 0, baseRows_ = 0, firstLogical_ = 0;
  std::vector<int32_t> columns_;
  std::vector<double> coef_, rhs_;
  // The copy's matrix without the rows, by variable and by LU row.
  std::vector<int32_t> cStart_, cRow_, rStart_, rCol_;
  std::vector<double> cVal_, rVal_;
};

}  // namespace kz
