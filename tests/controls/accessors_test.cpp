// Solution accessors and value conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <cstdio>
#include <string>

#include "base/fatal.hpp"
#include "controls/accessors.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "storage/storage.hpp"

namespace kalvo {
namespace {

// Two subsystems of three nodes and four branches.
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::reset_storage_state();
    ND.fill(0);
    ND(nd::NODES) = 3;
    ND(nd::SUBSYS) = 2;
    ND(nd::BRANCHES) = 4;
    ND(nd::STORI) = 20;
    ND(nd::STORF) = 20;
    ND(nd::STORL) = 20;
    std::int32_t status = 0;
    storage::allocate_storage(status, false);
    ASSERT_EQ(status, 0);
    for (std::int32_t s = 1; s <= 2; ++s) {
      VNODE(1, s) = 10.0 * s;
      VNODE(2, s) = 3.0 * s;
      VNODE(3, s) = -2.0 * s;
      NBRANCH(s) = 4;
      EXTRAPOLATE(s) = true;
    }
    VNODENEW(1) = 5.0;
    VNODENEW(2) = 7.0;
    VNODENEW(3) = -1.0;
    NSUBSYS = 2;
    ISINITSTEP = false;
    MSGID1 = MSGID2 = 0;
  }
  void TearDown() override { storage::reset_storage_state(); }
};

TEST_F(Accessors, NodeVoltagesWithGroundAsZero) {
  EXPECT_EQ(VDIFF_SOLN(0, 0), 0.0);
  EXPECT_EQ(VDIFF_SOLN(0, 2), -7.0);
  EXPECT_EQ(VDIFF_SOLN(2, 0), 7.0);
  EXPECT_EQ(VDIFF_SOLN(1, 3), 6.0);
  EXPECT_EQ(VNODE_SOLN(0), 0.0);
  EXPECT_EQ(VNODE_SOLN(3), -1.0);
  EXPECT_EQ(VDIFF(2, 0, 0), 0.0);
  EXPECT_EQ(VDIFF(2, 1, 2), 14.0);
  EXPECT_EQ(NODEVOLT(1, 0), 0.0);
  EXPECT_EQ(NODEVOLT(2, 3), -4.0);
}

TEST_F(Accessors, BranchVoltagesAndCurrents) {
  IEF(1, 2) = 1;
  IET(1, 2) = 3;
  IEF(2, 2) = 0;
  IET(2, 2) = 0;  // both ends at ground
  CBR(1, 2) = 4.5;
  EXPECT_EQ(BRVOLT(2, 1), 24.0);
  EXPECT_EQ(BRVOLT(2, 2), 0.0);
  EXPECT_EQ(BRCUR(2, 1), 4.5);
}

TEST_F(Accessors, BranchCurrentAtTheSolutionInstant) {
  // Branch 1 of subsystem 1: 2 -> 1 with G = 0.5 and a current source.
  IEF(1, 1) = 2;
  IET(1, 1) = 1;
  GEQ(1, 1) = 0.5;
  CCBR(1, 1) = 0.25;
  EXPECT_EQ(BRCUR_SOLN(1, 1, 0.0, false, false), 0.5 * (7.0 - 5.0) + 0.25);
  EXPECT_EQ(NSTORIREC, 0);
  // With a source voltage: EBR at the end of the step, or EBRD inside it.
  SOURCE(1, 1) = true;
  EBR(1, 1) = 4.0;
  EBRD(1, 1) = 2.0;
  EXPECT_EQ(BRCUR_SOLN(1, 1, 0.0, false, false), 0.5 * (4.0 + 2.0) + 0.25);
  EXPECT_EQ(BRCUR_SOLN(1, 1, 0.5, false, true), 0.5 * (3.0 + 2.0) + 0.25);
  // A component branch's current source moves with the fraction too.
  DEFRDBR(1, 1) = true;
  CCBRD(1, 1) = 0.75;
  EXPECT_EQ(BRCUR_SOLN(1, 1, 0.5, false, true), 0.5 * (3.0 + 2.0) + 0.5);
  // At the start instant after a change: the new values of a changed branch.
  BRCHANGED(1) = true;
  EXPECT_EQ(BRCUR_SOLN(1, 1, 0.0, true, false), 0.5 * (4.0 + 2.0) + 0.25);
  // The owner record is left in NSTORIREC.
  THISBR(1, 1) = 7;
  STORI(7) = 101;
  BRCHANGED(1) = false;
  BRCUR_SOLN(1, 1, 0.0, false, false);
  EXPECT_EQ(NSTORIREC, 7);
}

std::string captured(const std::function<void()>& f, bool& stopped) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  stopped = false;
  try {
    f();
  } catch (const FatalStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(Accessors, ObsoleteBranchCurrentBetweenNodes) {
  // 1 -> 2, 3 -> 0, 2 -> 1 (parallel to the first), 0 -> 3.
  const std::int32_t ef[] = {1, 3, 2, 0};
  const std::int32_t et[] = {2, 0, 1, 3};
  for (std::int32_t b = 1; b <= 4; ++b) {
    IEF(b, 1) = ef[b - 1];
    IET(b, 1) = et[b - 1];
    CBR(b, 1) = 10.0 * b;
  }
  bool stopped = false;
  // The current from the second node towards the first: branch 1 carries
  // 10 from node 1 to node 2.
  EXPECT_EQ(CDC(2, 1, 1), 10.0);
  EXPECT_EQ(CDC(1, 2, 1), -10.0);
  // The same node twice: the branch to ground, from the node into ground.
  EXPECT_EQ(CDC(3, 3, 1), 20.0);
  // Parallel branches: the warning lines on the first step, the first used.
  ISINITSTEP = true;
  double first = 0.0;
  const std::string out = captured([&] { first = CDC(2, 1, 1); }, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(first, 10.0);
  EXPECT_NE(out.find(" Inappropriate use of obsolete function CDC\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" to measure current across parallel branches\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Use CBR array to measure current through a branch\n"), std::string::npos) << out;
  // No branch: a fatal stop naming the routine.
  IEF(2, 1) = 1;
  const std::string none = captured([] { CDC(3, 2, 1); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_NE(none.find(" No branch between nodes"), std::string::npos) << none;
  EXPECT_NE(none.find("ERROR: Abnormal termination of KALVO by CDC         "), std::string::npos) << none;
}

// A subsystem number outside 1 to NSUBSYS from a case's routine stops the
// run naming the routine and the number, before any array is read with it;
// a subsystem allocated but not in use is outside as well.
TEST_F(Accessors, SubsystemNumbersOutsideTheCaseStop) {
  // One subsystem in use of the two allocated (a stop releases the storage:
  // each row starts afresh).
  const auto one_in_use = [this] {
    SetUp();
    NSUBSYS = 1;
    IEF(1, 1) = 1;
    IET(1, 1) = 0;
    CBR(1, 1) = 4.0;
    CBR(1, 2) = 7.0;
    IEF(2, 2) = 2;
    IET(2, 2) = 1;
    CBR(2, 2) = 9.0;
  };
  struct Row {
    const char* routine;
    std::int32_t ss;
    std::function<double(std::int32_t)> call;
  };
  const Row rows[] = {
      {"VDIFF", 0, [](std::int32_t s) { return VDIFF(s, 1, 2); }},
      {"NODEVOLT", 0, [](std::int32_t s) { return NODEVOLT(s, 1); }},
      {"NODEVOLT", -1, [](std::int32_t s) { return NODEVOLT(s, 1); }},
      {"NODEVOLT", 2, [](std::int32_t s) { return NODEVOLT(s, 1); }},
      {"BRVOLT", 0, [](std::int32_t s) { return BRVOLT(s, 1); }},
      {"BRVOLT", 2, [](std::int32_t s) { return BRVOLT(s, 2); }},
      {"BRCUR", 0, [](std::int32_t s) { return BRCUR(s, 1); }},
      {"BRCUR", 2, [](std::int32_t s) { return BRCUR(s, 1); }},
      {"CDC", 0, [](std::int32_t s) { return CDC(1, 1, s); }},
      {"CDC", 2, [](std::int32_t s) { return CDC(1, 2, s); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.routine) + " of subsystem " + std::to_string(r.ss));
    one_in_use();
    bool stopped = false;
    const std::string out = captured([&] { r.call(r.ss); }, stopped);
    EXPECT_TRUE(stopped);
    const std::string told =
        std::string(" ERROR: ") + r.routine + ": subsystem number " + std::to_string(r.ss) + " outside 1 to 1\n";
    EXPECT_NE(out.find(told), std::string::npos) << out;
    std::string by = "ERROR: Abnormal termination of KALVO by ";
    by += r.routine;
    by.resize(by.size() + 12 - std::string(r.routine).size(), ' ');
    EXPECT_NE(out.find(by), std::string::npos) << out;
  }
  // Subsystem 1 is read as before.
  one_in_use();
  EXPECT_EQ(NODEVOLT(1, 1), 10.0);
  EXPECT_EQ(VDIFF(1, 1, 2), 7.0);
  EXPECT_EQ(BRVOLT(1, 1), 10.0);
  EXPECT_EQ(BRCUR(1, 1), 4.0);
  EXPECT_EQ(CDC(0, 1, 1), 4.0);
}

TEST_F(Accessors, Conversions) {
  EXPECT_EQ(LOG2INT(true), 1);
  EXPECT_EQ(LOG2INT(Logical::from_raw(2)), 0);  // bit 0 only
  EXPECT_EQ(INT2LOG(0).raw(), 0);
  EXPECT_EQ(INT2LOG(-7).raw(), -1);
  EXPECT_EQ(LOG2REAL(true), 1.0);
  EXPECT_EQ(LOG2REAL(false), 0.0);
  EXPECT_FALSE(REAL2LOG(0.49));
  EXPECT_TRUE(REAL2LOG(0.5));
  EXPECT_TRUE(REAL2LOG(-0.5));
  EXPECT_EQ(SHORT2INT(-1, true), 32767);
  EXPECT_EQ(SHORT2INT(-1, false), -1);
  EXPECT_EQ(SHORT2INT(-32768, true), 0);
  EXPECT_EQ(SHORT2INT(1234, true), 1234);
}

TEST_F(Accessors, ComplexAndPolarValues) {
  EXPECT_EQ(REAL2CMPLX(2.5), std::complex<double>(2.5, 0.0));
  // Degrees go through the factor 0.017453292519943 as written (it falls
  // short of pi/180 by about 1.7e-14 relative).
  const double deg = 0.017453292519943;
  const std::complex<double> z = POL2CMPLX(2.0, 90.0, 1);
  EXPECT_EQ(z.real(), 2.0 * std::cos(90.0 * deg));
  EXPECT_GT(z.real(), 1e-14);
  EXPECT_EQ(z.imag(), 2.0 * std::sin(90.0 * deg));
  const std::complex<double> r = POL2CMPLX(2.0, std::atan(1.0), 0);
  EXPECT_NEAR(r.real(), std::sqrt(2.0), 1e-14);
  double mag = 0.0, ang = 0.0;
  CMPLX2POL(1, {3.0, -4.0}, mag, ang);
  EXPECT_EQ(mag, 5.0);
  EXPECT_NEAR(ang, std::atan2(-4.0, 3.0) * 180.0 / std::numbers::pi, 1e-12);
  // No small-value rule here: the full angle of a tiny value.
  CMPLX2POL(1, {1e-21, -1e-21}, mag, ang);
  EXPECT_NEAR(ang, -45.0, 1e-12);
  CMPLX2POL(0, {0.0, 1.0}, mag, ang);
  EXPECT_EQ(ang, std::atan2(1.0, 0.0));
  EXPECT_EQ(CANGD(1e-21, -1e-21), 0.0);
  EXPECT_NEAR(CANGD(-1.0, 0.0), 180.0, 1e-12);
  EXPECT_EQ(CMAG(3.0, 4.0), 5.0);
  EXPECT_EQ(XCOSD(2.0, 60.0), 2.0 * std::cos(60.0 * deg));
  EXPECT_NEAR(XCOSD(2.0, 60.0), 1.0, 1e-13);
  EXPECT_EQ(XSIND(2.0, 30.0), 2.0 * std::sin(30.0 * deg));
  EXPECT_NEAR(XSIND(2.0, 30.0), 1.0, 1e-13);
}

TEST_F(Accessors, MessageTagsOnlyWhenBothArePositive) {
  SET_MSGID(3, 4);
  EXPECT_EQ(MSGID1, 3);
  EXPECT_EQ(MSGID2, 4);
  SET_MSGID(5, 0);
  EXPECT_EQ(MSGID1, 3);
  EXPECT_EQ(MSGID2, 4);
  SET_MSGID(-1, 9);
  EXPECT_EQ(MSGID1, 3);
}

}  // namespace
}  // namespace kalvo
