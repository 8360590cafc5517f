// The example case (modules "Station" and "Main", two user routines): its
// modules in process on a case whose reading is done by hand, and the case
// program in console mode on its map and page files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "case/example.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"
#include "runloop_test_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kTitle = "KALVO example case: Station with one Main";

std::string Pad(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

// The data file of the example, every number in 23 columns with 14
// significant digits: time 0, 0.5, 1, 1.5, 2 s; channel 1 from the first
// user routine (3 or 7 times the nearest whole second), channel 2 from the
// second (5 or 9 times).
const Lines kDataFile = {
    Pad(kTitle, 72),
    "    0.0000000000000         0.0000000000000         0.0000000000000    ",
    "   0.50000000000000         3.0000000000000         5.0000000000000    ",
    "    1.0000000000000         7.0000000000000         9.0000000000000    ",
    "    1.5000000000000         6.0000000000000         10.000000000000    ",
    "    2.0000000000000         14.000000000000         18.000000000000    ",
};
const Lines kInfoFile = {
    "Main_1         Output 1 of module Main (USERFUNC1)",
    "Main_2         Output 2 of module Main (USERFUNC2)",
};

void CopyExampleFiles(const fs::path& to, bool with_map) {
  const fs::path from = fs::path(KALVO_SOURCE_DIR) / "case";
  for (const char* f : {"Station.dta", "Main.dta", "example.map"}) {
    if (!with_map && std::string(f) == "example.map") continue;
    fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
  }
}

class ExampleTest : public test::RunTest {};

// What "Station" and "Main" do in a run of 0.5 s steps to 2 s: the page
// pointer stack, the call count and the node offset after the first
// dynamics pass, both page files open while "Main" runs on the first step,
// the state words of the user routines, and the text output files.
TEST_F(ExampleTest, ModulesInProcess) {
  test::ScratchFolder folder;
  CopyExampleFiles(folder.path(), false);
  // The reading of the example's map file, by hand.
  test::SetUpStorage({{nd::STOI, 4}, {nd::STOF, 2}, {nd::STORI, 2}, {nd::OGBS, 2},
                      {nd::NPAGES, 2}, {nd::NNODES, 4}});
  TITLE = kTitle;
  OGBNAME(1) = kInfoFile[0];
  OGBNAME(2) = kInfoFile[1];
  DELT = 0.5;
  PRINT = 0.5;
  FINTIM = 2.0;
  WRITEOUT = true;
  OUTFNAME = "example";

  struct AfterDynamics {
    std::int32_t ntxfr, nmodcall, nnode;
  };
  std::vector<AfterDynamics> after;
  test::UseTestModule(test::TestModule()
                          .Dyn([&] {
                            Station_DSDYN();
                            after.push_back({NTXFR, NMODCALL, NNODE});
                          })
                          .Out([] { Station_DSOUT(); })
                          .Begin1([] { Station_BEGIN1(); })
                          .Begin2([] { Station_BEGIN2(); }));

  static Lines open_while_main;
  open_while_main.clear();
  MODULE_ENTRY_TRACE = [](const ModuleLayout& layout, const ModuleSlices& s, bool output_pass) {
    if (layout.name != "Main" || !ISINITSTEP) return;
    std::string seen = output_pass ? "output" : "dynamics";
    seen.append(" instance ").append(std::to_string(s.instance)).append(":");
    for (int u = 50; u <= CURUNIT; ++u) seen.append(" ").append(unit_file_name(u));
    open_while_main.push_back(seen);
  };

  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);

  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].ntxfr, 2);
  EXPECT_EQ(after[0].nmodcall, 3);
  EXPECT_EQ(after[0].nnode, 4);
  // The output files are open on the first output pass, below the pages.
  EXPECT_EQ(open_while_main,
            (Lines{"dynamics instance 2: Station.dta Main.dta",
                   "output instance 2: example_01.out Station.dta Main.dta"}));
  EXPECT_FALSE(unit_is_open(50)) << "pages and output files are closed after the run";
  // Five calls of each user routine: the counter of the first at 5, the
  // word of the second raised by 3 each time.
  EXPECT_EQ(STORI(1), 5);
  EXPECT_EQ(STORI(2), 15);
  EXPECT_EQ(test::ReadLines("example.inf"), kInfoFile);
  EXPECT_EQ(test::ReadLines("example_01.out"), kDataFile);
}

// The case program in console mode: the dialogue's answers (a start from
// the case files, no snapshot, the map file, one run, an output file named
// "example", the console plot, no substitution values), the progress lines
// and plot rows on the console, the output files in the working folder.
TEST_F(ExampleTest, ConsoleRunWritesItsOutputFiles) {
  test::ScratchFolder folder;
  CopyExampleFiles(folder.path(), true);
  const test::ConsoleRun run = test::RunInConsole(KALVO_EXAMPLE_CASE, folder.path(),
                                                  "0\n0\nexample.map\n1\n1\nexample\n1\n0\n");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines out = test::SplitLines(run.out);
  const Lines from_run = test::From(out, " => This run is   0% complete.");
  ASSERT_GE(from_run.size(), 20u) << run.out;
  const std::string blank51(51, ' ');
  auto row = [&](const std::string& time, int c1, char s1, int c2, char s2) {
    std::string r = blank51;
    r[static_cast<std::size_t>(c1 - 1)] = s1;
    if (c2 > 0) r[static_cast<std::size_t>(c2 - 1)] = s2;
    return time + "I" + r + "I";
  };
  const Lines expected = {
      " => This run is   0% complete.",
      Pad(kTitle, 72),
      "",
      "            0.00                                             20.0    ",
      "           I" + std::string(51, '-') + "I",
      // Plot limits 0 and 20: value v at column int(2.5 v + 0.5) + 1.
      row("   0.000000", 1, '2', 0, ' '),  // both 0: "2" over "1"
      " => This run is  25% complete.",
      row("   0.500000", 9, '1', 14, '2'),  // 3 and 5
      " => This run is  50% complete.",
      row("   1.000000", 19, '1', 24, '2'),  // 7 and 9
      " => This run is  75% complete.",
      row("   1.500000", 16, '1', 26, '2'),  // 6 and 10
      " => This run is 100% complete.",
      row("   2.000000", 36, '1', 46, '2'),  // 14 and 18
      "",
      "         Input file: " + Pad("example.map", 34),
      "        Output file: " + Pad("example_01.out", 34),
  };
  EXPECT_EQ(Lines(from_run.begin(), from_run.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(test::ReadLines(folder.path() / "example.inf"), kInfoFile);
  EXPECT_EQ(test::ReadLines(folder.path() / "example_01.out"), kDataFile);
}

}  // namespace
}  // namespace kalvo
