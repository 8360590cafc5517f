#pragma once
// Helpers of the tests that read whole cases through READDATA: the case
// folders of tests/cases copied into a scratch working folder, the run set-up
// of the engine main program, and the fatal-stop report taken apart.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "input/case_input.hpp"
#include "input_test_util.hpp"

namespace kalvo::test {

// The folder of a test case in the source tree.
inline std::filesystem::path CaseRoot(const std::string& name) {
  return std::filesystem::path(KALVO_TEST_DATA_DIR) / "cases" / name;
}

// Copies every file of tests/cases/<name> into dir, with the line ends asked.
inline void CopyCase(const std::string& name, const std::filesystem::path& dir, LineEnd le = LineEnd::LF) {
  for (const auto& e : std::filesystem::directory_iterator(CaseRoot(name))) {
    if (!e.is_regular_file()) continue;
    WriteFile(dir / e.path().filename(), WithLineEnds(ReadFile(e.path()), le));
  }
}

// Sets up run `run` of `runs` as the engine main program does and reads the
// case whose map file is `map` (in the working folder) with READDATA.
inline Captured ReadCase(const std::string& map, int run = 1, int runs = 1) {
  CURRUN = run;
  NRUNS = runs;
  ISFIRSTRUN = run == 1;
  ISLASTRUN = run == runs;
  STARTMODE = "DATA";
  STARTFNAME = map;
  return Capture([] { READDATA(); });
}

// Relative closeness for values computed along another path.
inline ::testing::AssertionResult Close(double got, double want, double rel = 1e-12) {
  const double tol = rel * std::max(std::fabs(want), 1e-300);
  if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not " << want;
}

// The fatal-stop report of a captured run: the lines before the banner, the
// context lines and the routine name.
struct StopReport {
  bool found = false;
  std::vector<std::string> before;  // console lines before the banner
  bool has_last_line = false;
  std::string last_line;            // without the line's leading blank, trimmed
  std::string data_file;            // after "Data file name: " (trimmed, without "...")
  std::string map_file;             // after "Map/snap file name: " (trimmed)
  std::string routine;              // trimmed
};

inline std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// True when the captured lines, trailing blanks trimmed, hold `want` one
// after another.
inline ::testing::AssertionResult HasRun(const Captured& c, const std::vector<std::string>& want) {
  std::vector<std::string> lines;
  for (const auto& l : c.lines) lines.push_back(TrimRight(l));
  for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < want.size() && all; ++k) all = lines[i + k] == want[k];
    if (all) return ::testing::AssertionSuccess();
  }
  std::string got;
  for (const auto& l : lines) got += l + "\n";
  return ::testing::AssertionFailure() << "lines not found; output:\n" << got;
}

inline StopReport ParseStop(const Captured& c) {
  StopReport r;
  const std::string rule = " " + std::string(57, '=');
  const std::string by = " ERROR: Abnormal termination of KALVO by ";
  int first = -1;
  for (int i = 0; i < static_cast<int>(c.lines.size()); ++i)
    if (c.lines[static_cast<std::size_t>(i)] == rule) {
      first = i;
      break;
    }
  if (first < 0) return r;
  r.found = true;
  for (int i = 0; i < first; ++i) r.before.push_back(TrimRight(c.lines[static_cast<std::size_t>(i)]));
  for (std::size_t i = static_cast<std::size_t>(first) + 1; i < c.lines.size(); ++i) {
    const std::string& l = c.lines[i];
    if (l == " Following is the last read data line:" && i + 1 < c.lines.size()) {
      r.has_last_line = true;
      r.last_line = TrimRight(c.lines[i + 1].substr(c.lines[i + 1].empty() ? 0 : 1));
      ++i;
    } else if (l.rfind(" Data file name: ", 0) == 0) {
      std::string f = l.substr(17);
      if (f.size() >= 3 && f.compare(f.size() - 3, 3, "...") == 0) f.resize(f.size() - 3);
      r.data_file = TrimRight(f);
    } else if (l.rfind(" Map/snap file name: ", 0) == 0) {
      r.map_file = TrimRight(l.substr(21));
    } else if (l.rfind(by, 0) == 0) {
      r.routine = TrimRight(l.substr(by.size()));
      break;
    }
  }
  return r;
}

}  // namespace kalvo::test
