// Subsystem numbers that case code hands to the models. A page's routine
// may take its subsystem from the node map, which a snapshot started
// without its map file gives back unchecked against the page's kind: any
// number can arrive, on any step. Every model entry point that looks the
// number up in the network's arrays refuses one outside 1 to NSUBSYS there,
// with the routine's name, the number and the range, before anything is
// read or written with it; a good number works as before, and ground (node
// 0) is never looked up, whatever the number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/accessors.hpp"
#include "controls/meters_cycle.hpp"
#include "controls/meters_power.hpp"
#include "controls/meters_rms.hpp"
#include "controls/sources.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "machines/component_branches.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"
#include "power_electronics/peswitch.hpp"
#include "power_electronics/svc.hpp"
#include "tests/common/console_capture.hpp"
#include "tests/controls/block_test_util.hpp"
#include "run_test_util.hpp"

namespace kalvo {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Two subsystems of three nodes and four branches, a step after the first
// (as on a snapshot start): in subsystem 2 the branches 1 -> 0, 2 -> 0,
// 3 -> 0 and 1 -> 2, branch 2 switched; subsystem 1 holds other values.
void Network() {
  test::AllocateBlockStorage({.nodes = 3, .subsystems = 2, .branches = 4});
  NSUBSYS = 2;
  const double v[2][3] = {{100.0, 90.0, 80.0}, {30.0, 12.0, -6.0}};
  const std::int32_t from[] = {1, 2, 3, 1};
  const std::int32_t to[] = {0, 0, 0, 2};
  const double current[2][4] = {{9.0, 9.0, 9.0, 9.0}, {1.5, -0.5, 2.0, 0.25}};
  for (std::int32_t s = 1; s <= 2; ++s) {
    NBUS(s) = 3;
    NBRANCH(s) = 4;
    GSHORT(s) = 1e5;
    for (std::int32_t n = 1; n <= 3; ++n) VNODE(n, s) = v[s - 1][n - 1];
    for (std::int32_t b = 1; b <= 4; ++b) {
      IEF(b, s) = from[b - 1];
      IET(b, s) = to[b - 1];
      CBR(b, s) = current[s - 1][b - 1];
      GEQ(b, s) = 1.0;
    }
    SWITCH(2, s) = true;
  }
  GEQ(4, 2) = 0.5;
  CCBR(4, 2) = 0.25;
  VNODENEW(1) = 5.0;
  VNODENEW(2) = 7.0;
  VNODENEW(3) = -1.0;
  test::StartStep(3);
}

struct Entry {
  const char* routine;                      // the name the stop gives
  std::function<void(std::int32_t)> call;  // the entry point called with a subsystem number
  std::function<void()> good = nullptr;    // what the call with subsystem 2 gives
  std::vector<std::int32_t> bad = {0, -1, 3};
  bool set_up_first = false;  // needs its first step before a later one
};

double g_out = 0.0;  // result of the last call

std::vector<Entry> Entries() {
  std::vector<Entry> e;
  // The solution accessors.
  e.push_back({"VDIFF", [](std::int32_t s) { g_out = VDIFF(s, 1, 2); }, [] { EXPECT_EQ(g_out, 18.0); }});
  e.push_back({"NODEVOLT", [](std::int32_t s) { g_out = NODEVOLT(s, 3); }, [] { EXPECT_EQ(g_out, -6.0); }});
  e.push_back({"BRVOLT", [](std::int32_t s) { g_out = BRVOLT(s, 4); }, [] { EXPECT_EQ(g_out, 18.0); }});
  e.push_back({"BRCUR", [](std::int32_t s) { g_out = BRCUR(s, 3); }, [] { EXPECT_EQ(g_out, 2.0); }});
  // G (5 - 7) + the branch's current source.
  e.push_back({"BRCUR_SOLN", [](std::int32_t s) { g_out = BRCUR_SOLN(s, 4, 0.0, false, false); },
               [] { EXPECT_EQ(g_out, 0.5 * (5.0 - 7.0) + 0.25); }});
  // From node 2 towards node 1: against branch 4.
  e.push_back({"CDC", [](std::int32_t s) { g_out = CDC(1, 2, s); }, [] { EXPECT_EQ(g_out, -0.25); }});
  // The branch sources at phase pi/2 with no frequency: A, -A/2, -A/2.
  // ESYS1 takes the magnitude of its number (a negative one selects
  // line-to-line voltages), so -1 is subsystem 1.
  e.push_back({"ESYS1", [](std::int32_t s) { ESYS1(s, 1, 2, 3, 10.0, 0.0, kHalfPi); },
               [] {
                 EXPECT_NEAR(EBR(1, 2), 10.0, 1e-12);
                 EXPECT_NEAR(EBR(2, 2), -5.0, 1e-12);
                 EXPECT_NEAR(EBR(3, 2), -5.0, 1e-12);
               },
               {0, 3, -3}});
  e.push_back({"EBR3P2", [](std::int32_t s) { EBR3P2(s, 1, 2, 3, 10.0, 0.0, kHalfPi, 0.0); },
               [] {
                 EXPECT_NEAR(EBR(1, 2), 10.0, 1e-12);
                 EXPECT_NEAR(EBR(2, 2), -5.0, 1e-12);
                 EXPECT_NEAR(EBR(3, 2), -5.0, 1e-12);
               }});
  e.push_back({"EBR1P2", [](std::int32_t s) { EBR1P2(s, 1, 4.0, 0.0, 0.0, 0.0, 1); },
               [] { EXPECT_EQ(EBR(1, 2), 4.0); }});
  // The meters, with no smoothing (T = 0). At the from-ends of branches
  // 1 to 3: voltages 30, 12, -6, currents 1.5, -0.5, 2.
  e.push_back({"Q3PH3", [](std::int32_t s) { g_out = Q3PH3(s, 1, 2, 3, 0.0, 0); },
               [] { EXPECT_NEAR(g_out, 81.0 * 0.577350269189626, 1e-12); }});
  e.push_back({"P3PH3", [](std::int32_t s) { g_out = P3PH3(s, 1, 2, 3, 0.0, 0); },
               [] { EXPECT_NEAR(g_out, 27.0, 1e-12); }});
  // The node-pair meters measure into each node from ground: currents
  // -1.5, 0.5, -2.
  e.push_back({"Q3PH2", [](std::int32_t s) { g_out = Q3PH2(s, 1, 2, 3, 0, 0, 0, 0.0); },
               [] { EXPECT_NEAR(g_out, -81.0 * 0.57735, 1e-12); }});
  e.push_back({"P3PH2", [](std::int32_t s) { g_out = P3PH2(s, 1, 2, 3, 0, 0, 0, 0.0); },
               [] { EXPECT_NEAR(g_out, -27.0, 1e-12); }});
  e.push_back({"PQVI1PH", [](std::int32_t s) { PQVI1PH(s, 1, 1, 0.0); }, [] { EXPECT_EQ(STORF(1), 45.0); }});
  e.push_back({"RMSFUND_V", [](std::int32_t s) { g_out = RMSFUND_V(s, 1, 2, 0.02, 50.0, 0.0); },
               [] { EXPECT_TRUE(std::isfinite(g_out)); }});
  e.push_back({"RMSFUND_I", [](std::int32_t s) { g_out = RMSFUND_I(s, 1, 2, 0.02, 50.0, 0.0); },
               [] { EXPECT_TRUE(std::isfinite(g_out)); }});
  e.push_back({"CRMS11", [](std::int32_t s) { g_out = CRMS11(s, 1, 0.02, 50.0, 0.0); },
               [] { EXPECT_TRUE(std::isfinite(g_out)); }});
  // The largest line-to-line voltage, 30 - (-6), times 0.7407.
  e.push_back({"VLLRMS3", [](std::int32_t s) { g_out = VLLRMS3(s, 1, 2, 3, 0.0); },
               [] { EXPECT_NEAR(g_out, 0.7407 * 36.0, 1e-12); }});
  e.push_back({"VMAGPU3",
               [](std::int32_t s) {
                 double out = 0.0;
                 VMAGPU3(1, 2, 3, s, 1.0, 1.0, 377.0, out);
                 g_out = out;
               },
               [] { EXPECT_TRUE(std::isfinite(g_out)); }});
  e.push_back({.routine = "CYCRMS3V",
               .call =
                   [](std::int32_t s) {
                     double out = 0.0;
                     CYCRMS3V(4, s, 1, 2, 3, 50.0, 1.0, 0.0, out);
                     g_out = out;
                   },
               .good = [] { EXPECT_TRUE(std::isfinite(g_out)); },
               .set_up_first = true});
  // The network's services. A DC current source of 3 (its constants in the
  // run-time constants).
  e.push_back({"ISRC_RUN",
               [](std::int32_t s) {
                 RTCF(1) = 3.0;
                 ISRC_RUN(1, s);
               },
               [] { EXPECT_EQ(CCBR(1, 2), 3.0); }});
  e.push_back({"OPEN_BRANCH", [](std::int32_t s) { OPEN_BRANCH(3, s); },
               [] {
                 EXPECT_EQ(GEQ(3, 2), 0.0);
                 EXPECT_TRUE(DEFRDBR(3, 2));
               }});
  e.push_back({"NORTON_SET", [](std::int32_t s) { NORTON_SET(4, s, 2.0, 0.125); },
               [] {
                 EXPECT_EQ(GEQ(4, 2), 2.0);
                 EXPECT_EQ(CCBR(4, 2), 0.125);
               }});
  e.push_back({"SWITCH_ON", [](std::int32_t s) { SWITCH_ON(s, 2, 7, 0.5); },
               [] {
                 EXPECT_EQ(IORV(2, 2), 7);
                 EXPECT_EQ(SWREF(2, 2), 0.5);
                 EXPECT_FALSE(OPENBR(2, 2));
               }});
  e.push_back({"SWITCH_OFF", [](std::int32_t s) { SWITCH_OFF(s, 2, 6, 0.25); },
               [] {
                 EXPECT_EQ(IORV(2, 2), 6);
                 EXPECT_EQ(SWREF(2, 2), 0.25);
                 EXPECT_TRUE(OPENBR(2, 2));
               }});
  // A model that changes a branch conductance itself lowers the first row
  // to refactorise: the smaller non-zero node of branch 4 (1 -> 2), below
  // the row 3 set before; subsystem 1 keeps its own.
  e.push_back({"MXINV_LOWER",
               [](std::int32_t s) {
                 MXINV(1) = MXINV(2) = 3;
                 MXINV_LOWER(s, IEF(4, 2), IET(4, 2));
               },
               [] {
                 EXPECT_EQ(MXINV(2), 1);
                 EXPECT_EQ(MXINV(1), 3);
               }});
  e.push_back({"SET_SSFLAGS", [](std::int32_t s) { SET_SSFLAGS(s, 1, 0); },
               [] {
                 EXPECT_TRUE(INTERPOLATE(2));
                 EXPECT_FALSE(REMOVE_CHATTER(2));
               }});
  // The switch of branch 2, a thyristor gated on.
  e.push_back({.routine = "PESWITCH",
               .call =
                   [](std::int32_t s) {
                     std::int32_t kind = 1;
                     PESWITCH(s, 2, 0.01, 1e6, 1, 0.0, kind, 0, 1e6, 1e6, 0.0, 0.0);
                   },
               .set_up_first = true});
  e.push_back({.routine = "PESWITCH",
               .call =
                   [](std::int32_t s) {
                     std::int32_t kind = 1;
                     PESWITCH_1V(s, 2, 0.01, 1e6, 1, 0.0, kind, 1e6, 0.0, 0.0);
                   },
               .set_up_first = true});
  e.push_back({"SVC_LEGACY", [](std::int32_t s) {
                 std::int32_t cmd = 0, dir = 0, target = 0;
                 SVC_LEGACY(s, 1, 2, 3, 90.0, cmd, 1, dir, target, 0, 1.0, 1.0, 1, 1, 100.0, 10.0, 60.0, 0.1, 1.0,
                            0.0, 0.01, 1.0);
               }});
  // The machines' test of their branches, under the machine's name.
  e.push_back({"PM_MACHINE", [](std::int32_t s) { REQUIRE_SWITCHED("PM_MACHINE", "damping", s, 2); }});
  return e;
}

class ModelSubsystem : public test::RunTest {};

// The line of the fatal stop's banner that names ROUTINE.
std::string StopLine(std::string routine) {
  routine.resize(12, ' ');
  return test::Banner(routine)[1];
}

TEST_F(ModelSubsystem, NumbersOutsideTheCaseStopWhereTheyWouldBeLookedUp) {
  for (const Entry& e : Entries()) {
    for (const std::int32_t ss : e.bad) {
      SCOPED_TRACE(std::string(e.routine) + " with subsystem " + std::to_string(ss));
      Network();
      const test::Captured c = test::CaptureConsole([&] { e.call(ss); });
      EXPECT_TRUE(c.stopped) << c.all();
      // ESYS1 names the subsystem it looks up: the magnitude.
      const std::int32_t named = std::string(e.routine) == "ESYS1" ? std::abs(ss) : ss;
      const std::string told =
          std::string(" ERROR: ") + e.routine + ": subsystem number " + std::to_string(named) + " outside 1 to 2";
      EXPECT_TRUE(c.has(told)) << c.all();
      EXPECT_TRUE(c.has(StopLine(e.routine))) << c.all();
    }
  }
}

TEST_F(ModelSubsystem, TheLastSubsystemWorksAsBefore) {
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.routine);
    Network();
    if (e.set_up_first) {
      test::StartStep(0);
      const test::Captured first = test::CaptureConsole([&] { e.call(2); });
      ASSERT_FALSE(first.stopped) << first.all();
      test::StartStep(1);
    }
    if (std::string(e.routine) == "SVC_LEGACY") continue;  // reads its data lines on the first step
    g_out = std::nan("");  // each entry's own value, not the one before
    const test::Captured c = test::CaptureConsole([&] { e.call(2); });
    EXPECT_FALSE(c.stopped) << c.all();
    if (e.good) e.good();
  }
}

TEST_F(ModelSubsystem, GroundIsNeverLookedUp) {
  // Any subsystem number: a routine of a page in the spread form may ask
  // for a grounded terminal with the page's entry 0.
  for (const std::int32_t ss : {0, -1, 3, 2}) {
    SCOPED_TRACE(ss);
    Network();
    for (const int step : {0, 1}) {
      test::StartStep(step);
      const test::Captured c = test::CaptureConsole([&] {
        EXPECT_EQ(NODEVOLT(ss, 0), 0.0);
        EXPECT_EQ(VDIFF(ss, 0, 0), 0.0);
        EXPECT_EQ(VLLRMS3(ss, 0, 0, 0, 0.0), 0.0);
        RMSFUND_V(ss, 0, 0, 0.02, 50.0, 0.0);
        double out = 0.0;
        VMAGPU3(0, 0, 0, ss, 1.0, 1.0, 377.0, out);
        CYCRMS3V(4, ss, 0, 0, 0, 50.0, 1.0, 0.0, out);
      });
      EXPECT_FALSE(c.stopped) << c.all();
    }
  }
  // One node not ground is looked up.
  Network();
  const test::Captured c = test::CaptureConsole([] { VDIFF(0, 0, 1); });
  EXPECT_TRUE(c.stopped);
  EXPECT_TRUE(c.has(" ERROR: VDIFF: subsystem number 0 outside 1 to 2")) << c.all();
}

TEST_F(ModelSubsystem, FirstStepChecksKeepTheirMessages) {
  // On the first step of a run from the data files the models' own branch
  // check refuses the subsystem first, with its own lines.
  struct Row {
    const char* routine;
    std::function<void()> call;
    const char* line;
  };
  const Row rows[] = {
      {"EBR1P2", [] { EBR1P2(0, 1, 4.0, 0.0, 0.0, 0.0, 1); }, " Zero Subsystem Number"},
      {"Q3PH3", [] { Q3PH3(3, 1, 2, 3, 0.0, 0); }, "Current SS# (  3 ) is greater than max SS#   2"},
      {"CRMS11", [] { CRMS11(-1, 1, 0.02, 50.0, 0.0); }, "Negative Subsystem Number: -1"},
      {"PESWITCH",
       [] {
         std::int32_t kind = 1;
         PESWITCH(0, 2, 0.01, 1e6, 1, 0.0, kind, 0, 1e6, 1e6, 0.0, 0.0);
       },
       " Zero Subsystem Number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.routine);
    Network();
    test::StartStep(0);
    const test::Captured c = test::CaptureConsole(r.call);
    EXPECT_TRUE(c.stopped);
    EXPECT_TRUE(c.has(r.line)) << c.all();
    EXPECT_TRUE(c.has(StopLine(r.routine))) << c.all();
    EXPECT_FALSE(c.has("subsystem number")) << c.all();
  }
}

TEST_F(ModelSubsystem, NodePairMetersRefuseGroundOnEveryStep) {
  // A node map read back without its map file can turn a measuring node into
  // ground after the first step: the node-pair meters stop with their
  // ground message there too, instead of looking ground up.
  struct Row {
    const char* routine;
    std::function<void()> call;
    const char* line;
  };
  const Row rows[] = {
      {"Q3PH2", [] { g_out = Q3PH2(2, 1, 0, 3, 0, 0, 0, 0.0); }, "   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND"},
      {"P3PH2", [] { g_out = P3PH2(2, 0, 2, 3, 0, 0, 0, 0.0); }, "   YOU CANNOT MONITOR THE REAL POWER AT GROUND"},
  };
  for (const Row& r : rows) {
    for (const int step : {0, 3}) {
      SCOPED_TRACE(std::string(r.routine) + " on step " + std::to_string(step));
      Network();
      test::StartStep(step);
      const test::Captured c = test::CaptureConsole(r.call);
      EXPECT_TRUE(c.stopped) << c.all();
      EXPECT_TRUE(c.has(std::string(" ************ ERROR IN FUNCTION ") + r.routine + "! ***********")) << c.all();
      EXPECT_TRUE(c.has(r.line)) << c.all();
      EXPECT_TRUE(c.has(" **** EXECUTION TERMINATING  ****")) << c.all();
    }
  }
}

}  // namespace
}  // namespace kalvo
