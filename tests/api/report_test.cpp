// The printed reports after a solve, compared line by line with listings
// written out by hand: columns, widths, AT codes, zero and NONE fields,
// both decimal characters, page breaks, the analysis reports and the
// final tableaux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// min 2x + 3y - w + z, R1: x + y >= 4, R2: x - y <= 2, R3: x + f = 5,
// R4: x - 3y >= -100; 0 <= y <= 10, 0 <= w <= 5, f free, 0 <= z <= 4.
// Optimum x = 3, y = 1, w = 5 (at its upper bound), f = 2, z = 0, objective
// 4; duals R1 2.5, R2 -0.5, R3 0; R4 slack at 0.
Model small() {
  Model md;
  md.cols = {{"X", 0, kInf, {{0, 2.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}},
             {"Y", 0, 10, {{0, 3.0}, {1, 1.0}, {2, -1.0}, {4, -3.0}}},
             {"W", 0, 5, {{0, -1.0}}},
             {"F", -kInf, kInf, {{3, 1.0}}},
             {"Z", 0, 4, {{0, 1.0}}}};
  md.rows = {{"R1", 4, kInf}, {"R2", -kInf, 2}, {"R3", 5, 5}, {"R4", -100, kInf}};
  return md;
}

// A model with integer columns: max 3i + 2b + c, i + b + c <= 4.5,
// i integer in [0, 10], b binary, c in [0, 1].
// max 3I + 2B + C, I + B + C <= 4.5, I integer in [0, 10], B binary: the
// integer optimum is I = 4, B = 0, C = 0.5 (12.5; I = 3, B = 1 gives 11.5).
// The reports describe the final LP at the incumbent, integer columns fixed:
// CAP prices at C's cost 1, so I and B have reduced costs 2 and 1.
Model integers() {
  Model md;
  md.maximize = true;
  md.cols = {{"I", 0, 10, {{0, 3.0}, {1, 1.0}}, 4}, {"B", 0, 1, {{0, 2.0}, {1, 1.0}}, 4}, {"C", 0, 1, {{0, 1.0}, {1, 1.0}}}};
  md.rows = {{"CAP", -kInf, 4.5}};
  return md;
}

// n columns x_k <= k with cost -1: all at their upper bounds.
Model many(int n) {
  Model md;
  for (int k = 1; k <= n; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "C%d", k);
    md.cols.push_back({name, 0, double(k), {{0, -1.0}}});
  }
  md.rows = {};
  return md;
}

// The report lines (classes 13 and 4) of one solve with the given option
// lines, the log going to a file (the tableaux are listed to files only).
// The run date of page-header lines is replaced by '#'.
std::vector<std::string> reportLines(const std::vector<std::string>& options, Model md) {
  Area ar;
  Capture cap(ar.b());
  char path[] = "/tmp/kz_report_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  EXPECT_EQ(ar.clp((std::string("Output ") + path).c_str()), 0);
  for (const std::string& o : options) EXPECT_EQ(ar.clp(o.c_str()), 0) << o;
  EXPECT_EQ(ar.load(md), 0);
  cap.clear();
  EXPECT_EQ(ar.solve(), 0);
  std::vector<std::string> out;
  for (const CapturedLine& l : cap.lines) {
    if (l.lineClass != 13 && l.lineClass != 4) continue;
    std::string t = l.text;
    if (t.rfind("File: ", 0) == 0 && t.size() >= 7 + 5 + 24) {
      // The date ends five columns before the page number's 7-character field.
      const size_t dateEnd = t.size() - 7 - 5;
      for (size_t k = dateEnd - 24; k < dateEnd; ++k) t[k] = '#';
    }
    out.push_back(t);
  }
  std::remove(path);
  return out;
}

// Compares a listing line by line.
void expectListing(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  for (size_t k = 0; k < std::max(got.size(), want.size()); ++k)
    EXPECT_EQ(k < got.size() ? got[k] : std::string("<missing>"), k < want.size() ? want[k] : std::string("<none>"))
        << "line " << k;
}

// The column report (widths: number 6, name 8, AT, five values of 14 with
// 5 decimals; zero as a lone point at the 9th place; NONE for infinite
// bounds) and the constraint report (the objective row counted basic, its
// slack the negated objective, R4's slack activity - lower).
const std::vector<std::string> kDefault = {
      "",
      "File: RUNTIME                                                   ########################      Page 1",
      "SOLUTION REPORT - COLUMN ACTIVITY SOLVE NUMBER 1",
      "NUMBER  .COLUMNS  AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  ..UPPER LIMIT.  .REDUCED COST.",
      "     0  X         BS         3.00000         2.00000          .                NONE           .",
      "     1  Y         BS         1.00000         3.00000          .             10.00000          .",
      "     2  W         UL         5.00000        -1.00000          .              5.00000        -1.00000",
      "     3  F         BS         2.00000          .                NONE            NONE           .",
      "     4  Z         LL          .              1.00000          .              4.00000         1.00000",
      "",
      "",
      "File: RUNTIME                                                   ########################      Page 2",
      "CONSTRAINT REPORT - ROW ACTIVITY SOLVE NUMBER 1",
      "NUMBER  ...ROW..  AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  ..UPPER LIMIT.  .DUAL ACTIVITY",
      "     0  OBJ       BS         4.00000        -4.00000           NONE            NONE         -1.00000",
      "     1  R1        LL         4.00000          .              4.00000           NONE          2.50000",
      "     2  R2        UL         2.00000          .                NONE          2.00000        -0.50000",
      "     3  R3        EQ         5.00000          .              5.00000         5.00000          .",
      "     4  R4        BS          .            100.00000      -100.00000           NONE           .",
      "",
};

TEST(Reports, SolutionAndConstraintReports) {
  expectListing(reportLines({"DECIMALS 5"}, small()), kDefault);
}

// EUROPEAN (decimal comma), DECIMALS 2 (zero as a lone comma at the 12th
// place), RprtZero off (Z and R4 at zero left out, but R4 kept by the
// marginal analysis), a column mask, and the three analysis reports with
// the ranges derived in ranging_test.cpp (objective here 4: no column V).
const std::vector<std::string> kAnalysis = {
      "",
      "File: RUNTIME                                                   ########################      Page 1",
      "CONSTRAINT REPORT - ROW ACTIVITY SOLVE NUMBER 1",
      "NUMBER  ...ROW..  AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  ..UPPER LIMIT.  .DUAL ACTIVITY",
      "     0  OBJ       BS            4,00           -4,00           NONE            NONE            -1,00",
      "     1  R1        LL            4,00             ,              4,00           NONE             2,50",
      "     2  R2        UL            2,00             ,             NONE             2,00           -0,50",
      "     3  R3        EQ            5,00             ,              5,00            5,00             ,",
      "",
      "",
      "File: RUNTIME                                           ########################      Page 2",
      "COST ANALYSIS REPORT - OBJECTIVE COEFFICIENT RANGE SOLVE NUMBER 1",
      "NUMBER  .COLUMN. ..LOWER COLUMN        LIMIT ...  .....OBJ......  ....UPPER LIMIT      COLUMN ...",
      "     0  X        R1                        -3,00            2,00             3,00  R2",
      "     1  Y        R2                         2,00            3,00             NONE  N/A",
      "     2  W             N/A                   NONE           -1,00              ,    N/A",
      "",
      "",
      "File: RUNTIME                                           ########################      Page 3",
      "MARGINAL ANALYSIS REPORT - RHS ACTIVITY RANGE SOLVE NUMBER 1",
      "NUMBER  ..ROW... ..LOWER COLUMN        LIMIT ...  .....RHS......  ....UPPER LIMIT  COLUMN ...",
      "     0  OBJ           N/A                   NONE            4,00             NONE  N/A",
      "     1  R1       Y                          2,00            4,00            22,00  Y",
      "                                           -1,00            2,50            49,00",
      "     2  R2       X                         -4,00            2,00             4,00  Y",
      "                                            7,00           -0,50             3,00",
      "     3  R3            N/A                   NONE            5,00             NONE  N/A",
      "     4  R4            N/A                   NONE         -100,00              ,    N/A",
      "                                            NONE             ,               4,00",
      "",
      "",
      "File: RUNTIME                                           ########################      Page 4",
      "COLUMN ANALYSIS REPORT - ACTIVITY RANGE SOLVE NUMBER 1",
      "NUMBER  .COLUMN...LOWER COLUMN        LIMIT ...   ...ACTIVITY...  ....UPPER LIMIT  COLUMN ...",
      "     0  X       R2                          ,               3,00            12,00  R1",
      "                                           7,00              ,              49,00",
      "     1  Y            N/A                   NONE             1,00             4,00  R2",
      "                                           NONE              ,               7,00",
      "     2  W            N/A                   NONE             5,00            NONE  N/A",
      "                UPPER -> LOWER              ,               9,00",
      "",
};

TEST(Reports, AnalysisReportsEuropean) {
  expectListing(reportLines({"EUROPEAN Yes", "DECIMALS 2", "RprtZero No", "COSTANAL Yes", "MARGINAN Yes",
                             "COLANALY Yes", "VARMASKS X*/Y/W/Z", "Solution No"},
                            small()),
                kAnalysis);
}

// PAGESIZE 20: the page header and the two header lines, then lines until
// the line counter + 1 reaches the page size (16 columns), a new page.
const std::vector<std::string> kPaged = {
      "",
      "File: RUNTIME                                                   ########################      Page 1",
      "SOLUTION REPORT - COLUMN ACTIVITY SOLVE NUMBER 1",
      "NUMBER  .COLUMNS  AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  ..UPPER LIMIT.  .REDUCED COST.",
      "     0  C1        UL             1.0            -1.0              .              1.0            -1.0",
      "     1  C2        UL             2.0            -1.0              .              2.0            -1.0",
      "     2  C3        UL             3.0            -1.0              .              3.0            -1.0",
      "     3  C4        UL             4.0            -1.0              .              4.0            -1.0",
      "     4  C5        UL             5.0            -1.0              .              5.0            -1.0",
      "     5  C6        UL             6.0            -1.0              .              6.0            -1.0",
      "     6  C7        UL             7.0            -1.0              .              7.0            -1.0",
      "     7  C8        UL             8.0            -1.0              .              8.0            -1.0",
      "     8  C9        UL             9.0            -1.0              .              9.0            -1.0",
      "     9  C10       UL            10.0            -1.0              .             10.0            -1.0",
      "    10  C11       UL            11.0            -1.0              .             11.0            -1.0",
      "    11  C12       UL            12.0            -1.0              .             12.0            -1.0",
      "    12  C13       UL            13.0            -1.0              .             13.0            -1.0",
      "    13  C14       UL            14.0            -1.0              .             14.0            -1.0",
      "    14  C15       UL            15.0            -1.0              .             15.0            -1.0",
      "    15  C16       UL            16.0            -1.0              .             16.0            -1.0",
      "File: RUNTIME                                                   ########################      Page 2",
      "SOLUTION REPORT - COLUMN ACTIVITY SOLVE NUMBER 1",
      "NUMBER  .COLUMNS  AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  ..UPPER LIMIT.  .REDUCED COST.",
      "    16  C17       UL            17.0            -1.0              .             17.0            -1.0",
      "    17  C18       UL            18.0            -1.0              .             18.0            -1.0",
      "    18  C19       UL            19.0            -1.0              .             19.0            -1.0",
      "    19  C20       UL            20.0            -1.0              .             20.0            -1.0",
      "    20  C21       UL            21.0            -1.0              .             21.0            -1.0",
      "    21  C22       UL            22.0            -1.0              .             22.0            -1.0",
      "    22  C23       UL            23.0            -1.0              .             23.0            -1.0",
      "    23  C24       UL            24.0            -1.0              .             24.0            -1.0",
      "    24  C25       UL            25.0            -1.0              .             25.0            -1.0",
      "",
};

TEST(Reports, PageBreak) {
  expectListing(reportLines({"PAGESIZE 20", "Constraints No", "DECIMALS 1"}, many(25)), kPaged);
}

// Integer columns: a binary column prints 1 as its upper limit; the
// integer column's relaxation value.
const std::vector<std::string> kIntegers = {
      "",
      "File: RUNTIME                                                   ########################      Page 1",
      "SOLUTION REPORT - COLUMN ACTIVITY SOLVE NUMBER 1",
      "NUMBER  .COLUMNS  AT  ...ACTIVITY...  ..INPUT COST..  ..LOWER LIMIT.  ..UPPER LIMIT.  .REDUCED COST.",
      "     0  I         SB            4.00            3.00             .             10.00            2.00",
      "     1  B         LL             .              2.00             .              1.00            1.00",
      "     2  C         BS            0.50            1.00             .              1.00             .",
      "",
      "",
      "File: RUNTIME                                                   ########################      Page 2",
      "CONSTRAINT REPORT - ROW ACTIVITY SOLVE NUMBER 1",
      "NUMBER  ...ROW..  AT  ...ACTIVITY...  SLACK ACTIVITY  ..LOWER LIMIT.  ..UPPER LIMIT.  .DUAL ACTIVITY",
      "     0  OBJ       BS           12.50          -12.50           NONE            NONE            -1.00",
      "     1  CAP       UL            4.50             .             NONE             4.50            1.00",
      "",
};

TEST(Reports, IntegerColumns) {
  expectListing(reportLines({"DECIMALS 2"}, integers()), kIntegers);
}

// The final tableaux (to a file only): each nonbasic item's tableau column,
// each basic item's tableau row, as signed terms (x = (r1 + r2)/2,
// y = (r1 - r2)/2, f = r3 - x, R4's activity = -r1 + 2 r2; a tableau entry
// is minus the change of the basic item per unit of the nonbasic one).
const std::vector<std::string> kTableaux = {
      "",
      "Final Tableau by Column Minimize Solve Number 1",
      "W:  + 1 OBJ",
      "Z:  - 1 OBJ",
      "R1:  - 0.5 X - 0.5 Y + 0.5 F - 2.5 OBJ + 1 R4",
      "R2:  - 0.5 X + 0.5 Y + 0.5 F + 0.5 OBJ - 2 R4",
      "R3:  - 1 F",
      "",
      "",
      "Final Tableau by Row (BiA) Minimize Solve Number 1",
      "OBJ:  + 1 W - 1 Z + 1 OBJ - 2.5 R1 + 0.5 R2",
      "X:  + 1 X - 0.5 R1 - 0.5 R2",
      "Y:  + 1 Y - 0.5 R1 + 0.5 R2",
      "F:  + 1 F + 0.5 R1 + 0.5 R2 - 1 R3",
      "R4:  + 1 R1 - 2 R2 + 1 R4",
      "",
};

TEST(Reports, FinalTableaux) {
  expectListing(reportLines({"Solution No", "Constraints No", "MatList FB"}, small()), kTableaux);
}

TEST(Reports, TableauxNeedAFile) {
  Area ar;
  Capture cap(ar.b());
  ASSERT_EQ(ar.clp("MatList FB"), 0);
  Model md = small();
  ASSERT_EQ(ar.load(md), 0);
  ASSERT_EQ(ar.solve(), 0);
  for (const CapturedLine& l : cap.lines) EXPECT_NE(l.lineClass, 4) << l.text;
}

}  // namespace

namespace {

// Names stored as one block (name style 1, which also makes the column
// numbers start at 1): Set SORTNAME sorts the report order by name; W lists
// the columns with an objective coefficient first.
std::vector<std::string> sortedReport(const char* sortName) {
  KZOSL b;
  std::memset(&b, 0, sizeof b);
  b.size = sizeof b;
  EXPECT_EQ(KZINIT(&b, 20000, 0, -3, 1), 0);
  std::vector<std::string> out;
  {
    Capture cap(&b);
    EXPECT_EQ(KZCLP(&b, "Constraints Yes"), 0);
    EXPECT_EQ(KZCLP(&b, sortName), 0);
    // Columns ZB (cost 1), AA (no cost), MC (cost 2); rows OBJ, R2, R1.
    std::vector<double> a = {1, 1, 1, 1, 2, 1, 1, 0, 0, 0};
    std::vector<int32_t> rownos = {0, 1, 1, 2, 0, 1, 2, 0, 0, 0};
    std::vector<int32_t> colptr = {1, 3, 5, 8, 0, 0, 0, 0};  // index base 1
    std::vector<double> lo = {0, 0, 0, -1e23, 1, 2};
    std::vector<double> up = {1e23, 1e23, 1e23, 1e23, 1e23, 1e23};
    std::vector<int32_t> status(6, 0);
    std::string names = "ZB      AA      MC      OBJ     R2      R1      ";
    EXPECT_EQ(KZLOAD(&b, 3, 3, a.data(), rownos.data(), colptr.data(), lo.data(), up.data(), status.data(),
                     names.data()),
              0)
        << b.rc;
    int16_t ms = 0, ss = 0;
    EXPECT_EQ(KZSOLV(&b, &ms, &ss), 0);
    for (const CapturedLine& l : cap.lines)
      if (l.lineClass == 13 && l.text.size() > 8 && l.text[5] >= '0' && l.text[5] <= '9') out.push_back(l.text.substr(0, 12));
  }
  KZDONE(&b);
  return out;
}

TEST(Reports, SortName) {
  EXPECT_EQ(sortedReport("Set SORTNAME No"),
            (std::vector<std::string>{"     1  ZB  ", "     2  AA  ", "     3  MC  ", "     0  OBJ ", "     1  R2  ",
                                      "     2  R1  "}));
  EXPECT_EQ(sortedReport("Set SORTNAME Yes"),
            (std::vector<std::string>{"     2  AA  ", "     3  MC  ", "     1  ZB  ", "     0  OBJ ", "     2  R1  ",
                                      "     1  R2  "}));
  EXPECT_EQ(sortedReport("Set SORTNAME W"),
            (std::vector<std::string>{"     3  MC  ", "     1  ZB  ", "     2  AA  ", "     0  OBJ ", "     2  R1  ",
                                      "     1  R2  "}));
}

}  // namespace

namespace {

// A column whose name starts with an underscore is left out (the trace flag
// is off); a mask selects the rest.
TEST(Reports, UnderscoreAndMasks) {
  Model md = many(3);
  md.cols[1].name = "_HIDDEN";
  std::vector<std::string> lines = reportLines({"Constraints No", "DECIMALS 1"}, md);
  std::vector<std::string> items;
  for (const std::string& l : lines)
    if (l.size() > 8 && l[5] >= '0' && l[5] <= '9') items.push_back(l.substr(0, 11));
  EXPECT_EQ(items, (std::vector<std::string>{"     0  C1 ", "     2  C3 "}));
  lines = reportLines({"Constraints No", "DECIMALS 1", "VARMASKS C?"}, many(12));
  items.clear();
  for (const std::string& l : lines)
    if (l.size() > 8 && l[5] >= '0' && l[5] <= '9') items.push_back(l.substr(0, 11));
  EXPECT_EQ(items.size(), 9u);
}

}  // namespace
