#pragma once
// Helpers of the case-input tests: a scratch folder that is the working
// folder during a test, files written into it with LF or CR LF line ends,
// the fixtures of tests/input/data copied into it, and console capture.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"
#include "base/units.hpp"
#include "input/case_head.hpp"

namespace kalvo::test {

enum class LineEnd { LF, CRLF };

inline std::string LineEndName(const ::testing::TestParamInfo<LineEnd>& info) {
  return info.param == LineEnd::LF ? "LF" : "CRLF";
}

// Runs f with standard output captured; a fatal stop is caught and noted.
template <class F>
Captured Capture(F&& f) {
  return CaptureConsole(std::forward<F>(f));
}

// Text with its '\n' line ends written as the line-end style asks.
inline std::string WithLineEnds(const std::string& text, LineEnd le) {
  if (le == LineEnd::LF) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The folder of the case fixtures in the source tree.
inline std::filesystem::path FixtureRoot() {
  return std::filesystem::path(KALVO_TEST_DATA_DIR) / "input" / "data";
}

// Base of the tests that read files: a scratch working folder, the case
// input state as at program start, and files in the line-end style of the
// test's parameter.
class InputFileTest : public ::testing::TestWithParam<LineEnd> {
 protected:
  void SetUp() override { input::reset_case_input(); }
  void TearDown() override { input::reset_case_input(); }

  void Write(const std::string& name, const std::string& text) {
    WriteFile(folder_.path() / name, WithLineEnds(text, GetParam()));
  }
  // Copies every file of tests/input/data/<sub> into the working folder.
  void CopyFixture(const std::string& sub) {
    for (const auto& e : std::filesystem::directory_iterator(FixtureRoot() / sub)) {
      if (!e.is_regular_file()) continue;
      WriteFile(folder_.path() / e.path().filename(), WithLineEnds(ReadFile(e.path()), GetParam()));
    }
  }
  const std::filesystem::path& Folder() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
};

}  // namespace kalvo::test
