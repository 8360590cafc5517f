// Time per step of the network solution on the sparse path, for a generated
// three-phase ladder in one electrical subsystem: a three-phase source
// behind its resistance, sections of series R-L per phase with shunt
// capacitors at every node, a resistive load at the far end. Sizes from
// about 300 to 9000 nodes. On the same matrix, the time of one klu_solve
// and of one klu_refactor. A variant has a fault breaker (phase a to ground
// in the middle of the ladder) that closes or opens every 100 steps.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_network
//   build-bench/bench/kalvo_bench_network

#include <benchmark/benchmark.h>
#include <klu.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net_case.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr double kOmega = 2.0 * 3.141592653589793 * 50.0;
constexpr int kSteps = 3000;
constexpr double kBreakerOn = 10.0;   // 0.1 ohm fault
constexpr double kBreakerOff = 1e-6;  // 1 Mohm open

struct Ladder {
  int sections = -1;
  std::int32_t nodes = 0;
  std::int32_t breaker = 0;  // branch number
};
Ladder g_ladder;

// Builds the ladder of SECTIONS sections: nodes 3k+1 .. 3k+3 are the three
// phases of node triple k (k = 0 at the source).
void build(int sections) {
  const std::int32_t nodes = 3 * (sections + 1);
  const std::int32_t branches = 3 + 6 * sections + 3 + 1;
  Dimensions d;
  d.nodes = nodes;
  d.branches = branches;
  d.sparsity = 1;  // the dense factor pattern is not used on the sparse path
  begin_case(d, kDelt);
  for (std::int32_t p = 1; p <= 3; ++p) add_branch(1, {.from = 0, .to = p, .r = 0.5, .source = true});
  for (int k = 0; k < sections; ++k) {
    for (std::int32_t p = 1; p <= 3; ++p) {
      const std::int32_t a = 3 * k + p;
      add_branch(1, {.from = a, .to = a + 3, .r = 0.05, .l = 1e-3});
      add_branch(1, {.from = a + 3, .to = 0, .c_uf = 0.5});
    }
  }
  for (std::int32_t p = 1; p <= 3; ++p) add_branch(1, {.from = 3 * sections + p, .to = 0, .r = 100.0});
  const std::int32_t fault_node = 3 * (sections / 2) + 1;
  g_ladder.breaker = add_branch(1, {.from = fault_node, .to = 0, .r = 1.0 / kBreakerOn, .switched = true});
  GON(g_ladder.breaker, 1) = kBreakerOn;
  GOFF(g_ladder.breaker, 1) = kBreakerOff;
  GEQ(g_ladder.breaker, 1) = GEQD(g_ladder.breaker, 1) = kBreakerOff;
  end_case();
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
  g_ladder.sections = sections;
  g_ladder.nodes = nodes;
}

bool g_toggle = false;

const Models& models() {
  static const Models m{nullptr, [] {
                          PVSRC3(1, 1, 2, 3, 0.0, true, 10000.0, kOmega, 0.0);
                          if (g_toggle && CURSTEP > 0 && CURSTEP % 100 == 0) {
                            const std::int32_t b = g_ladder.breaker;
                            GEQ(b, 1) = GEQ(b, 1) == kBreakerOn ? kBreakerOff : kBreakerOn;
                            MXINV_LOWER(1, IEF(b, 1), IET(b, 1));
                          }
                        }};
  return m;
}

// A case of SECTIONS sections, built when another is in place, started
// and run through its first step.
void prepare(int sections, bool toggle) {
  if (g_ladder.sections != sections) build(sections);
  g_toggle = toggle;
  GEQ(g_ladder.breaker, 1) = kBreakerOff;
  start_run();
  step(models(), kSteps + 2);
}

void BM_Steps(benchmark::State& state, int sections, bool toggle) {
  prepare(sections, toggle);
  const auto before = sparse::stats();
  for (auto _ : state) step(models(), kSteps + 2);
  const auto& after = sparse::stats();
  // The time per iteration is the time per step.
  state.counters["nodes"] = g_ladder.nodes;
  state.counters["refactors"] = static_cast<double>(after.refactors - before.refactors);
  state.counters["fallbacks"] = static_cast<double>(after.fallbacks - before.fallbacks);
  benchmark::DoNotOptimize(VNODE(g_ladder.nodes, 1));
}

void BM_KluSolve(benchmark::State& state, int sections) {
  prepare(sections, false);
  const sparse::SlotHandles h = sparse::slot_handles(1);
  auto* sym = static_cast<klu_symbolic*>(h.symbolic);
  auto* num = static_cast<klu_numeric*>(h.numeric);
  std::vector<double> b(static_cast<std::size_t>(h.n), 1.0);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    x = b;
    klu_solve(sym, num, h.n, 1, x.data(), h.common);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["nodes"] = h.n;
  state.counters["nnz_A"] = h.colptr[h.n];
  state.counters["nnz_LU"] = static_cast<double>(num->lnz + num->unz);
}

void BM_KluRefactor(benchmark::State& state, int sections) {
  prepare(sections, false);
  const sparse::SlotHandles h = sparse::slot_handles(1);
  auto* sym = static_cast<klu_symbolic*>(h.symbolic);
  auto* num = static_cast<klu_numeric*>(h.numeric);
  for (auto _ : state) {
    const int ok = klu_refactor(const_cast<int*>(h.colptr), const_cast<int*>(h.rowind), h.values, sym, num,
                                h.common);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["nodes"] = h.n;
}

}  // namespace
}  // namespace kalvo::nettest

int main(int argc, char** argv) {
  using namespace kalvo::nettest;
  for (int sections : {100, 300, 1000, 3000}) {
    const std::string n = std::to_string(3 * (sections + 1));
    benchmark::RegisterBenchmark(("steps/nodes:" + n).c_str(), BM_Steps, sections, false)
        ->Iterations(kSteps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("klu_solve/nodes:" + n).c_str(), BM_KluSolve, sections)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("klu_refactor/nodes:" + n).c_str(), BM_KluRefactor, sections)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("steps_breaker_every_100/nodes:" + n).c_str(), BM_Steps, sections, true)
        ->Iterations(kSteps)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  reset_network_state();
  return 0;
}
