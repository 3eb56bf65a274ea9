// Rounding rules of the discrete column kinds.
#include "mip/special_rounding.h"

#include <algorithm>
#include <cmath>

namespace kz {
namespace {

constexpr double kBig = 9.0e15;  // beyond this every double is a whole number

// Uses trial division by 2 and then odd divisors up to floor(sqrt(n)) + 1. The n < 4 test makes 2
// and 3 prime.
bool isPrime(double n) {
  if (n < 2.0) return false;
  if (n < 4.0) return true;
  if (std::fmod(n, 2.0) == 0.0) return false;
  const double r = std::floor(std::sqrt(n)) + 1.0;
  for (double d = 3.0; d <= r; d += 2.0)
    if (std::fmod(n, d) == 0.0) return false;
  return true;
}

// Grids of whole numbers built by a sequence: the largest member <= x and
// the smallest member >= x (0 counts as a member below the first).
template <class Next>
void sequenceRound(double x, const RoundingTolerances& t, Next next, double* down, double* up) {
  // prev starts at 0, so an x below the first member rounds down to 0. state carries what the
  // sequence needs besides its last member. For Fibonacci, x = 6 walks 1, 2, 3, 5, 8 and gives
  // down 5, up 8.
  double prev = 0.0, cur = 1.0, state = 1.0;
  *down = 0.0;
  *up = 0.0;
  // Values within the lower tolerance of 0, or below it, give 0 on both sides.
  if (x <= t.lower) return;
  // Walk the sequence until it passes x.
  while (cur <= x + t.upper && cur < kBig) {
    prev = cur;
    cur = next(cur, state);
  }
  *down = prev;
  *up = (prev >= x - t.lower) ? prev : cur;
}

}  // namespace

// Finds x's two neighbours on the grid inc. The grid is a positive step, a uniform coarse step
// when inc is 0, or a special sequence coded by a negative inc. Integral means x lies within
// tolerance of a member, and then down and up coincide.
Rounded roundOnGrid(double inc, const RoundingTolerances& t, double x) {
  Rounded r;
  if (x < 0.0) {
    // Mirror: the grid runs the same way below zero.
    const Rounded m = roundOnGrid(inc, t, -x);
    r.down = -m.up;
    r.up = -m.down;
    r.integral = m.integral;
    return r;
  }
  // Values below the lower tolerance round to 0 and count as integral.
  if (x < t.lower) {
    r.integral = true;
    return r;
  }
  // On a uniform grid, inc 0.5 and x 1.3 give q 2.6, down 1.0 and up 1.5. Adding the upper
  // tolerance before floor lets a q just under a whole number round to it.
  if (inc >= 0.0 || inc < -kBig) {
    const double s = inc > 0.0 ? inc : (t.coarse > 0.0 ? t.coarse : 1.0);
    const double q = x / s;
    const double f = std::floor(q + t.upper);
    r.down = s * f;
    r.up = (q - f > t.lower) ? s * (f + 1.0) : r.down;
    r.integral = r.down - t.upper <= x && x <= r.down + t.lower;
    if (r.integral) r.up = r.down;
    return r;
  }
  if (inc == kGridFibonacci) {
    sequenceRound(x, t, [](double c, double& s) { const double n = c + s; s = c; return n; }, &r.down, &r.up);
  } else if (inc == kGridPrimes) {
    // 1, 2, 3 and the odd primes.
    double n = std::trunc(x + t.upper);
    // x = 10 gives down 7 (10, then the odd 9, then 7) and up 11.
    if (n > 3.0) {
      if (std::fmod(n, 2.0) == 0.0) n -= 1.0;
      while (n > 3.0 && !isPrime(n)) n -= 2.0;
    }
    r.down = n;
    double u = std::ceil(x - t.lower);
    if (u > 3.0) {
      if (std::fmod(u, 2.0) == 0.0) u += 1.0;
      while (!isPrime(u) && u < kBig) u += 2.0;
    }
    r.up = std::max(u, r.down);
  } else if (inc == kGridFactorials) {
    // 1, 2, 6, 24, ...
    sequenceRound(x, t, [](double c, double& s) { s += 1.0; return c * s; }, &r.down, &r.up);
  } else {
    // Powers of b = -inc (b > 1): 1, b, b^2, ...
    const double b = -inc;
    // Bases of at most 1 fall back to the unit grid. Base 3 and x = 10 give down 9 and up 27.
    if (b <= 1.0) return roundOnGrid(1.0, t, x);
    if (x < 1.0 - t.upper) {
      r.down = 0.0;
    } else {
      double p = 1.0;
      while (p * b <= x + t.upper && p < kBig) p *= b;
      r.down = p;
    }
    if (x <= 1.0) {
      r.up = 1.0;
    } else {
      double p = 1.0;
      while (p < x - t.lower && p < kBig) p *= b;
      r.up = p;
    }
  }
  // Sequence grids count as integral within the larger tolerance of either neighbour, and then
  // snap to the nearer one.
  r.integral = std::fabs(x - r.down) <= std::max(t.lower, t.upper) || std::fabs(r.up - x) <= std::max(t.lower, t.upper);
  if (r.integral) {
    const double v = std::fabs(x - r.down) <= std::fabs(r.up - x) ? r.down : r.up;
    r.down = r.up = v;
  }
  return r;
}

Rounded roundValue(const ColumnRule& c, const RoundingTolerances& t, double x) {
  Rounded r;
  const double w = c.weight > 0.0 ? c.weight : 1.0;
  switch (c.cls) {
    case ColumnClass::kContinuous:
      r.down = r.up = x;
      r.integral = true;
      return r;
    case ColumnClass::kBinary: {
      const double y = x / w;
      if (std::fabs(y) < t.binary) {
        r.integral = true;
        return r;
      }
      // When y exceeds the primal tolerance, up is at least one weight, so a small positive value
      // rounds up to 1.
      r.integral = std::fabs(y - std::nearbyint(y)) <= t.binary + t.entry;
      r.down = std::floor(y + t.binary) * w;
      r.up = (y > t.primal ? std::max(1.0, std::ceil(y - t.binary)) : 0.0) * w;
      if (r.integral) r.down = r.up = std::nearbyint(y) * w;
      return r;
    }
    case ColumnClass::kInteger: {
      // Integer grids are laid from the anchor in weight units. Anchor 1, step 2 and x = 4 give 3
      // and 5.
      const Rounded g = roundOnGrid(c.increment, t, (x - c.anchor) / w);
      r.down = c.anchor + g.down * w;
      r.up = c.anchor + g.up * w;
      r.integral = g.integral;
      return r;
    }
    case ColumnClass::kSemi1: {
      const double th = c.threshold;
      if (x >= th + t.lower) {
        if (!c.integer) {
          r.down = r.up = x;
          r.integral = true;
          return r;
        }
        const Rounded g = roundOnGrid(c.increment, t, x / w);
        r.down = g.down * w;
        r.up = g.up * w;
        r.integral = g.integral;
        // A grid value under the threshold is not allowed, so down falls to 0.
        if (r.down < th - t.upper) r.down = 0.0;
        return r;
      }
      // A value within tolerance of the threshold snaps to it. Below that the choices are 0 and
      // the threshold, integral only near 0.
      if (x >= th - t.upper) {
        r.down = r.up = th;
        r.integral = true;
        return r;
      }
      r.down = 0.0;
      r.up = th;
      r.integral = x <= t.primal;
      if (r.integral) r.up = 0.0;
      return r;
    }
    case ColumnClass::kSemi2: {
      const double th = c.threshold, u = c.upper;
      // Below the threshold the column moves freely, or on its grid capped at the threshold. Above
      // it only the threshold and the upper value remain.
      if (x <= th - t.upper) {
        if (!c.integer) {
          r.down = r.up = x;
          r.integral = true;
          return r;
        }
        const Rounded g = roundOnGrid(c.increment, t, x / w);
        r.down = g.down * w;
        r.up = std::min(g.up * w, th);
        r.integral = g.integral;
        return r;
      }
      if (x <= th + t.lower) {
        r.down = r.up = th;
        r.integral = true;
        return r;
      }
      r.down = th;
      r.up = u;
      r.integral = x >= u - t.upper;
      if (r.integral) r.down = r.up = u;
      return r;
    }
  }
  return r;
}

// On special grids the step is the distance to the next member above y, at least 1. Primes at y =
// 8 step 3 to 11. At y = 7, already on the grid, the probe just above 7 steps 4 to 11.
double branchStep(const ColumnRule& c, const RoundingTolerances& t, double x) {
  const double w = c.weight > 0.0 ? c.weight : 1.0;
  if (c.increment > 0.0) return c.increment * w;
  if (c.increment < 0.0) {
    const Rounded g = roundOnGrid(c.increment, t, (x - c.anchor) / w);
    const double y = (x - c.anchor) / w;
    const Rounded next = roundOnGrid(c.increment, t, g.up > y ? g.up : y + 2.0 * t.lower + 1e-9);
    const double d = (g.up > y ? g.up : next.up) - y;
    return std::max(d, 1.0) * w;
  }
  return (t.coarse > 0.0 ? t.coarse : 1.0) * w;
}

double smallestGap(const ColumnRule& c, const RoundingTolerances& t) {
  const double w = c.weight > 0.0 ? c.weight : 1.0;
  switch (c.cls) {
    case ColumnClass::kBinary: return w;
    case ColumnClass::kInteger:
      if (c.increment > 0.0) return c.increment * w;
      if (c.increment == 0.0) return (t.coarse > 0.0 ? t.coarse : 1.0) * w;
      if (c.increment == kGridFibonacci || c.increment == kGridPrimes || c.increment == kGridFactorials) return w;
      // A power grid with base b has least gap b - 1, capped at 1: base 1.5 gives 0.5 and base 3
      // gives 1.
      return std::min(1.0, -c.increment - 1.0) * w;
    default: return 0.0;
  }
}

}  // namespace kz
