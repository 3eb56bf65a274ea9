// The equation and column listings of MatList, line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "../lp/lp_fixture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

Model listed() {
  Model md;
  md.cols = {{"X1", 2, 10, {{0, 1.0}, {1, 2.5}, {2, -1.0}}},
             {"B1", 0, 1, {{0, -1.0}, {1, 1.0}}, 4},
             {"X3", -kInf, 5, {{0, 3.0}, {2, 1.0}}},
             {"X4", 0, kInf, {{1, -1.0}, {3, 2.0}}}};
  md.rows = {{"R1", -kInf, 8}, {"R2", 4, 4}, {"R3", 1, 6}};
  return md;
}

// The listing goes to a log file (MatList lists only to files and the
// library's own window): the lines from its header on, up to the
// statistics block.
std::vector<std::string> listingLines(const char* option, void (*spoil)(Model&) = nullptr, int32_t nonzero = -1) {
  Model md = listed();
  const std::string log = "/tmp/kz_listing_" + std::to_string(getpid()) + ".log";
  {
    Area ar;
    EXPECT_EQ(ar.clp(("Output " + log + " Mute No " + option).c_str()), 0);
    if (spoil) {
      // KZOK on the spoilt arrays: it fails and lists them as given.
      md.build();
      spoil(md);
      EXPECT_EQ(KZOK(ar.b(), md.m, md.n, nonzero, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                     md.bndmax.data(), md.status.data(), md.namePtr.data()),
                1);
    } else {
      EXPECT_EQ(ar.load(md), 0);
    }
  }
  std::ifstream in(log);
  std::vector<std::string> out;
  bool on = false;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();  // the file keeps no trailing blanks
    if (line.rfind("Minimize   Solve Number", 0) == 0) on = true;
    if (line.rfind("STATISTICS", 0) == 0) on = false;
    if (on) out.push_back(line);
  }
  if (out.empty()) {
    std::ifstream again(log);
    ADD_FAILURE() << "no listing in the log:\n" << std::string(std::istreambuf_iterator<char>(again), {});
  }
  std::remove(log.c_str());
  return out;
}

TEST(Listing, EquationsLineByLine) {
  const std::vector<std::string> got = listingLines("MatList E");
  const std::vector<std::string> want = {
      "",  // the header, checked below
      "OBJ: + X1 - B1 + 3 X3",
      "",
      "Constraints",
      "R1: + 2.5 X1 + B1 - X4  <= 8",
      "R2: - X1 + X3  = 4",
      "R3: + 2 X4  >= 1 <= 6",
      "",
      "2 <= X1 <= 10 | [B1] <= 1 | -inf < X3 <= 5",
  };
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got[0].rfind("Minimize   Solve Number 1      V16.65       ", 0), 0u) << got[0];
  for (size_t k = 1; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k;
}

// A failed KZOK lists the arrays as given, the faulty items included. Column
// starts are read only within the arrays and never backwards: a start below
// the one before it gives that column no entries (the next column then
// begins where it would have), one past the arrays ends them.
TEST(Listing, AfterAFailedCheck) {
  struct Case {
    const char* what;
    void (*spoil)(Model&);
    int32_t nonzero;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"row bounds crossed", [](Model& m) { m.bndmin[m.n + 3] = 9; }, -1,
       {"", "OBJ: + X1 - B1 + 3 X3", "", "Constraints", "R1: + 2.5 X1 + B1 - X4  <= 8", "R2: - X1 + X3  = 4",
        "R3: + 2 X4  >= 9 <= 6", "", "2 <= X1 <= 10 | [B1] <= 1 | -inf < X3 <= 5"}},
      {"column start backwards", [](Model& m) { m.colptr[2] = 1; }, -1,
       {"", "OBJ: + X1 - X3 + 3 X3", "", "Constraints", "R1: + 2.5 X1 + X3 - X4  <= 8", "R2: - X1 + X3  = 4",
        "R3: + 2 X4  >= 1 <= 6", "", "2 <= X1 <= 10 | [B1] <= 1 | -inf < X3 <= 5"}},
      {"column start past the arrays", [](Model& m) { m.colptr[4] = 1000; }, 13,
       {"", "OBJ: + X1 - B1 + 3 X3", "", "Constraints", "R1: + 2.5 X1 + B1 - X4  <= 8", "R2: - X1 + X3  = 4",
        "R3: + 2 X4  >= 1 <= 6", "", "2 <= X1 <= 10 | [B1] <= 1 | -inf < X3 <= 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> got = listingLines("MatList E", c.spoil, c.nonzero);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 1; k < c.want.size(); ++k) EXPECT_EQ(got[k], c.want[k]) << "line " << k;
  }
}

TEST(Listing, ColumnsLineByLine) {
  const std::vector<std::string> got = listingLines("MatList C");
  const std::vector<std::string> want = {
      "",
      "X1: + OBJ + 2.5 R1 - R2  >= 2 <= 10",
      "[B1]: - OBJ + R1  <= 1",
      "X3: + 3 OBJ + R2  <= 5",
      "X4: - R1 + 2 R3",
      "",
      "R1 <= 8 | R2 = 4 | R3 >= 1 <= 6",
      "",
      "",
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 1; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k;
}

}  // namespace
