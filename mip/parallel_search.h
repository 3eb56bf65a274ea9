// The parallel subtree search: a running branch and bound hands the untried
// direction of a node to a search area (a copy of the model area's solver
// state with its own path stack) that runs the same search loop on a thread
// of its own. The areas of one search form a family owned by the search of
// the model area; they share the incumbent, the cutoff, the node count and
// the stop.
//
// Settings: Set MaxCpu (at least 2 for a family; up to MaxCpu search areas
// and MaxCpu - 1 worker threads besides the caller's) and SPROUTS s (a split
// is tried when an area's branch count is a multiple of s, and whenever a
// worker waits for work, by the area with the best score; s = 0: never).
// Set DEPTHWID w > 0 with RUNNER off (Set MaxCpu 2 or more turns it off):
// every w branches of a handed-over subtree its thread reconsiders where to
// go on, and moves to a waiting area (handed over and not started yet, or
// left by its thread) whose score is better than its own; an area that has
// recorded an incumbent stays a runner. The owner's thread never moves.
//
// The hooks below are the search loop's only contact with the family.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "mip/node_lp.h"

namespace kz {

struct ModelArea;
struct LpState;
class MipSearch;
class PenaltyWorkers;
struct Candidate;

// At the set-up of a search from the root: makes the family when the
// settings and the model allow one.
void startFamily(MipSearch& s);
// The first node of a handed-over subtree: its LP re-solved under the
// family's cutoff.
NodeLpResult enterSubtree(MipSearch& s);
// Every pass of the loop: takes the family's cutoff (closing the levels it
// makes pointless) and its stop. Returns the solver status to stop with
// (0: stop, status unchanged), -1 to go on, or kFamilyYield when the thread
// leaves this search area for a waiting one that promises more (the loop
// ends and keeps its node for whichever thread takes the area up again).
constexpr int16_t kFamilyYield = -2;
int16_t familyCheck(MipSearch& s);
// Before the branch on c in direction up: hands the other direction (its
// bound altBound) to an idle search area when a split is due. true when
// handed: the caller must not explore it.
bool splitNode(MipSearch& s, const Candidate& c, bool up, double altBound);
// A new incumbent of any area: kept by the family when it beats the one it
// holds; the cutoff it gives is shared.
void shareIncumbent(MipSearch& s, double v);
// The family's penalty workers for the node of s when s is the only area
// at work and they are free (null otherwise); given back with the count of
// nodes they served.
PenaltyWorkers* takeFamilyWorkers(MipSearch& s);
void giveFamilyWorkers(MipSearch& s, int32_t nodes);
// The owner's end of the search: works on handed-over subtrees while there
// are any, ends the family and takes over its incumbent, counters and
// whether the tree is complete.
void endFamily(MipSearch& s);

// A copy of area o's solver state for a search of its own: own LP state,
// kind and flag words (kept in kind and flags2); the rest of the store is
// shared read-only. It prints nothing and calls no host routine.
std::unique_ptr<ModelArea> copyAreaForSearch(const ModelArea& o, std::vector<uint32_t>& kind,
                                             std::vector<uint32_t>& flags2);

// The LP state of a node handed from one search area to another of the
// same search: bounds, values, basis and prices' state of from go into
// to, whose matrix and work storage (same model, same dimensions) stay as
// they are; to factorizes afresh. No allocation once to has been made as
// a copy of an area of the same search. from is left as it was.
void copyNodeState(LpState& to, LpState& from);

// Tests: the n-th search area made from now on fails as if its memory were
// short (0: no failure).
void failSearchAreaAllocation(int32_t n);
// Tests: with on, a thread moves at every reconsideration that finds an
// area waiting, whatever the scores.
void forceThreadMoves(bool on);

}  // namespace kz
