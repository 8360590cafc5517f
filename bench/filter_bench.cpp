// Time per step of N-th order transfer functions and filter blocks beside
// the network benchmark's three-phase ladder of 3003 nodes (999 sections,
// sparse path): in the dynamics pass 100 TFDN10 of order 6 (each p^6/(s + p)^6
// for its own p) and 20 BCFILTER, Chebyshev low-pass of order 4 with
// their own corners, all on the source voltage of phase a.
//
//   steps/nodes:3003   time per step of the whole step (the iteration
//                      time); counters, from the same steps:
//                        filters_us  the 120 filter calls, per step
//                        network_us  the rest of the step (source, network
//                                    solution), per step
//                        ratio       filters_us / network_us (target: at
//                                    most 0.25)
//                        designs     CHLPFN calls of the run (one per
//                                    BCFILTER: 20)
//                        inversions  matrix inversions of the run (one per
//                                    block: 120)
//
// The designs and inversions are counted through the linker's --wrap of
// CHLPFN and MATINV_INPL.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_filters
//   build-bench/bench/kalvo_bench_filters

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "controls/filter_design.hpp"
#include "controls/nth_order.hpp"
#include "ladder.hpp"
#include "net_case.hpp"
#include "network/sources.hpp"
#include "power_electronics/matrix.hpp"

namespace {
std::int64_t g_designs = 0;
std::int64_t g_inversions = 0;
}  // namespace

// The wrapped entry points: counted, then passed on.
extern "C" {
void __real__ZN5kalvo6CHLPFNERKiRKdS3_S3_S1_S1_PdS4_(const std::int32_t&, const double&, const double&,
                                                    const double&, const std::int32_t&, const std::int32_t&,
                                                    double*, double*);
void __wrap__ZN5kalvo6CHLPFNERKiRKdS3_S3_S1_S1_PdS4_(const std::int32_t& order, const double& ripple,
                                                    const double& w, const double& q, const std::int32_t& kind,
                                                    const std::int32_t& type, double* den, double* num) {
  ++g_designs;
  __real__ZN5kalvo6CHLPFNERKiRKdS3_S3_S1_S1_PdS4_(order, ripple, w, q, kind, type, den, num);
}
void __real__ZN5kalvo11MATINV_INPLEPdRKiS2_RdPiS4_(double*, const std::int32_t&, const std::int32_t&, double&,
                                                  std::int32_t*, std::int32_t*);
void __wrap__ZN5kalvo11MATINV_INPLEPdRKiS2_RdPiS4_(double* a, const std::int32_t& nw, const std::int32_t& n,
                                                  double& det, std::int32_t* ip, std::int32_t* jp) {
  ++g_inversions;
  __real__ZN5kalvo11MATINV_INPLEPdRKiS2_RdPiS4_(a, nw, n, det, ip, jp);
}
}

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 3000;
constexpr int kSections = 999;  // 3003 nodes
constexpr int kTfBlocks = 100;
constexpr int kFilterBlocks = 20;
constexpr std::int32_t kTfOrder = 6;
constexpr std::int32_t kFilterOrder = 4;

bool g_built = false;
std::int64_t g_filter_ns = 0;
double g_sink = 0.0;

// Coefficients of 1/(1 + s/p)^6 in ascending powers, per block.
double g_num[kTfBlocks][kTfOrder + 1];
double g_den[kTfBlocks][kTfOrder + 1];

void build_case() {
  Dimensions d;
  d.nodes = ladder_nodes(kSections);
  d.branches = ladder_branches(kSections);
  d.sparsity = 1;
  d.stor = kTfBlocks * tfdn10_words(kTfOrder) + kFilterBlocks * (kBcFilterSlots + tfdn10_words(kFilterOrder));
  begin_case(d, kDelt);
  add_ladder(kSections);
  end_case();
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
  g_built = true;
}

void dynamics() {
  PVSRC3(1, 1, 2, 3, 0.0, true, 10000.0, kOmega, 0.0);
  const auto t0 = Clock::now();
  const double u = EBR(1, 1);
  const std::int32_t setup = ISFIRSTSTEP ? 1 : 0;
  const double x0[10] = {};
  double acc = 0.0;
  for (int b = 0; b < kTfBlocks; ++b) {
    double num[kTfOrder + 1], den[kTfOrder + 1];
    if (setup == 1) {
      // The set-up reverses and normalises its arrays: copies.
      std::copy(g_num[b], g_num[b] + kTfOrder + 1, num);
      std::copy(g_den[b], g_den[b] + kTfOrder + 1, den);
    }
    double y = 0.0;
    TFDN10(kTfOrder, num, den, x0, 1, setup, u, y);
    acc += y;
  }
  for (int b = 0; b < kFilterBlocks; ++b) {
    double y = 0.0;
    BCFILTER(kFilterOrder, 100.0 + 10.0 * b, 0.0, 0.5, 2, 1, 1, u, y);
    acc += y;
  }
  g_sink += acc;
  g_filter_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

const Models& models() {
  static const Models m{nullptr, &dynamics};
  return m;
}

void BM_Steps(benchmark::State& state) {
  if (!g_built) build_case();
  for (int b = 0; b < kTfBlocks; ++b) {
    const double p = 2000.0 + 10.0 * b;
    // p^6 / (s + p)^6, (s + p)^6 = sum C(6, k) p^(6-k) s^k.
    double c = 1.0;
    for (int k = 0; k <= kTfOrder; ++k) {
      g_den[b][k] = c * std::pow(p, kTfOrder - k);
      g_num[b][k] = k == 0 ? std::pow(p, kTfOrder) : 0.0;
      c = c * (kTfOrder - k) / (k + 1);
    }
  }
  STOR.fill(0.0);
  STORF.fill(0.0);
  g_designs = g_inversions = 0;
  start_run();
  g_filter_ns = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) step(models(), kSteps + 2);
  const double loop_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  const double steps = static_cast<double>(state.iterations());
  const double filters_us = 1e-3 * static_cast<double>(g_filter_ns) / steps;
  const double network_us = 1e-3 * loop_ns / steps - filters_us;
  state.counters["nodes"] = 3 * (kSections + 1);
  state.counters["filters_us"] = filters_us;
  state.counters["network_us"] = network_us;
  state.counters["ratio"] = filters_us / network_us;
  state.counters["designs"] = static_cast<double>(g_designs);
  state.counters["inversions"] = static_cast<double>(g_inversions);
  benchmark::DoNotOptimize(g_sink);
}

}  // namespace
}  // namespace kalvo::nettest

int main(int argc, char** argv) {
  using namespace kalvo::nettest;
  benchmark::RegisterBenchmark("steps/nodes:3003", BM_Steps)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reset_network_state();
  return 0;
}
