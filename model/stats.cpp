// The statistics block a load prints.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/output.h"
#include "model/load.h"
#include "model/seams.h"
#include "model/settings.h"

namespace kz {
namespace {

// Every line of the statistics block is written under this one output class.
constexpr int kStatsClass = 5;
constexpr int16_t kCountField = 120;

// count widens the number to double and prints it through putNumber with the field code
// kCountField; text appends to the area's line buffer.
void count(ModelArea& a, int64_t v) { putNumber(a, static_cast<double>(v), kCountField); }
void text(ModelArea& a, const char* t) { appendText(lineOf(a), t); }

}  // namespace

// Each report line is built the same way: newLine, then appended text and numbers, then putLine
// under kStatsClass. The figures come from the store's counters, so the load must have filled them
// before this call.
void printLoadStatistics(ModelArea& a) {
  const ModelStore& s = a.store;
  LineBuffer& lb = lineOf(a);

  newLine(a);
  text(a, "STATISTICS - ");
  const char* name = problemName(a);
  // An empty problem name leaves out both the name and the blank after it.
  if (*name) {
    text(a, name);
    text(a, " ");
  }
  const std::string date = plat::currentDateAsctime();
  // At most 24 characters of the date text go into the line, so anything after them is left out.
  appendChars(lb, date.c_str(), static_cast<int>(date.size() < 24 ? date.size() : 24));
  putLine(a, kStatsClass);

  newLine(a);
  char version[64];
  // The version number splits into whole and hundredths, so a kVersion of 512 prints as 5.12. The
  // bit width is the pointer size times 8, which gives 64 for 8-byte pointers.
  std::snprintf(version, sizeof version, "  KZ VERSION %d.%02d (%d-bit library)", kVersion / 100, kVersion % 100,
                static_cast<int>(sizeof(void*) * 8));
  text(a, version);
  text(a, "   USABLE MEMORY ");
  // sizeK / 1024 is integer division, so a size of 3000 prints 2.
  putNumber(a, static_cast<double>(a.pool.sizeK / 1024), 0);
  text(a, " MBYTE");
  putLine(a, kStatsClass);

  newLine(a);
  text(a, "  SOLVE NUMBER ");
  count(a, a.solves + 1);  // the counter of the next solve, 1 in a new area
  // The processor count appears only when it is above 1, and the concurrent-solver count only when
  // it is nonzero.
  if (maxCpu(a) > 1) {
    text(a, " PROCESSORS ");
    count(a, maxCpu(a));
  }
  if (const int32_t c = concurrentSolvers(a)) {
    text(a, " CONCURRENT SOLVERS ");
    count(a, c);
  }
  putLine(a, kStatsClass);

  newLine(a);
  text(a, "  VARIABLES ");
  count(a, s.n);
  putLine(a, kStatsClass);

  newLine(a);
  text(a, "     ");
  count(a, s.colLower);
  text(a, " LOWER, ");
  count(a, s.colFixed);
  text(a, " FIXED, ");
  count(a, s.colUpper);
  text(a, " UPPER, ");
  count(a, s.colFree);
  text(a, " FREE");
  // Each integer class is appended, after a comma, only when its count is nonzero.
  if (s.binaries) {
    text(a, ", ");
    count(a, s.binaries);
    text(a, " BV");
  }
  if (s.generalIntegers) {
    text(a, ", ");
    count(a, s.generalIntegers);
    text(a, " INT");
  }
  if (s.semis) {
    text(a, ", ");
    count(a, s.semis);
    text(a, " SC ");
  }
  putLine(a, kStatsClass);

  newLine(a);
  text(a, "  CONSTRAINTS ");
  count(a, s.m);
  putLine(a, kStatsClass);

  newLine(a);
  text(a, "     ");
  count(a, s.rowGe);
  text(a, " GE, ");
  count(a, s.rowEq);
  text(a, " EQ, ");
  count(a, s.rowLe);
  text(a, " LE, ");
  count(a, s.rowFree);
  text(a, " NULL/FREE, ");
  count(a, s.rowRanged);
  text(a, " RANGED ");
  // These row classes follow the RANGED count only when nonzero, with no comma before them.
  if (s.convexRows) {
    count(a, s.convexRows);
    text(a, " CVX ");
  }
  if (s.piecewiseRows) {
    count(a, s.piecewiseRows);
    text(a, " PWL ");
  }
  if (s.enumerators) {
    count(a, s.enumerators);
    text(a, " ENU ");
  }
  putLine(a, kStatsClass);

  // Convex and piecewise rows alone do not make the model integral here; only binaries, general
  // integers, semis and enumerators do.
  const bool integral = s.binaries + s.generalIntegers + s.semis + s.enumerators > 0;
  newLine(a);
  text(a, "     ");
  count(a, s.nonzeros);
  text(a, " NON-ZEROS");
  if (integral) {
    text(a, " WORK ");
    // With an incumbent array, the work figure is 8 per column plus one per item, plus 9. For
    // example, n = 10 and total = 15 give 88 + 16 = 104. Without an incumbent it is 0.
    const int64_t work = s.incumbent ? (int64_t{s.n} + 1) * 8 + (int64_t{s.total} + 1) : 0;
    count(a, work);
  }
  putLine(a, kStatsClass);

  newLine(a);
  text(a, maximizing(a) ? "  MAXIMIZATION." : "  MINIMIZATION.");
  // The strategy text appears only for integral models with a positive node limit.
  if (integral && nodeLimit(a) > 0) appendStrategyText(a, lb);
  putLine(a, kStatsClass);

  // When the matrix pointer's address is not a multiple of 8, two extra lines follow the block.
  if (reinterpret_cast<uintptr_t>(s.a) % 8 != 0) {
    writeTextLine(a, "**** Preformance alert ****", kStatsClass);
    char line[128];
    std::snprintf(line, sizeof line, "The 'A' matrix address %p should be on an 8 byte boundary",
                  static_cast<const void*>(s.a));
    writeTextLine(a, line, kStatsClass);
  }
}

}  // namespace kz
