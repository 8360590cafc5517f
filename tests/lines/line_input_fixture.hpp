#pragma once
// Fixture of the line input tests: the case input and the line counters
// cleared around each test, and a case of one map file, one page and the
// line-constants files written into a scratch folder and read.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "include/s2.hpp"
#include "tests/input/case_read_util.hpp"

namespace kalvo::test {

class LineInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input::reset_case_input();
    SCTLINE_RUN.fill(0);
    NTAUSHORT = 0;
    TAUABORT = LFALSE;
  }
  void TearDown() override { input::reset_case_input(); }

  // MAP as case.map, PAGE (ENDPAGE added) as p.dta and the named FILES
  // written, and the case read.
  Captured ReadFiles(const std::string& map, const std::string& page,
                     const std::vector<std::pair<std::string, std::string>>& files = {}) {
    WriteFile(folder_.path() / "case.map", map);
    WriteFile(folder_.path() / "p.dta", page + "ENDPAGE:\n");
    for (const auto& [name, text] : files) WriteFile(folder_.path() / name, text);
    return ReadCase("case.map");
  }

  ScratchFolder folder_;
};

}  // namespace kalvo::test
