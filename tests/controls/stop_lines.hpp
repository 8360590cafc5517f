#pragma once
// The report of a model that stops the run: its error lines in order, then
// the banner naming the routine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/console_capture.hpp"

namespace kalvo::test {

inline void ExpectStop(const Captured& c, const std::vector<std::string>& errors, const std::string& routine) {
  EXPECT_TRUE(c.stopped) << c.all();
  int at = 0;
  for (const std::string& e : errors) {
    const std::string line = " ***ERROR** " + e;
    int found = -1;
    for (int i = at; i < static_cast<int>(c.lines.size()); ++i) {
      if (c.lines[static_cast<std::size_t>(i)] == line) {
        found = i;
        break;
      }
    }
    EXPECT_GE(found, 0) << "missing: [" << line << "]\n" << c.all();
    if (found >= 0) at = found + 1;
  }
  std::string banner = " ERROR: Abnormal termination of KALVO by ";
  banner += routine;
  banner.resize(53, ' ');
  EXPECT_GE(c.find(banner, at), 0) << "missing: [" << banner << "]\n" << c.all();
}

}  // namespace kalvo::test
