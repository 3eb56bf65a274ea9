// Solve lists: several areas solve on threads of their own and the host
// collects them with KZSOLVLIST in the order they finish, each with its
// own statuses and solution; queued members start as threads become free.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../lp/lp_fixture.h"
#include "kz.h"
#include "kz_records.h"
#include "transport_model.h"

namespace {

using lpfix::Area;
using lpfix::Model;

// One member of a list: its area, model, status variables and optimum.
struct Member {
  explicit Member(int size) : k(size), md(transport::model(size)) {}
  int k;
  Model md;
  Area ar;
  int16_t ms = -1, ss = -1;
};

// Message callbacks that hold member i's solve thread at its first line
// until the test lets it go.
std::array<std::atomic<bool>, 4> gHold;
std::array<std::atomic<int>, 4> gLines;
template <int I>
void hold(void*) {
  gLines[I].fetch_add(1);
  while (gHold[I].load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
constexpr KZMessageCallback kHold[4] = {hold<0>, hold<1>, hold<2>, hold<3>};

// Checks a member that KZSOLVLIST returned: its statuses and objective.
void expectSolved(Member& m, double optimum) {
  EXPECT_EQ(m.ms, 1) << "size " << m.k;
  EXPECT_EQ(m.ss, 1) << "size " << m.k;
  EXPECT_NEAR(m.ar.act(m.md.n), optimum, 1e-9 * (1.0 + std::fabs(optimum))) << "size " << m.k;
  const lpfix::Residuals r = lpfix::checkSolution(m.ar, m.md);
  EXPECT_LT(r.primal, 1e-9);
  EXPECT_LT(r.dual, 1e-9);
  EXPECT_LT(r.sign, 1e-9);
}

// Makes head a list head, loads one member per size (refNums 1, 2, ...)
// with the option line, adds it and starts its solve.
void startList(Area& head, std::initializer_list<int> sizes, const char* options,
               std::vector<std::unique_ptr<Member>>& ms) {
  ASSERT_EQ(KZSOLVADDLIST(head.b(), 0, head.b()), 0);
  int ref = 0;
  for (int k : sizes) {
    ms.push_back(std::make_unique<Member>(k));
    Member& m = *ms.back();
    ASSERT_EQ(m.ar.clp(options), 0);
    ASSERT_EQ(m.ar.load(m.md), 0);
    ASSERT_EQ(KZSOLVADDLIST(head.b(), ++ref, m.ar.b()), 0);
  }
  for (auto& m : ms) ASSERT_EQ(KZSOLV(m->ar.b(), &m->ms, &m->ss), 0);
}

// Members held at their first log line and let go one by one, in an order
// unlike the list's: KZSOLVLIST hands each back as it finishes.
TEST(ThreadedSolveList, MembersComeBackInTheOrderTheyFinish) {
  const int sizes[4] = {12, 3, 8, 5};
  Area head;
  ASSERT_EQ(KZSOLVADDLIST(head.b(), 0, head.b()), 0);
  std::vector<std::unique_ptr<Member>> ms;
  std::vector<KZMessageRecord> records(4);
  for (int i = 0; i < 4; ++i) {
    ms.push_back(std::make_unique<Member>(sizes[i]));
    Member& m = *ms.back();
    ASSERT_EQ(m.ar.clp("Set SIMSOLVE 4 Set FreqLog 1"), 0);
    ASSERT_EQ(m.ar.load(m.md), 0);
    ASSERT_EQ(KZRT2(m.ar.b(), kHold[i], &records[static_cast<size_t>(i)]), 0);
    ASSERT_EQ(KZSOLVADDLIST(head.b(), 100 + i, m.ar.b()), 0);
    gHold[static_cast<size_t>(i)] = true;
    gLines[static_cast<size_t>(i)] = 0;
  }
  for (int i = 0; i < 4; ++i) ASSERT_EQ(KZSOLV(ms[static_cast<size_t>(i)]->ar.b(), &ms[static_cast<size_t>(i)]->ms, &ms[static_cast<size_t>(i)]->ss), 0);
  for (int i = 0; i < 4; ++i)
    while (gLines[static_cast<size_t>(i)].load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i : {2, 0, 3, 1}) {
    gHold[static_cast<size_t>(i)] = false;
    int32_t ref = -1;
    KZOSL* done = nullptr;
    ASSERT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
    EXPECT_EQ(ref, 100 + i);
    ASSERT_EQ(done, ms[static_cast<size_t>(i)]->ar.b());
    expectSolved(*ms[static_cast<size_t>(i)], transport::optimum(sizes[i]));
  }
  int32_t ref = -1;
  KZOSL* done = reinterpret_cast<KZOSL*>(&ref);
  EXPECT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(done, nullptr);
}

// Four models of very different sizes, one solve thread at a time: the
// first KZSOLV runs, the others are queued (solve-state 2) and KZSOLVLIST
// starts each as the thread before it ends. Every member comes back once,
// with its own statuses and objective; then the list is drained.
TEST(ThreadedSolveList, QueuedMembersStartAsThreadsFree) {
  Area head;
  std::vector<std::unique_ptr<Member>> ms;
  ASSERT_NO_FATAL_FAILURE(startList(head, {30, 2, 15, 5}, "Set SIMSOLVE 1", ms));
  std::set<int32_t> seen;
  for (int round = 0; round < 4; ++round) {
    int32_t ref = -1;
    KZOSL* done = nullptr;
    ASSERT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
    ASSERT_GE(ref, 1);
    ASSERT_LE(ref, 4);
    EXPECT_TRUE(seen.insert(ref).second) << "member " << ref << " returned twice";
    Member& m = *ms[static_cast<size_t>(ref - 1)];
    ASSERT_EQ(done, m.ar.b());
    expectSolved(m, transport::optimum(m.k));
  }
  int32_t ref = -1;
  KZOSL* done = nullptr;
  EXPECT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(done, nullptr);
}

// All at once on their own threads: each comes back once with its right
// answer, and the smallest model is not kept behind the largest.
TEST(ThreadedSolveList, TheQuickestComesBackFirst) {
  Area head;
  std::vector<std::unique_ptr<Member>> ms;
  ASSERT_NO_FATAL_FAILURE(startList(head, {60, 2, 25, 6}, "Set SIMSOLVE 4", ms));
  std::vector<int32_t> order;
  for (int32_t ref = -1; ref != 0;) {
    KZOSL* done = nullptr;
    ASSERT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
    if (ref == 0) break;
    order.push_back(ref);
    expectSolved(*ms[static_cast<size_t>(ref - 1)], transport::optimum(ms[static_cast<size_t>(ref - 1)]->k));
  }
  ASSERT_EQ(order.size(), 4u);
  EXPECT_NE(order.front(), 1) << "the largest model came back first";
  EXPECT_NE(order.back(), 2) << "the smallest model came back last";
}

TEST(ThreadedSolveList, Refusals) {
  Area head, member;
  KZOSL closed{};
  closed.size = sizeof closed;
  // rc not open.
  int32_t ref = -1;
  KZOSL* done = nullptr;
  EXPECT_EQ(KZSOLVLIST(&closed, &ref, &done), 1);
  EXPECT_EQ(closed.rc, 901);
  EXPECT_EQ(KZSOLVADDLIST(&closed, 1, member.b()), 1);
  EXPECT_EQ(closed.rc, 901);
  // rc_add missing or not open.
  EXPECT_EQ(KZSOLVADDLIST(head.b(), 1, nullptr), 1);
  EXPECT_EQ(head.b()->rc, 903);
  EXPECT_EQ(KZSOLVADDLIST(head.b(), 1, &closed), 1);
  EXPECT_EQ(head.b()->rc, 903);
  // No output argument.
  EXPECT_EQ(KZSOLVLIST(head.b(), nullptr, &done), 1);
  EXPECT_EQ(head.b()->rc, 902);
  EXPECT_EQ(KZSOLVLIST(head.b(), &ref, nullptr), 1);
  EXPECT_EQ(head.b()->rc, 903);
  // A list whose member has not solved (or solved inline) is drained at once.
  Model md = transport::model(3);
  ASSERT_EQ(member.load(md), 0);
  ASSERT_EQ(KZSOLVADDLIST(head.b(), 7, member.b()), 0);
  EXPECT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
  EXPECT_EQ(ref, 0);
  ASSERT_EQ(member.solve(), 0);
  EXPECT_EQ(KZSOLVLIST(head.b(), &ref, &done), 0);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(done, nullptr);
}

}  // namespace
