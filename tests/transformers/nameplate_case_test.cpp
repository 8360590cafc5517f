// The cases of tests/cases/nameplate_ratio and nameplate_faults run in
// console mode as a user runs them: a transformer set by its nameplate
// model at every step, and the models' refusals with their messages and
// exit code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kRatio = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "nameplate_ratio";
const fs::path kFaults = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "nameplate_faults";

std::string Answers(const std::string& map, const std::string& name) {
  std::string a = "0\n0\n";
  a += map;
  a += "\n1\n1\n";
  a += name;
  a += "\n0\n0\n";
  return a;
}

// Output rows: time and the channels.
std::vector<std::vector<double>> Rows(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::vector<double>> rows;
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    std::vector<double> r;
    for (double x; s >> x;) r.push_back(x);
    if (!r.empty()) rows.push_back(r);
  }
  return rows;
}

const std::vector<double>* At(const std::vector<std::vector<double>>& rows, double t) {
  for (const auto& r : rows)
    if (std::fabs(r[0] - t) < 1e-9) return &r;
  return nullptr;
}

// At 0.1 s: 8 ohm seen as 128 ohm at node 1, V1 = 128/129 = 0.992248062 kV,
// V2 = V1/4 = 0.248062016 kV; one factorisation and GM bitwise unchanged up
// to the change at 0.2 s. The ratio 2 from 0.2 s takes one factorisation
// more and settles by 0.25 s: 8 ohm seen as 32 ohm, V1 = 32/33 kV and
// V2 = 16/33 = 0.484848485 kV.
TEST(NameplateCaseProgram, RatioSetEveryStepAndChanged) {
  test::ScratchFolder folder;
  for (const char* f : {"nameplate_ratio.map", "NameplateRatio.dta"}) fs::copy_file(kRatio / f, folder.path() / f);
  const test::ConsoleRun run =
      test::RunInConsole((kRatio / "kalvo_case_nameplate_ratio").string(), folder.path(),
                         Answers("nameplate_ratio.map", "nameplate_ratio"));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const auto rows = Rows(folder.path() / "nameplate_ratio_01.out");
  const auto* r10 = At(rows, 0.1);
  const auto* r19 = At(rows, 0.19);
  const auto* r20 = At(rows, 0.2);
  const auto* r24 = At(rows, 0.24);
  const auto* r25 = At(rows, 0.25);
  ASSERT_TRUE(r10 && r19 && r20 && r24 && r25) << run.out;
  ASSERT_EQ(r10->size(), 5u);
  EXPECT_NEAR((*r10)[1], 0.992248062, 1e-9);
  EXPECT_NEAR((*r10)[2], 0.248062016, 1e-9);
  EXPECT_EQ((*r10)[3], 1.0);
  EXPECT_EQ((*r19)[3], 1.0);
  EXPECT_EQ((*r19)[4], 1.0);
  EXPECT_EQ((*r20)[3], 2.0);
  EXPECT_EQ((*r20)[4], 0.0);
  EXPECT_EQ((*r25)[3], 2.0);
  EXPECT_NEAR((*r24)[2], 0.484848485, 1e-9);
  EXPECT_NEAR((*r25)[2], 0.484848485, 1e-9);
  EXPECT_NEAR((*r25)[1], 32.0 / 33.0, 1e-9);
}

// One fault per run, chosen by the integer signal preset in the map file.
TEST(NameplateCaseProgram, FaultsStopTheRun) {
  const std::string map = test::ReadText(kFaults / "nameplate_faults.map");
  struct Case {
    int fault;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
    std::string routine;
  };
  const std::vector<Case> cases = {
      {1,
       {" ***ERROR** Unrealistic Copper losses, maximum loss between any two windings cannot be more than the "
        "half of the sum of total losses."},
       {},
       "TF_3WDG"},
      {2, {" ***WARN*** Unrealistic Transformer MVA Rating."}, {"Leakage"}, "TF_4WDG"},
      {3, {" ***ERROR** Unrealisable Transformer Leakage Values"}, {}, "TRANSFORMER"},
      {4, {"TF_2WDG: transformer number 4 is not one of the case's transformers (1 to 3)."}, {}, "TF_2WDG"},
      {5, {"TF_3WDG: transformer 1 has 2 windings in the case data, the model has 3."}, {}, "TF_3WDG"},
      {6, {" ***ERROR** Unexpected error in reading file ", "bad.cfg"}, {}, "N_WDG_TF_CFG"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    test::ScratchFolder folder;
    std::string m = map;
    const std::size_t at = m.find("STOI:\n1 0\n");
    ASSERT_NE(at, std::string::npos);
    std::string preset = "STOI:\n1 ";
    preset += std::to_string(k.fault);
    preset += '\n';
    m.replace(at, 10, preset);
    folder.Write("nameplate_faults.map", m);
    fs::copy_file(kFaults / "NameplateFaults.dta", folder.path() / "NameplateFaults.dta");
    folder.Write("bad.cfg", "0.1x\n0\n");
    const test::ConsoleRun run = test::RunInConsole((kFaults / "kalvo_case_nameplate_faults").string(),
                                                    folder.path(), Answers("nameplate_faults.map", "faults"));
    EXPECT_EQ(run.exit_code, 2) << run.out;
    std::size_t from = 0;
    for (const std::string& s : k.shown) {
      const std::size_t p = run.out.find(s, from);
      EXPECT_NE(p, std::string::npos) << s << "\n" << run.out;
      if (p != std::string::npos) from = p;
    }
    for (const std::string& s : k.absent) EXPECT_EQ(run.out.find(s), std::string::npos) << s << "\n" << run.out;
    std::string banner = "ERROR: Abnormal termination of KALVO by ";
    banner += k.routine;
    banner.resize(40 + 12, ' ');
    EXPECT_NE(run.out.find(banner + "\n"), std::string::npos) << run.out;
  }
}

// Valid data for every model: the run goes to its end.
TEST(NameplateCaseProgram, ValidDataRunsToTheEnd) {
  test::ScratchFolder folder;
  for (const char* f : {"nameplate_faults.map", "NameplateFaults.dta"}) fs::copy_file(kFaults / f, folder.path() / f);
  const test::ConsoleRun run = test::RunInConsole((kFaults / "kalvo_case_nameplate_faults").string(),
                                                  folder.path(), Answers("nameplate_faults.map", "faults"));
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

}  // namespace
}  // namespace kalvo
