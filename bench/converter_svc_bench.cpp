// Time per step of a converter station on the sparse path: one electrical
// subsystem of 100 nodes. A 230 kV three-phase source behind R-L feeds
// buses 1-3; a six-pulse thyristor bridge (check/run switches, fired at 30
// degrees from their natural commutation instants) feeds an R-L load
// between nodes 4 and 5; a static var compensator (100 MVA, four capacitor
// stages, reactors fired by its own loop, four sub-steps per step) sits on
// the same buses; a passive ladder of 95 nodes hangs from bus 1.
//
//   steps        time per step of the whole step; counters, per step and
//                measured inside the same steps: network_us (the network
//                solution), switches_us (the six PESWITCH_RUN calls),
//                svc_us (one SVC_RUN), and the ratios switches/network and
//                svc/network.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_converter
//   build-bench/bench/kalvo_bench_converter

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "net_case.hpp"
#include "power_electronics/peswitch.hpp"
#include "power_electronics/svc.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDelt = 50e-6;
constexpr double kPi = 3.141592653589793;
constexpr double kOmega = 2.0 * kPi * 60.0;
constexpr double kVpk = 230.0 * 0.816496580927726;
constexpr std::int32_t kLadder = 95;

// Branch numbers.
constexpr std::int32_t kSource = 1;    // 1..3
constexpr std::int32_t kTerminal = 4;  // 4..6
constexpr std::int32_t kDamping = 7;   // 7..9
constexpr std::int32_t kValve = 10;    // 10..15: upper a, b, c, lower a, b, c

struct Timing {
  std::int64_t network = 0, switches = 0, svc = 0;
};
Timing g_t;
bool g_built = false;

void build() {
  Dimensions d;
  d.nodes = 5 + kLadder;
  d.branches = 16 + 2 * kLadder;
  d.sparsity = 1;
  d.sparse = true;
  d.stor = 600;
  begin_case(d, kDelt);
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .r = 0.5, .l = 0.02, .source = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 0, .to = k, .switched = true});
  const double zb = 230.0 * 230.0 / 100.0;
  for (int k = 1; k <= 3; ++k)
    add_branch(1, {.from = k, .to = 0, .r = 7.0 * zb, .c_uf = 1e7 * kDelt / (7.0 * zb)});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = k, .to = 4, .switched = true});
  for (int k = 1; k <= 3; ++k) add_branch(1, {.from = 5, .to = k, .switched = true});
  add_branch(1, {.from = 4, .to = 5, .r = 500.0, .l = 0.5});
  std::int32_t prev = 1;
  for (std::int32_t n = 6; n < 6 + kLadder; ++n) {
    add_branch(1, {.from = prev, .to = n, .r = 1.0, .l = 1e-3});
    add_branch(1, {.from = n, .to = 0, .r = 1e4});
    prev = n;
  }
  end_case();
  g_built = true;
}

void begin() {
  for (int k = 0; k < 6; ++k) PESWITCH_CHK(1, 0, 0.01, 1e6, 1e6, 1e6, 0.0, 0.0);
  std::int32_t ncap = 4, nc0 = 2;
  SVC(1, kTerminal, kTerminal + 1, kTerminal + 2, kDamping, kDamping + 1, kDamping + 2, 100.0, 230.0, 13.8, 0.5,
      0.5, 0.5, 60.0, 0.1, 0.12, 0.05, 100.0, 100.0, 1.0, 1000.0, 0.1, 0.01, 1e6, 1e5, ncap, nc0, 20.0, 200.0, 4,
      4, 0.3, 1.2, 0.0, 1.0, 1.0);
}

// Gate of valve k: on for 120 degrees from 30 degrees after its natural
// commutation instant.
std::int32_t gate(int k) {
  static constexpr double kNatural[6] = {30.0, 150.0, 270.0, 210.0, 330.0, 90.0};
  double a = kOmega * TIME * 180.0 / kPi - kNatural[k] - 30.0;
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  return a < 120.0 ? 1 : 0;
}

void dynamics() {
  for (int k = 0; k < 3; ++k) EBR(kSource + k, 1) = kVpk * std::sin(kOmega * TIME - k * 2.0 * kPi / 3.0);
  const auto t0 = Clock::now();
  const double offset = 0.0;
  for (int k = 0; k < 6; ++k) {
    const std::int32_t br = kValve + k;
    const std::int32_t g = gate(k);
    PESWITCH_RUN(1, br, g, offset);
  }
  const auto t1 = Clock::now();
  static std::int32_t cmd = 0, dir = 0, target = 0;
  SVC_RUN(1, kTerminal, kTerminal + 1, kTerminal + 2, 1.3, cmd, 1, dir, target, 0);
  const auto t2 = Clock::now();
  g_t.switches += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  g_t.svc += std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count();
}

// One step as the run loop makes it, with the network solution timed.
void one_step() {
  const bool first = CURSTEP == 0;
  start_step(begin);
  CNORTON.fill(0.0);
  GNORTON.fill(0.0);
  dynamics();
  if (first) form_diagonals();
  const auto t0 = Clock::now();
  NETSOLVE();
  g_t.network += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  ++CURSTEP;
}

void BM_Steps(benchmark::State& state) {
  if (!g_built) build();
  start_run();
  // Two cycles first: the bridge conducts and the compensator's loop runs.
  for (int k = 0; k < 700; ++k) one_step();
  g_t = Timing{};
  std::int64_t steps = 0;
  for (auto _ : state) {
    one_step();
    ++steps;
  }
  const double n = static_cast<double>(steps);
  state.counters["network_us"] = 1e-3 * static_cast<double>(g_t.network) / n;
  state.counters["switches_us"] = 1e-3 * static_cast<double>(g_t.switches) / n;
  state.counters["svc_us"] = 1e-3 * static_cast<double>(g_t.svc) / n;
  state.counters["switches/network"] = static_cast<double>(g_t.switches) / static_cast<double>(g_t.network);
  state.counters["svc/network"] = static_cast<double>(g_t.svc) / static_cast<double>(g_t.network);
  state.counters["dc_kA"] = CBR(16, 1);
  state.counters["nodes"] = 5 + kLadder;
}

BENCHMARK(BM_Steps)->Name("steps")->Unit(benchmark::kMicrosecond)->Iterations(200000);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
