// The case of tests/cases/fd_lines run whole in console mode with
// frequency-dependent lines: a source of 1.0 behind 100 ohm drives the
// sending end, the receiving end is open (or loaded). The end voltages of
// the output file against the travelling waves worked out by hand, against
// the Bergeron line of the line-pair case, and against the closed forms of
// fitted pole terms.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/lines/line_case_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

using linetest::Built;
using linetest::Record;
using linetest::Records;

struct CaseRun {
  test::ConsoleRun console;
  std::vector<Record> records;
};

// Runs the fd_lines case with the given line section (the case's own when
// empty), page (the case's own when empty) and line-constants files.
CaseRun RunFd(const std::string& section, const std::string& page = "",
              const std::vector<std::pair<std::string, std::string>>& files = {}) {
  test::ScratchFolder folder;
  const fs::path built = Built("fd_lines");
  if (page.empty()) {
    fs::copy_file(built / "FdLines.dta", folder.path() / "FdLines.dta");
  } else {
    folder.Write("FdLines.dta", page);
  }
  folder.Write("fd_lines.map",
               section.empty() ? test::ReadText(built / "fd_lines.map")
                               : linetest::ReplaceLineSection(test::ReadText(built / "fd_lines.map"), section));
  for (const auto& [name, text] : files) folder.Write(name, text);
  CaseRun r;
  r.console = test::RunInConsole((built / "kalvo_case_fd_lines").string(), folder.path(),
                                 "0\n0\nfd_lines.map\n1\n1\nfd_lines\n0\n0\n");
  if (r.console.exit_code == 0) r.records = Records(folder.path() / "fd_lines_01.out");
  return r;
}

// The Bergeron line of the line-pair case: 100 ohm, 1 ms, lossless.
std::vector<Record> BergeronRecords() {
  test::ScratchFolder folder;
  const fs::path built = Built("line_pair");
  fs::copy_file(built / "LinePair.dta", folder.path() / "LinePair.dta");
  fs::copy_file(built / "line_pair.map", folder.path() / "line_pair.map");
  const test::ConsoleRun run = linetest::RunLinePair(folder.path());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  return Records(folder.path() / "line_pair_01.out");
}

// A header entry in the map file: one conductor, global node 1 of
// subsystems 1 and 2, its data in fd.tlo.
const std::string kHeaderEntry =
    "GLOBAL_TLINES:\nORVEN Line Constants\n1 0\n1 1 1 0 1 0\n2 1 1 0 1 0\nTLINE-INPUT-DATA fd.tli\n"
    "TLINE-OUTPUT-DATA fd.tlo\n";

// A one-conductor phase-domain file: admittance column `column` (pole count
// and its lines) and D, one delay group of `delay` s with `group` (pole
// count and pole lines) and `residues`.
std::string PhaseFile(const std::string& column, const std::string& d, const std::string& delay,
                      const std::string& group, const std::string& residues) {
  return "FRE-PHASE\nAdmittance Yc\nfitted by columns\n1\nPer column\n" + column + d +
         "\nPropagation\ndelay groups\n1\nDelays\n" + delay + "\nPoles\n" + group + "Residues\n" + residues;
}

// Constant fits and a lossless 1 ms line give the Bergeron line's waves:
// V2 = 1.0 from 1.00 ms, V1 = 0.5 until the wave is back at 2.00 ms, then
// 1.0; the same in the modal form with real and with complex fits and in
// the phase domain, whose propagation is a pole at infinity (pole -1e15,
// residue 1e15: a constant 1).
TEST(FdLinesCase, ConstantFitsGiveTheLosslessWaves) {
  const std::vector<Record> bergeron = BergeronRecords();
  ASSERT_EQ(bergeron.size(), 61u);
  struct Row {
    const char* what;
    std::string section;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::vector<Row> rows = {
      {"modal, real fits", "", {}},
      {"modal, complex fits", kHeaderEntry,
       {{"fd.tlo", "FRE-DEP 1 0 0 0\n0 0 1.0\n0 100.0 0.0\n0 1.0 0.0\n0 1.0 0.0\n"}}},
      {"phase domain", kHeaderEntry,
       {{"fd.tlo", PhaseFile("0\n", "0.01", "1.0E-3", "1\n-1.0E15\n0.0\n", "1.0E15\n0.0\n")}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CaseRun run = RunFd(r.section, "", r.files);
    ASSERT_EQ(run.console.exit_code, 0) << run.console.out;
    ASSERT_EQ(run.records.size(), bergeron.size());
    for (std::size_t k = 0; k < run.records.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      const Record& rec = run.records[k];
      EXPECT_NEAR(rec.v1, k >= 40 ? 1.0 : 0.5, 1e-12);
      EXPECT_NEAR(rec.v2, k >= 20 ? 1.0 : 0.0, 1e-12);
      EXPECT_NEAR(rec.v1, bergeron[k].v1, 1e-12);
      EXPECT_NEAR(rec.v2, bergeron[k].v2, 1e-12);
    }
  }
}

// A propagation fit of one real pole, H(s) = 1/(1 + s/p), p = 2000 1/s, on
// a line matched at both ends (100 ohm): the wave that arrives is the step
// response of H, so once it has arrived the distance of V2 from its final
// value 0.5 shrinks by exp(-p dt) = exp(-0.1) at every step.
TEST(FdLinesCase, OnePolePropagationDecaysGeometrically) {
  const std::string section = "GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\n1 1 1.0\n0 0 100.0\n0 1 1.0\n2000.0\n0 0 1.0\n";
  const std::string page = "BRANCHES:\n0 1 RE 100.0 1.0\n2 0 R 100.0\nDATADSD:\nDATADSO:\nENDPAGE:\n";
  const CaseRun run = RunFd(section, page);
  ASSERT_EQ(run.console.exit_code, 0) << run.console.out;
  ASSERT_EQ(run.records.size(), 61u);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(run.records[static_cast<std::size_t>(k)].v2, 0.0) << k;
  // The first sample of the wave: the response to the input's rise over
  // one step, 1 - (1 - exp(-0.1))/0.1, halved at the matched end.
  EXPECT_NEAR(run.records[20].v2, 0.5 * (1.0 - (1.0 - std::exp(-0.1)) / 0.1), 1e-12);
  for (std::size_t k = 0; k < run.records.size(); ++k) EXPECT_NEAR(run.records[k].v1, 0.5, 1e-12) << k;
  for (std::size_t k = 20; k + 1 < run.records.size(); ++k) {
    const double ratio = (0.5 - run.records[k + 1].v2) / (0.5 - run.records[k].v2);
    EXPECT_NEAR(ratio, std::exp(-0.1), 1e-9) << k;
  }
  EXPECT_NEAR(run.records.back().v2, 0.5, 0.5 * std::exp(-3.5));
  EXPECT_GT(run.records.back().v2, run.records[40].v2);
}

// Fitted pole terms of the surge impedance (modal) and of the
// characteristic admittance (phase domain), on a line long enough that no
// wave comes back within the run: the sending end settles at the divider of
// the source resistance and the fit's value at zero frequency, Z(0) =
// 100 + r/p = 200 ohm (V1 = 2/3) and Y(0) = D + r/p = 0.02 S (V1 = 1/3).
// The first step sees the value of the fit over one step: Z = 100 + c,
// c = r (1 - exp(-p dt))/p, and G = D + r new(dt). Lines of infinite
// length give the same, their waves never arriving.
TEST(FdLinesCase, FittedPoleTermsSettleAtZeroFrequency) {
  const double dt = 50e-6;
  const double p = 20000.0;  // 1/s
  const double a = std::exp(-p * dt);
  // Z(s) = 100 + 2e6/(s + 2e4).
  const double c = 2.0e6 * (1.0 - a) / p;
  // Y(s) = 0.01 + 200/(s + 2e4), the pole term's weight of the input at the
  // end of a step: [1 - (1 - a)/(p dt)]/p.
  const double g = 0.01 + 200.0 * (1.0 - (1.0 - a) / (p * dt)) / p;
  struct Row {
    const char* what;
    std::string section;
    std::vector<std::pair<std::string, std::string>> files;
    double first, last;
  };
  const std::vector<Row> rows = {
      {"surge impedance pole", "GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\n1 1 10.0\n1 1 200.0\n40000.0\n20000.0\n0 0 1.0\n0 0 1.0\n",
       {}, (100.0 + c) / (200.0 + c), 2.0 / 3.0},
      {"admittance pole", kHeaderEntry,
       {{"fd.tlo", PhaseFile("1\n-20000.0\n0.0\n200.0\n0.0\n", "0.01", "10.0E-3", "0\n", "")}},
       1.0 / (1.0 + 100.0 * g), 1.0 / 3.0},
      // Of infinite length: one step of travel time, yet no wave arrives.
      {"surge impedance pole, infinite length",
       "GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\nINFLENGTH\n1 1 10.0\n1 1 200.0\n40000.0\n20000.0\n0 0 1.0\n0 0 1.0\n", {},
       (100.0 + c) / (200.0 + c), 2.0 / 3.0},
      {"admittance pole, infinite length", kHeaderEntry,
       {{"fd.tlo", "FRE-PHASE\nINFLENGTH\n" +
                       PhaseFile("1\n-20000.0\n0.0\n200.0\n0.0\n", "0.01", "10.0E-3", "1\n-1.0E15\n0.0\n",
                                 "1.0E15\n0.0\n")
                           .substr(10)}},
       1.0 / (1.0 + 100.0 * g), 1.0 / 3.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CaseRun run = RunFd(r.section, "", r.files);
    ASSERT_EQ(run.console.exit_code, 0) << run.console.out;
    ASSERT_EQ(run.records.size(), 61u);
    EXPECT_NEAR(run.records[0].v1, r.first, 1e-12);
    EXPECT_NEAR(run.records.back().v1, r.last, 1e-12);
    for (const Record& rec : run.records) EXPECT_EQ(rec.v2, 0.0);
  }
}

}  // namespace
}  // namespace kalvo
