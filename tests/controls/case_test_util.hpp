#pragma once
// Helpers of the tests that run the cases of tests/cases as a user runs them:
// a case folder of the build tree copied into a scratch folder and run in
// console mode, and the numbers of one output line.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/runloop_test_util.hpp"

namespace kalvo::test {

// FILES of the built case NAME copied into DIR, and the case run there with
// the console answers for its map file and output name.
inline ConsoleRun RunBuiltCase(const std::filesystem::path& dir, const std::string& name,
                               const std::vector<std::string>& files) {
  const std::filesystem::path built = std::filesystem::path(KALVO_BUILD_DIR) / "tests" / "cases" / name;
  for (const std::string& f : files) std::filesystem::copy_file(built / f, dir / f);
  std::string answers = "0\n0\n";
  answers += name;
  answers += ".map\n1\n1\n";
  answers += name;
  answers += "\n0\n0\n";
  std::string program = "kalvo_case_";
  program += name;
  return RunInConsole((built / program).string(), dir, answers);
}

// The values of one line of an output data file.
inline std::vector<double> Values(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double d = 0;
  while (in >> d) v.push_back(d);
  return v;
}

}  // namespace kalvo::test
