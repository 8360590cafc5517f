// Snapshot file names (plain, manual and numbered), the recycling of the
// numbered files, the list of the files after the last run, and write
// failures that stop the run.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "snapshot/snapshot.hpp"
#include "tests/run/runloop_test_util.hpp"
#include "tests/snapshot/snap_test_util.hpp"

namespace kalvo {
namespace {

using namespace snaptest;

using Lines = std::vector<std::string>;

// The header time of a snapshot file (second record, first value skipped).
double HeaderTime(const std::string& file) {
  const Lines lines = test::ReadLines(file);
  if (lines.size() < 2) return -1.0;
  return std::stod(lines[1].substr(24, 25));
}

class SnapNamesTest : public test::RunTest {};

struct NameCase {
  const char* base;
  bool manual;
  const char* file;
};

// The extension replaces the four characters from the first blank or full
// stop and nothing else; a manual snapshot takes its own name and count and
// records the step before the current one.
TEST_F(SnapNamesTest, PlainNames) {
  const NameCase cases[] = {
      {"case.abc", false, "case.snp"},
      {"case.abcdef", false, "case.snpdef"},
      {"snap", false, "snap.snp"},
      {"case.snp", false, "case.snp"},
      {"runtime.snp", true, "runtime.snp"},
      {"live", true, "live.snp"},
  };
  for (const NameCase& c : cases) {
    Reset();
    test::SetUpStorage({});
    CURSTEP = 20;
    TSNAPNEXT = 0.5;
    TSNAPINC = 0.25;
    (c.manual ? RTSNAPFNAME : SNAPFNAME) = c.base;
    SNAPMANUAL = c.manual;
    test::ScratchFolder folder;
    const auto out = test::Capture([] { WRITESNP(); });
    ASSERT_FALSE(out.stopped) << c.base << "\n" << out.all();
    ASSERT_TRUE(std::filesystem::exists(c.file)) << c.base;
    EXPECT_EQ(DATAFNAME.trimmed(), c.file);
    EXPECT_EQ(NSNAPTIMED, c.manual ? 0 : 1);
    EXPECT_EQ(NSNAPMANUAL, c.manual ? 1 : 0);
    EXPECT_DOUBLE_EQ(TSNAPNEXT, c.manual ? 0.5 : 0.75) << "only a timed snapshot moves the plan";
    const Lines lines = test::ReadLines(c.file);
    ASSERT_FALSE(lines.empty());
    const std::string step = c.manual ? "  SNAP_IIISNP    =           19" : "  SNAP_IIISNP    =           20";
    EXPECT_NE(std::find(lines.begin(), lines.end(), step), lines.end()) << c.base;
    EXPECT_EQ(lines.back(), " ! End of Snap-shot");
  }
}

// Snapshots every millisecond to numbered files, twelve in one run: files
// _01 to _10, then _01 and _02 again after the two recycling lines, which
// come once; the list after the run starts with the oldest file on disk.
TEST_F(SnapNamesTest, NumberedFilesAreRecycled) {
  test::SetUpStorage({});
  DELT = 0.001;
  PRINT = 0.001;
  FINTIM = 0.012;
  TAKESNAP = true;
  SNAPINCFILES = true;
  TSNAPNEXT = 0.001;
  TSNAPINC = 0.001;
  SNAPFNAME = "snap";
  test::ScratchFolder folder;
  const auto run = test::RunOneRun();
  ASSERT_FALSE(run.stopped) << run.all();
  EXPECT_EQ(NSNAPTIMED, 12);
  Lines told;
  for (const auto& l : run.lines)
    if (l.find("Snapshot: Time:") != std::string::npos || l.find("ecycled") != std::string::npos ||
        l.find("Maximum #") != std::string::npos)
      told.push_back(l);
  Lines expected;
  for (int k = 1; k <= 12; ++k) {
    if (k == 11) {
      expected.push_back("Maximum # of incremental snapshot files reached.");
      expected.push_back("Snapshot file names will be recycled.");
    }
    const int n = (k - 1) % 10 + 1;
    std::string time = k < 10 ? " 0." + std::to_string(k) + "0000000E-02" : " 0." + std::to_string(k) + "000000E-01";
    expected.push_back(" Snapshot: Time: " + time + "  File: " +
                       Pad(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp", 34));
  }
  EXPECT_EQ(told, expected);
  for (int n = 1; n <= 10; ++n)
    EXPECT_TRUE(std::filesystem::exists(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp"));
  EXPECT_FALSE(std::filesystem::exists("snap_11.snp"));
  EXPECT_NEAR(HeaderTime("snap_01.snp"), 0.011, 1e-12);
  EXPECT_NEAR(HeaderTime("snap_02.snp"), 0.012, 1e-12);
  EXPECT_NEAR(HeaderTime("snap_03.snp"), 0.003, 1e-12);

  const auto list = test::Capture([] { OPENSNAP(0); });
  Lines listed;
  for (int n : {3, 4, 5, 6, 7, 8, 9, 10, 1, 2}) {
    listed.push_back("");
    listed.push_back("           Snapshot: " + Pad(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp", 20));
  }
  EXPECT_EQ(list.lines, listed);
}

struct ListCase {
  bool numbered;
  int timed;
  int manual;
  Lines lines;
};

// The list of the snapshot files after the last run.
TEST_F(SnapNamesTest, ListAfterTheLastRun) {
  auto numbered = [](std::initializer_list<int> ns) {
    Lines l;
    for (int n : ns) {
      l.push_back("");
      l.push_back("           Snapshot: " + Pad(std::string("case_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp", 20));
    }
    return l;
  };
  Lines with_manual = numbered({1, 2, 3});
  with_manual.push_back("");
  with_manual.push_back(" Manual snapshot(s): Taken");
  const ListCase cases[] = {
      {false, 0, 0, {}},
      {true, 0, 0, {}},
      {false, 2, 1, {"", "           Snapshot: " + Pad("case.snp", 20), "", "    Manual snapshot: " + Pad("runtime.snp", 20)}},
      {false, 0, 3, {"", "    Manual snapshot: " + Pad("runtime.snp", 20)}},
      {true, 25, 0, numbered({6, 7, 8, 9, 10, 1, 2, 3, 4, 5})},
      {true, 10, 0, numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {true, 3, 2, with_manual},
  };
  for (const ListCase& c : cases) {
    Reset();
    SNAPFNAME = "case.abc";
    RTSNAPFNAME = "runtime.snp";
    SNAPINCFILES = c.numbered;
    NSNAPTIMED = c.timed;
    NSNAPMANUAL = c.manual;
    const auto out = test::Capture([] { OPENSNAP(0); });
    EXPECT_EQ(out.lines, c.lines) << c.numbered << " " << c.timed << " " << c.manual;
  }
}

// A snapshot that cannot be written stops the run with the writer's text
// and is never told as written: a missing folder fails in the opener, a
// write refused by the system (file size limit) in the records. An earlier
// good snapshot of the same name stays byte for byte, and the file the
// failed snapshot was being written to is gone.
TEST_F(SnapNamesTest, WriteFailuresStop) {
  test::SetUpStorage({{nd::STOR, 400}});
  test::ScratchFolder folder;
  SNAPFNAME = "nofolder/snap";
  auto out = test::Capture([] { WRITESNP(); });
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.has("KALVO: Error while opening file: nofolder/snap.snp")) << out.all();
  EXPECT_FALSE(out.has("Snapshot: Time:"));

  // The stop released the storage.
  test::SetUpStorage({{nd::STOR, 400}});
  close_all_units();
  CURUNIT = 49;
  SNAPFNAME = "good";
  TIME = 0.001;
  out = test::Capture([] { WRITESNP(); });
  ASSERT_FALSE(out.stopped) << out.all();
  const std::string before = test::ReadText("good.snp");
  ASSERT_GT(before.size(), 4096u);

  // The next snapshot of that name meets a file size limit half way.
  close_all_units();
  CURUNIT = 49;
  TIME = 0.002;
  for (std::int32_t k = 1; k <= 400; ++k) STOR(k) = k * 0.125;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* const was = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  out = test::Capture([] { WRITESNP(); });
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, was);
  EXPECT_TRUE(out.stopped);
  EXPECT_TRUE(out.has("Error occurred while writing snap file")) << out.all();
  EXPECT_TRUE(out.has("Abnormal termination of KALVO by WRITESNP")) << out.all();
  EXPECT_FALSE(out.has("Snapshot: Time:"));
  EXPECT_EQ(test::ReadText("good.snp"), before);
  EXPECT_FALSE(std::filesystem::exists(snap::part_name("good.snp")));
}

// In incremental mode a name with no blank or full stop in its first 28
// characters leaves no room for "_nn.snp" within 34 and is refused before
// the run starts; 27 characters and an extension are taken.
TEST_F(SnapNamesTest, NumberedNameTooLong) {
  struct Case {
    const char* name;
    bool numbered;
    bool refused;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123", true, true},
      {"abcdefghijklmnopqrstuvwxyz0.snp", true, false},
      {"abcdefghijklmnopqrstuvwxyz0123", false, false},
  };
  for (const Case& c : cases) {
    Reset();
    TAKESNAP = true;
    SNAPINCFILES = c.numbered;
    SNAPFNAME = c.name;
    const auto out = test::Capture([] { CHECK_SNAPNAMES(); });
    EXPECT_EQ(out.stopped, c.refused) << c.name << "\n" << out.all();
    EXPECT_EQ(out.has(std::string("Snapshot file name too long for numbered snapshots: ") + c.name), c.refused)
        << out.all();
    if (c.refused) {
      EXPECT_TRUE(out.has("Abnormal termination of KALVO by OPENSNAP")) << out.all();
    }
  }
}

}  // namespace
}  // namespace kalvo
