// Time per step of the line solution against that of the subsystem
// solutions, on a chain of 100 three-conductor lines joining 101 electrical
// subsystems of three nodes each. Subsystem 1 holds a source behind a
// resistance on each node; every node has a resistance to ground; line k
// joins the three nodes of subsystem k to those of subsystem k + 1. The
// case is written as map and page files and read by the case reader, so the
// line scan, the line input and the stamp are those of a real run. The
// lines are, by benchmark:
//
//   BM_LineChain        Bergeron lines (travel times of 10 and 12 steps,
//                       losses, default transformation)
//   BM_FreDepChain      FRE-DEP lines: 3 modes, each with a surge impedance
//                       and a propagation fitted by 10 real poles
//   BM_FrePhaseChain    FRE-PHASE lines: 3 conductors, 10 admittance poles
//                       per column, 2 delay groups of 10 poles (one delay
//                       of a fractional number of steps)
//
//   hist_us        TLINE_HIST per step
//   lines_us       TLINE_HIST + TLINE_ENDS per step
//   subsystems_us  the rest of the network solution per step (the 101
//                  subsystem solutions with their injections and updates)
//   hist/subsys    hist_us / subsystems_us
//   step_us        the whole step (the iteration time)
//   v_end          a voltage at the far end of the chain (finite: stable)
//
// Times are the processor time of the thread.
//
// The engine's calls of TLINE_HIST, TLINE_ENDS and NETSOLVE reach this
// program's wrappers (linked with --wrap), which time them.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_lines
//   build-bench/bench/kalvo_bench_lines

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <cmath>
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
#include "line_chain.hpp"
#include "net_case.hpp"

namespace kalvo::linebench {

constexpr int kSubsystems = 101;
constexpr int kSteps = 2000;

enum class Model { Bergeron, FreDep, FrePhase };

// A real fit of n poles (and nz zeros): gain, then the zeros and poles in
// lines of up to six values.
std::string real_fit(int nz, int np, double gain, double first_pole, double spacing, double zero_ratio) {
  std::ostringstream f;
  f << nz << ' ' << np << ' ' << gain << '\n';
  auto values = [&](int count, double ratio) {
    for (int i = 0; i < count; ++i) {
      f << first_pole * std::pow(spacing, i) * ratio << ((i % 6 == 5 || i == count - 1) ? '\n' : ' ');
    }
  };
  values(nz, zero_ratio);
  values(np, 1.0);
  return f.str();
}

// The line-constants file shared by every phase-domain line of the chain.
std::string phase_file() {
  constexpr int n = 3, poles = 10, groups = 2;
  std::ostringstream f;
  f << "FRE-PHASE\nAdmittance Yc\nfitted per column\n" << n << "\nPoles and residues\n";
  for (int c = 1; c <= n; ++c) {
    f << poles << '\n';
    for (int p = 0; p < poles; ++p) {
      const double pole = 100.0 * std::pow(3.0, p);
      f << -pole << "\n0.0\n";
      for (int k = 1; k <= n; ++k) f << (k == c ? 1.0e-4 * pole : 0.0) << "\n0.0\n";
    }
  }
  for (int c = 1; c <= n; ++c)
    for (int k = 1; k <= n; ++k) f << (k == c ? 0.004 : -0.0005) << '\n';
  f << "Propagation\ndelay groups\n" << groups << "\nDelays\n0.5E-3\n0.61E-3\nPoles\n";
  for (int g = 0; g < groups; ++g) {
    f << poles << '\n';
    for (int p = 0; p < poles; ++p) f << -2.0e3 * std::pow(2.0, p + g) << "\n0.0\n";
  }
  f << "Residues\n";
  for (int g = 0; g < groups; ++g)
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        for (int p = 0; p < poles; ++p) {
          const double pole = 2.0e3 * std::pow(2.0, p + g);
          f << (i == j ? 0.045 : 0.002) * pole << "\n0.0\n";
        }
  return f.str();
}

void write_case(const std::filesystem::path& dir, Model model) {
  std::ostringstream map;
  chainbench::chain_map_head(map, kSubsystems);
  // Conductor k of the transformation, for modes 1 to 3 (unnormalised Clarke).
  const double clarke[3][3] = {{1.0, 1.0, 0.0}, {1.0, -0.5, 1.0}, {1.0, -0.5, -1.0}};
  for (int k = 1; k < kSubsystems; ++k) {
    if (model == Model::Bergeron) {
      map << "3 0 " << k << ' ' << k + 1 << " 0.1 1000.0 100.0 0.5 0.5 /\n";
      map << "1 1 0.6 600.0 0.05 0.05 0.0 0.0 0.0 /\n";
      map << "2 2 0.5 300.0 0.02 0.02 0.0 0.0 0.0 /\n";
      map << "3 3 0.5 300.0 0.02 0.02 0.0 0.0 0.0 /\n";
    } else if (model == Model::FreDep) {
      map << "FRE-DEP 3 0 " << k << ' ' << k + 1 << "\n";
      for (int m = 1; m <= 3; ++m) {
        map << m << ' ' << m << ' ' << (m == 1 ? 0.6 : 0.5) << '\n';
        map << real_fit(10, 10, m == 1 ? 600.0 : 300.0, 10.0, 3.0, 1.3);
        map << real_fit(9, 10, 1.0, 1.0e3, 2.0, 1.5);
        for (int j = 0; j < 3; ++j) map << "0 0 " << clarke[m - 1][j] << '\n';
      }
    } else {
      map << "ORVEN Line Constants\n3 0\n" << k << " 1 2 3 1 0 1 0\n" << k + 1
          << " 1 2 3 1 0 1 0\nTLINE-INPUT-DATA ph.tli\nTLINE-OUTPUT-DATA ph.tlo\n";
    }
  }
  if (model == Model::FrePhase) std::ofstream(dir / "ph.tlo") << phase_file();
  map << "ENDCASE:\n";
  std::ofstream(dir / "chain.map") << map.str();

  chainbench::write_chain_page(dir, kSubsystems);
}

// The case read, in a scratch folder, as the engine reads it.
void read_case(Model model) {
  chainbench::read_chain_case("/tmp/kalvo_line_bench_XXXXXX",
                              [&](const std::filesystem::path& dir) { write_case(dir, model); });
  nettest::start_run();
  nettest::step({}, kSteps + 2);
}

void run_chain(benchmark::State& state, Model model) {
  read_case(model);
  const chainbench::ChainTimes t = chainbench::time_chain_steps(state, kSteps + 2);
  const double step_us = t.step_us, lines_us = t.lines_us;
  state.counters["lines"] = NTLINES + NTLINES_PH;
  // A finite end voltage: the chain stayed stable.
  state.counters["v_end"] = VNODE(1, kSubsystems);
  state.counters["subsystems"] = NSUBSYS;
  const double hist_us = t.hist_us, subsystems_us = t.subsystems_us;
  state.counters["hist_us"] = hist_us;
  state.counters["lines_us"] = lines_us;
  state.counters["subsystems_us"] = subsystems_us;
  state.counters["hist/subsys"] = hist_us / subsystems_us;
  state.counters["step_us"] = step_us;
  benchmark::DoNotOptimize(VNODE(1, kSubsystems));
}

void BM_LineChain(benchmark::State& state) { run_chain(state, Model::Bergeron); }
void BM_FreDepChain(benchmark::State& state) { run_chain(state, Model::FreDep); }
void BM_FrePhaseChain(benchmark::State& state) { run_chain(state, Model::FrePhase); }
BENCHMARK(BM_LineChain)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreDepChain)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrePhaseChain)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);

}  // namespace kalvo::linebench

BENCHMARK_MAIN();
