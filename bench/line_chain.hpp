#pragma once
// The chain of line benchmarks: SUBSYSTEMS subsystems of three nodes in a
// row, joined by one three-conductor line each, a three-phase source of
// 1 ohm at the first and 500 ohm from every node to ground; the case read
// from its map and page files as the engine reads them. The line routines
// and the subsystem solution are timed through linker wraps of TLINE_HIST,
// TLINE_ENDS and NETSOLVE (defined here: include this header in one file of
// a benchmark executable linked with those wraps).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "input/case_input.hpp"
#include "net_case.hpp"

namespace kalvo::chainbench {

// The processor time of this thread: on a loaded machine the shares of the
// line and subsystem solutions stay right when the wall time does not.
inline std::int64_t now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Time spent in the wrapped routines while a benchmark runs.
struct Probe {
  bool on = false;
  std::int64_t hist_ns = 0;
  std::int64_t lines_ns = 0;
  std::int64_t netsolve_ns = 0;
};
inline Probe g_probe;

// Per step, in microseconds: the whole step, the line histories, every
// line routine, and the subsystem solutions without the line routines.
struct ChainTimes {
  double step_us = 0.0;
  double hist_us = 0.0;
  double lines_us = 0.0;
  double subsystems_us = 0.0;
};

// The benchmark's steps taken (a run of NSTEPS steps) and timed.
inline ChainTimes time_chain_steps(benchmark::State& state, std::int32_t nsteps) {
  g_probe = Probe{};
  g_probe.on = true;
  const std::int64_t t0 = now_ns();
  for (auto _ : state) nettest::step({}, nsteps);
  const double steps = static_cast<double>(state.iterations());
  ChainTimes t;
  t.step_us = 1e-3 * static_cast<double>(now_ns() - t0) / steps;
  g_probe.on = false;
  t.hist_us = 1e-3 * static_cast<double>(g_probe.hist_ns) / steps;
  t.lines_us = 1e-3 * static_cast<double>(g_probe.lines_ns) / steps;
  t.subsystems_us = 1e-3 * static_cast<double>(g_probe.netsolve_ns) / steps - t.lines_us;
  return t;
}

// The map file up to its global lines: the dimensions, parameters and
// subsystem pages of the chain of SUBSYSTEMS subsystems.
inline void chain_map_head(std::ostream& map, int subsystems) {
  const int nodes = 3 * subsystems;
  map << "DIMENSIONS:\n NODES = 3\n SUBSYS = " << subsystems << "\n BRANCHES = 6\n NNODES = " << nodes + 10
      << "\n SUBSYSPAGE = " << subsystems << "\n OGBS = 1\n NPAGES = 1\n"
      << "PARAMETERS:\nTIME_STEP = 50.0E-6\nPRINT_STEP = 50.0E-6\nFINISH_TIME = 1.0\n"
      << "SUBSYSDIM:\n" << subsystems;
  for (int s = 0; s < subsystems; ++s) map << " 3";
  map << "\nSUBS:\n" << subsystems;
  for (int s = 1; s <= subsystems; ++s) map << ' ' << s;
  map << "\nMAP: chain.dta\n0 " << nodes;
  for (int s = 0; s < subsystems; ++s) map << " 1 2 3";
  map << "\n0 " << subsystems;
  for (int s = 1; s <= subsystems; ++s) map << ' ' << s << ' ' << s << ' ' << s;
  map << "\n0 0\nGLOBAL_TLINES:\n";
}

// The page of the chain: the source and the loads of its 3 SUBSYSTEMS nodes.
inline void write_chain_page(const std::filesystem::path& dir, int subsystems) {
  std::ostringstream page;
  page << "BRANCHES:\n";
  for (int p = 1; p <= 3; ++p) page << "0 " << p << " RE 1.0 " << 100.0 * p << "\n";
  for (int n = 1; n <= 3 * subsystems; ++n) page << n << " 0 R 500.0\n";
  page << "ENDPAGE:\n";
  std::ofstream(dir / "chain.dta") << page.str();
}

// A scratch folder made from PATTERN (ending in XXXXXX), the case written
// there by WRITE(folder) and read from chain.map as the engine reads it.
template <class Write>
void read_chain_case(std::string pattern, Write&& write) {
  const char* dir = ::mkdtemp(pattern.data());
  if (dir == nullptr) std::abort();
  write(std::filesystem::path(dir));
  std::filesystem::current_path(dir);
  input::reset_case_input();
  CURRUN = 1;
  NRUNS = 1;
  ISFIRSTRUN = true;
  ISLASTRUN = true;
  STARTMODE = "DATA";
  STARTFNAME = "chain.map";
  READDATA();
}

}  // namespace kalvo::chainbench

extern "C" {
void __real__ZN5kalvo10TLINE_HISTEv();
void __real__ZN5kalvo10TLINE_ENDSEv();
void __real__ZN5kalvo8NETSOLVEEv();

void __wrap__ZN5kalvo10TLINE_HISTEv() {
  using namespace kalvo::chainbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo10TLINE_HISTEv();
  if (!g_probe.on) return;
  const std::int64_t t = now_ns() - t0;
  g_probe.hist_ns += t;
  g_probe.lines_ns += t;
}

void __wrap__ZN5kalvo10TLINE_ENDSEv() {
  using namespace kalvo::chainbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo10TLINE_ENDSEv();
  if (g_probe.on) g_probe.lines_ns += now_ns() - t0;
}

void __wrap__ZN5kalvo8NETSOLVEEv() {
  using namespace kalvo::chainbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo8NETSOLVEEv();
  if (g_probe.on) g_probe.netsolve_ns += now_ns() - t0;
}
}
