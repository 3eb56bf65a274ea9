// Nothing a host's callback throws comes back out of an exported routine:
// the routine returns its failure value and the area stays usable.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "kz.h"

namespace {

int gCalls = 0;

void throwingCallback(void*) {
  ++gCalls;
  throw std::runtime_error("host callback failed");
}

}  // namespace

TEST(Boundary, ExceptionsFromTheMessageCallbackStayInside) {
  KZOSL b;
  std::memset(&b, 0, sizeof b);
  b.size = sizeof b;
  ASSERT_EQ(KZINIT(&b, 200, 0, -3, 0), 0);
  char record[292] = {};
  ASSERT_EQ(KZRT2(&b, throwingCallback, record), 0);
  gCalls = 0;
  int16_t fv = 0;
  b.rc = 301;
  EXPECT_NO_THROW(fv = KZMSG(&b));
  EXPECT_GT(gCalls, 0) << "the callback was not reached";
  EXPECT_NE(fv, 0) << "KZMSG reported success although its output failed";
  // The area is still there: a new callback, a message, the close.
  ASSERT_EQ(KZRT2(&b, nullptr, nullptr), 0);
  EXPECT_EQ(KZMSG(&b), 0);
  EXPECT_EQ(KZDONE(&b), 0);
}
