// The printed report of the infeasibility analysis: rows and columns of the
// analysed model in the notation of the equation listing, on the analysed
// area's output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/area.h"
#include "solve/conflict.h"

namespace kz {

class ConflictReport {
 public:
  // Line class of every report line.
  static constexpr int kClass = 17;

  ConflictReport(ModelArea& analysed, const ConflictCopy& copy);
  void blank();
  void text(const std::string& t);
  // Constraint row r (1..m-1): terms and bounds. Marks its columns in listed.
  void row(int32_t r, std::vector<uint8_t>* listed);
  // Column j (1..n): entries (unless boundsOnly) and bounds.
  void column(int32_t j, bool boundsOnly, const std::string& prefix = "");
  // Whether column j has other than the default bounds 0 and +infinity, or
  // is integer, binary or semi-continuous.
  bool nonDefaultColumn(int32_t j) const;
  // The entries of constraint row r: columns (1..n) and values.
  int32_t rowBegin(int32_t r) const { return rowStart_[static_cast<size_t>(r)]; }
  int32_t rowEnd(int32_t r) const { return rowStart_[static_cast<size_t>(r) + 1]; }
  int32_t rowColumn(int32_t p) const { return rowCol_[static_cast<size_t>(p)]; }
  double rowValue(int32_t p) const { return rowVal_[static_cast<size_t>(p)]; }

 private:
  void put(const std::string& t);
  void flush();
  void term(double v, const std::string& name);
  std::string name(int32_t i) const;
  static std::string number(double v);
  uint32_t kind(int32_t i) const;

  ModelArea& a_;
  const ConflictCopy& c_;
  std::string line_;
  int width_ = 96;
  std::vector<int32_t> rowStart_, rowCol_;
  std::vector<double> rowVal_;
};

}  // namespace kz
