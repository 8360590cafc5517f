// The node map of a snapshot taken back by what each entry stands for, in
// starts of case programs from their snapshots as a user starts them. The
// map holds one block per page of the map file: the page's subsystem (a
// page lying in one subsystem names it; a page spread over several names
// none, 0, and its routines do not read the entry), 0 for the page's
// ground, the node of each page node (a node of its subsystem, or 0: tied
// to ground); entries no page uses are 0. An entry that cannot stand for
// what it stands for stops the start with exit code 2 and the reader's
// message naming the entry and the value (a signal would give no exit
// code, a sanitizer report exit code 1); an entry that can starts the run.
// Without the map file the pages' kinds are not known: a page's block is
// checked on the first step as the page's routine takes it, and where the
// map cannot tell a spread page from one whose routines take the entry as
// their subsystem (an entry 0, whatever the number of subsystems), the
// models they hand the entry to refuse a subsystem the case does not have
// where they would look it up.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kCases = fs::path(KALVO_BUILD_DIR) / "tests" / "cases";

// A case run from its files to its finish time with one snapshot "mid" at
// `at` seconds and the output file "full"; then started from the snapshot
// for the rest of the run, output file "rest".
struct Case {
  const char* name;  // folder of tests/cases and kalvo_case_<name>
  const char* map;
  double at, rest;
  // Files written beside the case's own, for a case of its program with a
  // map file of the test's.
  const char* label = nullptr;
  std::vector<std::pair<const char*, const char*>> files = {};
};
const Case kRectifier{"rectifier", "rectifier.map", 0.05, 0.05};
const Case kTwoSubsystems{"two_subsystems", "two_subsystems.map", 0.001, 0.001};
const Case kTwoPages{"two_pages", "two_pages.map", 0.05, 0.05};
const Case kNameplate{"nameplate_ratio", "nameplate_ratio.map", 0.1, 0.15};
const Case kSubsystemPages{"subsystem_pages", "subsystem_pages.map", 0.001, 0.001};
const Case kSpreadPage{"spread_page", "spread_page.map", 0.001, 0.001};

// The rectifier's page in subsystem 1 of two; page "Tank", without
// routines, in subsystem 2: 100 V behind 10 ohm charging 50 uF.
const char kRectifierPagesMap[] = R"(! A half-wave rectifier and a tank circuit, each in a subsystem of its own.
DIMENSIONS:
SUBSYS = 2
NODES = 2
BRANCHES = 3
OGBS = 2
NPAGES = 2
NNODES = 7
STOI = 1
STOF = 8
STOR = 25
STORL = 3
STORI = 14
STORF = 15
PARAMETERS:
TITLE = 'RectifierPages'
TIME_STEP = 50.0E-6
PRINT_STEP = 50.0E-6
FINISH_TIME = 0.1
INTERPOLATE = YES
SUBSYSDIM:
2  2 1
STOI:
1 1
STOF:
1 0.001
2 1.0E6
3 0.0
4 1.0E6
5 1.0E6
6 0.0
7 30.0
OGBList:
Vload    Load voltage
State    Conduction state
MAP: Rectifier.dta
1 2 1 2
0 0
MAP: Tank.dta
2 1   1
0 0
ENDCASE:
)";
const char kTankPage[] = R"(BRANCHES:
0 1 RE 10.0 100.0 / 100 V behind 10 ohm
1 0 C 50.0 / 50 microfarads
DATADSD:
DATADSO:
ENDPAGE:
)";
const Case kRectifierPages{"rectifier",
                           "rectifier_pages.map",
                           0.05,
                           0.05,
                           "rectifier_pages",
                           {{"rectifier_pages.map", kRectifierPagesMap}, {"Tank.dta", kTankPage}}};

std::string Label(const Case& c) { return c.label != nullptr ? c.label : c.name; }

std::string Number(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string Program(const Case& c) { return (kCases / c.name / (std::string("kalvo_case_") + c.name)).string(); }

void CopyCase(const Case& c, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(kCases / c.name)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".map" || ext == ".dta") fs::copy_file(e.path(), to / e.path().filename());
  }
  for (const auto& [file, text] : c.files) std::ofstream(to / file, std::ios::binary) << text;
}

std::string FullRun(const Case& c) {
  return "0\n1\n" + Number(c.at) + "\nmid\n" + c.map + "\n1\n1\nfull\n0\n0\n";
}
std::string StartAnswers(const Case& c) { return "1\n0\n0\n1\n1\nrest\n0\nmid\n" + Number(c.rest) + "\n0\n"; }

// The channels of each record of a text output file, by step.
std::vector<std::vector<double>> Records(const fs::path& file) {
  std::vector<std::vector<double>> out;
  const std::vector<std::string> lines = test::SplitLines(test::ReadText(file));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    std::vector<double> v;
    std::string field;
    while (in >> field) v.push_back(std::strtod(field.c_str(), nullptr));
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

// The snapshot with node-map entry `entry` (from 1) set to `value`: the
// map's values follow the record " ! MAP ", fifteen to a record of twelve
// columns each.
std::string WithEntry(const std::string& snap, int entry, long long value) {
  std::size_t at = snap.find("\n ! MAP \n");
  if (at == std::string::npos) return {};
  at += 9;
  for (int r = 0; r < (entry - 1) / 15; ++r) at = snap.find('\n', at) + 1;
  const std::size_t field = at + 12 * static_cast<std::size_t>((entry - 1) % 15);
  if (field + 12 > snap.find('\n', at)) return {};
  char text[16];
  std::snprintf(text, sizeof text, " %11lld", value);
  return snap.substr(0, field) + text + snap.substr(field + 12);
}

struct Start {
  const Case* c;
  int entry;
  long long value;
  const char* refused;  // the entry and value the message names; "" when the run starts
  bool without_map = false;
  // A refusal by an accessor that a page's routine calls with the entry,
  // where the snapshot check lets the entry pass: the accessor and its
  // message.
  const char* accessor = nullptr;
  const char* accessor_message = nullptr;
  test::ConsoleRun run = {};
  fs::path dir = {};
};

TEST(SnapPageMap, EntriesCheckedByWhatTheyStandFor) {
  // Node maps: the rectifier's page lies in subsystem 1 (1 of 1, 2 nodes):
  // 1 0 1 2. The two-subsystem page spreads over subsystem 1 (2 nodes) and
  // 2 (1 node), its nodes 1 and 2 in subsystem 1, node 3 in subsystem 2:
  // 0 0 1 2 1, three unused entries. Of the two pages (subsystem 1 of 4
  // nodes, subsystem 2 of 2), the first lies in subsystem 1: 1 0 1 2 3; the
  // second spreads, its nodes 1 and 2 in subsystem 1, 3 and 4 in subsystem
  // 2: 0 0 3 4 1 2; nine unused entries.
  std::vector<Start> starts = {
      // The rectifier's routines take entry 1 as their subsystem.
      {&kRectifier, 1, 2, "NODEMAP(1) 2"},
      {&kRectifier, 1, -1, "NODEMAP(1) -1"},
      {&kRectifier, 1, 0, "NODEMAP(1) 0"},
      {&kRectifier, 2, 1, "NODEMAP(2) 1"},
      {&kRectifier, 4, 3, "NODEMAP(4) 3"},
      {&kRectifier, 4, 0, ""},  // the load node tied to ground
      // Without the map file the first page's entries are still known.
      {&kRectifier, 1, 2, "NODEMAP(1) 2", true},
      {&kRectifier, 2, 1, "NODEMAP(2) 1", true},
      // The spread page's entry may name either subsystem.
      {&kTwoSubsystems, 1, 1, ""},
      {&kTwoSubsystems, 1, 2, ""},
      {&kTwoSubsystems, 1, 3, "NODEMAP(1) 3"},
      {&kTwoSubsystems, 5, 2, "NODEMAP(5) 2"},  // node 3 lies in subsystem 2
      {&kTwoSubsystems, 6, 1, "NODEMAP(6) 1"},  // unused
      // The first page moved to subsystem 2: its node 3 is not there.
      {&kTwoPages, 1, 2, "NODEMAP(5) 3"},
      {&kTwoPages, 6, 2, ""},
      {&kTwoPages, 6, 3, "NODEMAP(6) 3"},
      {&kTwoPages, 7, 1, "NODEMAP(7) 1"},
      {&kTwoPages, 10, 2, ""},               // its node 3 as node 2 of subsystem 2
      {&kTwoPages, 11, 3, "NODEMAP(11) 3"},  // its node 4, in subsystem 2
      {&kTwoPages, 12, 1, "NODEMAP(12) 1"},  // unused
      // Without the map file the kind of a page is not known: an entry 0
      // is what a page in the spread form holds, also in a case of one
      // subsystem, and a page whose routines take the entry as their
      // subsystem hands 0 to the first model that looks it up. The
      // nameplate's page (1 of 1, 2 nodes): 1 0 1 2; its output routine
      // reads a node voltage.
      {&kNameplate, 1, 0, "", true, "NODEVOLT", "ERROR: NODEVOLT: subsystem number 0 outside 1 to 1"},
      {&kNameplate, 1, 2, "NODEMAP(1) 2", true},
      {&kNameplate, 1, 1, "", true},  // unchanged
      // The rectifier's source takes its subsystem from its owner record
      // after the first step; its switch looks the entry up.
      {&kRectifier, 1, 0, "", true, "PESWITCH", "ERROR: PESWITCH: subsystem number 0 outside 1 to 1"},
      {&kRectifier, 1, 1, "", true},  // unchanged
      // A page of one subsystem in the spread form (0 0 1 2): its routines
      // give each node's subsystem.
      {&kSpreadPage, 1, 0, "", true},  // unchanged
      {&kSpreadPage, 1, 0, ""},
      {&kSpreadPage, 1, 1, "", true},  // as a page of subsystem 1
      {&kSpreadPage, 1, 2, "NODEMAP(1) 2", true},
      // The rectifier's page beside a page of subsystem 2: 1 0 1 2, then
      // 2 0 1.
      {&kRectifierPages, 1, 1, "", true},  // unchanged
      {&kRectifierPages, 1, 0, "", true, "PESWITCH", "ERROR: PESWITCH: subsystem number 0 outside 1 to 2"},
      {&kRectifierPages, 1, 2, "NODEMAP(4) 2", true},
      // A page entry above 0 bounds the page's nodes by that subsystem's.
      {&kTwoSubsystems, 1, 0, "", true},  // unchanged
      {&kTwoSubsystems, 1, 1, "", true},
      {&kTwoSubsystems, 1, 2, "NODEMAP(4) 2", true},
      // Of the two pages of subsystem 1 (2 nodes) and 2 (1 node), the first
      // has routines that take the entry as their subsystem: 1 0 1 2, then
      // 2 0 1. With two subsystems an entry 0 may be a spread page's; the
      // accessors the routines call with it refuse it.
      {&kSubsystemPages, 1, 1, "", true},  // unchanged
      {&kSubsystemPages, 1, 0, "", true, "NODEVOLT", "ERROR: NODEVOLT: subsystem number 0 outside 1 to 2"},
      {&kSubsystemPages, 1, 2, "NODEMAP(4) 2", true},
      {&kSubsystemPages, 1, 0, "NODEMAP(1) 0"},  // the map file says the page lies in subsystem 1
  };

  // The runs from the case files, one folder each.
  test::ScratchFolder top;
  std::vector<const Case*> cases = {&kRectifier,       &kTwoSubsystems, &kTwoPages,      &kNameplate,
                                     &kSubsystemPages, &kSpreadPage,    &kRectifierPages};
  for (const Case* c : cases) {
    const fs::path dir = top.path() / Label(*c);
    fs::create_directory(dir);
    CopyCase(*c, dir);
    const test::ConsoleRun full = test::RunInConsole(Program(*c), dir, FullRun(*c));
    ASSERT_EQ(full.exit_code, 0) << Label(*c) << "\n" << full.out;
    ASSERT_TRUE(fs::exists(dir / "mid.snp")) << Label(*c);
  }
  // The starts, three at a time, each in a folder of its own.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k = next++; k < starts.size(); k = next++) {
      Start& s = starts[k];
      s.dir = top.path() / ("start" + std::to_string(k));
      fs::create_directory(s.dir);
      CopyCase(*s.c, s.dir);
      if (s.without_map) fs::remove(s.dir / s.c->map);
      const std::string snap = WithEntry(test::ReadText(top.path() / Label(*s.c) / "mid.snp"), s.entry, s.value);
      if (snap.empty()) continue;
      std::ofstream(s.dir / "mid.snp", std::ios::binary) << snap;
      s.run = test::RunInConsole(Program(*s.c), s.dir, StartAnswers(*s.c));
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) workers.emplace_back(work);
  for (std::thread& w : workers) w.join();

  for (const Start& s : starts) {
    SCOPED_TRACE(Label(*s.c) + " NODEMAP(" + std::to_string(s.entry) + ") = " + std::to_string(s.value) +
                 (s.without_map ? " without the map file" : ""));
    // A row that fails leaves the others to be checked.
    EXPECT_TRUE(s.run.exit_code.has_value()) << "no exit code\n" << s.run.out;
    if (!s.run.exit_code.has_value()) continue;
    EXPECT_EQ(s.run.out.find("Array index out of range"), std::string::npos) << s.run.out;
    if (s.without_map && *s.refused == '\0') {
      EXPECT_NE(s.run.out.find("Specified Mapfile not found"), std::string::npos) << s.run.out;
    }
    if (s.accessor != nullptr) {
      EXPECT_EQ(*s.run.exit_code, 2) << s.run.out;
      EXPECT_NE(s.run.out.find(s.accessor_message), std::string::npos) << s.run.out;
      EXPECT_NE(s.run.out.find(std::string("Abnormal termination of KALVO by ") + s.accessor), std::string::npos)
          << s.run.out;
      continue;
    }
    if (*s.refused != '\0') {
      EXPECT_EQ(*s.run.exit_code, 2) << s.run.out;
      EXPECT_NE(s.run.out.find(std::string("Snapshot file holds a value outside the case's dimensions: ") + s.refused),
                std::string::npos)
          << s.run.out;
      EXPECT_NE(s.run.out.find("Abnormal termination of KALVO by READSNP"), std::string::npos) << s.run.out;
      continue;
    }
    EXPECT_EQ(*s.run.exit_code, 0) << s.run.out;
    if (*s.run.exit_code != 0 || s.c == &kTwoPages) continue;  // kTwoPages: no output channels
    // The runs go on as the run that wrote the snapshot, but where the
    // changed entry is read.
    const auto full = Records(top.path() / Label(*s.c) / "full_01.out");
    const auto rest = Records(s.dir / "rest_01.out");
    ASSERT_FALSE(rest.empty());
    ASSERT_GT(full.size(), rest.size());
    const std::size_t skip = full.size() - rest.size();
    for (std::size_t k = 0; k < rest.size(); ++k) {
      ASSERT_EQ(rest[k].size(), full[k + skip].size());
      EXPECT_NEAR(rest[k][0], full[k + skip][0], 1e-12) << "the time of record " << k;
      if (s.c->name == std::string("rectifier")) {
        // Channel 1, the load node's voltage, reads the node tied to ground
        // where the load node's entry is 0; the switch's state, channel 2,
        // is the full run's, and so is the load voltage of an unchanged
        // map (from the second restarted step: the first is taken in half
        // steps, the chatter removal being on).
        const bool grounded = s.entry == 4;
        if (grounded) {
          EXPECT_EQ(rest[k][1], 0.0) << k;
        }
        if (k >= 1) {
          if (!grounded) {
            EXPECT_NEAR(rest[k][1], full[k + skip][1], 1e-10 * std::fabs(full[k + skip][1]) + 1e-300) << k;
          }
          EXPECT_EQ(rest[k][2], full[k + skip][2]) << k;
        }
      } else {
        for (std::size_t col = 1; col < rest[k].size(); ++col)
          EXPECT_NEAR(rest[k][col], full[k + skip][col], 1e-10 * std::fabs(full[k + skip][col]) + 1e-300)
              << k << " " << col;
      }
    }
  }
}

}  // namespace
}  // namespace kalvo
