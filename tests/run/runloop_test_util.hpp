#pragma once
// Helpers of the time-step loop tests: a case whose reading is done by hand
// (dimensions, storage, run parameters), test modules made of plain
// functions, a scratch working folder, and reading files back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "input/storage_init.hpp"
#include "run/case_routines.hpp"
#include "run/engine_main.hpp"
#include "run/runloop.hpp"
#include "run_test_util.hpp"
#include "tests/common/case_run.hpp"
#include "storage/storage.hpp"

extern char** environ;

namespace kalvo::test {

inline std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  return SplitLines(ReadText(p));
}

// The numbers of a line after its first `skip` characters.
inline std::vector<double> Numbers(const std::string& line, std::size_t skip = 0) {
  std::istringstream in(line.substr(std::min(skip, line.size())));
  std::vector<double> v;
  std::string w;
  while (in >> w) v.push_back(std::stod(w));
  return v;
}

// The storage of a case as its reader would leave it: ND from the counts
// given (every other entry 0), every array allocated and initialised.
inline void SetUpStorage(std::initializer_list<std::pair<int, int>> counts) {
  ND.fill(0);
  for (auto [k, v] : counts) ND(k) = v;
  std::int32_t status = -1;
  storage::allocate_storage(status, false);
  ASSERT_EQ(status, 0);
  INITSTOR();
  NSUBSYS = ND(nd::SUBSYS);
  NOGBS = ND(nd::OGBS);
}

// A module of plain functions, any of which may be empty:
// TestModule().Dyn(f).Out(g).Begin1(h).Begin2(k).
struct TestModule {
  std::function<void()> dsdyn, dsout, begin1, begin2;
  TestModule& Dyn(std::function<void()> f) { dsdyn = std::move(f); return *this; }
  TestModule& Out(std::function<void()> f) { dsout = std::move(f); return *this; }
  TestModule& Begin1(std::function<void()> f) { begin1 = std::move(f); return *this; }
  TestModule& Begin2(std::function<void()> f) { begin2 = std::move(f); return *this; }
};
inline TestModule& CurrentTestModule() {
  static TestModule m;
  return m;
}
inline const CaseModule* UseTestModule(TestModule m) {
  CurrentTestModule() = std::move(m);
  static const CaseModule module{
      "TestTop",
      [] { if (CurrentTestModule().dsdyn) CurrentTestModule().dsdyn(); },
      [] { if (CurrentTestModule().dsout) CurrentTestModule().dsout(); },
      [] { if (CurrentTestModule().begin1) CurrentTestModule().begin1(); },
      [] { if (CurrentTestModule().begin2) CurrentTestModule().begin2(); }};
  SELECT_CASE_TOP(&module);
  return &module;
}

// One run of the case set up by the test: the run set-up, then the loop,
// unconnected unless asked; console output captured.
inline Captured RunOneRun(bool connect = false) {
  if (CURRUN < 1) CURRUN = 1;
  INITCOM();
  std::int8_t report = 0;
  std::int8_t c = connect ? 1 : 0;
  Logical aborted = false;
  return Capture([&] { RUNLOOP(report, c, aborted); });
}

// Every line from the first that equals `first` on, or nothing.
inline std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k] == first) return {lines.begin() + static_cast<std::ptrdiff_t>(k), lines.end()};
  return {};
}

}  // namespace kalvo::test
