// Runs started from a snapshot, as a user runs them: the two-subsystem case
// run from its case files with a snapshot half way, then from the snapshot
// to the same end; the map update; multiple runs; damaged files.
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
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::SplitLines;

const fs::path kBuilt = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "two_subsystems";
const std::string kProgram = (kBuilt / "kalvo_case_two_subsystems").string();

// The numbers of each record of a text output file (title line skipped).
std::vector<std::vector<double>> Records(const fs::path& file) {
  std::vector<std::vector<double>> out;
  const Lines lines = SplitLines(test::ReadText(file));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    std::vector<double> v;
    std::string field;
    while (in >> field) v.push_back(std::strtod(field.c_str(), nullptr));
    out.push_back(v);
  }
  return out;
}

void CopyCase(const fs::path& to) {
  for (const char* f : {"two_subsystems.map", "TwoSubsystems.dta"})
    fs::copy_file(kBuilt / f, to / f, fs::copy_options::overwrite_existing);
}

// The dialogue of a run from the case files to 2 ms with one snapshot at
// 1 ms named "mid", output file "full".
const std::string kFullRun = "0\n1\n0.001\nmid\ntwo_subsystems.map\n1\n1\nfull\n0\n0\n";
// The dialogue of a start from "mid" for 1 ms more, with `runs` runs and
// output file "rest".
std::string StartAnswers(int runs = 1, const std::string& name = "mid") {
  return "1\n0\n0\n" + std::to_string(runs) + "\n1\nrest\n0\n" + name + "\n0.001\n0\n";
}

// One folder with the case files and the snapshot "mid" of a run from the
// case files, made once for the tests of this file.
class SnapStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::ScratchFolder();
    CopyCase(folder_->path());
    full_ = new test::ConsoleRun(test::RunInConsole(kProgram, folder_->path(), kFullRun));
  }
  static void TearDownTestSuite() {
    delete full_;
    delete folder_;
  }
  // A folder of its own for one test: the case files and the snapshot.
  static void Prepare(const fs::path& dir) {
    CopyCase(dir);
    fs::copy_file(folder_->path() / "mid.snp", dir / "mid.snp", fs::copy_options::overwrite_existing);
  }
  static std::string Snapshot() { return test::ReadText(folder_->path() / "mid.snp"); }

  static test::ScratchFolder* folder_;
  static test::ConsoleRun* full_;
};
test::ScratchFolder* SnapStart::folder_ = nullptr;
test::ConsoleRun* SnapStart::full_ = nullptr;

bool NearRel(double got, double want, double rel) {
  return std::fabs(got - want) <= rel * std::fabs(want) + 1e-300;
}

// The run from the snapshot continues the run that took it: its 20 records
// (1.05 to 2.0 ms) are those of the full run at the same times, and the
// capacitor of subsystem 2 keeps the trapezoidal rule across the restart:
// 100 - v falls by (1 - dt/2RC)/(1 + dt/2RC) = 19/21 every step.
TEST_F(SnapStart, ContinuesTheRunThatTookTheSnapshot) {
  ASSERT_EQ(full_->exit_code, 0) << full_->out;
  ASSERT_TRUE(fs::exists(folder_->path() / "mid.snp")) << full_->out;
  test::ScratchFolder dir;
  Prepare(dir.path());
  const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find(" THIS CASE WILL START AT T =  0.100000E-02 SECONDS"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Reading data for snap file: mid"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Storage Pointers have become Corrupt"), std::string::npos) << run.out;

  const auto full = Records(folder_->path() / "full_01.out");
  const auto rest = Records(dir.path() / "rest_01.out");
  ASSERT_EQ(full.size(), 41u);
  ASSERT_EQ(rest.size(), 20u);
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const auto& want = full[k + 21];
    ASSERT_EQ(rest[k].size(), want.size());
    EXPECT_NEAR(rest[k][0], 1.05e-3 + 5e-5 * static_cast<double>(k), 1e-12);
    for (std::size_t c = 0; c < want.size(); ++c)
      EXPECT_TRUE(NearRel(rest[k][c], want[c], 1e-10)) << k << " " << c << ": " << rest[k][c] << " vs " << want[c];
  }
  // The capacitor voltage is column 5; the step before the first record of
  // the restart is the snapshot's own (1.0 ms) from the full run.
  double before = 100.0 - full[20][4];
  for (const auto& r : rest) {
    const double now = 100.0 - r[4];
    EXPECT_NEAR(now / before, 19.0 / 21.0, 1e-9);
    before = now;
  }
}

// The same with subsystem 1 on the sparse solver (more nodes than the
// sparse limit of 1): its block has no factor pattern, and the restart
// still gives the records of the full run.
TEST_F(SnapStart, SubsystemOnTheSparseSolver) {
  test::ScratchFolder dir;
  CopyCase(dir.path());
  std::string map = test::ReadText(kBuilt / "two_subsystems.map");
  map.replace(map.find("INTERPOLATE = NO"), 16, "INTERPOLATE = NO\nUSE_SPARSE = YES\nSPARSE_LIMIT = 1");
  dir.Write("two_subsystems.map", map);
  ASSERT_EQ(test::RunInConsole(kProgram, dir.path(), kFullRun).exit_code, 0);
  const std::string snap = test::ReadText(dir.path() / "mid.snp");
  EXPECT_NE(snap.find(" T / Use KLU?"), std::string::npos);
  const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto full = Records(dir.path() / "full_01.out");
  const auto rest = Records(dir.path() / "rest_01.out");
  ASSERT_EQ(full.size(), 41u);
  ASSERT_EQ(rest.size(), 20u);
  for (std::size_t k = 0; k < rest.size(); ++k)
    for (std::size_t c = 0; c < rest[k].size(); ++c) EXPECT_TRUE(NearRel(rest[k][c], full[k + 21][c], 1e-10));
}

// Three runs from the snapshot: each reads the file again, the console line
// shows on runs 1 and 2 only, and every run (the map file now lists its
// channels for every run, so each run writes its own output file) gives the
// records of a single run from the snapshot.
TEST_F(SnapStart, EveryRunOfAMultipleRunStartsFromTheSnapshot) {
  test::ScratchFolder one;
  Prepare(one.path());
  ASSERT_EQ(test::RunInConsole(kProgram, one.path(), StartAnswers()).exit_code, 0);
  test::ScratchFolder dir;
  Prepare(dir.path());
  std::string map = test::ReadText(kBuilt / "two_subsystems.map");
  map.replace(map.find("ENDCASE:"), 8, "MOGBS:\n5 1 2 3 4 5\nENDCASE:");
  dir.Write("two_subsystems.map", map);
  const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers(3));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Lines lines = SplitLines(run.out);
  std::vector<int> reading;
  int current = 0;
  for (const std::string& l : lines) {
    if (l.find("=> KALVO Run #") != std::string::npos) current = std::atoi(l.substr(15, 5).c_str());
    if (l.find("Reading data for snap file: mid") != std::string::npos) reading.push_back(current);
  }
  EXPECT_EQ(reading, (std::vector<int>{1, 2})) << run.out;
  EXPECT_NE(run.out.find("=> Completed run #     3 of     3"), std::string::npos) << run.out;
  const std::string single = test::ReadText(one.path() / "rest_01.out");
  ASSERT_EQ(Records(one.path() / "rest_01.out").size(), 20u);
  for (const char* f : {"rest_r00001_01.out", "rest_r00002_01.out", "rest_r00003_01.out"})
    EXPECT_EQ(test::ReadText(dir.path() / f), single) << f;
}

// Changes of the map file after the snapshot: a changed node count refuses
// the snapshot, a missing map file leaves the snapshot's own settings, and a
// shorter output interval is raised to the time step.
TEST_F(SnapStart, MapUpdate) {
  const std::string map = test::ReadText(kBuilt / "two_subsystems.map");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string m = map;
    const std::size_t at = m.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) m.replace(at, from.size(), to);
    return m;
  };
  {
    test::ScratchFolder dir;
    Prepare(dir.path());
    dir.Write("two_subsystems.map", replaced("NODES = 2", "NODES = 3"));
    const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("Snapshot file is incompatible. "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("This may be due to modifications done to the project or the definition"),
              std::string::npos);
    EXPECT_NE(run.out.find(" of a component in the project after the Snapshot file created."), std::string::npos);
    EXPECT_NE(run.out.find("Abnormal termination of KALVO by UPDATE_MAP"), std::string::npos) << run.out;
  }
  {
    test::ScratchFolder dir;
    Prepare(dir.path());
    fs::remove(dir.path() / "two_subsystems.map");
    const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("Specified Mapfile not found: two_subsystems.map"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(". Continuing with original parameters."), std::string::npos) << run.out;
    const auto rest = Records(dir.path() / "rest_01.out");
    const auto full = Records(folder_->path() / "full_01.out");
    ASSERT_EQ(rest.size(), 20u);
    for (std::size_t c = 0; c < rest.back().size(); ++c) EXPECT_TRUE(NearRel(rest.back()[c], full.back()[c], 1e-10));
  }
  {
    // The snapshot of a run with an output every 0.1 ms; the map then asks
    // for 1 microsecond, below the step of 50 microseconds.
    test::ScratchFolder dir;
    CopyCase(dir.path());
    dir.Write("two_subsystems.map", replaced("PRINT_STEP = 50.0E-6", "PRINT_STEP = 1.0E-4"));
    ASSERT_EQ(test::RunInConsole(kProgram, dir.path(), kFullRun).exit_code, 0);
    ASSERT_EQ(Records(dir.path() / "full_01.out").size(), 21u);
    dir.Write("two_subsystems.map", replaced("PRINT_STEP = 50.0E-6", "PRINT_STEP = 1.0E-6"));
    const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(Records(dir.path() / "rest_01.out").size(), 20u) << "an output every time step";
  }
}

// Damaged snapshot files are refused with a message, exit code 2 and
// nothing read beyond the arrays.
TEST_F(SnapStart, DamagedFilesAreRefused) {
  const std::string good = Snapshot();
  auto replaced = [&](const std::string& from, const std::string& to, bool last = false) {
    std::string s = good;
    const std::size_t at = last ? s.rfind(from) : s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  struct Case {
    const char* what;
    std::string file;
    const char* message;
    const char* routine;
  };
  const std::string branch = "!BRANCH_R";
  const Case cases[] = {
      {"busses above NODES", replaced(" 2 / Busses", " 3 / Busses"),
       "Snapshot file holds a value outside the case's dimensions: NODES 3", "READSNP"},
      {"Norton bus 0",
       replaced(" 0 / Norton buses\n 4 / Branches", " 1 / Norton buses\n 4 / Branches"),
       "", "READSNP"},
      {"NHARM 10001", replaced("           0\n!=====", "       10001\n!=====", true),
       "Snapshot file holds a value outside the case's dimensions: NHARM 10001", "READSNP"},
      {"cut in the branch data", good.substr(0, good.find(branch) + branch.size() + 1), "Unexpected End_Of_File",
       "READSNP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    Prepare(dir.path());
    std::string file = c.file;
    if (std::string(c.what) == "Norton bus 0") {
      // The Norton-bus block with bus number 0 before the node data.
      const std::size_t at = file.find(" !*** General node data");
      ASSERT_NE(at, std::string::npos);
      file.insert(at, " !*** Norton buses\n 0\n  1.000000000000000       2.000000000000000     \n");
    }
    dir.Write("mid.snp", file);
    const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), StartAnswers());
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const std::string message = std::string(c.message).empty()
                                    ? "Snapshot file holds a value outside the case's dimensions: Norton bus 0"
                                    : c.message;
    EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("Abnormal termination of KALVO by ") + c.routine), std::string::npos)
        << run.out;
  }
}

// A snapshot with one integer replaced: the entry'th value (from 1) of the
// record `offset` records after the occurrence'th record that reads
// `label` (integer rows: a blank and eleven columns for each value).
std::string WithInteger(const std::string& snap, const std::string& label, int occurrence, int offset, int entry,
                        long long value) {
  std::size_t at = 0;
  for (int k = 0; k < occurrence; ++k) {
    at = snap.find("\n" + label + "\n", k == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  at += 1;
  for (int k = 0; k < offset; ++k) at = snap.find('\n', at) + 1;
  const std::size_t end = snap.find('\n', at);
  std::string record = snap.substr(at, end - at);
  const std::size_t field = 12 * static_cast<std::size_t>(entry - 1);
  if (record.size() < field + 12) return {};
  char text[16];
  std::snprintf(text, sizeof text, " %11lld", value);
  record.replace(field, 12, text);
  return snap.substr(0, at) + record + snap.substr(end);
}

// Every single entry of the branch ends, the branch owners, the node map
// and the page subsystems, set to the largest and the smallest 32-bit
// value and to 0. A value that cannot be right for its entry stops the
// start from the snapshot at once, naming the entry and the value; no
// signal, no sanitizer report (the test build is sanitized: a report would
// end the program with exit code 1). The values that are right for their
// entry leave a run that completes:
// - a branch end of 0 ties the branch to ground: the subsystem of the
//   branch runs on with that branch, the other subsystem's channels are
//   those of the full run, every value finite;
// - THISBR of 0 or below is "no owner" (none of these branches has one):
//   the run is the full run's;
// - a node-map or page-subsystem entry of 0 (ground, or a page without
//   subsystem of its own, or an unused entry), where the entry already
//   held 0 or is not read at run time: the run is the full run's.
// - page nodes 1 to 3 (node-map entries 3 to 5) tied to ground, which the
//   map rules allow as well: the case reads its node voltages through the
//   engine's accessor, so the channel of that page node reads 0 V at every
//   step and every other channel is the full run's.
TEST_F(SnapStart, EntriesOutsideTheirRangeStopTheStart) {
  ASSERT_EQ(full_->exit_code, 0) << full_->out;
  const std::string good = Snapshot();
  const auto full = Records(folder_->path() / "full_01.out");
  ASSERT_EQ(full.size(), 41u);
  struct Target {
    const char* label;  // the record before the values (or their block)
    int occurrence;     // which of the records so labelled
    int offset;         // records from there to the values
    const char* name;   // how the message names the array
    int subsystem;      // of a branch array; 0 for the map
    int entries;
    long long lo, hi;   // the values that are right for the entry
    bool negative_none; // a value below 0 stands for "none" too
  };
  // Subsystem 1 has 2 nodes and 4 branches, subsystem 2 1 node and 2
  // branches; the node map has 8 entries, the page subsystems 4 (each a
  // local subsystem number up to the 4 the map holds).
  const Target targets[] = {
      {" !IEF", 1, 1, "IEF", 1, 4, 0, 2, false},     {" !IEF", 2, 1, "IEF", 2, 2, 0, 1, false},
      {" !IET", 1, 1, "IET", 1, 4, 0, 2, false},     {" !IET", 2, 1, "IET", 2, 2, 0, 1, false},
      {" !THISBR", 1, 1, "THISBR", 1, 4, 0, 0, true}, {" !THISBR", 2, 1, "THISBR", 2, 2, 0, 0, true},
      {" ! MAP ", 1, 1, "NODEMAP", 0, 8, 0, 2, false}, {" ! MAP ", 1, 2, "SUBS", 0, 4, 0, 4, false},
  };
  const long long values[] = {2147483647LL, -2147483648LL, 0};
  struct Case {
    const Target* target;
    int entry;
    long long value;
    std::string where;  // the entry as the message names it
    std::string snap;
    test::ConsoleRun run;
  };
  std::vector<Case> cases;
  for (const Target& t : targets)
    for (int e = 1; e <= t.entries; ++e)
      for (const long long v : values) {
        const std::string where = std::string(t.name) + "(" + std::to_string(e) +
                                  (t.subsystem > 0 ? "," + std::to_string(t.subsystem) : std::string()) + ")";
        cases.push_back({&t, e, v, where, WithInteger(good, t.label, t.occurrence, t.offset, e, v), {}});
      }
  // The starts run four at a time, each in a folder of its own.
  test::ScratchFolder top;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k = next++; k < cases.size(); k = next++) {
      Case& c = cases[k];
      if (c.snap.empty()) continue;
      const fs::path dir = top.path() / std::to_string(k);
      fs::create_directory(dir);
      CopyCase(dir);
      std::ofstream(dir / "mid.snp", std::ios::binary) << c.snap;
      c.run = test::RunInConsole(kProgram, dir, StartAnswers());
      c.run.out += "\n" + test::ReadText(dir / "rest_01.out");
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back(work);
  for (std::thread& w : workers) w.join();

  for (const Case& c : cases) {
    const Target& t = *c.target;
    const long long v = c.value;
    SCOPED_TRACE(c.where + " = " + std::to_string(v));
    ASSERT_FALSE(c.snap.empty());
    ASSERT_TRUE(c.run.exit_code.has_value()) << "killed at the time limit\n" << c.run.out;
    const bool right = (v >= t.lo && v <= t.hi) || (t.negative_none && v < 0);
    if (!right) {
      EXPECT_EQ(*c.run.exit_code, 2) << c.run.out;
      EXPECT_NE(c.run.out.find("Snapshot file holds a value outside the case's dimensions: " + c.where + " " +
                               std::to_string(v)),
                std::string::npos)
          << c.run.out;
      EXPECT_NE(c.run.out.find("Abnormal termination of KALVO by READSNP"), std::string::npos) << c.run.out;
      continue;
    }
    ASSERT_EQ(*c.run.exit_code, 0) << c.run.out;
    const auto rest = Records(top.path() / std::to_string(&c - cases.data()) / "rest_01.out");
    ASSERT_EQ(rest.size(), 20u);
    // Columns 1 to 3 are subsystem 1's, 4 and 5 subsystem 2's.
    const bool same = c.snap == good || std::string(t.name) == "THISBR" || t.subsystem == 0;
    // Page nodes 1, 2 and 3 are read into channels 1, 2 and 4.
    std::size_t grounded = std::string::npos;  // none
    if (std::string(t.name) == "NODEMAP" && c.entry >= 3 && c.entry <= 5) grounded = c.entry == 5 ? 4 : c.entry - 2;
    for (std::size_t k = 0; k < rest.size(); ++k) {
      ASSERT_EQ(rest[k].size(), 6u);
      for (std::size_t col = 0; col < rest[k].size(); ++col) {
        EXPECT_TRUE(std::isfinite(rest[k][col])) << k << " " << col;
        const int ss = col == 0 ? 0 : (col <= 3 ? 1 : 2);
        if (col == grounded) {
          EXPECT_EQ(rest[k][col], 0.0) << k << " " << col;
        } else if (same || ss != t.subsystem) {
          EXPECT_TRUE(NearRel(rest[k][col], full[k + 21][col], 1e-10)) << k << " " << col;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvo
