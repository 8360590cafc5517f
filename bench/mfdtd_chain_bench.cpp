// Time per step of the MFDTD line update against that of the subsystem
// solutions, on the chain case of the line bench with every line an MFDTD
// line: 100 three-conductor lines of 8 spatial segments and 4 poles of the
// series-impedance fit joining 101 electrical subsystems of three nodes
// each. Subsystem 1 holds a source behind a resistance on each node; every
// node has a resistance to ground. The case is written as map and page
// files and a line-constants file, and read by the case reader.
//
//   hist_us        TLINE_HIST per step
//   subsystems_us  the rest of the network solution per step (the 101
//                  subsystem solutions with their injections and updates,
//                  without TLINE_HIST and TLINE_ENDS)
//   hist/subsys    hist_us / subsystems_us
//   segment_ns     hist_us per line segment
//   step_us        the whole step (the iteration time)
//   v_end          a voltage at the far end of the chain (finite: stable)
//
// Times are the processor time of the thread.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_mfdtd
//   build-bench/bench/kalvo_bench_mfdtd

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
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

namespace kalvo::mfdtdbench {

std::int64_t now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr int kSubsystems = 101;
constexpr int kSegments = 8;
constexpr int kSteps = 2000;

struct Probe {
  bool on = false;
  std::int64_t hist_ns = 0;
  std::int64_t lines_ns = 0;
  std::int64_t netsolve_ns = 0;
};
Probe g_probe;

// 3 conductors; 4.0E8 m/s (above every modal velocity of these matrices)
// at 50 us is 20 km per step: 170 km are 8 segments. Four real poles with
// residues A = r alpha (r = 2.0E-5 ohm/m on the diagonal, a quarter of it
// off it): a series resistance that rises with frequency.
std::string line_file() {
  std::ostringstream f;
  f << "MFDTD  3  4\n4.0E8\n170000.0\n";
  auto matrix = [&](double diag, double off) {
    for (int i = 1; i <= 3; ++i)
      for (int j = i; j <= 3; ++j) f << (i == j ? diag : off) << "\n";
  };
  matrix(1.0e-4, 2.5e-5);     // R
  matrix(1.0e-6, 3.0e-7);     // L
  matrix(1.0e-11, 0.0);       // G
  matrix(1.1e-11, -1.0e-12);  // C
  f << "4\n";
  for (double alpha : {-1.0e2, -1.0e3, -1.0e4, -1.0e5}) {
    f << "(" << alpha << ",0.0)\n";
    for (int i = 1; i <= 3; ++i)
      for (int j = i; j <= 3; ++j) f << "(" << 2.0e-5 * alpha * (i == j ? 1.0 : 0.25) << ",0.0)\n";
  }
  return f.str();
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
    map << "ORVEN Line Constants\n3 0\n" << k << " 1 2 3 1 0 1 0\n" << k + 1 << " 1 2 3 1 0 1 0\n"
        << "TLINE-INPUT-DATA  mline.tli\nTLINE-OUTPUT-DATA mline.tlo\n";
  }
  map << "ENDCASE:\n";
  std::ofstream(dir / "chain.map") << map.str();
  std::ofstream(dir / "mline.tlo") << line_file();

  std::ostringstream page;
  page << "BRANCHES:\n";
  for (int p = 1; p <= 3; ++p) page << "0 " << p << " RE 1.0 " << 100.0 * p << "\n";
  for (int n = 1; n <= nodes; ++n) page << n << " 0 R 500.0\n";
  page << "ENDPAGE:\n";
  std::ofstream(dir / "chain.dta") << page.str();
}

void read_case() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/kalvo_mfdtd_bench_XXXXXX";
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
  if (NTLINES_MF != kSubsystems - 1 || MFBASIC5(1) != kSegments || MFBASIC6(1) != 4) std::abort();
  nettest::start_run();
  nettest::step({}, kSteps + 2);
}

void BM_MfdtdChain(benchmark::State& state) {
  read_case();
  g_probe = Probe{};
  g_probe.on = true;
  const std::int64_t t0 = now_ns();
  for (auto _ : state) nettest::step({}, kSteps + 2);
  const double steps = static_cast<double>(state.iterations());
  const double step_us = 1e-3 * static_cast<double>(now_ns() - t0) / steps;
  g_probe.on = false;
  const double hist_us = 1e-3 * static_cast<double>(g_probe.hist_ns) / steps;
  const double lines_us = 1e-3 * static_cast<double>(g_probe.lines_ns) / steps;
  const double subsystems_us = 1e-3 * static_cast<double>(g_probe.netsolve_ns) / steps - lines_us;
  state.counters["lines"] = NTLINES_MF;
  state.counters["hist_us"] = hist_us;
  state.counters["subsystems_us"] = subsystems_us;
  state.counters["hist/subsys"] = hist_us / subsystems_us;
  state.counters["segment_ns"] = 1e3 * hist_us / (NTLINES_MF * kSegments);
  state.counters["step_us"] = step_us;
  state.counters["v_end"] = VNODE(1, kSubsystems);
  benchmark::DoNotOptimize(VNODE(1, kSubsystems));
}
BENCHMARK(BM_MfdtdChain)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace kalvo::mfdtdbench

extern "C" {
void __real__ZN5kalvo10TLINE_HISTEv();
void __real__ZN5kalvo10TLINE_ENDSEv();
void __real__ZN5kalvo8NETSOLVEEv();

void __wrap__ZN5kalvo10TLINE_HISTEv() {
  using namespace kalvo::mfdtdbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo10TLINE_HISTEv();
  if (!g_probe.on) return;
  const std::int64_t t = now_ns() - t0;
  g_probe.hist_ns += t;
  g_probe.lines_ns += t;
}

void __wrap__ZN5kalvo10TLINE_ENDSEv() {
  using namespace kalvo::mfdtdbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo10TLINE_ENDSEv();
  if (g_probe.on) g_probe.lines_ns += now_ns() - t0;
}

void __wrap__ZN5kalvo8NETSOLVEEv() {
  using namespace kalvo::mfdtdbench;
  const std::int64_t t0 = now_ns();
  __real__ZN5kalvo8NETSOLVEEv();
  if (g_probe.on) g_probe.netsolve_ns += now_ns() - t0;
}
}

BENCHMARK_MAIN();
