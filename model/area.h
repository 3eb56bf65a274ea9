// The model area: the frame's area (frame/area.h) with the loaded model and
// the solver state. Every area the library opens is a ModelArea.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "frame/area.h"
#include "model/solution.h"
#include "model/store.h"

namespace kz {

struct LpState;  // the LP engine's state (lp/basis.h), opaque here
struct MipState; // the integer search's record (mip/search.h), opaque here
struct TripletStore;  // a model given as triplets (model/triplets.h)
struct PresolveState;  // the presolve's removal stack (prep/presolve.h)
struct ConflictState;  // the infeasibility analysis' model copy and links (solve/conflict.h)
struct ConcurrentPool;  // the concurrent solvers of MultiSolver (mip/concurrent_solver.cpp)

struct ModelArea : Area {
  // The loaded model (model/store.h).
  ModelStore store;

  // The triplet store of KZRCCI (in the work pool; null when none).
  TripletStore* triplets = nullptr;

  // The LP engine's solve state, created by the first load or solve.
  std::shared_ptr<LpState> lp;
  // The last integer search's record.
  std::shared_ptr<MipState> mip;
  // The presolve of the last load.
  std::shared_ptr<PresolveState> presolve;
  // The infeasibility analysis: the model copy kept at load (Conflict on),
  // or, in an analysis area, its link to the area it explains.
  std::shared_ptr<ConflictState> conflict;
  // The concurrent solvers (MultiSolver), made when it is first used and
  // kept until the area is closed; subAreas counts them.
  std::shared_ptr<ConcurrentPool> concurrentPool;
  int32_t subAreas = 0;
  // Raised by a concurrent solver whose copy won the race of a continuous
  // solve: the simplex stops and the solve goes on from the winner's basis.
  std::atomic<bool> raceWon{false};

  // The solution of the last solve (model/solution.h).
  SolutionRecord solution;

  // A solve on its own thread: the caller's status variables it fills at
  // its end (the area's solve gate tells whether it runs).
  int16_t* callerModSts = nullptr;
  int16_t* callerSolSts = nullptr;
  // KZSOLV calls on this area so far (a solve list tells a new solve of a
  // member from one it has already reported).
  std::atomic<int32_t> solveCalls{0};
  // Where the last solve on its own thread came in the process's order of
  // finished solve threads (0: none yet): a solve list returns its finished
  // members in this order.
  std::atomic<uint64_t> finishOrder{0};

  // A solve list headed by this area (KZSOLVADDLIST): its members in the
  // order they were added.
  struct SolveListMember {
    KZOSL* block = nullptr;
    int32_t handle = 0, serial = 0;  // the member's area, checked before each use
    int32_t refNum = 0;
    int32_t reportedCall = -1;       // solveCalls value of the solve last reported
  };
  bool solveListHead = false;
  std::vector<SolveListMember> solveList;

  // Set Reset: forgets the loaded model.
  void resetModel() override;
};

// The model area of a frame area: every area is opened as a ModelArea.
inline ModelArea& modelArea(Area& a) { return static_cast<ModelArea&>(a); }
inline const ModelArea& modelArea(const Area& a) { return static_cast<const ModelArea&>(a); }
// The open model area of a handle, or null.
inline ModelArea* lookupModelArea(int32_t handle) {
  Area* a = lookupArea(handle);
  return a ? &modelArea(*a) : nullptr;
}

}  // namespace kz
