// The start information of a load: basis files, the integer file, the
// basis memory, the reload entry and the quadratic terms of KZLOADQP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "prep/internal_form.h"
#include "model/load.h"
#include "solve/load.h"
#include "model/store_ops.h"
#include "tests/model/fixture.h"

namespace kz::test {
namespace {

// Bounds of 1e23 in either direction stand for no bound, the same value that TestModel gives to
// rows that are not set.
constexpr double kInf = 1e23;

// The process id keeps test processes that run at the same time from sharing a file, and the stem
// keeps the files of one process apart.
std::string tempPath(const char* stem) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "/tmp/kz_load_files_%d_%s", static_cast<int>(getpid()), stem);
  return buf;
}

// A file that cannot be opened yields an empty string, so the later find and substr checks fail
// instead of reading stale data.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Three named columns, two named rows.
struct Named {
  TestModel t{3};
  // Eight characters per name: first the three columns, then row 0 (COST, the objective), row 1
  // (CAP) and row 2 (DEMAND).
  std::string names = "ALPHA   BETA    GAMMA   COST    CAP     DEMAND  ";
  Named() {
    // ALPHA sits in rows 0 and 1, BETA in rows 1 and 2, and GAMMA in rows 0 and 2 with bounds [0,
    // 1].
    t.column(0, 10, {{0, 1.0}, {1, 1.0}}).column(0, 10, {{1, 1.0}, {2, 1.0}}).column(0, 1, {{0, 2.0}, {2, 1.0}});
    // CAP and DEMAND both have a finite upper side, so an at-upper mark on a row can be written
    // and read back.
    t.row(1, -kInf, 8.0).row(2, 1.0, 6.0);
  }
};

// One area writes the file and a second, fresh area reads it at its load, so the marks can only
// come from the file.
TEST(BasisFile, WrittenAfterASolveAndReadAtTheNextLoad) {
  const std::string path = tempPath("round.bss");
  // A file left over from an earlier run would hide a write that did nothing.
  std::remove(path.c_str());
  Named m;
  {
    AreaFixture f(2);
    ASSERT_EQ(KZCLP(f.block(), ("Basis " + path).c_str()), 0);
    auto x = m.t.arrays();
    ASSERT_EQ(f.load(x, m.t, m.names.data()), 0) << f.block()->rc;
    ModelStore& s = f.area().store;
    // As a solve would leave it: BETA basic, GAMMA at upper, CAP basic, DEMAND at upper.
    for (int32_t i = 1; i <= s.total; ++i) s.kind[i] &= ~kKindStartMarks;
    s.kind[2] |= kKindBasic;
    s.kind[3] |= kKindAtUpper;
    s.kind[s.obj + 1] |= kKindBasic;
    s.kind[s.obj + 2] |= kKindAtUpper;
    ASSERT_TRUE(writeBasisFile(f.area(), nullptr));
  }
  const std::string text = readAll(path);
  EXPECT_EQ(text.substr(0, 14), "NAME          ");
  EXPECT_NE(text.find(" BC BETA    \n"), std::string::npos) << text;
  EXPECT_NE(text.find(" UC GAMMA   \n"), std::string::npos) << text;
  EXPECT_NE(text.find(" BR CAP     \n"), std::string::npos) << text;
  EXPECT_NE(text.find(" UR DEMAND  \n"), std::string::npos) << text;
  // ALPHA keeps no mark, so it is at its lower bound, and the test requires that such a column is
  // written with no record.
  EXPECT_EQ(text.find("ALPHA"), std::string::npos) << "a column at its lower bound has no record";
  EXPECT_EQ(text.substr(text.size() - 7), "ENDATA\n");

  AreaFixture g(2);
  ASSERT_EQ(KZCLP(g.block(), ("Basis " + path).c_str()), 0);
  Named m2;
  // Without the file, status 0x1 would make ALPHA basic (see NeverAndNoneReadNothing), so the
  // check on kind[1] below shows that the file wins.
  m2.t.colStatus[0] = 0x1;  // ignored: the file gives the start
  auto x = m2.t.arrays();
  ASSERT_EQ(g.load(x, m2.t, m2.names.data()), 0) << g.block()->rc;
  const ModelStore& s = g.area().store;
  EXPECT_TRUE(s.startBasisGiven);
  EXPECT_FALSE(s.kind[1] & kKindBasic);
  EXPECT_TRUE(s.kind[2] & kKindBasic);
  EXPECT_TRUE(s.kind[3] & kKindAtUpper);
  EXPECT_TRUE(s.kind[s.obj + 1] & kKindBasic);
  EXPECT_TRUE(s.kind[s.obj + 2] & kKindAtUpper);
  std::remove(path.c_str());
}

// A comment line comes before NAME, and a BC record after ENDATA must be ignored. XU puts ALPHA in
// the basis with DEMAND at upper, and XL puts BETA in the basis with CAP at lower.
TEST(BasisFile, ExchangeRecords) {
  const std::string path = tempPath("x.bss");
  writeAll(path,
           "* a comment before the name line\n"
           "NAME          MODEL                                                       1\n"
           " XU ALPHA     DEMAND\n"
           " XL BETA      CAP\n"
           "ENDATA\n"
           " BC GAMMA\n");
  Named m;
  AreaFixture f(2);
  ASSERT_EQ(KZCLP(f.block(), ("Basis " + path).c_str()), 0);
  auto x = m.t.arrays();
  ASSERT_EQ(f.load(x, m.t, m.names.data()), 0) << f.block()->rc;
  const ModelStore& s = f.area().store;
  EXPECT_TRUE(s.kind[1] & kKindBasic);
  EXPECT_TRUE(s.kind[2] & kKindBasic);
  EXPECT_FALSE(s.kind[3] & kKindBasic) << "records after the first non-blank line are not read";
  // DEMAND has a finite upper side: at upper; CAP (XL) at its lower side.
  EXPECT_FALSE(s.kind[s.obj + 2] & kKindBasic);
  EXPECT_TRUE(s.kind[s.obj + 2] & kKindAtUpper);
  EXPECT_FALSE(s.kind[s.obj + 1] & kKindBasic);
  EXPECT_FALSE(s.kind[s.obj + 1] & kKindAtUpper);
  std::remove(path.c_str());
}

// Namestyle 0 and no names array give generated names, read as numbers from 0. So x2 is store
// column 3, x0 is column 1, and c1 is row 1 at s.obj + 1.
TEST(BasisFile, GeneratedNamesAreReadByNumber) {
  const std::string path = tempPath("gen.bss");
  writeAll(path, "NAME          X\n BC x2\n BR c1\n UC x0\nENDATA\n");
  Named m;
  AreaFixture f(0);
  ASSERT_EQ(KZCLP(f.block(), ("Basis " + path).c_str()), 0);
  auto x = m.t.arrays();
  ASSERT_EQ(f.load(x, m.t), 0) << f.block()->rc;
  const ModelStore& s = f.area().store;
  EXPECT_TRUE(s.kind[3] & kKindBasic);
  EXPECT_TRUE(s.kind[s.obj + 1] & kKindBasic);
  EXPECT_TRUE(s.kind[1] & kKindAtUpper);
  std::remove(path.c_str());
}

// With either word no file is read, so the start comes from the status word 0x1 on BETA (store
// column 2).
TEST(BasisFile, NeverAndNoneReadNothing) {
  for (const char* text : {"NEVER", "NONE"}) {
    Named m;
    m.t.colStatus[1] = 0x1;
    AreaFixture f(2);
    ASSERT_EQ(KZCLP(f.block(), (std::string("Basis ") + text).c_str()), 0);
    auto x = m.t.arrays();
    ASSERT_EQ(f.load(x, m.t, m.names.data()), 0);
    EXPECT_FALSE(f.area().store.startBasisGiven) << text;
    EXPECT_TRUE(f.area().store.kind[2] & kKindBasic) << text;  // from the status word
  }
}

// The option is accepted and the load still succeeds; the bad path only shows when writeBasisFile
// returns false.
TEST(BasisFile, UnwritableFileWarns) {
  Named m;
  AreaFixture f(2);
  ASSERT_EQ(KZCLP(f.block(), "Basis /nonexistent-dir/x"), 0);
  auto x = m.t.arrays();
  ASSERT_EQ(f.load(x, m.t, m.names.data()), 0);
  EXPECT_FALSE(writeBasisFile(f.area(), nullptr));
}

// The integer file is the basis path with ".b01" added.
TEST(IntegerFile, RoundTrip) {
  const std::string path = tempPath("int");
  std::remove((path + ".b01").c_str());
  Named m;
  m.t.colStatus[2] = 0x4;  // GAMMA binary
  m.t.colStatus[1] = 0x4;  // BETA general integer
  // This flag on DEMAND is what produces the "YR DEMAND V" record checked below.
  m.t.rowStatus[2] = static_cast<int32_t>(kStatusIntFileY);
  {
    AreaFixture f(2);
    ASSERT_EQ(KZCLP(f.block(), ("Basis " + path).c_str()), 0);
    auto x = m.t.arrays();
    ASSERT_EQ(f.load(x, m.t, m.names.data()), 0) << f.block()->rc;
    // Indexed by store column from 1: BETA gets 7 and GAMMA gets 1. ALPHA is not an integer column
    // and gets no record.
    std::vector<double> values{0, 0, 7, 1};
    ASSERT_TRUE(writeIntegerFile(f.area(), values.data()));
  }
  const std::string text = readAll(path + ".b01");
  EXPECT_NE(text.find(" YR DEMAND   V\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" BC BETA      7\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" BC GAMMA     1\n"), std::string::npos) << text;

  AreaFixture g(2);
  ASSERT_EQ(KZCLP(g.block(), ("Basis " + path).c_str()), 0);
  // m2 leaves DEMAND's status at 0, so the flag checked at the end can only have come from the YR
  // record in the file.
  Named m2;
  m2.t.colStatus[2] = 0x4;
  m2.t.colStatus[1] = 0x4;
  auto x = m2.t.arrays();
  ASSERT_EQ(g.load(x, m2.t, m2.names.data()), 0) << g.block()->rc;
  const ModelStore& s = g.area().store;
  ASSERT_NE(s.attached.startValue, nullptr);
  // startValue is indexed from 0 by column. ALPHA has no record in the file and reads -1e200.
  EXPECT_EQ(s.attached.startValue[0], -1e200);
  EXPECT_EQ(s.attached.startValue[1], 7.0);
  EXPECT_EQ(s.attached.startValue[2], 1.0);
  EXPECT_EQ(static_cast<uint32_t>(x.status[m2.t.n + 2]) & kStatusIntFileY, kStatusIntFileY);
  std::remove((path + ".b01").c_str());
}

// "Basis +2" gives a basis memory of two slots. The save after the first load is taken up by the
// second load in the same area, which finds it by names.
TEST(BasisMemory, SavedBasisIsUsedByTheNextLoadOfTheModel) {
  Named m;
  AreaFixture f(2);
  ASSERT_EQ(KZCLP(f.block(), "Basis +2"), 0);
  auto x = m.t.arrays();
  ASSERT_EQ(f.load(x, m.t, m.names.data()), 0);
  ModelArea& a = f.area();
  ModelStore& s = a.store;
  ASSERT_EQ(s.basisMemory.slots.size(), 2u);
  ASSERT_GE(s.basisMemory.current, 0);
  for (int32_t i = 1; i <= s.total; ++i) s.kind[i] &= ~kKindStartMarks;
  s.kind[3] |= kKindBasic;
  s.kind[s.obj + 2] |= kKindAtUpper;
  // The slot gets the current marks: GAMMA (column 3) basic and DEMAND at upper.
  basisMemorySave(a);
  const int32_t saved = s.basisMemory.current;
  EXPECT_TRUE(s.basisMemory.slots[static_cast<size_t>(saved)].hasData);

  // The same model again, its columns in another order: the names match.
  f.resetState();
  Named m2;
  std::swap(m2.t.colLo[0], m2.t.colLo[2]);
  auto y = m2.t.arrays();
  // GAMMA is now the first name, so the saved mark for GAMMA lands on column 1. ALPHA, now column
  // 3, gets no basic mark.
  m2.names = "GAMMA   BETA    ALPHA   COST    CAP     DEMAND  ";
  y.status[0] = 0x1;  // replaced by the memory's start
  ASSERT_EQ(f.load(y, m2.t, m2.names.data()), 0) << f.block()->rc;
  EXPECT_TRUE(s.startBasisGiven);
  EXPECT_TRUE(s.kind[1] & kKindBasic);  // GAMMA is column 1 now
  EXPECT_FALSE(s.kind[3] & kKindBasic);
  EXPECT_TRUE(s.kind[s.obj + 2] & kKindAtUpper);
  // The load also writes the taken start back into the caller's status words: word 0 (GAMMA) basic
  // and word n + 2 (DEMAND) at upper.
  EXPECT_EQ(static_cast<uint32_t>(y.status[0]) & kStatusStartMarks, kStatusBasic);
  EXPECT_EQ(static_cast<uint32_t>(y.status[m2.t.n + 2]) & kStatusStartMarks, kStatusAtUpper);
  // useCount counts the loads that took their start from this slot.
  EXPECT_EQ(s.basisMemory.slots[static_cast<size_t>(saved)].useCount, 1);
}

TEST(BasisMemory, RowCountMustBeClose) {
  Named m;
  AreaFixture f(2);
  auto x = m.t.arrays();
  ASSERT_EQ(f.load(x, m.t, m.names.data()), 0);
  ModelArea& a = f.area();
  a.store.kind[1] |= kKindBasic;
  basisMemorySave(a);
  // One more row: a difference of 1 in 3 constraint rows is more than 2 %.
  f.resetState();
  TestModel t(4);
  t.column(0, 10, {{0, 1.0}, {1, 1.0}}).column(0, 10, {{1, 1.0}, {2, 1.0}}).column(0, 1, {{0, 2.0}, {3, 1.0}});
  t.row(1, -kInf, 8.0).row(2, 1.0, 6.0).row(3, 0.0, 1.0);
  std::string names = "ALPHA   BETA    GAMMA   COST    CAP     DEMAND  EXTRA   ";
  // This status word is the only source of a basic mark on BETA if the memory is refused.
  t.colStatus[1] = 0x1;
  auto y = t.arrays();
  ASSERT_EQ(f.load(y, t, names.data()), 0);
  EXPECT_FALSE(a.store.startBasisGiven);
  EXPECT_TRUE(a.store.kind[2] & kKindBasic) << "the status words give the start";
  EXPECT_FALSE(a.store.kind[1] & kKindBasic);
}

// Column 1 has two negative bounds, and its entries reach 1e3 and 1e-3, so the first load changes
// the stored values. The reload must still return the caller's numbers.
TEST(Reload, LoadsTheLastArraysAgain) {
  AreaFixture f;
  TestModel t(3);
  t.column(-5, -1, {{0, 3.0}, {1, 1e3}}).column(1, 4, {{1, 0.5}, {2, 1e-3}}).row(1, -kInf, 8.0).row(2, -2.0, 6.0);
  auto x = t.arrays();
  ASSERT_EQ(f.load(x, t), 0);
  ModelArea& a = f.area();
  ASSERT_EQ(reloadModel(a), 0) << a.irc;
  EXPECT_EQ(a.irc, 4);
  EXPECT_TRUE(a.store.method & kMethodSimplex);
  // The reload took the caller's values, not the scaled ones of the first load.
  double L, U;
  callerColumnBounds(a, 1, &L, &U);
  EXPECT_DOUBLE_EQ(L, -5.0);
  EXPECT_DOUBLE_EQ(U, -1.0);
  const ModelStore& s = a.store;
  for (int32_t p = colBegin(s, 2); p < colEnd(s, 2); ++p) {
    // Stored value times the column's scale, divided by the scale of its row (s.obj + rownos),
    // gives the caller's coefficient back.
    const double v = s.a[p] * s.scale[2] / s.scale[s.obj + s.rownos[p]];
    EXPECT_DOUBLE_EQ(v, s.rownos[p] == 1 ? 0.5 : 1e-3);
  }
}

TEST(LoadEnvironment, KzloadclpAppliesBeforeTheLoad) {
  // The variable is cleared straight after the load and before any ASSERT can return early, so it
  // never reaches a later test.
  setenv("KZLOADCLP", "Set Scale No", 1);
  AreaFixture f;
  TestModel t(2);
  t.column(0, 10, {{0, 1.0}, {1, 1e4}}).row(1, -kInf, 8.0);
  auto x = t.arrays();
  const int16_t fv = f.load(x, t);
  unsetenv("KZLOADCLP");
  ASSERT_EQ(fv, 0);
  EXPECT_FALSE(f.area().store.scaled);
  // Entry 1 is the 1e4 in row 1. With scaling off it stays as the caller gave it.
  EXPECT_EQ(x.a[1], 1e4);
}

TEST(LoadQuadratic, LowerTriangleColumnByColumn) {
  AreaFixture f;
  TestModel t(2);
  t.column(0, 10, {{0, 1.0}, {1, 1.0}}).column(0, 10, {{1, 1.0}}).column(0, 10, {{1, 1.0}}).row(1, 1.0, kInf);
  auto x = t.arrays();
  // Column pairs are counted from 0 and may come in either order. (2,0) with 1.5 and (0,2) with
  // 0.5 fall on the same lower-triangle entry and add up to 2.0.
  std::vector<int32_t> c1{2, 0, 1, 0, 2}, c2{0, 0, 2, 2, 2};
  std::vector<double> q{1.5, 2.0, 0.25, 0.5, 3.0};
  ASSERT_EQ(KZLOADQP(f.block(), t.m, t.n, x.a.data(), x.rownos.data(), x.colptr.data(), x.bndmin.data(),
                     x.bndmax.data(), x.status.data(), nullptr, 5, c1.data(), c2.data(), q.data()),
            0)
      << f.block()->rc;
  const ModelStore& s = f.area().store;
  EXPECT_TRUE(s.method & kMethodInterior);
  // Column 1: rows 1 (2.0) and 3 (1.5 + 0.5); column 2: row 3 (0.25); column 3: row 3 (3.0).
  ASSERT_EQ(s.qpTerms, 4);
  // qpStart is indexed by column from 1 and qpRow by row from 1, so the pair (0,2) is stored under
  // column 1 as row 3.
  EXPECT_EQ(s.qpStart[1], 0);
  EXPECT_EQ(s.qpStart[2], 2);
  EXPECT_EQ(s.qpStart[3], 3);
  EXPECT_EQ(s.qpStart[4], 4);
  EXPECT_EQ(s.qpRow[0], 1);
  EXPECT_EQ(s.qpValue[0], 2.0);
  EXPECT_EQ(s.qpRow[1], 3);
  EXPECT_EQ(s.qpValue[1], 2.0);
  EXPECT_EQ(s.qpRow[2], 3);
  EXPECT_EQ(s.qpValue[2], 0.25);
  EXPECT_EQ(s.qpRow[3], 3);
  EXPECT_EQ(s.qpValue[3], 3.0);
  // The two entries off the diagonal are (row 3, column 1) and (row 3, column 2).
  EXPECT_EQ(s.qpOffDiagonal, 2);
  EXPECT_EQ(s.kind[s.obj] & (kKindFree | kKindFixed), kKindFree);
  // The interior point leaves the caller's coefficients alone.
  EXPECT_EQ(x.a[0], 1.0);
  EXPECT_EQ(x.a[4], -777.0);  // no logical entries for the interior point
}

// Zero terms and null term arrays make KZLOADQP act as KZLOAD: simplex method and internal form,
// even with an integer column.
TEST(LoadQuadratic, IntegerModelWithoutTermsIsAnArrayLoad) {
  AreaFixture f;
  TestModel t(2);
  t.column(0, 10, {{0, 1.0}, {1, 1.0}}, 0x4).row(1, 1.0, kInf);
  auto x = t.arrays();
  ASSERT_EQ(KZLOADQP(f.block(), t.m, t.n, x.a.data(), x.rownos.data(), x.colptr.data(), x.bndmin.data(),
                     x.bndmax.data(), x.status.data(), nullptr, 0, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(f.area().store.method, kMethodSimplex);
  EXPECT_TRUE(f.area().store.internalForm);
}

// The option alone chooses the interior method, which builds no internal form and leaves the
// caller's coefficients as they were.
TEST(LoadInterior, BarrierYesTakesTheInteriorPath) {
  AreaFixture f;
  ASSERT_EQ(KZCLP(f.block(), "Set Barrier Yes"), 0);
  TestModel t(2);
  t.column(0, 10, {{0, 1.0}, {1, 1.0}}).row(1, 1.0, kInf);
  auto x = t.arrays();
  ASSERT_EQ(f.load(x, t), 0) << f.block()->rc;
  EXPECT_TRUE(f.area().store.method & kMethodInterior);
  EXPECT_FALSE(f.area().store.internalForm);
  EXPECT_EQ(x.a[0], 1.0);
}

}  // namespace
}  // namespace kz::test
