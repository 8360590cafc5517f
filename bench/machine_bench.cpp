// Time per step of a network with rotating machines, on the sparse path:
// one electrical subsystem of 300 nodes. A stiff 60 Hz source of 4.16 kV
// (line to line) feeds bus 0 (nodes 1..3); 99 further three-phase buses
// follow in a chain, each joined to the one before by an R-L line section
// per phase and loaded by a resistance per phase to ground. Ten induction
// machines (variant A, three additional rotor circuits, saturating
// magnetizing and leakage curves, speed imposed at 0.98) sit at buses
// 5, 10, .., 50 and ten permanent-magnet machines (second pair, speed
// imposed at 1) at buses 54, 59, .., 99, each on three switched winding
// branches and three switched damping branches.
//
//   steps/20        time per step of the whole step (the iteration time);
//                   counters machines_us: the machine calls of the dynamics
//                   pass, network_us: the network solution, per step, both
//                   measured inside the same steps; ratio: machines_us /
//                   network_us.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_machines
//   build-bench/bench/kalvo_bench_machines

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "machines/induction_machine.hpp"
#include "machines/pm_machine.hpp"
#include "net_case.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDelt = 50e-6;
constexpr std::int32_t kSteps = 1000000;
constexpr double kWb = 376.99111843077515;
constexpr std::int32_t kBuses = 100;     // bus 0 .. 99, three nodes each
constexpr std::int32_t kMachines = 10;  // of each kind
constexpr double kVll = 4.16;

// Induction machine: 1 MVA, count 3.
constexpr std::array<double, 5> kImR{0.01, 0.05, 0.04, 0.06, 0.08};
constexpr std::array<double, 12> kImP{3.0, 0.1, 0.1, 0.2, 0.3, 0.4, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
constexpr std::array<double, 10> kLeakX{0.0, 1.0, 2.0, 4.0, -1.0};
constexpr std::array<double, 10> kLeakY{0.0, 1.0, 1.5, 2.0, -1.0};
constexpr std::array<double, 10> kMagX{0.0, 0.8, 1.2, 2.0, -1.0};
constexpr std::array<double, 10> kMagY{0.0, 0.8, 1.0, 1.2, -1.0};

struct MachineBranches {
  std::int32_t winding[3];
  std::int32_t damping[3];
};
std::array<MachineBranches, kMachines> g_im{};
std::array<MachineBranches, kMachines> g_pm{};
bool g_built = false;
std::int64_t g_machine_ns = 0;

std::int32_t node(std::int32_t bus, std::int32_t phase) { return 3 * bus + phase + 1; }

MachineBranches add_machine_branches(std::int32_t bus) {
  MachineBranches m{};
  for (std::int32_t p = 0; p < 3; ++p)
    m.winding[p] = add_branch(1, {.from = node(bus, p), .to = 0, .r = 1e6, .switched = true});
  for (std::int32_t p = 0; p < 3; ++p)
    m.damping[p] = add_branch(1, {.from = node(bus, p), .to = 0, .r = 1e6, .switched = true});
  return m;
}

void build() {
  Dimensions d;
  d.nodes = 3 * kBuses;
  d.branches = 3 + 2 * 3 * (kBuses - 1) + 2 * kMachines * 6;
  d.sparsity = 1;
  d.sparse = true;
  d.stor = 2000;
  begin_case(d, kDelt);
  for (std::int32_t p = 0; p < 3; ++p) add_branch(1, {.from = 0, .to = node(0, p), .r = 0.01, .source = true});
  for (std::int32_t b = 1; b < kBuses; ++b)
    for (std::int32_t p = 0; p < 3; ++p) {
      add_branch(1, {.from = node(b - 1, p), .to = node(b, p), .r = 0.02, .l = 2e-4});
      add_branch(1, {.from = node(b, p), .to = 0, .r = 400.0});
    }
  for (std::int32_t k = 0; k < kMachines; ++k) g_im[k] = add_machine_branches(5 * (k + 1));
  for (std::int32_t k = 0; k < kMachines; ++k) g_pm[k] = add_machine_branches(54 + 5 * k);
  end_case();
  g_built = true;
}

void begin() {
  for (std::int32_t k = 0; k < kMachines; ++k)
    INDUCMC_CHK(3, 1.0, kVll, kWb, 0.5, 0.0, 1.0, 50.0, 10.0, kImR.data(), kImP.data(), kLeakX.data(),
                kLeakY.data(), kMagX.data(), kMagY.data());
  for (std::int32_t k = 0; k < kMachines; ++k)
    PM_MACHINE2_CHK(kVll, 1.0, 60.0, 1.0, 0.6, 1.0, 0.6, 0.1, 0.02, 0.05, 0.05, 1.0, 1.0, 50.0, 10.0, 0.0, 1.0);
}

void dynamics() {
  const double vm = std::sqrt(2.0 / 3.0) * kVll;
  for (std::int32_t p = 0; p < 3; ++p) EBR(p + 1, 1) = vm * std::cos(kWb * (TIME + DELT) - p * 2.0943951023931955);
  const auto t0 = Clock::now();
  for (const MachineBranches& m : g_im)
    INDUCMC_RUN(1, m.winding[0], m.winding[1], m.winding[2], m.damping[0], m.damping[1], m.damping[2], 0, 0, 0, 0,
                0, 0, 0.98, 1, 0.0);
  for (const MachineBranches& m : g_pm)
    PM_MACHINE2_RUN(1, m.winding[0], m.winding[1], m.winding[2], m.damping[0], m.damping[1], m.damping[2], 1, 1.0,
                    0.0);
  g_machine_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

const Models& models() {
  static const Models m{&begin, &dynamics};
  return m;
}

void BM_Steps(benchmark::State& state) {
  if (!g_built) build();
  start_run();
  // A few cycles first, past the start-up ramp of the induction machines.
  for (int k = 0; k < 2000; ++k) step(models(), kSteps);
  g_machine_ns = 0;
  std::int64_t steps = 0, step_ns = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    step(models(), kSteps);
    step_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    ++steps;
  }
  const double machines_us = 1e-3 * static_cast<double>(g_machine_ns) / static_cast<double>(steps);
  const double network_us = 1e-3 * static_cast<double>(step_ns - g_machine_ns) / static_cast<double>(steps);
  state.counters["machines_us"] = machines_us;
  state.counters["network_us"] = network_us;
  state.counters["ratio"] = machines_us / network_us;
  state.counters["nodes"] = 3 * kBuses;
  // A run that went unstable would time other numbers than a sound one.
  if (!std::isfinite(VNODE(node(kBuses - 1, 0), 1))) state.SkipWithError("the network voltages are not finite");
}

BENCHMARK(BM_Steps)->Name("steps/20")->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
