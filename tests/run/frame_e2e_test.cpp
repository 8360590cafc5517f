// The engine main program and the fatal stop end to end: a case program
// started with "-v5" against the test front end fakefe.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_test_util.hpp"
#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

using namespace std::chrono_literals;
using testing_util::TempDir;
using testing_util::WriteFile;

using testing_util::Describe;
using testing_util::EndsWith;
using testing_util::Session;
using testing_util::StatusLine;

Session RunSession(const TempDir& dir, const std::string& script, const std::string& id,
                   const std::vector<testing_util::TextWatch*>& watches = {}) {
  // The engine reads its case in the session's folder: a map file without
  // network; with instance id 1 its run is too long for its time step (2e13
  // steps of 50 us).
  WriteFile(dir / "datafile", test::MinimalMapText(50e-6, 250e-6, id == "1" ? 1.0e9 : 0.0, 0));
  return testing_util::RunSession(KALVO_FAKEFE, dir, script, KALVO_FRAME_CASE, id, {}, true, watches);
}

// A normal connected run: start date and time, the run (its start records,
// the steps granted, its end record answered with no further run), then the
// stop, elapsed and CPU times as message-table records, and the -999
// exchange.
TEST(FrameEndToEnd, ConnectedRunReportsItsClockToTheFrontEnd) {
  TempDir dir;
  const Session s = RunSession(dir,
                        "listen 0\n"
                        "accept\n"
                        "send int 19\n"
                        "expect int 5 int 5 int 83 int * int * int *\n"
                        "expect int 5 int 5 int 84 int * int * int *\n"
                        // no channels, 5 steps of 50 us with output every 5: 1 point
                        "expect int 2 int 0 int 1 int 1 int 1 int 0 str *\n"
                        "expect int 19 int 0 int 0\n"
                        "expect int 20 real 250~1e-9\n"
                        // the engine waits for steps: the whole run granted;
                        // then its step reports until its end record
                        "send int 1 int 6\n"
                        "skip-until int 0 int 0 int 0\n"
                        "send int 22 int 0\n"
                        "expect int 5 int 5 int 85 int * int * int *\n"
                        "expect int 5 int 5 int 87 int 0 int 0 int *\n"
                        "expect int 5 int 5 int 86 int * int * int * int *\n"
                        "shutdown\n"
                        "expect-close\n",
                        "0");
  ASSERT_EQ(s.engineExit, 0) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_NE(s.out.find(" * KALVO for ORVEN v5: Build# "), std::string::npos) << Describe(s);
  EXPECT_EQ(s.out.find("Simulation run on"), std::string::npos) << "no console date when connected";
  EXPECT_TRUE(EndsWith(s.out, StatusLine(KALVO_FRAME_CASE, 0)))
      << Describe(s);
}

// A fatal stop while connected: the two-line message as one record 14, the
// banner, about one second later [10] and [0, 0, 0], then the -999 exchange,
// status 2000 and exit code 2. Nothing else reaches the front end.
TEST(FrameEndToEnd, FatalStopWhileConnected) {
  TempDir dir;
  const std::string rule = " " + std::string(57, '=') + "\n";
  const std::string banner = rule + " ERROR: Abnormal termination of KALVO by INITCOM     \n" + rule +
                             " \n";
  // The engine writes its banner out before the pause, and fakefe logs
  // the record [10] that follows the pause when it has received it.
  testing_util::TextWatch bannerOut(dir / "engine.out", {banner}), aborted(dir / "fe.log", {" first=10 |"});
  const Session s =
      RunSession(dir,
          "listen 0\n"
          "accept\n"
          "send int 19\n"
          "expect int 5 int 5 int 83 ...\n"
          "expect int 5 int 5 int 84 ...\n"
          "expect int 14 int 0 int 0 int 2 int 2 "
          "str \"Duration of run is too long for the selected time step. \" "
          "str \"Increase the solution time step or reduce the duration of run. \"\n"
          "expect int 10\n"
          "expect int 0 int 0 int 0\n"
          "shutdown\n"
          "expect-close\n",
          "1", {&bannerOut, &aborted});
  ASSERT_EQ(s.engineExit, 2) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  // From the last reading without the banner to the first with [10] in
  // fakefe's log: never less than the time between the two, however late
  // the readings come; without the pause, the time the record takes over
  // the link.
  ASSERT_TRUE(bannerOut.Seen(0) && aborted.Seen(0)) << Describe(s);
  EXPECT_GE(std::chrono::duration<double>(*aborted.After(0) - bannerOut.Before(0)).count(), 1.0)
      << "the abort records follow a pause of one second";
  EXPECT_NE(s.out.find(banner), std::string::npos) << Describe(s);
  EXPECT_EQ(s.out.find("***ERROR**"), std::string::npos) << "connected: not on the console";
  EXPECT_TRUE(EndsWith(s.out, banner + StatusLine(KALVO_FRAME_CASE, 2000)))
      << Describe(s);
  EXPECT_EQ(s.err, "") << Describe(s);
}

}  // namespace
}  // namespace kalvo
