// Time per step of the line solution against that of the subsystem
// solutions, on a chain of 100 three-conductor Bergeron lines joining 101
// electrical subsystems of three nodes each. Subsystem 1 holds a source
// behind a resistance on each node; every node has a resistance to ground;
// line k joins the three nodes of subsystem k to those of subsystem k + 1
// (travel times of 10 and 12 steps, losses, default transformation). The
// case is written as map and page files and read by the case reader, so the
// line scan, the line input and the stamp are those of a real run.
//
//   lines_us       TLINE_HIST + TLINE_ENDS per step
//   subsystems_us  the rest of the network solution per step (the 101
//                  subsystem solutions with their injections and updates)
//   step_us        the whole step (the iteration time)
//
// The engine's calls of TLINE_HIST, TLINE_ENDS and NETSOLVE reach this
// program's wrappers (linked with --wrap), which time them.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_lines
//   build-bench/bench/kalvo_bench_lines

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "input/case_head.hpp"
#include "input/case_input.hpp"
#include "net_case.hpp"

namespace kalvo::linebench {

using Clock = std::chrono::steady_clock;

constexpr int kSubsystems = 101;
constexpr int kSteps = 2000;

// Time spent in the wrapped routines while a benchmark runs.
struct Probe {
  bool on = false;
  std::int64_t lines_ns = 0;
  std::int64_t netsolve_ns = 0;
};
Probe g_probe;

std::int64_t since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

void write_case(const std::filesystem::path& dir) {
  const int nodes = 3 * kSubsystems;
  std::ostringstream map;
  map << "DIMENSIONS:\n NODES = 3\n SUBSYS = " << kSubsystems << "\n BRANCHES = 6\n NNODES = " << nodes + 10
      << "\n SUBSYSPAGE = " << kSubsystems << "\n OGBS = 1\n NPAGES = 1\n"
      << "PARAMETERS:\nTIME_STEP = 50.0E-6\nPRINT_STEP = 50.0E-6\nFINISH_TIME = 1.0\n"
      << "SUBSYSDIM:\n" << kSubsystems;
  for (int s = 0; s < kSubsystems; ++s) map << " 3";
  map << "\nSUBS:\n" << kSubsystems;
  for (int s = 1; s <= kSubsystems; ++s) map << ' ' << s;
  map << "\nMAP: chain.dta\n0 " << nodes;
  for (int s = 0; s < kSubsystems; ++s) map << " 1 2 3";
  map << "\n0 " << kSubsystems;
  for (int s = 1; s <= kSubsystems; ++s) map << ' ' << s << ' ' << s << ' ' << s;
  map << "\n0 0\nGLOBAL_TLINES:\n";
  for (int k = 1; k < kSubsystems; ++k) {
    map << "3 0 " << k << ' ' << k + 1 << " 0.1 1000.0 100.0 0.5 0.5 /\n";
    map << "1 1 0.6 600.0 0.05 0.05 0.0 0.0 0.0 /\n";
    map << "2 2 0.5 300.0 0.02 0.02 0.0 0.0 0.0 /\n";
    map << "3 3 0.5 300.0 0.02 0.02 0.0 0.0 0.0 /\n";
  }
  map << "ENDCASE:\n";
  std::ofstream(dir / "chain.map") << map.str();

  std::ostringstream page;
  page << "BRANCHES:\n";
  for (int p = 1; p <= 3; ++p) page << "0 " << p << " RE 1.0 " << 100.0 * p << "\n";
  for (int n = 1; n <= nodes; ++n) page << n << " 0 R 500.0\n";
  page << "ENDPAGE:\n";
  std::ofstream(dir / "chain.dta") << page.str();
}

// The case read once, in a scratch folder, as the engine reads it.
void read_case() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/kalvo_line_bench_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) std::abort();
  write_case(dir);
  std::filesystem::current_path(dir);
  input::reset_case_input();
  CURRUN = 1;
  NRUNS = 1;
  ISFIRSTRUN = true;
  ISLASTRUN = true;
  STARTMODE = "DATA";
  STARTFNAME = "chain.map";
  READDATA();
  nettest::start_run();
  nettest::step({}, kSteps + 2);
}

void BM_LineChain(benchmark::State& state) {
  read_case();
  g_probe = Probe{};
  g_probe.on = true;
  const auto t0 = Clock::now();
  for (auto _ : state) nettest::step({}, kSteps + 2);
  const double steps = static_cast<double>(state.iterations());
  const double step_us = 1e-3 * static_cast<double>(since(t0)) / steps;
  g_probe.on = false;
  const double lines_us = 1e-3 * static_cast<double>(g_probe.lines_ns) / steps;
  state.counters["lines"] = NTLINES;
  state.counters["subsystems"] = NSUBSYS;
  state.counters["lines_us"] = lines_us;
  state.counters["subsystems_us"] = 1e-3 * static_cast<double>(g_probe.netsolve_ns) / steps - lines_us;
  state.counters["step_us"] = step_us;
  benchmark::DoNotOptimize(VNODE(1, kSubsystems));
}
BENCHMARK(BM_LineChain)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace kalvo::linebench

extern "C" {
void __real__ZN5kalvo10TLINE_HISTEv();
void __real__ZN5kalvo10TLINE_ENDSEv();
void __real__ZN5kalvo8NETSOLVEEv();

void __wrap__ZN5kalvo10TLINE_HISTEv() {
  using namespace kalvo::linebench;
  const auto t0 = Clock::now();
  __real__ZN5kalvo10TLINE_HISTEv();
  if (g_probe.on) g_probe.lines_ns += since(t0);
}

void __wrap__ZN5kalvo10TLINE_ENDSEv() {
  using namespace kalvo::linebench;
  const auto t0 = Clock::now();
  __real__ZN5kalvo10TLINE_ENDSEv();
  if (g_probe.on) g_probe.lines_ns += since(t0);
}

void __wrap__ZN5kalvo8NETSOLVEEv() {
  using namespace kalvo::linebench;
  const auto t0 = Clock::now();
  __real__ZN5kalvo8NETSOLVEEv();
  if (g_probe.on) g_probe.netsolve_ns += since(t0);
}
}

BENCHMARK_MAIN();
