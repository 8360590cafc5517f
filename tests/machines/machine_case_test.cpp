// The case program of tests/cases/machines, run in console mode as a user
// runs it: machines on switched branches (code D) of a case's page, fed by
// a stiff 60 Hz three-phase source at 50 us, and the data errors that stop
// a run, each with its text, the banner naming the machine and exit code 2.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/case_run.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kBuilt = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "machines";
const std::string kAnswers = "0\n0\nmachines.map\n1\n1\nmachines\n0\n0\n";
constexpr double kPeriod = 1.0 / 60.0;

// Replaces the one occurrence of from in text by to.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    throw std::runtime_error("case text not found once: " + from);
  text.replace(at, from.size(), to);
}

// The case in the scratch folder: STOI 1 chooses the machine, STOF 1..3 its
// Rdamp, Tdamp and Rn; data lines go after the page's "DATADSD:".
struct CaseSetup {
  int which = 0;
  std::string rdamp = "100.0", tdamp = "10.0", rn = "10.0";
  std::string data_lines;
};
CaseSetup Choose(int which, const std::string& data_lines = "") {
  CaseSetup s;
  s.which = which;
  s.data_lines = data_lines;
  return s;
}

test::ConsoleRun RunCase(const test::ScratchFolder& folder, const CaseSetup& s) {
  std::string map = test::ReadText(kBuilt / "machines.map");
  std::string presets = "STOI:\n1 " + std::to_string(s.which);
  presets += "\nSTOF:\n1 " + s.rdamp;
  presets += "\n2 " + s.tdamp;
  presets += "\n3 " + s.rn;
  presets += "\n";
  ReplaceOnce(map, "STOI:\n1 0\nSTOF:\n1 100.0\n2 10.0\n3 10.0\n", presets);
  std::ofstream(folder.path() / "machines.map") << map;
  std::string page = test::ReadText(kBuilt / "Machines.dta");
  ReplaceOnce(page, "DATADSD:\n", "DATADSD:\n" + s.data_lines);
  std::ofstream(folder.path() / "Machines.dta") << page;
  return test::RunInConsole((kBuilt / "kalvo_case_machines").string(), folder.path(), kAnswers);
}

struct Sample {
  double t, va, ia, te;
};

std::vector<Sample> ReadOutput(const fs::path& p) {
  std::ifstream in(p);
  std::vector<Sample> rows;
  for (std::string l; std::getline(in, l);) {
    std::istringstream line(l);
    Sample s{};
    if (line >> s.t >> s.va >> s.ia >> s.te) rows.push_back(s);
  }
  return rows;
}

// Zero crossings of column (va or ia) after t0, interpolated between samples.
std::vector<double> ZeroCrossings(const std::vector<Sample>& rows, double t0, double Sample::*column) {
  std::vector<double> zeros;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const double a = rows[k - 1].*column, b = rows[k].*column;
    if (rows[k - 1].t > t0 && (a < 0.0) != (b < 0.0))
      zeros.push_back(rows[k - 1].t + (rows[k].t - rows[k - 1].t) * a / (a - b));
  }
  return zeros;
}

// Largest |Ia| over the last cycle of the run.
double LastCyclePeak(const std::vector<Sample>& rows) {
  double peak = 0.0;
  for (const Sample& s : rows)
    if (s.t > rows.back().t - kPeriod) peak = std::max(peak, std::fabs(s.ia));
  return peak;
}

// The induction machine (variant A: S 1 MVA, V 4.16 kV, R1 0.01, R2 0.02,
// P1 3.0, P2 0.1, P3 0.1, no saturation) held at synchronous speed on its
// rated voltage: no rotor current, so the stator carries the magnetizing
// current V / |R1 + j(P1 + P2)|, peak sqrt 2 Ib / |0.01 + j3.1|.
TEST(MachineCase, InductionMachineAtSynchronousSpeedDrawsMagnetizingCurrent) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = RunCase(folder, Choose(1));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Sample> rows = ReadOutput(folder.path() / "machines_01.out");
  ASSERT_GT(rows.size(), 11990u) << run.out;
  EXPECT_NEAR(rows.back().t, 0.6, 1e-9);
  const double ib = 1.0 / (std::sqrt(3.0) * 4.16);
  const double expected = std::sqrt(2.0) * ib / std::hypot(0.01, 3.1);
  EXPECT_NEAR(expected, 0.063314, 0.0000005);
  EXPECT_NEAR(LastCyclePeak(rows), expected, 0.005 * expected);
}

// The first PM pair on the source: V = 1.2 pu along cos(wb t - pi/2), the
// d axis at rotor angle wb t - pi, so vd = 0 and vq = 1.2 sqrt 2 (per unit
// peak); at synchronous speed Ra id - Xq iq = vd, Ra iq + Xd id + E = vq
// with E = sqrt 2. A Norton resistance of 10 kohm keeps the one-step lag of
// the Norton compensation (Rn times the voltage change of a step) small,
// and there are no damping branches (Rdamp 0).
TEST(MachineCase, PmMachineOnStiffSourceMatchesPhasorSolution) {
  test::ScratchFolder folder;
  const test::ConsoleRun run = RunCase(folder, [] {
    CaseSetup s;
    s.rdamp = s.tdamp = "0.0";
    s.rn = "1.0E4";
    return s;
  }());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Sample> rows = ReadOutput(folder.path() / "machines_01.out");
  ASSERT_GT(rows.size(), 11990u) << run.out;
  const double ra = 0.02, xd = 1.0, xq = 1.0, e = std::sqrt(2.0);
  const double vd = 0.0, vq = 1.2 * std::sqrt(2.0);
  const double det = ra * ra + xd * xq;
  const double id = (ra * vd + xq * (vq - e)) / det;
  const double iq = (ra * (vq - e) - xd * vd) / det;
  const double ib = 10.0 / (std::sqrt(3.0) * 10.0);
  const double expected = std::hypot(id, iq) * ib;
  EXPECT_NEAR(expected, 0.16327, 0.00001);
  EXPECT_NEAR(LastCyclePeak(rows), expected, 0.01 * expected);
  // Zero crossings of the current half a period apart, to within a step.
  const std::vector<double> zeros = ZeroCrossings(rows, 0.4, &Sample::ia);
  ASSERT_GE(zeros.size(), 10u);
  for (std::size_t k = 1; k < zeros.size(); ++k) EXPECT_NEAR(zeros[k] - zeros[k - 1], kPeriod / 2.0, 50e-6);
}

// The first PM pair (Ra 0) with open terminals but for its damping branches,
// at speed 1: the terminals carry the magnet voltage, 10 sqrt(2/3) kV peak,
// less what the damping branches and the Norton compensation draw through
// Xd. The compensation lets the network see GEQ (v(t) - v(t - dt)) besides
// the machine current, and the machine answers to the voltage of the
// previous step, so the open machine rings with that lag unless its damping
// branches hold it: Rdamp 5 pu with a capacitance of two steps' time
// constant (2 uF) and Rn 100 ohm keep it quiet (measured; a time constant
// of one step, or Rdamp 10 pu, or Rn 10 ohm with these, does not).
//
// Steady state worked by hand, phase a as a phasor V: the machine sees the
// previous step's voltage turned ahead by the prediction, k V with
// k = exp(-j wdt) (1 + j sqrt 3 wdt), and takes I = (k V - E) / (j Xd); the
// node also feeds GEQ (1 - exp(-j wdt)) V, the R-C branch and the 1 Mohm
// tie, Y V; so V (k + j Xd Y) = E.
TEST(MachineCase, PmMachineWithOpenTerminalsHoldsItsMagnetVoltage) {
  test::ScratchFolder folder;
  CaseSetup setup = Choose(11);
  setup.rdamp = "5.0";
  setup.tdamp = "2.0";
  setup.rn = "100.0";
  const test::ConsoleRun run = RunCase(folder, setup);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Sample> rows = ReadOutput(folder.path() / "machines_01.out");
  ASSERT_GT(rows.size(), 11990u) << run.out;

  using C = std::complex<double>;
  const double w = 2.0 * std::numbers::pi * 60.0, dt = 50e-6, wdt = w * dt;
  const double xd = 10.0;                       // 1 pu of 10 ohm
  const double e = 10.0 * std::sqrt(2.0 / 3.0);  // kV peak
  const double r = 50.0, cap = dt * 2.0 / r;
  const C j(0.0, 1.0);
  const C k = std::exp(-j * wdt) * (1.0 + j * std::sqrt(3.0) * wdt);
  const C y = (1.0 / 100.0) * (1.0 - std::exp(-j * wdt)) + 1.0 / (r + 1.0 / (j * w * cap)) + 1e-6;
  const double expected = e / std::abs(k + j * xd * y);
  EXPECT_NEAR(expected, 8.2381, 0.0001);

  double peak = 0.0;
  for (const Sample& s : rows)
    if (s.t > 0.5 && s.t <= 0.5 + kPeriod) peak = std::max(peak, std::fabs(s.va));
  EXPECT_NEAR(peak, expected, 0.001 * expected);
  EXPECT_NEAR(peak, e, 0.01 * e);
  const std::vector<double> zeros = ZeroCrossings(rows, 0.5, &Sample::va);
  ASSERT_GE(zeros.size(), 6u);
  for (std::size_t n = 1; n < zeros.size(); ++n) EXPECT_NEAR(zeros[n] - zeros[n - 1], kPeriod / 2.0, 50e-6);
}

// Data that stops a run: the texts in order, the banner naming the machine,
// exit code 2 and no output data.
TEST(MachineCase, DataErrorsStopTheRun) {
  const std::string im_lines =
      "0.01 0.05 0 0 0\n3.0 0.1 0.1 0 0 0 0 0 0 0 0 0\n1.0 4.16 376.99111843077515\n0.2 0.05 2.0\n"
      "0 0 1 1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  struct Row {
    const char* what;
    CaseSetup setup;
    std::vector<std::string> texts;  // in this order
    const char* stopper;
  };
  const std::vector<Row> rows = {
      {"first pair, Xd = Xl",
       Choose(2),
       {" ***WARN*** Xd must be greater than leakage reactance\n", "Xd = 0.1, Xl = 0.1"},
       "PM_MACHINE"},
      {"second pair, both axes",
       Choose(3),
       {" ***ERROR** Xd must be greater than leakage reactance\n", "Xd = 0.05, Xl = 0.1",
        " ***ERROR** Xq must be greater than leakage reactance\n", "Xq = 0.05, Xl = 0.1"},
       "PM_MACHINE"},
      {"rated voltage 0.0005 kV", Choose(4), {" ***ERROR** Unrealistic rated voltage\n", "V = 0.0005"}, "INDUCMC"},
      {"curve from (0, 0.1)", Choose(5), {" ***ERROR** ERROR in saturation data\n"}, "INDUCMC"},
      {"older machine, curve not rising",
       Choose(6, im_lines + "0 0 1 1 0.8 1.1 -1 -1 0 0 0 0 0 0 0 0 0 0 0 0\n"),
       {" ERROR in saturation data\n First point need to be 0,0 and Second point\n"
        " should be in the unsaturated region\n Points should be entered in ascending order.\n"},
       "INDUCMC"},
      {"four additional rotor circuits",
       Choose(7),
       {"INDUCMC: the number of additional rotor circuits must be 0 to 3, not 4\n"},
       "INDUCMC"},
      {"older PM machine, Rn < 0",
       Choose(8,
              "10.0 0.5773502691896258 376.99111843077515\n1.0 1.0 0.9 0.9 1.05 1.05 0.1\n"
              "0.02 0.02 0.02\n1.0\n-10.0\n100.0 10.0\n"),
       {"PM_MACHINE: Norton resistance Rn must be positive, not -10\n"},
       "PM_MACHINE"},
      {"singular I - M",
       Choose(9),
       {"PM_MACHINE: the step matrix I - M is singular at speed 1; the machine cannot be stepped\n"},
       "PM_MACHINE"},
      {"Norton branches not switched",
       Choose(10),
       {"PM_MACHINE: Norton branch 16 of subsystem 1 is not a switched branch: give it the code D in the "
        "branch data\n"},
       "PM_MACHINE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScratchFolder folder;
    const test::ConsoleRun run = RunCase(folder, row.setup);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    std::size_t at = 0;
    for (const std::string& text : row.texts) {
      const std::size_t found = run.out.find(text, at);
      EXPECT_NE(found, std::string::npos) << text << "\n" << run.out;
      if (found != std::string::npos) at = found + text.size();
    }
    const std::string banner = std::string("ERROR: Abnormal termination of KALVO by ") + row.stopper;
    EXPECT_NE(run.out.find(banner, at), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Abnormal termination"), run.out.rfind("Abnormal termination")) << run.out;
    EXPECT_TRUE(ReadOutput(folder.path() / "machines_01.out").empty());
  }
}

}  // namespace
}  // namespace kalvo
