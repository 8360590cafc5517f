// Time per step of the converter-control blocks beside the network
// benchmark's ladder: the three-phase ladder of 1000 sections (3003 nodes,
// the network benchmark's data) on the sparse path, and per step 1002 block
// calls in six equal shares of 167: ESYS1 (driving the ladder's source
// branches), PLL_RUN (on the source-end voltages, PLL_CHK in the begin
// pass), KALVO_ZCD, KALVO_SONON, FIRE_BLOCK and XOR_SIGN, each call on its
// own storage slice.
//
//   steps        time per step of the whole step; counters, per step and
//                measured inside the same steps: network_us (the network
//                solution), blocks_us (the 1002 calls) and blocks/network.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_source_blocks
//   build-bench/bench/kalvo_bench_source_blocks

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "controls/events.hpp"
#include "controls/firing.hpp"
#include "controls/logic.hpp"
#include "controls/pll.hpp"
#include "controls/sources.hpp"
#include "ladder.hpp"
#include "net_case.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSections = 1000;
constexpr int kShare = 167;  // calls of each of the six blocks per step

std::int64_t g_network_ns = 0, g_blocks_ns = 0;
bool g_built = false;

void build_case() {
  Dimensions d;
  d.nodes = ladder_nodes(kSections);
  d.branches = ladder_branches(kSections);
  d.sparsity = 1;
  d.sparse = true;
  d.stor = 12 * kShare;
  begin_case(d, kDelt);
  add_ladder(kSections);
  end_case();
  g_built = true;
}

void begin() {
  for (int k = 0; k < kShare; ++k) PLL_CHK(10000.0, 50.0);
}

void blocks() {
  const double va = VNODE(1, 1), vb = VNODE(2, 1), vc = VNODE(3, 1);
  const std::int32_t request = vb > 0.0 ? 1 : 0;
  double pair[2];
  double theta = 0.0, err = 0.0, f = 0.0, y = 0.0;
  double acc = 0.0;
  for (int k = 0; k < kShare; ++k) {
    const double shift = 1e-3 * k;
    ESYS1(1, 1, 2, 3, 10000.0, kOmega, 0.0);
    PLL_RUN(va, vb, vc, 50.0, 900.0, 0.0, 0.0, 1.2, 0.8, theta, err, f);
    KALVO_ZCD(va + shift, pair);
    acc += pair[1];
    KALVO_SONON(vb, shift, 0.002, 1, pair);
    acc += pair[0];
    acc += FIRE_BLOCK(request, 0, 1000000, 0, 0.004);
    XOR_SIGN(va, vc + shift, y);
    acc += y + theta;
  }
  benchmark::DoNotOptimize(acc);
}

void one_step() {
  const bool first = CURSTEP == 0;
  start_step(begin);
  const auto t0 = Clock::now();
  blocks();
  const auto t1 = Clock::now();
  if (first) form_diagonals();
  NETSOLVE();
  const auto t2 = Clock::now();
  g_blocks_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  g_network_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
  ++CURSTEP;
}

void BM_Steps(benchmark::State& state) {
  if (!g_built) build_case();
  start_run();
  for (int k = 0; k < 400; ++k) one_step();
  g_network_ns = g_blocks_ns = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    one_step();
    ++steps;
  }
  const double n = static_cast<double>(steps);
  state.counters["network_us"] = 1e-3 * static_cast<double>(g_network_ns) / n;
  state.counters["blocks_us"] = 1e-3 * static_cast<double>(g_blocks_ns) / n;
  state.counters["blocks/network"] = static_cast<double>(g_blocks_ns) / static_cast<double>(g_network_ns);
  state.counters["calls"] = 6 * kShare;
  state.counters["nodes"] = 3 * (kSections + 1);
}

BENCHMARK(BM_Steps)->Name("steps")->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
