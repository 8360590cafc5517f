// Time per step of the meters and frequency scanners of a case beside the
// network benchmark's ladder of 3003 nodes, both from one run: three
// scanners of 63 harmonics with the anti-alias filter on (on the three
// phases of the far end), plus 300 meter calls, fifty each of P3PH3,
// RMSFUND_V, CYCRMS3V, PHASE3, FWAV22_RUN and VMAGPU3 on the ladder's
// sections, called every step before the network solution as a case's
// dynamics routine calls them. The meter calls are timed inside the step;
// the rest of the step is the network's.
//
//   meters/nodes:3003   time per step (the iteration time), with
//                       meters_us   the meter and scanner calls per step
//                       network_us  the rest of the step
//                       ratio       meters_us / network_us
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_meters
//   build-bench/bench/kalvo_bench_meters

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "controls/freq_scanner.hpp"
#include "controls/meters_cycle.hpp"
#include "controls/meters_freq.hpp"
#include "controls/meters_phase.hpp"
#include "controls/meters_power.hpp"
#include "controls/meters_rms.hpp"
#include "ladder.hpp"
#include "net_case.hpp"
#include "network/sources.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSections = 1000;  // 3003 nodes
constexpr int kSteps = 3000;
constexpr int kRounds = 50;       // of the six meters
constexpr std::int32_t kHarmonics = 63;

struct Probe {
  bool on = false;
  std::int64_t ns = 0;
};
Probe g_probe;
double g_sink = 0.0;

void begin_pass() {
  for (int r = 0; r < kRounds; ++r) FWAV22_SET(10.0, 50.0, 0.05);
}

void meters() {
  double mag[kHarmonics], ph[kHarmonics], dc = 0.0, acc = 0.0;
  std::int32_t slot = 0;
  const std::int32_t far = 3 * kSections;
  for (std::int32_t p = 1; p <= 3; ++p) {
    ON_LINE_FFT(1, 1, kHarmonics, 1, 0, 50.0, VNODE(far + p, 1), slot, mag, ph, dc);
    acc += mag[0];
  }
  for (int r = 0; r < kRounds; ++r) {
    const std::int32_t k = 1 + r * (kSections / kRounds);  // a section along the ladder
    const std::int32_t a = 3 * k + 1, b = a + 1, c = a + 2;
    const std::int32_t series = 3 + 9 * (k - 1) + 1;  // phase a's series branch
    acc += P3PH3(1, series, series + 2, series + 4, 0.01, 0);
    acc += RMSFUND_V(1, a, 0, 0.02, 50.0, 0.0);
    double out = 0.0;
    CYCRMS3V(32, 1, a, b, c, 50.0, 1.0, 0.0, out);
    acc += out;
    PHASE3(1, 0, VNODE(a, 1), VNODE(b, 1), VNODE(c, 1), 0.02, 50.0, out);
    acc += out;
    const double v[3] = {VNODE(a, 1), VNODE(b, 1), VNODE(c, 1)};
    double w = 0.0, dev = 0.0, vpu = 0.0;
    acc += FWAV22_RUN(v, w, dev, vpu);
    acc += VMAGPU3(a, b, c, 1, 1.0, 10.0, 314.159, out);
  }
  g_sink += acc;
}

const Models& models() {
  static const Models m{begin_pass, [] {
                          PVSRC3(1, 1, 2, 3, 0.0, true, 10000.0, kOmega, 0.0);
                          const auto t0 = Clock::now();
                          meters();
                          if (g_probe.on)
                            g_probe.ns +=
                                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
                        }};
  return m;
}

void BM_Meters(benchmark::State& state) {
  build(kSections, 4000);
  GEQ(g_ladder.breaker, 1) = kBreakerOff;
  start_run();
  step(models(), kSteps + 2);  // the first step, with the begin pass
  g_probe = Probe{};
  g_probe.on = true;
  const auto t0 = Clock::now();
  for (auto _ : state) step(models(), kSteps + 2);
  const double loop_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  g_probe.on = false;
  const double steps = static_cast<double>(state.iterations());
  const double meters_us = 1e-3 * static_cast<double>(g_probe.ns) / steps;
  const double network_us = 1e-3 * loop_ns / steps - meters_us;
  state.counters["nodes"] = g_ladder.nodes;
  state.counters["meters_us"] = meters_us;
  state.counters["network_us"] = network_us;
  state.counters["ratio"] = meters_us / network_us;
  benchmark::DoNotOptimize(g_sink);
  reset_network_state();
}

}  // namespace
}  // namespace kalvo::nettest

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("meters/nodes:3003", kalvo::nettest::BM_Meters)
      ->Iterations(kalvo::nettest::kSteps)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
