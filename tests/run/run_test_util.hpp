#pragma once
// Helpers of the run-frame tests: console capture and a clean engine state.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "run/clock.hpp"
#include "run/engine_main.hpp"
#include "run/fatal_stop.hpp"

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
};

// Runs f with standard output captured; a fatal stop is caught and noted.
template <class F>
Captured Capture(F&& f) {
  Captured c;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const FatalStop& e) {
    c.stopped = true;
    c.status = e.status();
  }
  std::fflush(stdout);
  c.lines = SplitLines(::testing::internal::GetCapturedStdout());
  return c;
}

// The names the storage release reports, in order.
inline std::vector<std::string>& ReleaseCalls() {
  static std::vector<std::string> calls;
  return calls;
}
inline void RecordRelease(std::string_view name) { ReleaseCalls().emplace_back(name); }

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
    RESET_ENGINE_STATE();
    ReleaseCalls().clear();
    RELEASE_TRACE = &RecordRelease;
  }
};

// A banner of the fatal-stop service for context code 0.
inline std::vector<std::string> Banner(const std::string& name12) {
  const std::string rule = " " + std::string(57, '=');
  return {rule, " ERROR: Abnormal termination of KALVO by " + name12, rule, " "};
}

inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace kalvo::test
