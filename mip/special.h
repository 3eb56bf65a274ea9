// The search's special structures: the rounding rule of every discrete
// column (binary, integer on its grid, semi-continuous), the set-packing
// rows of binaries that branch as special ordered sets, the rows marked as
// sets of type 1 (at most one member nonzero, members of any kind), the
// piecewise-linear sets (at most two consecutive members nonzero, never a
// discontinuity point together with its successor) and the enumerator
// sets (counted, never violated by themselves).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "mip/node_lp.h"
#include "mip/special_rounding.h"
#include "model/area.h"

namespace kz {

// What a level of the path does beyond its column bound.
struct SetLevel {
  int8_t kind = 0;      // 0 ordinary, 1 SOS down (half the set fixed), 3 piecewise
  int8_t code = 0;      // piecewise: 1 left (members after the split fixed), 2 right
  bool flipped = false;
  int32_t set = -1;     // SOS row or piecewise set
  int32_t split = 0;    // piecewise: split position in the set
  int32_t rankBegin = 0, rankCount = 0;  // SOS down: its ranked members in the pool
  int32_t snapshot = -1;  // basis snapshot of the alternative, -1 none
};

class SpecialSets {
 public:
  // Reads the column rules and the sets of the loaded model.
  void setUp(const ModelArea& a, const NodeLp& lp, int32_t pathCapacity);

  bool discrete(int32_t j) const { return rules_[static_cast<size_t>(j)].cls != ColumnClass::kContinuous; }
  bool semi(int32_t j) const {
    const ColumnClass c = rules_[static_cast<size_t>(j)].cls;
    return c == ColumnClass::kSemi1 || c == ColumnClass::kSemi2;
  }
  const ColumnRule& rule(int32_t j) const { return rules_[static_cast<size_t>(j)]; }
  const RoundingTolerances& tolerances() const { return tol_; }
  Rounded round(int32_t j, double v) const { return roundValue(rules_[static_cast<size_t>(j)], tol_, v); }
  // The least caller move of an integer column off an allowed value (0
  // when none is sure: semi-continuous and continuous columns).
  double unit(int32_t j) const { return smallestGap(rules_[static_cast<size_t>(j)], tol_); }
  // Extra path levels the sets may need.
  int32_t extraLevels() const { return extraLevels_; }

  int32_t pieceMember(int32_t set, int32_t pos) const { return pwCol_[static_cast<size_t>(pwStart_[static_cast<size_t>(set)] + pos)]; }
  int32_t pieceSets() const { return static_cast<int32_t>(pwStart_.size()) - 1; }

  // ---- SOS rows ----
  bool sosMember(int32_t j) const { return colSosStart_[static_cast<size_t>(j)] < colSosStart_[static_cast<size_t>(j) + 1]; }
  int32_t sosRows() const { return static_cast<int32_t>(sosStart_.size()) - 1; }
  // A fresh level record at depth d (its rank pool begins where the
  // previous level's ends).
  void beginLevel(int32_t d);
  // Calls fix(k) for every other free member of the SOS rows of j.
  template <class Fix>
  void applySosUp(const NodeLp& lp, int32_t j, Fix fix) const;
  // Ranks the free members of j's set row (or of the given set) other
  // than j for the down branch at depth d; returns how many were ranked.
  int32_t rankSosDown(const NodeLp& lp, int32_t d, int32_t j, int32_t set = -1);

  // ---- marked sets of type 1 ----
  int32_t markedSets() const { return markedCount_; }
  // Number of marked sets with more than one member nonzero.
  int32_t infeasibleSosSets(const NodeLp& lp);
  // The branch on a violated marked set: its member col and the side.
  // up: col stays free and the other members go to 0; down: col goes to
  // 0 with a ranked half of the others. alternative false: the members
  // that cannot be 0 leave no other choice. Returns false when the set
  // cannot be met at all (two members that cannot be 0).
  struct SosChoice {
    int32_t set = -1, col = 0;
    bool up = false, alternative = true;
  };
  bool chooseSosBranch(const NodeLp& lp, SosChoice* out) const;
  // Calls fix(k) for every free member of set t other than j.
  template <class Fix>
  void applySetOthers(const NodeLp& lp, int32_t t, int32_t j, Fix fix) const {
    for (int32_t p = sosStart_[static_cast<size_t>(t)]; p < sosStart_[static_cast<size_t>(t) + 1]; ++p) {
      const int32_t k = sosCol_[static_cast<size_t>(p)];
      if (k != j && lp.upper(k) > lp.lower(k)) fix(k);
    }
  }
  // Whether column j may be 0 within its current bounds.
  bool mayBeZero(const NodeLp& lp, int32_t j) const;

  // ---- enumerator sets ----
  // Enumerator sets never branch by themselves: none is ever infeasible;
  // their members branch by the rules of their own kinds.
  int32_t infeasibleEnumeratorSets() const { return 0; }
  int32_t enumeratorSets() const { return enumerators_; }
  // Calls fix(k) for the first half of the ranked members of depth d, or
  // for the rest.
  template <class Fix>
  void applySosHalf(const NodeLp& lp, int32_t d, bool firstHalf, Fix fix) const;

  // Number of piecewise sets the current point violates.
  int32_t infeasiblePieceSets(const NodeLp& lp);
  // The piecewise set to branch on and its split: false when none.
  bool choosePieceBranch(const NodeLp& lp, SetLevel* out);

  // Fixings: f(col) is called to fix column col at its caller value 0.
  template <class Fix>
  void applyPiece(const NodeLp& lp, const SetLevel& l, Fix fix) const;
  // The caller box a discrete column keeps when the incumbent is re-solved:
  // its value on its grid, or the side of a semi-continuous column.
  void incumbentBox(int32_t j, double v, double* lo, double* hi) const;
  // Calls f(col) for every piecewise member and every member of a marked
  // set at 0 in the caller values x.
  template <class F>
  void forZeroPieceMembers(const std::vector<double>& x, F f) const {
    for (const int32_t j : pwCol_)
      if (std::fabs(x[static_cast<size_t>(j)]) <= tol_.primal) f(j);
    for (int32_t t = 0; t < sosRows(); ++t) {
      if (!sosMarked_[static_cast<size_t>(t)]) continue;
      for (int32_t p = sosStart_[static_cast<size_t>(t)]; p < sosStart_[static_cast<size_t>(t) + 1]; ++p) {
        const int32_t j = sosCol_[static_cast<size_t>(p)];
        if (std::fabs(x[static_cast<size_t>(j)]) <= tol_.primal) f(j);
      }
    }
  }

  // Level records, one per path depth.
  std::vector<SetLevel> levels;

 private:
  bool fixedAtZero(const NodeLp& lp, int32_t j) const;
  RoundingTolerances tol_;
  std::vector<ColumnRule> rules_;
  int32_t extraLevels_ = 0;
  // SOS rows: members in storage order; per column the rows holding it,
  // its set row (the one with the most members) first.
  std::vector<int32_t> sosStart_, sosCol_, colSosStart_, colSos_;
  std::vector<int32_t> rankPool_;
  std::vector<uint8_t> sosMarked_;  // per SOS row: a marked set of type 1
  std::vector<int32_t> sosBad_;     // violated marked sets of the current point
  int32_t markedCount_ = 0, sosBadCount_ = 0, enumerators_ = 0;
  const int16_t* priority_ = nullptr;  // caller priorities (lower first), null when none
  std::vector<double> score_;
  // Piecewise sets: members, weights, discontinuity marks.
  std::vector<int32_t> pwStart_, pwCol_;
  std::vector<uint8_t> pwDisc_;
  std::vector<int32_t> pwBad_;   // infeasible sets of the current point
  int32_t badCount_ = 0;
};

// ---- templates ----

template <class Fix>
void SpecialSets::applyPiece(const NodeLp& lp, const SetLevel& l, Fix fix) const {
  const int32_t b = pwStart_[static_cast<size_t>(l.set)], e = pwStart_[static_cast<size_t>(l.set) + 1];
  const bool disc = pwDisc_[static_cast<size_t>(b + l.split)] != 0;
  for (int32_t p = b; p < e; ++p) {
    const int32_t pos = p - b;
    // Left code: only members up to the split stay; right code: only
    // members from the split (from its successor when the split member is
    // a discontinuity point) stay.
    const bool drop = l.code == 1 ? pos > l.split : (disc ? pos <= l.split : pos < l.split);
    if (drop && !fixedAtZero(lp, pwCol_[static_cast<size_t>(p)])) fix(pwCol_[static_cast<size_t>(p)]);
  }
}

template <class Fix>
void SpecialSets::applySosUp(const NodeLp& lp, int32_t j, Fix fix) const {
  for (int32_t q = colSosStart_[static_cast<size_t>(j)]; q < colSosStart_[static_cast<size_t>(j) + 1]; ++q) {
    const int32_t r = colSos_[static_cast<size_t>(q)];
    for (int32_t p = sosStart_[static_cast<size_t>(r)]; p < sosStart_[static_cast<size_t>(r) + 1]; ++p) {
      const int32_t k = sosCol_[static_cast<size_t>(p)];
      // A member that cannot be 0 stays: the set check then finds the
      // node without a way to meet the set.
      if (k != j && lp.upper(k) > lp.lower(k) && mayBeZero(lp, k)) fix(k);
    }
  }
}

template <class Fix>
void SpecialSets::applySosHalf(const NodeLp& lp, int32_t d, bool firstHalf, Fix fix) const {
  const SetLevel& l = levels[static_cast<size_t>(d)];
  const int32_t half = l.rankCount / 2;
  const int32_t b = l.rankBegin + (firstHalf ? 0 : half), e = l.rankBegin + (firstHalf ? half : l.rankCount);
  for (int32_t i = b; i < e; ++i) {
    const int32_t k = rankPool_[static_cast<size_t>(i)];
    if (lp.upper(k) > lp.lower(k)) fix(k);
  }
}

}  // namespace kz
