// Time per step of a network with many power-electronic switches, on the
// sparse path: one electrical subsystem of N + 1 nodes. A 60 Hz source of
// 1 kV peak behind 0.01 ohm drives node 1; N diodes lead from node 1 to
// nodes 2 .. N + 1, each loaded by 10 ohm to ground, so that every switch
// commutates twice per cycle at an interpolated instant.
//
//   steps/N         time per step of the whole step: the switch calls of the
//                   dynamics pass and the network solution (the iteration
//                   time); counter switches_us: the dynamics pass alone, per
//                   step, measured inside the same steps.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_switches
//   build-bench/bench/kalvo_bench_switches

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "net_case.hpp"
#include "power_electronics/peswitch.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDelt = 50e-6;
constexpr std::int32_t kSteps = 1000000;
constexpr double kOmega = 2.0 * 3.141592653589793 * 60.0;
// The source's zeros fall between the step instants.
constexpr double kPhase = 0.3;

std::int32_t g_switches = 0;
std::int64_t g_dynamics_ns = 0;

void build(std::int32_t n) {
  Dimensions d;
  d.nodes = n + 1;
  d.branches = 1 + 2 * n;
  d.sparsity = 1;
  d.sparse = true;
  d.stor = 25 * n + 1;
  begin_case(d, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 0.01, .source = true});
  for (std::int32_t k = 1; k <= n; ++k) {
    add_branch(1, {.from = 1, .to = k + 1, .switched = true});
    add_branch(1, {.from = k + 1, .to = 0, .r = 10.0});
  }
  end_case();
  g_switches = n;
}

// The dynamics pass: the source voltage and one diode call per switch.
void dynamics() {
  const auto t0 = Clock::now();
  EBR(1, 1) = std::sin(kOmega * TIME + kPhase);
  std::int32_t kind = 0;
  const std::int32_t gate = 0, permflag = 0;
  const double offset = 0.0, ron = 0.001, roff = 1e6, vfbo = 1e6, vrbd = 1e6, vf = 0.0, toff = 0.0;
  for (std::int32_t k = 1; k <= g_switches; ++k) {
    const std::int32_t br = 2 * k;
    PESWITCH(1, br, ron, roff, gate, offset, kind, permflag, vfbo, vrbd, vf, toff);
  }
  g_dynamics_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

const Models& models() {
  static const Models m{nullptr, &dynamics};
  return m;
}

void BM_Steps(benchmark::State& state, std::int32_t n) {
  if (g_switches != n) build(n);
  start_run();
  // A few cycles first, so that every switch has commutated.
  for (int k = 0; k < 2000; ++k) step(models(), kSteps);
  g_dynamics_ns = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    step(models(), kSteps);
    ++steps;
  }
  state.counters["switches_us"] = 1e-3 * static_cast<double>(g_dynamics_ns) / static_cast<double>(steps);
  state.counters["nodes"] = n + 1;
}

BENCHMARK_CAPTURE(BM_Steps, 100, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Steps, 1000, 1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
