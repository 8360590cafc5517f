// Connected sessions end to end: a case program started with "-v5" against
// the test front end fakefe. The start-up commands, the run start, the
// front end's commands during the steps, watched values, progress, meters,
// the end-of-run exchange, a slider record without its value, more push-
// button presses in a step than the queue holds, a fatal index, a stop, and
// a front end that goes away during the start-up commands. Every process is
// waited for with a time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

using namespace std::chrono_literals;
using testing_util::TempDir;

using testing_util::Contains;
using testing_util::Describe;
using testing_util::EndsWith;
using testing_util::Session;
using testing_util::StatusLine;

Session RunSession(const TempDir& dir, const std::string& script, const char* program, const std::string& id) {
  return testing_util::RunSession(KALVO_FAKEFE, dir, script, program, id);
}

// The meters (a voltage meter on node 4, a three-phase voltage meter and a
// power meter on nodes 1 to 3), the end of the set-up, and the run start of
// 40 steps with an output every 20.
const std::string kSetup =
    "listen 0\n"
    "accept\n"
    "send int 17 int 2 int 1 int 3 int 0 int 0\n"
    "send int 18 int 1 int 1 int 4\n"
    "send int 18 int 1 int 3 int 1 int 2 int 3\n"
    "send int 20 int 2 int 1 int 1 int 0 int 0 int 1 int 2 int 0 int 0 int 1 int 3 int 0 int 0\n"
    "send int 19\n"
    "expect int 2 int 0 int 2 int 1 int 1 int 1 str *\n"
    "expect int 19 int 0 int 0\n"
    "expect int 20 real 1000\n";

TEST(ConnectedSession, CommandsWatchedValuesProgressAndTheEndOfTheRun) {
  TempDir dir;
  const Session s = RunSession(
      dir,
      kSetup +
          // First step: watch node 4 and the time, grant 20 steps.
          "send int 2 int 0x09010004\n"
          "send int 2 int 0\n"
          "send int 1 int 20\n"
          "expect int 7 int 0x09010004\n"
          "expect int 7 int 0\n"
          "expect int 4 int 0 real 0\n"
          "expect int 3 int 0\n"
          "expect int 1 real 100 real 0\n"
          // Step 20 waits for steps: move the slider, ask for the meters.
          "send int 4 int 1 real 2\n"
          "send int 8\n"
          "send int 1 int 100\n"
          "expect int 9 int 1\n"
          "expect int 15 real * real *\n"
          "expect int 16 real * real * real *\n"
          "expect int 4 int 20 real 0.001\n"
          "expect int 3 int 50\n"
          "expect int 1 real 200 real 0.001\n"
          "expect int 4 int 40 real 0.002\n"
          "expect int 3 int 100\n"
          "expect int 1 real 200 real 0.002\n"
          // The end of the run: meters, watched values, the end record.
          "expect int 15 real * real *\n"
          "expect int 16 real * real * real *\n"
          // The step counter is past the last step by then.
          "expect int 1 real 200 real 0.00205\n"
          "expect int 0 int 0 int 0\n"
          "send int 22 int 0\n"
          "shutdown\n"
          "expect-close\n",
      KALVO_CONNECTED_CASE, "1");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_CONNECTED_CASE, 0))) << Describe(s);
}

// One second of the balanced set: the meters at the end of the run read
// the values worked by hand. Line-to-line voltage sqrt 3 x 100 V, phase
// current 10 A, P = 3 x 100 x 10 x cos 30 degrees, Q = 3 x 100 x 10 x
// sin 30 degrees (constant for a balanced set, so exact), node 4 at 100 V.
TEST(ConnectedSession, MetersAtTheEndOfALongerRun) {
  TempDir dir;
  std::string setup = kSetup;
  setup.replace(setup.find("int 2 int 0 int 2 int 1 int 1 int 1"),
                std::string("int 2 int 0 int 2 int 1 int 1 int 1").size(),
                "int 2 int 0 int 1000 int 1 int 1 int 2");
  const Session s = RunSession(dir,
                               setup +
                                   "send int 1 int 100000\n"
                                   "skip-until int 3 int 100\n"
                                   "expect int 1\n"
                                   "expect int 15 real 100~1e-6 real 173.205~0.5\n"
                                   "expect int 16 real 10~0.05 real 2598.0762~0.001 "
                                   "real 1500~0.001\n"
                                   "expect int 1\n"
                                   "expect int 0 int 0 int 0\n"
                                   "send int 22 int 0\n"
                                   "shutdown\n"
                                   "expect-close\n",
                               KALVO_CONNECTED_CASE, "2");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
}

// The records of steps 20 and 40 and of the end of the run, with node 4
// at `volts`, after the front end grants 100 further steps at step 20.
std::string RestOfTheRun(const std::string& volts) {
  return "expect int 4 int 20 real 0.001\n"
         "expect int 3 int 50\n"
         "expect int 1 real " + volts + "\n"
         "expect int 4 int 40 real 0.002\n"
         "expect int 3 int 100\n"
         "expect int 1 real " + volts + "\n"
         "expect int 15 real * real *\n"
         "expect int 16 real * real * real *\n"
         "expect int 1 real " + volts + "\n"
         "expect int 0 int 0 int 0\n"
         "send int 22 int 0\n"
         "shutdown\n"
         "expect-close\n";
}

// A SetVar that ends before its value is not carried out: the slider keeps
// its value (node 4 stays at 100 V) and no acknowledgement comes; the
// console says what was dropped. A whole SetVar afterwards is taken.
TEST(ConnectedSession, SetVarWithoutItsValueIsDropped) {
  TempDir dir;
  const Session s = RunSession(dir,
                               kSetup +
                                   "send int 2 int 0x09010004\n"
                                   "send int 4 int 1\n"
                                   "send int 1 int 20\n"
                                   "expect int 7 int 0x09010004\n"
                                   "expect int 4 int 0 real 0\n"
                                   "expect int 3 int 0\n"
                                   "expect int 1 real 100\n"
                                   "send int 4 int 1 real 2\n"
                                   "send int 1 int 100\n"
                                   "expect int 9 int 1\n" +
                                   RestOfTheRun("200"),
                               KALVO_CONNECTED_CASE, "1");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_TRUE(Contains(s.out, " Record 4 (SetVar) from the front end ends before its value: it is dropped.\n"))
      << Describe(s);
  EXPECT_FALSE(Contains(s.err, "Exchange Error")) << Describe(s);
}

// 101 push-button presses in one step: the first 100 are taken (the 100th
// sets the slider of node 4 to 3 for that step), the 101st is dropped
// without a message, and after the step the slider is back at 1.
TEST(ConnectedSession, PressBeyondTheHundredthOfAStepIsDroppedSilently) {
  TempDir dir;
  std::string presses;
  for (int k = 1; k <= 99; ++k) presses += "send int 7 int 2 real 5\n";
  presses += "send int 7 int 1 real 3\n";  // the 100th
  presses += "send int 7 int 1 real 7\n";  // the 101st
  const Session s = RunSession(dir,
                               kSetup + "send int 2 int 0x09010004\n" + presses +
                                   "send int 1 int 20\n"
                                   "expect int 7 int 0x09010004\n"
                                   "expect int 4 int 0 real 0\n"
                                   "expect int 3 int 0\n"
                                   "expect int 1 real 300\n"
                                   "send int 1 int 100\n" +
                                   RestOfTheRun("100"),
                               KALVO_CONNECTED_CASE, "1");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_FALSE(Contains(s.out, "push-button")) << Describe(s);
}

TEST(ConnectedSession, StopDuringTheRun) {
  TempDir dir;
  const Session s = RunSession(
      dir,
      kSetup +
          "send int 1 int 5\n"
          "expect int 4 int 0 real 0\n"
          "expect int 3 int 0\n"
          "expect int 1\n"
          // Step 5 waits: stop. Steps 5 and 6 end the simulation.
          "send int 0\n"
          "expect int 14 int 0 int 0 int 1 int 1 str \"Simulation ending on user request.\"\n"
          "expect int 15 real * real *\n"
          "expect int 16 real * real * real *\n"
          "expect int 1\n"
          "expect int 0 int 0 int 0\n"
          "send int 0\n"
          "shutdown\n"
          "expect-close\n",
      KALVO_CONNECTED_CASE, "1");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
}

TEST(ConnectedSession, SliderIndexZeroStopsTheRun) {
  TempDir dir;
  const Session s = RunSession(dir,
                               kSetup +
                                   "send int 4 int 0 real 1\n"
                                   "expect int 14 int 0 int 0 int 2 int 1 "
                                   "str \"Invalid address of Slider/Switch/Dial\"\n"
                                   "expect int 10\n"
                                   "expect int 0 int 0 int 0\n"
                                   "shutdown\n"
                                   "expect-close\n",
                               KALVO_CONNECTED_CASE, "1");
  ASSERT_EQ(s.engineExit, 2) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  const std::string rule = " " + std::string(57, '=') + "\n";
  EXPECT_TRUE(EndsWith(s.out, rule + " ERROR: Abnormal termination of KALVO by SET_VAR     \n" +
                                  rule + " \n" + StatusLine(KALVO_CONNECTED_CASE, 2000)))
      << Describe(s);
}

// The example case's engine main program: a front end that closes the
// link during the start-up commands ends the program at once with status 1.
TEST(ConnectedSession, FrontEndGoneDuringStartupEndsWithStatusOne) {
  TempDir dir;
  const Session s = RunSession(dir,
                               "listen 0\n"
                               "accept\n"
                               "send int 13 str results\n"
                               "sleep 100\n"
                               "close\n",
                               KALVO_EXAMPLE_CASE, "1");
  ASSERT_EQ(s.engineExit, 1) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  // Timed from fakefe's close.
  ASSERT_TRUE(s.secondsAfterClose) << Describe(s);
  EXPECT_LT(*s.secondsAfterClose, testing_util::kClosedLinkSeconds) << "no wait on a closed link";
  EXPECT_TRUE(EndsWith(s.out,
                       " The front end closed the connection during the start-up commands: no "
                       "run can be set up.\n" +
                           StatusLine(KALVO_EXAMPLE_CASE, 1)))
      << Describe(s);
}

}  // namespace
}  // namespace kalvo
