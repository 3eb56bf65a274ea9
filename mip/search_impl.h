// The search's internal state, shared by its files: the path stack with its
// fixing list, the candidate list with its penalties, and the counters.
// All arrays are sized once at the set-up; no node allocates.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "model/area.h"
#include "model/store.h"
#include "mip/basis_ring.h"
#include "mip/node_lp.h"
#include "mip/penalty_workers.h"
#include "mip/special.h"
#include "mip/search.h"

namespace kz {

// Level flag bits.
constexpr int32_t kLevelUpFirst = 0x1;     // the level's first branch was up
constexpr int32_t kLevelOpen = 0x4;        // the alternative is still worth exploring
constexpr int32_t kLevelUpState = 0x8;     // the level is in its up state
constexpr int32_t kLevelTaken = 0x10;      // the alternative has been taken
constexpr int32_t kLevelNoAlternative = 0x20;

// Search flag bits.
constexpr int32_t kSearchRunning = 0x8;
constexpr int32_t kSearchOverflow = 0x40;
constexpr int32_t kSearchTreeDone = 0x80;
constexpr int32_t kSearchTerminated = 0x100;

constexpr double kMinusInf = -1e300;

struct Level {
  int32_t col = 0;          // branched column
  int32_t flags = 0;
  double nodeBound = kMinusInf;  // V bound of the open alternative
  double savedLo = 0.0, savedUp = 0.0;  // internal bounds before the branch
  double altLo = 0.0, altUp = 0.0;      // internal bounds of the alternative
  int32_t fixBegin = 0;     // fixings of the parent node start here
  int32_t fixEnd = 0;       // ... and end here (the fixing count at the push)
  int8_t startDir = 0;      // guided push: side of the column's start (+1 up, -1 down)
};

struct Fixing {
  int32_t col = 0;
  double lo = 0.0, up = 0.0;  // bounds before the fixing
};

struct Candidate {
  int32_t col = 0;          // column
  int32_t pos = 0;          // basis position, 0 when nonbasic
  double value = 0.0;       // caller value
  double down = 0.0, up = 0.0;  // round-down and round-up values (caller)
  double downPen = 0.0, upPen = 0.0;
  int32_t downEnter = 0, upEnter = 0;  // entering variable; 0 none, negative: direction proven infeasible
  int32_t downCount = 0, upCount = 0;
};

class SearchFamily;  // mip/parallel_search.h
struct ConcurrentPool;  // mip/concurrent_solver.cpp

// A search's place in a family of search areas (parallel subtree search).
struct FamilyLink {
  std::shared_ptr<SearchFamily> own;  // the family this search owns, null when alone
  SearchFamily* family = nullptr;     // the family it belongs to (its own or its owner's)
  int32_t index = 0;                  // 0 the owner, i > 0 search area i
  bool subtree = false;               // runs a handed-over node, not the root
  // The area was left for another one (its thread moved): run() goes on
  // from the node result kept here when a thread takes it up again.
  bool yielded = false;
  NodeLpResult pending = NodeLpResult::kOptimal;
};

// The branching decision.
struct Choice {
  int32_t cand = -1;        // index into the candidate list, -1 none
  bool up = false;
  bool alternative = true;  // the other direction is still open
};

class MipSearch {
 public:
  explicit MipSearch(ModelArea& a);
  void run();

  // ---- branch.cpp ----
  // Builds the candidate list of the current node; returns the number of
  // integer infeasibilities.
  int32_t buildCandidates();
  // Penalties, reduced-cost fixing and the node test; false when the node
  // is pruned (any fixings made are undone then).
  bool penalties(double v);
  // The penalties of candidate c from its tableau row (entries row[k] of
  // the variables idx[0 .. nz)); returns the least Gomory cost of its row
  // (kInf when it has none). Reads the search and the engine only: the
  // penalty workers call it.
  double rowPenalties(Candidate& c, const int32_t* idx, int32_t nz, const double* row) const;
  // The node test of candidate c after its penalties; true when both its
  // directions are cut off (the node is pruned).
  bool nodeTest(Candidate& c, double gomMin, double v, double* gomoryBound);
  void resetPenalties(Candidate& c);

  // A solution found elsewhere (internal values of every variable, caller
  // values of the columns, objective v) becomes the incumbent when it is
  // better; true when it did.
  bool takeIncumbent(double v, const std::vector<double>& x, const std::vector<double>& caller);

  // ---- penalty_workers.cpp ----
  // The rows and penalties of candidates 0 .. upto - 1 computed by the
  // penalty workers, their Gomory costs in penGomory; false when the node's
  // penalties stay on this thread (Set MaxCpu 1, few candidates, no
  // workers, or in a family another area at work or holding the workers).
  bool sharePenalties(int32_t upto);
  void penaltySlice(int32_t slice);

  // The branching candidate and direction by the strategy rule.
  Choice choose();
  // Strategy number after the rewrites (1..).
  int32_t rule() const { return rule_; }

  // ---- start.cpp ----
  // Reads the integer start (caller start values, start-at-one marks of
  // binaries) into startVal; true when any integer column has one.
  bool loadStart();
  // The side of candidate c's start: +1 up, -1 down, 0 none.
  int startSide(const Candidate& c) const;
  // Validates the integer start before the search; with accept a
  // validated start becomes the incumbent.
  void validateStart(bool accept);
  // Validates the column values x (caller values, one per column) that
  // the host handed back in the middle of the search, on the model's own
  // bounds: they become the integer start and, when valid and better,
  // the incumbent. The node being worked on is then solved again; its
  // result is returned.
  NodeLpResult validateHandedBack(const double* x);
  // Priorities of the integer columns (lower first); false when none is
  // active.
  bool loadPriorities();
  int16_t priorityOf(int32_t j) const { return prio[static_cast<size_t>(j)]; }

  // ---- events.cpp ----
  // The host's side: buffers at the set-up, the progress events 3, 4 and
  // 5 and the branching hook (its answer; 1 stops the search), and the
  // hook's say in the branching column.
  void setUpHost();
  void progressEvent(int32_t event, double v, const Candidate* c, bool up);
  int32_t hookEvent(int32_t event, double v, int32_t* column, double* objective = nullptr);
  Choice hostBranchChoice(const Choice& c);
  // The hook's call every node interval, after an optimal node LP: true
  // when the loop goes on at once with *r (the node solved again after a
  // solution was handed back, or a stop).
  bool hostInterval(NodeLpResult* r);

  // ---- mip_log.cpp ----
  void logLine(bool header);
  void banner();
  void traceBranch(const Level& l);
  void traceResult(bool feasible, double v);
  void traceBacktrack();

 private:
  friend struct SearchAccess;
  friend class SearchFamily;
  void setUp();
  void readLoadMarks();
  bool integral(int32_t j, double v) const;
  double roundDown(int32_t j, double v) const;
  double roundUp(int32_t j, double v) const;
  void acceptIncumbent(double v);
  // The incumbent bookkeeping of v (cutoff, counts, deadlines, closed
  // levels); false when v is no better than the incumbent.
  bool recordIncumbent(double v);
  // false when the path is full, or (noValue set) when the column has no
  // allowed value within its bounds at this node.
  bool push(const Candidate& c, bool up, bool alternative, double altBound);
  bool noValue = false;
  // The reduced-cost dive before the branch on column branchCol; false
  // when the path overflowed.
  bool reducedCostDive(int32_t branchCol);
  NodeLpResult backtrack(bool* done);
  void undoFixings(int32_t downTo);
  // true (and the search stops with solver status 8) when no level can
  // be pushed.
  bool pathFull();
  // Opens the next path level on column j with the given flags: depth
  // and path length, the level's record (bounds before the branch, its
  // fixings starting where the parent node's end, no node bound), its
  // special-set record and the basis snapshot of its alternative. The
  // caller counts the push (branches, pushes) first: the snapshot is
  // numbered by the branch count.
  Level& openLevel(int32_t j, int32_t levelFlags);
  bool terminate();
  void finish();
  double bestBoundNow(double current) const;
  void nodeEvent(NodeLpResult r, double v);
  // ---- special_search.cpp ----
  // Pushes a piecewise-set level; false when the path is full.
  bool pushPiece(const SetLevel& s);
  // Pushes a level on a violated marked set of type 1: 1 pushed, 0 the
  // node cannot meet the set, -1 the path is full.
  int pushSosSet();
  // The alternative of a set level at the current depth.
  void flipSet();
  // Stores the basis for the alternative of the level just pushed.
  void snapshot();
  // The SOS part of a column level just pushed (the other members fixed
  // on the up branch, half of them on the down branch).
  void sosBranch(Level& l, bool up);
  // Fixes column j at caller value 0 on the fixing list.
  void fixAtZero(int32_t j);
  // The incumbent's discrete columns held for its re-solve.
  void holdIncumbent();

 public:
  ModelArea& a;
  NodeLp lp;
  SpecialSets sp;  // column rules and piecewise sets
  BasisRing ring;  // basis memory
  MipState& st;
  // Columns that branch (integer and binary).
  std::vector<int32_t> ints;
  std::vector<uint8_t> isInt, isBin;
  // A fractional value of the column counts however small it is: one of
  // its coefficients is big enough to make it matter.
  std::vector<uint8_t> alwaysEligible;
  std::vector<uint8_t> dirMemory;  // bit 1 toggle, bit 2 last direction up
  std::vector<uint8_t> prevCand;   // the column was a candidate at the previous node
  std::vector<Level> path;
  int32_t depth = -1;
  std::vector<Fixing> fixings;
  int32_t fixCount = 0;
  int32_t nodeFixBegin = 0;    // the current node's fixings start here
  // Reduced-cost dive (Set IntPct): binaries recorded at the node with the
  // objective cost of moving them.
  bool dive = false;
  double divePct = 0.0;
  std::vector<int32_t> diveCols;
  std::vector<double> diveU;
  int32_t diveCount = 0;
  std::vector<Candidate> cands;
  int32_t candCount = 0;
  int32_t intInf = 0;
  // Counters.
  int32_t pathLength = 0, branches = 0, nodesSolved = 0, solutions = 0, pushes = 0;
  int32_t capacity = 0;
  int32_t flags = 0;
  int16_t solSts = 1;
  int16_t endLpStatus = 0;
  // Objective bookkeeping (V sense).
  double rootV = 0.0, curV = 0.0;
  // A bound of the subtree being worked on: the node's LP objective once
  // solved, before that the bound its parent or its flipped level gave it.
  double curBound = 0.0;
  // A node was dropped without proof (its LP hit the node time cap): the
  // search can no longer claim a complete tree.
  bool lostNodes = false;
  double incumbentV = kMinusInf;
  double cutoff = kMinusInf;
  double target = 1e300;       // stop once the incumbent reaches it
  double improveFrac = 0.0;    // LimitSearch percentage p
  double penaltyBound = 0.0;   // P of the current node
  double tolP = 1e-8, tolE = 1.8e-13, tolPiv = 1e-10;
  std::vector<double> incX;    // internal values of the incumbent (every variable)
  std::vector<double> incCaller;  // caller values of the columns
  // The integer start: caller values (NaN: none) and whether branching
  // still follows it.
  std::vector<double> startVal;
  bool guided = false;
  // Branching priorities (kNoPriority when none) and whether any is active.
  std::vector<int16_t> prio;
  bool priorities = false;
  // The host: a stop asked by the progress callback or the branching hook,
  // and the hook's column values.
  bool userStop = false;
  std::vector<double> hookX;
  int32_t hostNodes = 0;              // optimal node LPs since the last interval call
  bool hostResolved = false;          // the node was just solved again after a hand-back
  std::vector<double> rootLo, rootUp;  // the columns' bounds when the search began (with a hook)
  // Settings.
  int32_t rule_ = 1;
  bool aMarking = false, bFilter = false, cFilter = false, pFilter = false;
  int32_t debug = 0;
  int32_t deadline = 2147483647;
  int32_t improvementTime = 0;
  int32_t nextLogTime = -2100000000;
  bool headerDue = false;
  int32_t logWidth = 50;
  FamilyLink link;
  // The area's concurrent solvers (MultiSolver Yes) while they work for
  // this search, null otherwise.
  ConcurrentPool* concurrent = nullptr;
  // Penalty workers, started by the first node that shares its penalties.
  std::unique_ptr<PenaltyWorkers> workers;
  bool workersTried = false;
  std::vector<std::unique_ptr<NodeLp::RowWork>> rowWork;  // one per worker
  std::vector<double> penGomory, penDensity;  // per candidate: Gomory cost, Btran density after its row
  std::vector<int64_t> penWork;               // per candidate: eta work of its row
  int32_t penUpto = 0, penSliceSize = 0, penSlices = 0;
};

}  // namespace kz
