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
#include "line_chain.hpp"
#include "net_case.hpp"

namespace kalvo::mfdtdbench {

constexpr int kSubsystems = 101;
constexpr int kSegments = 8;
constexpr int kSteps = 2000;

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
  std::ostringstream map;
  chainbench::chain_map_head(map, kSubsystems);
  for (int k = 1; k < kSubsystems; ++k) {
    map << "ORVEN Line Constants\n3 0\n" << k << " 1 2 3 1 0 1 0\n" << k + 1 << " 1 2 3 1 0 1 0\n"
        << "TLINE-INPUT-DATA  mline.tli\nTLINE-OUTPUT-DATA mline.tlo\n";
  }
  map << "ENDCASE:\n";
  std::ofstream(dir / "chain.map") << map.str();
  std::ofstream(dir / "mline.tlo") << line_file();

  chainbench::write_chain_page(dir, kSubsystems);
}

void read_case() {
  static bool done = false;
  if (done) return;
  done = true;
  chainbench::read_chain_case("/tmp/kalvo_mfdtd_bench_XXXXXX", write_case);
  if (NTLINES_MF != kSubsystems - 1 || MFBASIC5(1) != kSegments || MFBASIC6(1) != 4) std::abort();
  nettest::start_run();
  nettest::step({}, kSteps + 2);
}

void BM_MfdtdChain(benchmark::State& state) {
  read_case();
  const chainbench::ChainTimes t = chainbench::time_chain_steps(state, kSteps + 2);
  const double step_us = t.step_us, hist_us = t.hist_us, subsystems_us = t.subsystems_us;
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

BENCHMARK_MAIN();
