// KZOK on malformed load arrays, one fault each, and the model record of
// KZMODEL.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../lp/lp_fixture.h"
#include "capture.h"
#include "kz.h"

namespace {

using lpfix::Area;
using lpfix::kInf;
using lpfix::Model;

// Tests KZOK, which checks a model's load arrays, against one fault at a time, and tests the model
// record that KZMODEL fills in. Every case starts from the same two-column, two-row model, changes
// one array entry, and expects three things: KZOK returns 1, the area's rc holds the fault code,
// and a Capture on the area has caught a line naming the faulty item. The record test loads and
// solves a model, then reads the record's fields at fixed byte offsets.
Model small() {
  Model md;
  md.cols = {{"X1", 0, 10, {{0, 1.0}, {1, 2.0}, {2, 1.0}}}, {"X2", 0, 5, {{0, 3.0}, {2, 4.0}}}};
  md.rows = {{"R1", -kInf, 8}, {"R2", 1, kInf}};
  md.build();
  return md;
}

// Matching any captured line on a substring lets a case give just the part of the message that
// names the item and the values.
bool saw(const Capture& c, const std::string& part) {
  for (const std::string& t : c.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Null lo or up falls back to the model's own bound arrays, so a test can hand in one array as
// both bounds.
int16_t check(Area& ar, Model& md, int32_t nonzero = -1, double* lo = nullptr, double* up = nullptr) {
  return KZOK(ar.b(), md.m, md.n, nonzero, md.a.data(), md.rownos.data(), md.colptr.data(),
              lo ? lo : md.bndmin.data(), up ? up : md.bndmax.data(), md.status.data(), md.namePtr.data());
}

TEST(ModelCheck, ReportsEachFaultWithItsItem) {
  struct Case {
    const char* what;
    std::function<void(Model&)> spoil;
    int32_t code;
    std::string line;
  };
  // After build, a and rownos hold X1's objective, R1 and R2 entries at 0 to 2 and X2's at 3 and
  // 4, and colptr is {0,3,5}. Bounds and status give row r the index n + r, so R1 is 3 and R2 is
  // 4.
  const std::vector<Case> cases = {
      {"decreasing colptr", [](Model& m) { m.colptr[1] = 6; }, 312, "Col X2 1 - bad COLPTR values 6 to 5"},
      {"row number too big", [](Model& m) { m.rownos[1] = 3; }, 314, "Col X1 0 - bad ROWNOS value of 3 at 1"},
      {"duplicate row", [](Model& m) { m.rownos[2] = 1; }, 316, "Col X1 0 - Duplicate row 1 value 1 at 2"},
      {"huge coefficient", [](Model& m) { m.a[4] = 2e23; }, 318, "Col X2 1 - Bad A value 2e+23 for row 2 at 4"},
      {"lower above upper", [](Model& m) { m.bndmin[1] = 6; }, 304, "Col X2 1 - Error MIN 6 vs MAX 5"},
      {"semi-continuous without lower", [](Model& m) { m.status[0] = 8, m.bndmin[0] = -1e23; }, 326,
       "Col X1 0 - Error Invalid/missing lower bound value -1e+23"},
      {"both semi-continuous types", [](Model& m) { m.status[0] = 0x18; }, 328,
       "Col X1 0 - Error Column defined both SemiI & SemiII."},
      {"integer row", [](Model& m) { m.status[3] = 4; }, 320, "Row R1 1 - Bad STATUS 4"},
      {"row lower above upper", [](Model& m) { m.bndmin[4] = 9, m.bndmax[4] = 2; }, 305,
       "Row R2 2 - Error MIN 9 vs MAX 2"},
  };
  // A fresh model and area for each case keep one spoiled entry or return code from reaching the
  // next case.
  for (const Case& c : cases) {
    Model md = small();
    c.spoil(md);
    Area ar;
    Capture cap(ar.b());
    EXPECT_EQ(check(ar, md), 1) << c.what;
    EXPECT_EQ(ar.b()->rc, c.code) << c.what;
    EXPECT_TRUE(saw(cap, c.line)) << c.what << ": no line \"" << c.line << "\"";
  }
  // The model as built passes, the return code as it was.
  Model md = small();
  Area ar;
  EXPECT_EQ(check(ar, md), 0);
  EXPECT_EQ(ar.b()->rc, 2);
}

TEST(ModelCheck, ArraySizesAndOverlaps) {
  Model md = small();
  Area ar;
  Capture cap(ar.b());
  // Room for the structural entries only.
  EXPECT_EQ(check(ar, md, 5), 1);
  EXPECT_EQ(ar.b()->rc, 310);
  EXPECT_TRUE(saw(cap, "Error: Arrays ROWNOS and A are too small."));
  // The same array for both bounds.
  cap.clear();
  EXPECT_EQ(check(ar, md, -1, md.bndmin.data(), md.bndmin.data()), 1);
  EXPECT_EQ(ar.b()->rc, 310);
  EXPECT_TRUE(saw(cap, "ERROR: BNDMIN overlaps BNDMAX"));
  EXPECT_TRUE(saw(cap, "   BNDMIN starting at"));
}

TEST(ModelCheck, NeedsAnOpenArea) {
  // The block only has its size set and was never opened as an area, so KZOK refuses with 901
  // before it looks at the arrays.
  KZOSL b{};
  b.size = sizeof b;
  Model md = small();
  EXPECT_EQ(KZOK(&b, md.m, md.n, -1, md.a.data(), md.rownos.data(), md.colptr.data(), md.bndmin.data(),
                 md.bndmax.data(), md.status.data(), nullptr),
            1);
  EXPECT_EQ(b.rc, 901);
}

TEST(ModelRecord, AgreesWithTheLoadedModel) {
  Model md = small();
  // Status 4 with bounds 0 to 1 makes X1 the column that the record counts at offset 84.
  md.cols[0].status = 4;
  md.cols[0].up = 1;
  Area ar;
  // The buffer is 192 bytes, the length the record reports in its own first word.
  unsigned char rec[192];
  EXPECT_EQ(KZMODEL(ar.b(), nullptr), 1);
  EXPECT_EQ(ar.b()->rc, 902);
  // An empty command resets the 902 left by the refused call before the load.
  KZCLP(ar.b(), "");
  ASSERT_EQ(ar.load(md), 0);
  ar.solve();
  ASSERT_EQ(KZMODEL(ar.b(), rec), 0);
  auto i32 = [&](int off) {
    int32_t v;
    std::memcpy(&v, rec + off, 4);
    return v;
  };
  auto f64 = [&](int off) {
    double v;
    std::memcpy(&v, rec + off, 8);
    return v;
  };
  EXPECT_EQ(i32(0), 192);
  EXPECT_EQ(f64(8), ar.act(md.n)) << "the objective of the last solve";
  EXPECT_EQ(i32(40), 5);
  EXPECT_EQ(i32(80), 2);
  EXPECT_EQ(i32(84), 1) << "one binary column";
  EXPECT_EQ(i32(88), 0);
  EXPECT_EQ(i32(104), 2) << "constraint rows";
  int16_t rl, cl;
  std::memcpy(&rl, rec + 112, 2);
  std::memcpy(&cl, rec + 114, 2);
  EXPECT_EQ(rl, 8);
  EXPECT_EQ(cl, 8);
}

}  // namespace

namespace {

// A load refused by the model check says why.
TEST(ModelCheck, FailedLoadExplainsItself) {
  Model md = small();
  md.rows[1].lo = 9;
  md.rows[1].up = 2;
  Area ar;
  // This setting makes the load run the model check itself, so the load fails with the check's
  // code and message.
  ASSERT_EQ(ar.clp("Set KZOK Yes"), 0);
  Capture cap(ar.b());
  EXPECT_EQ(ar.load(md), 1);
  EXPECT_EQ(ar.b()->rc, 305);
  EXPECT_TRUE(saw(cap, "Row R2 2 - Error MIN 9 vs MAX 2"));
}

}  // namespace
