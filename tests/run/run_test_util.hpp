#pragma once
// Helpers of the run-frame tests: console capture and a clean engine state.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "tests/common/console_capture.hpp"
#include "base/units.hpp"
#include "run/case_routines.hpp"
#include "run/clock.hpp"
#include "run/engine_main.hpp"
#include "run/fatal_stop.hpp"
#include "fnames.hpp"
#include "s0.hpp"
#include "s1.hpp"

namespace kalvo::test {

// Runs f with standard output captured; a fatal stop is caught and noted.
template <class F>
Captured Capture(F&& f) {
  return CaptureConsole(std::forward<F>(f));
}

// The names the storage release reports, in order.
inline std::vector<std::string>& ReleaseCalls() {
  static std::vector<std::string> calls;
  return calls;
}
inline void RecordRelease(std::string_view name) { ReleaseCalls().emplace_back(name); }

// The map file of a case without network: the time step, output interval
// and finish time given (a finish time below the output interval is raised
// to it, so that the case reader has nothing to warn about), and NSUBSYS
// electrical subsystems when there are any.
inline std::string MinimalMapText(double delt, double print, double fintim, int nsubsys) {
  std::ostringstream t;
  t.precision(17);
  t << "DIMENSIONS:\n";
  if (nsubsys > 0) t << "SUBSYS = " << nsubsys << "\n";
  t << "PARAMETERS:\n";
  t << "TIME_STEP = " << delt << "\n";
  t << "PRINT_STEP = " << print << "\n";
  t << "FINISH_TIME = " << (fintim > print ? fintim : print) << "\n";
  t << "ENDCASE:\n";
  return t.str();
}

// A scratch folder that is the working folder while the object lives,
// holding the map file STARTFNAME of a case without network made from the
// run values the test set before (DELT and PRINT, 50 us and 250 us when not
// set; FINTIM; NSUBSYS): what the case reader reads in place of a study.
class MinimalCaseFolder {
 public:
  MinimalCaseFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvo_run_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::ofstream(dir_ / std::string(STARTFNAME.trimmed()), std::ios::binary)
        << MinimalMapText(DELT > 0.0 ? DELT : 50e-6, PRINT > 0.0 ? PRINT : 250e-6, FINTIM, NSUBSYS);
    std::filesystem::current_path(dir_);
  }
  ~MinimalCaseFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  MinimalCaseFolder(const MinimalCaseFolder&) = delete;
  MinimalCaseFolder& operator=(const MinimalCaseFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

// Every test starts from the state at program start.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    RELEASE_TRACE = nullptr;
  }
  static void Reset() {
    RELEASE_TRACE = nullptr;
    CLOCK_SOURCE = nullptr;
    // Files a stopped run left open, and no case routines unless a test
    // chooses them.
    close_all_units();
    SELECT_CASE_TOP(nullptr);
    MODULE_ENTRY_TRACE = nullptr;
    RESET_ENGINE_STATE();
    ReleaseCalls().clear();
    RELEASE_TRACE = &RecordRelease;
  }
};

// A banner of the fatal-stop service for context code 0.
inline std::vector<std::string> Banner(const std::string& name12) {
  // Built by appending (string sums draw a false restrict warning from the
  // optimiser).
  std::string rule = " ";
  rule.append(57, '=');
  std::string line = " ERROR: Abnormal termination of KALVO by ";
  line.append(name12);
  return {rule, line, rule, " "};
}

inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace kalvo::test
