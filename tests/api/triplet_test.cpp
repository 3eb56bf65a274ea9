// Models given as triplets (KZRCCI, KZRCCM, KZSRCC) as a host gives them,
// checked against the same models loaded from arrays; the triplet file of
// TORCC read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

struct Triplet {
  std::string row, col;
  double v;
};

// Triplets in blocks of fixed-length names, as KZRCCI takes them.
struct Blocks {
  std::string rows, cols;
  std::vector<double> coef;
  int rl, cl;
  Blocks(const std::vector<Triplet>& t, int rowLen, int colLen) : rl(rowLen), cl(colLen) {
    for (const Triplet& x : t) {
      std::string r = x.row, c = x.col;
      r.resize(static_cast<size_t>(rl), ' ');
      c.resize(static_cast<size_t>(cl), ' ');
      rows += r;
      cols += c;
      coef.push_back(x.v);
    }
  }
  int32_t count() const { return static_cast<int32_t>(coef.size()); }
};

int16_t rcci(Area& ar, const std::vector<Triplet>& t, int rl = 8, int cl = 8, int32_t maxrow = 100,
             int32_t maxcol = 100, int32_t maxnz = 1000, int16_t uselast = 0) {
  Blocks b(t, rl, cl);
  return KZRCCI(ar.b(), b.rows.data(), b.cols.data(), b.coef.data(), static_cast<int16_t>(rl),
                static_cast<int16_t>(cl), b.count(), maxrow, maxcol, maxnz, uselast);
}

int16_t rccm(Area& ar, const std::vector<Triplet>& t, int rl = 8, int cl = 8) {
  Blocks b(t, rl, cl);
  return KZRCCM(ar.b(), b.rows.data(), b.cols.data(), b.coef.data(), b.count(), 0);
}

// A random LP: every row and column has entries; bounds of every kind.
Model randomModel(uint32_t seed) {
  std::mt19937 g(seed);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  auto val = [&]() { return static_cast<double>(uni(-9, 9)) + (uni(0, 1) ? 0.5 : 0.0); };
  Model md;
  const int n = uni(2, 9), m = uni(1, 7);
  for (int r = 1; r <= m; ++r) {
    Model::Row row{"R" + std::to_string(r), -kInf, kInf};
    switch (uni(0, 4)) {
      case 0: row.up = val() + 10; break;
      case 1: row.lo = val() - 10; break;
      case 2: row.lo = row.up = val(); break;
      case 3: row.lo = val() - 5, row.up = row.lo + uni(1, 20); break;
      default: break;  // free
    }
    md.rows.push_back(row);
  }
  for (int j = 1; j <= n; ++j) {
    Model::Col c{"C" + std::to_string(j), 0.0, kInf, {}};
    switch (uni(0, 4)) {
      case 0: c.up = uni(1, 10); break;
      case 1: c.lo = -kInf; break;
      case 2: c.lo = -uni(1, 5), c.up = uni(0, 5); break;
      case 3: c.lo = c.up = uni(-3, 3); break;
      default: break;
    }
    if (uni(0, 3)) c.e.push_back({0, val()});
    for (int r = 1; r <= m; ++r)
      if (uni(0, 2) == 0) c.e.push_back({r, val() == 0.0 ? 1.0 : val()});
    md.cols.push_back(c);
  }
  // Every row has an entry.
  for (int r = 1; r <= m; ++r) {
    bool any = false;
    for (auto& c : md.cols)
      for (auto& e : c.e) any = any || e.first == r;
    if (!any) {
      auto& c = md.cols[static_cast<size_t>(uni(0, n - 1))];
      c.e.push_back({r, 1.0});
      std::sort(c.e.begin(), c.e.end());
    }
  }
  // The objective keeps the bounded directions: a box on every column.
  for (auto& c : md.cols) {
    if (c.lo <= -kInf) c.lo = -50;
    if (c.up >= kInf) c.up = 50;
  }
  return md;
}

// The triplets of a model. style 0: names in shuffled order; 1: entries by
// column with the '"' name for the column; 2: rows as ~(number).
std::vector<Triplet> tripletsOf(const Model& md, int style, uint32_t seed) {
  std::vector<Triplet> t;
  for (const auto& r : md.rows) {
    if (r.lo <= -kInf && r.up >= kInf) {
      t.push_back({r.name, "FREE", 0});
    } else if (r.lo == r.up) {
      t.push_back({r.name, "FIX", r.lo});
    } else {
      if (r.lo > -kInf) t.push_back({r.name, "MIN", r.lo});
      if (r.up < kInf) t.push_back({r.name, "MAX", r.up});
    }
  }
  for (const auto& c : md.cols) {
    t.push_back({"MIN", c.name, c.lo});
    if (c.up < kInf) t.push_back({"MAX", c.name, c.up});
  }
  std::vector<Triplet> e;
  for (size_t j = 0; j < md.cols.size(); ++j)
    for (auto [r, v] : md.cols[j].e) {
      std::string rn = r == 0 ? "OBJ" : md.rows[static_cast<size_t>(r - 1)].name;
      if (style == 2) rn = "~(" + std::to_string(r) + ")";
      e.push_back({rn, md.cols[j].name, v});
    }
  if (style == 0) {
    std::mt19937 g(seed);
    std::shuffle(e.begin(), e.end(), g);
  }
  if (style == 1) {
    std::string last;
    for (auto& x : e) {
      const std::string c = x.col;
      if (c == last) x.col = "\"";
      last = c;
    }
  }
  t.insert(t.end(), e.begin(), e.end());
  return t;
}

std::string nameOf(Area& ar, int32_t c) {
  char buf[300] = {};
  if (KZNAME(ar.b(), c, buf) != 0) return "?";
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Outcome {
  int16_t mod, sol;
  double obj;
  std::vector<std::string> names;
  std::vector<double> x;
};

Outcome outcome(Area& ar, int32_t items, int32_t n) {
  Outcome o{ar.modSts, ar.solSts, ar.act(n), {}, {}};
  for (int32_t c = 0; c < items; ++c) o.names.push_back(nameOf(ar, c));
  for (int32_t j = 0; j < n; ++j) o.x.push_back(ar.act(j));
  return o;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_EQ(a.mod, b.mod) << what;
  EXPECT_EQ(a.sol, b.sol) << what;
  if (a.mod == 1 && b.mod == 1) {
    EXPECT_NEAR(a.obj, b.obj, 1e-9 * (1 + std::fabs(a.obj))) << what;
  }
  EXPECT_EQ(a.names, b.names) << what;
}

TEST(Triplets, RandomModelsSolveAsTheirArrays) {
  int optimal = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Model md = randomModel(seed);
    Area arrays;
    ASSERT_EQ(arrays.load(md), 0) << seed;
    arrays.solve();
    const Outcome want = outcome(arrays, md.n + md.m, md.n);
    if (want.mod == 1) ++optimal;

    Area trip;
    ASSERT_EQ(rcci(trip, tripletsOf(md, static_cast<int>(seed % 3), seed)), 0) << seed;
    trip.solve();
    expectSame(outcome(trip, md.n + md.m, md.n), want, "seed " + std::to_string(seed));
    // A second solve of the same triplet model loads it again.
    trip.solve();
    expectSame(outcome(trip, md.n + md.m, md.n), want, "resolve seed " + std::to_string(seed));

    // A change by KZRCCM after the solve: the first column's objective
    // coefficient doubled (or set), the last row's bounds widened.
    std::vector<Triplet> change;
    auto& c0 = md.cols[0];
    bool hasObj = !c0.e.empty() && c0.e[0].first == 0;
    if (hasObj) {
      change.push_back({"*OBJ", c0.name, 2.0});
      c0.e[0].second *= 2.0;
    } else {
      change.push_back({"OBJ", c0.name, 1.5});
      c0.e.insert(c0.e.begin(), {0, 1.5});
    }
    auto& rl = md.rows.back();
    if (rl.lo > -kInf && rl.lo != rl.up) {
      change.push_back({"+" + rl.name, "MIN", -1.0});
      rl.lo -= 1.0;
    }
    ASSERT_EQ(rccm(trip, change), 0) << seed;
    trip.solve();
    Area fresh;
    ASSERT_EQ(fresh.load(md), 0);
    fresh.solve();
    expectSame(outcome(trip, md.n + md.m, md.n), outcome(fresh, md.n + md.m, md.n),
               "changed seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
  EXPECT_GT(optimal, 100) << "the random models should mostly have optima";
}

TEST(Triplets, TripletFileReadsBackToTheSameModel) {
  const std::string base = "/tmp/kz_rcc_" + std::to_string(getpid());
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Model md = randomModel(seed + 1000);
    md.cols[0].status = 4;  // an integer column
    md.cols[0].lo = 0;
    md.cols[0].up = 7;
    for (const char* mode : {"TORCC Yes", "TORCC O"}) {
      Area src;
      ASSERT_EQ(src.clp(mode), 0);
      ASSERT_EQ(src.clp(("FILENAME " + base).c_str()), 0);
      ASSERT_EQ(src.load(md), 0);
      src.solve();
      const Outcome want = outcome(src, md.n + md.m, md.n);
      std::ifstream in(base + ".rcc");
      ASSERT_TRUE(in.good()) << "no triplet file for seed " << seed;
      std::string line;
      std::getline(in, line);
      // The first line: rows, columns, entries, name sizes, 0.5, " ** V", version.
      std::vector<std::string> head;
      std::stringstream hs(line);
      for (std::string f; std::getline(hs, f, ',');) head.push_back(f);
      ASSERT_EQ(head.size(), 8u) << line;
      EXPECT_EQ(std::stoi(head[0]), md.m);
      EXPECT_EQ(std::stoi(head[1]), md.n);
      EXPECT_EQ(head[6], " ** V");
      std::vector<Triplet> t;
      while (std::getline(in, line)) {
        const size_t p1 = line.find(','), p2 = line.find(',', p1 + 1);
        ASSERT_NE(p2, std::string::npos) << line;
        t.push_back({line.substr(0, p1), line.substr(p1 + 1, p2 - p1 - 1), std::stod(line.substr(p2 + 1))});
      }
      Area back;
      ASSERT_EQ(rcci(back, t, std::stoi(head[3]), std::stoi(head[4])), 0) << seed;
      back.solve();
      expectSame(outcome(back, md.n + md.m, md.n), want, std::string(mode) + " seed " + std::to_string(seed));
      std::remove((base + ".rcc").c_str());
      if (HasFailure()) return;
    }
  }
}

// The special names one at a time on a one-row model.
TEST(Triplets, SpecialNames) {
  struct Case {
    std::vector<Triplet> t;
    double lo, up;  // bounds of X1 after the triplets
    int16_t rc;
  };
  const std::vector<Triplet> base = {{"OBJ", "X1", 1.0}, {"R1", "X1", 1.0}, {"R1", "MAX", 10}};
  const Case cases[] = {
      {{{"MIN", "X1", 5}}, 5, kInf, 0},
      {{{"MIN", "X1", 5}, {"+MIN", "X1", 2}}, 7, kInf, 0},
      {{{"MIN", "X1", -1e23}, {"+MIN", "X1", 2}}, -kInf, kInf, 0},
      {{{"MAX", "X1", 4}, {"*MAX", "X1", 2}}, 0, 8, 0},
      {{{"FIX", "X1", 3}}, 3, 3, 0},
      {{{"FREE", "X1", 0}}, -kInf, kInf, 0},
      {{{"PRIORITY", "X1", 40000}}, 0, kInf, 1},
  };
  for (const Case& c : cases) {
    std::vector<Triplet> t = base;
    t.insert(t.end(), c.t.begin(), c.t.end());
    Area ar;
    EXPECT_EQ(rcci(ar, t), c.rc) << c.t.back().row << " " << c.t.back().col;
    if (c.rc) {
      EXPECT_EQ(ar.b()->rc, 406);
      continue;
    }
    ar.solve();
    double lb = 0, ub = 0, act = 0, dual = 0, obj = 0, la = 0, ua = 0;
    int32_t st = 0;
    char name[32];
    ASSERT_EQ(KZVAR(ar.b(), 0, name, 8, &act, &dual, &st, &obj, &lb, &ub, &la, &ua), 0);
    EXPECT_EQ(lb <= -9.99e22 ? -kInf : lb, c.lo) << c.t.back().row;
    EXPECT_EQ(ub >= 9.99e22 ? kInf : ub, c.up) << c.t.back().row;
  }
}

TEST(Triplets, DeleteItemsAndTheWholeStore) {
  Area ar;
  ASSERT_EQ(rcci(ar, {{"OBJ", "X1", 1}, {"OBJ", "X2", 2}, {"OBJ", "X3", 3}, {"R1", "X1", 1}, {"R1", "X2", 1},
                      {"R1", "X3", 1}, {"R2", "X2", 1}, {"R1", "MIN", 2}, {"R2", "MIN", 1}}),
            0);
  // X1 goes: the cheapest way to cover R1 is then X2 (which also covers R2).
  ASSERT_EQ(rccm(ar, {{"DELETE", "X1", 0}}), 0);
  ar.solve();
  EXPECT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(2), 4.0, 1e-9) << "objective 2 * X2 with X2 = 2";
  EXPECT_EQ(nameOf(ar, 0), "X2");
  // R1 goes: only R2 is left.
  ASSERT_EQ(rccm(ar, {{"R1", "DELETE", 0}}), 0);
  ar.solve();
  EXPECT_NEAR(ar.act(2), 2.0, 1e-9);
  // The whole store: nothing to load.
  ASSERT_EQ(rccm(ar, {{"DELETE", "DELETE", 0}}), 0);
  ar.solve();
  EXPECT_EQ(ar.b()->rc, 700);
}

TEST(Triplets, SortKeepsTheFirstOfEqualEntriesAndDropsZeros) {
  Area ar;
  // Column-major order, rows ascending; (row 1, column 0) twice.
  std::vector<int32_t> rows = {2, 1, 0, 1, 2}, cols = {1, 0, 0, 0, 1}, colptr(3);
  std::vector<double> a = {5, 7, 3, 9, 0};
  int32_t nz = 5;
  ASSERT_EQ(KZSRCC(ar.b(), 3, 2, &nz, rows.data(), cols.data(), a.data(), colptr.data(), 2, 1), 0);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(colptr, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(rows.begin(), rows.begin() + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 3), (std::vector<double>{3, 7, 5}));
  // Reverse order (order bit 1) keeps the later one.
  rows = {1, 1};
  cols = {0, 0};
  a = {7, 9};
  nz = 2;
  ASSERT_EQ(KZSRCC(ar.b(), 2, 1, &nz, rows.data(), cols.data(), a.data(), colptr.data(), 1, 1), 0);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(a[0], 9);
  // Out of range.
  rows = {3};
  nz = 1;
  EXPECT_EQ(KZSRCC(ar.b(), 2, 1, &nz, rows.data(), cols.data(), a.data(), colptr.data(), 0, 0), 1);
  EXPECT_EQ(ar.b()->rc, 308);
}

// Counted names (a length byte and the characters in 256-byte elements), as
// foreign callers pass them under Set PASCAL.
struct Counted {
  std::string rows, cols;
  std::vector<double> coef;
  explicit Counted(const std::vector<Triplet>& t) {
    for (const Triplet& x : t) {
      for (const std::string* nm : {&x.row, &x.col}) {
        std::string e(256, '\0');
        e[0] = static_cast<char>(nm->size());
        e.replace(1, nm->size(), *nm);
        (nm == &x.row ? rows : cols) += e;
      }
      coef.push_back(x.v);
    }
  }
  int32_t count() const { return static_cast<int32_t>(coef.size()); }
};

TEST(Triplets, CountedNamesAndTheirSizes) {
  Area ar;
  ASSERT_EQ(ar.clp("Set PASCAL Yes"), 0);
  // Rows of 4 characters, columns of 6; short names are padded, a longer
  // one is cut to the size when the store is built.
  Counted first({{"OBJ", "X1", 1.0}, {"OBJ", "LONGX2", 2.0}, {"R1", "X1", 1.0}, {"R1", "LONGX2", 1.0},
                 {"R1", "MIN", 3.0}, {"R1", "LONGX2TOOLONG", 1.0}});
  ASSERT_EQ(KZRCCI(ar.b(), first.rows.data(), first.cols.data(), first.coef.data(), 4, 6, first.count(), 10, 10,
                   100, 0),
            0);
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(2), 3.0, 1e-9) << "X1 = 3 covers R1 at cost 3";
  ASSERT_EQ(ar.clp("Set PASCAL No"), 0);
  EXPECT_EQ(nameOf(ar, 1), "LONGX2");
  ASSERT_EQ(ar.clp("Set PASCAL Yes"), 0);
  // KZRCCM refuses a name that cannot be one of the store's: a row name
  // longer than the row names (702), a column name longer than the column
  // names (704), both (706). A prefix does not count.
  struct Case {
    Triplet t;
    int32_t rc;
  };
  const Case cases[] = {{{"R1234", "X1", 1.0}, 702},
                        {{"R1", "X123456", 1.0}, 704},
                        {{"R12345", "X1234567", 1.0}, 706},
                        {{"+R1", "X1", 1.0}, 0},
                        {{"R1", "+LONGX2", 1.0}, 0},
                        {{"R1", "*MIN", 2.0}, 0}};
  for (const Case& c : cases) {
    Counted more({c.t});
    EXPECT_EQ(KZRCCM(ar.b(), more.rows.data(), more.cols.data(), more.coef.data(), 1, 0), c.rc ? 1 : 0)
        << c.t.row << " " << c.t.col;
    if (c.rc) {
      EXPECT_EQ(ar.b()->rc, c.rc) << c.t.row << " " << c.t.col;
      // An option line takes the area out of the error state.
      ASSERT_EQ(ar.clp("Set PASCAL Yes"), 0);
    }
  }
  // R1 now reads 2 X1 + 2 LONGX2 >= 6 (its lower bound doubled): X1 = 3 still.
  ASSERT_EQ(ar.solve(), 0);
  ASSERT_EQ(ar.modSts, 1);
  EXPECT_NEAR(ar.act(2), 3.0, 1e-9);
  EXPECT_NEAR(ar.act(0), 3.0, 1e-9);
}

TEST(Triplets, ListingBitsOfUselast) {
  // Bit 4 of KZRCCI and bits 4 and 8 of KZRCCM list the triplets of the
  // call; neither changes how equal entries are resolved.
  for (int16_t bits : {0, 4, 8, 12}) {
    Area ar;
    Capture cap(ar.b());
    Blocks b({{"OBJ", "X1", 1.0}, {"R1", "X1", 1.0}, {"R1", "MIN", 2.0}}, 8, 8);
    ASSERT_EQ(KZRCCI(ar.b(), b.rows.data(), b.cols.data(), b.coef.data(), 8, 8, b.count(), 10, 10, 100,
                     static_cast<int16_t>(bits & 4)),
              0);
    Blocks m({{"R1", "X1", 5.0}}, 8, 8);
    ASSERT_EQ(KZRCCM(ar.b(), m.rows.data(), m.cols.data(), m.coef.data(), 1, bits), 0) << bits;
    int listed = 0;
    for (const std::string& t : cap.texts())
      if (t.rfind("1:R1", 0) == 0 || t.rfind("2:R1", 0) == 0 || t.rfind("3:R1", 0) == 0) ++listed;
    EXPECT_EQ(listed, (bits & 4 ? 2 : 0) + (bits & 12 ? 1 : 0)) << bits;
    // The first of the two R1 entries of X1 is kept: X1 >= 2.
    ASSERT_EQ(ar.solve(), 0);
    EXPECT_NEAR(ar.act(0), 2.0, 1e-9) << bits;
  }
}

}  // namespace
