// The library's limits and infinities, in one place.
#pragma once

namespace kz {

// ---- the caller's numbers ----
// A caller's bound of this magnitude or more is infinite.
constexpr double kInfTest = 9.99e22;
// What the library hands back for an infinite bound or value.
constexpr double kInfOut = 1.0e23;
// The largest coefficient magnitude a load accepts (318 beyond it).
constexpr double kCoefLimit = 1e23;

// ---- the library's own working numbers ----
// The working bounds of the objective row and of free rows in the model
// store, and the "not set" value of objective bounds and limits.
constexpr double kInternalInf = 1e200;
// The LP engine's infinity: a working bound at or beyond it is absent.
constexpr double kInf = 1e300;
// The branch-and-bound cutoff and the LimitSearch bound when not set (in the
// maximising sense of the internal objective).
constexpr double kNoCutoff = -kInternalInf;

}  // namespace kz
