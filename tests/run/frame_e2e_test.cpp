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
using testing_util::Process;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

struct Session {
  std::optional<int> frontEndExit, engineExit;
  std::string out, err, frontEndErr, log;
  double seconds = 0.0;
};

Session RunSession(const TempDir& dir, const std::string& script, const std::string& id) {
  Session s;
  WriteFile(dir / "script.fe", script);
  Process frontEnd({KALVO_FAKEFE, "--log", (dir / "fe.log").string(), "--port-file",
                    (dir / "port").string(), "--timeout", "20", (dir / "script.fe").string()},
                   dir / "fe.out", dir / "fe.err");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!testing_util::fs::exists(dir / "port") && frontEnd.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (testing_util::fs::exists(dir / "port")) {
    const std::string port = std::to_string(std::stoi(ReadFile(dir / "port")));
    // The engine reads its case in the session's folder: a map file without
    // network; with instance id 1 its run is too long for its time step (2e13
    // steps of 50 us).
    WriteFile(dir / "datafile", test::MinimalMapText(50e-6, 250e-6, id == "1" ? 1.0e9 : 0.0, 0));
    const auto start = std::chrono::steady_clock::now();
    const testing_util::fs::path here = testing_util::fs::current_path();
    testing_util::fs::current_path(dir.path());
    Process engine({KALVO_FRAME_CASE, "-v5", "-port", port, "-locale", "C", "-id", id},
                   dir / "engine.out", dir / "engine.err");
    testing_util::fs::current_path(here);
    s.engineExit = engine.Wait(60s);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  s.frontEndExit = frontEnd.Wait(60s);
  s.out = ReadFile(dir / "engine.out");
  s.err = ReadFile(dir / "engine.err");
  s.frontEndErr = ReadFile(dir / "fe.err");
  s.log = ReadFile(dir / "fe.log");
  return s;
}

std::string Describe(const Session& s) {
  return "engine out:\n" + s.out + "engine err:\n" + s.err + "fakefe err:\n" + s.frontEndErr +
         "fakefe log:\n" + s.log;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A normal connected run: start date and time, then after the run the stop,
// elapsed and CPU times as message-table records, and the -999 exchange.
TEST(FrameEndToEnd, ConnectedRunReportsItsClockToTheFrontEnd) {
  TempDir dir;
  const Session s = RunSession(dir,
                        "listen 0\n"
                        "accept\n"
                        "send int 19\n"
                        "expect int 5 int 5 int 83 int * int * int *\n"
                        "expect int 5 int 5 int 84 int * int * int *\n"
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
  EXPECT_TRUE(EndsWith(s.out, std::string(KALVO_FRAME_CASE) + " exiting.  Status code = 0\n"))
      << Describe(s);
}

// A fatal stop while connected: the two-line message as one record 14, the
// banner, about one second later [10] and [0, 0, 0], then the -999 exchange,
// status 2000 and exit code 2. Nothing else reaches the front end.
TEST(FrameEndToEnd, FatalStopWhileConnected) {
  TempDir dir;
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
          "1");
  ASSERT_EQ(s.engineExit, 2) << Describe(s);
  EXPECT_EQ(s.frontEndExit, 0) << Describe(s);
  EXPECT_GE(s.seconds, 0.95) << "the abort records follow a pause of one second";
  const std::string rule = " " + std::string(57, '=') + "\n";
  const std::string banner = rule + " ERROR: Abnormal termination of KALVO by INITCOM     \n" + rule +
                             " \n";
  EXPECT_NE(s.out.find(banner), std::string::npos) << Describe(s);
  EXPECT_EQ(s.out.find("***ERROR**"), std::string::npos) << "connected: not on the console";
  EXPECT_TRUE(EndsWith(s.out, banner + KALVO_FRAME_CASE + " exiting.  Status code = 2000\n"))
      << Describe(s);
  EXPECT_EQ(s.err, "") << Describe(s);
}

}  // namespace
}  // namespace kalvo
