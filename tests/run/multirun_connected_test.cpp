// The last process of a parallel multiple run with a front end connected:
// after the last run it merges the process files and writes their
// statistics once the front end confirms that every process has finished,
// and says so when it has to leave them unmerged.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "run/engine_main.hpp"
#include "run/multirun.hpp"
#include "run_test_util.hpp"
#include "runloop_frontend.hpp"
#include "runloop_test_util.hpp"
#include "s0.hpp"
#include "tests/host/peer_util.hpp"
#include "tests/run/connected_run_test.hpp"

namespace kalvo {
namespace {

using Bytes = std::vector<unsigned char>;

class MultirunConnectedTest : public test::ConnectedRunTest {};

bool Holds(const Bytes& b, const std::string& text) {
  return std::string(b.begin(), b.end()).find(text) != std::string::npos;
}

// Process 2 of 2 runs one run of a component with one variable and one
// output; process 1's file is already there. The front end answers the
// wait with "all done" or with something else.
TEST_F(MultirunConnectedTest, LastProcessMergesOrSaysItDidNot) {
  const std::string warning = "Merged multiple-run files and their statistics were not written";
  struct Case {
    std::vector<std::int32_t> reply;
    bool merged;
  };
  for (const Case& c : {Case{{32, 1}, true}, Case{{7, 1}, false}}) {
    SCOPED_TRACE(c.merged);
    test::FrontEndThread fe(peer_);
    test::FrontEndThread::Send(peer_, {26, 1, 2, 2});
    test::FrontEndThread::Send(peer_, {19});
    test::FrontEndThread::Send(peer_, {1, 100});
    fe.On({0}, {{22, 0}});
    fe.On({21}, {c.reply});
    fe.Start();
    ResetForShortRun();
    test::MinimalCaseFolder folder;
    std::ofstream(folder.path() / "par_0001.out")
        << " Multiple Run Output File\n  Run #                  x                y\n"
           "    1          3.000000000      5.000000000\n";
    test::UseTestModule(test::TestModule().Dyn([] {
      double x = 0.0;
      MRUNVR(0, 1, 0, 1, 1, 1, 2, 1, 1, 0, 1.0, 0.0, 3.0, x, "x");
      MRUNOINI(1, 1, 2, "par");
      MRUNOR(0, 1, 0, 1, 1, 1, 2, 0, 1, x, "y");
    }));
    const test::Captured got = RunEngineMain();
    const std::vector<Bytes> sent = fe.Stop();
    EXPECT_FALSE(got.stopped) << got.all();
    bool warned = false;
    for (const Bytes& m : sent) warned = warned || Holds(m, warning);
    EXPECT_EQ(warned, !c.merged);
    const std::string merged = test::ReadText(folder.path() / "par.out");
    if (c.merged) {
      // Records of processes 1 and 2, then the summary of both runs.
      EXPECT_NE(merged.find("Rank#  Run #"), std::string::npos) << merged;
      EXPECT_NE(merged.find("0001       1          3.000000000      5.000000000\n"), std::string::npos) << merged;
      EXPECT_NE(merged.find("0002       1          1.000000000      1.000000000\n"), std::string::npos) << merged;
      EXPECT_NE(merged.find("Statistical Summary Based on      2 Runs:"), std::string::npos) << merged;
      EXPECT_NE(merged.find("Mean:       2.000000000      3.000000000"), std::string::npos) << merged;
    } else {
      EXPECT_TRUE(merged.empty());
    }
    SELECT_CASE_TOP(nullptr);
  }
}

}  // namespace
}  // namespace kalvo
