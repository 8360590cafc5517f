#pragma once
// Helpers of the network tests: a clean engine state around every test and
// console capture of fatal stops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/fatal.hpp"
#include "net_case.hpp"

namespace kalvo::nettest {

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_network_state(); }
  void TearDown() override { reset_network_state(); }
};

struct Stop {
  bool stopped = false;
  std::string out;
  bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// Runs f with standard output captured; a fatal stop is caught and noted.
template <class F>
Stop capture_stop(F&& f) {
  Stop r;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const FatalStop&) {
    r.stopped = true;
  }
  std::fflush(stdout);
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

// |a - b| <= tol |b| (or tol when b is 0).
inline ::testing::AssertionResult near_rel(double a, double b, double tol = 1e-12) {
  const double scale = b == 0.0 ? 1.0 : std::fabs(b);
  if (std::fabs(a - b) <= tol * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " differs from " << b << " by " << std::fabs(a - b) / scale
                                       << " relative";
}

}  // namespace kalvo::nettest
