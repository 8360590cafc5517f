#pragma once
// Console output captured by tests: its lines, and whether a fatal stop
// ended the call.

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "base/units.hpp"

namespace kalvo::test {

// The lines written to standard output, without their line ends.
inline std::vector<std::string> SplitLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t nl = out.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

struct Captured {
  std::vector<std::string> lines;
  bool stopped = false;  // a fatal stop ended the call
  int status = 0;

  bool has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Index of the first line holding text at or after `from`, or -1.
  int find(const std::string& text, int from = 0) const {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
  }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

// Runs f with standard output captured (the console unit and both C and
// C++ streams flushed around it); a fatal stop is caught and noted.
template <class F>
Captured CaptureConsole(F&& f) {
  Captured c;
  flush_unit(kConsoleOutputUnit);
  std::cout.flush();
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const FatalStop& e) {
    c.stopped = true;
    c.status = e.status();
  }
  flush_unit(kConsoleOutputUnit);
  std::cout.flush();
  std::fflush(stdout);
  c.lines = SplitLines(::testing::internal::GetCapturedStdout());
  return c;
}

}  // namespace kalvo::test
