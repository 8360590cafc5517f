// Time per step of a network with many transformers, on the sparse path:
// one electrical subsystem of 2 x 1000 + 1 nodes. A source behind its
// resistance feeds a resistive chain along the primary nodes p(k) = 2k - 1
// (k = 1 .. 1001); at each of the first 1000 primary nodes a linear
// two-winding transformer (R-L windings with their mutual inductance) steps
// down to its secondary node s(k) = 2k, loaded by a resistance to ground.
//
//   steps/1000      time per step of the whole network solution (the
//                   iteration time); counter dsmdyn_us: the transformer step
//                   DSMDYN of the subsystem alone, per step, measured in the
//                   same process on the same state.
//   dsmdyn/1000     one DSMDYN of the subsystem alone.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_transformers
//   build-bench/bench/kalvo_bench_transformers

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "net_case.hpp"
#include "transformer_case.hpp"
#include "transformers/transformers.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDelt = 50e-6;
constexpr std::int32_t kSteps = 1000000;
constexpr double kSourceR = 0.1;
constexpr double kChainR = 0.01;
constexpr double kLoadR = 100.0;
// Windings: R and L of each, and the mutual inductance (coupling 0.99).
constexpr double kR1 = 0.5, kL1 = 0.1, kR2 = 0.05, kL2 = 0.01;
constexpr double kM = 0.99 * 0.031622776601683794;  // 0.99 sqrt(L1 L2)

std::int32_t g_trafos = 0;
std::int32_t g_nodes = 0;


// One two-winding transformer from node `from1` and node `from2` to ground,
// built as the transformer input builds an inductance record.
void add_transformer(std::int32_t from1, std::int32_t from2) {
  const std::int32_t n = ++NTRAFOS;
  NTRAFO(1) += 1;
  TFNWDG(n) = 2;
  TFSAT(n) = 0;
  TFSUBSYS(n) = 1;
  TFNODEF(1, n) = from1;
  TFNODET(1, n) = 0;
  TFNODEF(2, n) = from2;
  TFNODET(2, n) = 0;
  transformers::start_record();
  TFWORK(1) = kR1;
  TFWORK(2) = kL1;
  transformers::fill_row(transformers::Kind::Inductance, n, 1, 2);
  TFWORK(1) = 0.0;
  TFWORK(2) = kM;
  TFWORK(3) = kR2;
  TFWORK(4) = kL2;
  transformers::fill_row(transformers::Kind::Inductance, n, 2, 2);
  transformers::finish_record(true, n, 1);
}

void build(std::int32_t trafos) {
  const std::int32_t nodes = 2 * trafos + 1;
  const std::int32_t branches = 1 + trafos + trafos + 1;
  begin_transformer_case(nodes, branches, trafos, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = kSourceR, .source = true, .e = 10.0});
  for (std::int32_t k = 1; k <= trafos; ++k) {
    add_branch(1, {.from = 2 * k - 1, .to = 2 * k + 1, .r = kChainR});
    add_branch(1, {.from = 2 * k, .to = 0, .r = kLoadR});
    add_transformer(2 * k - 1, 2 * k);
  }
  add_branch(1, {.from = nodes, .to = 0, .r = kLoadR});
  end_case();
  g_trafos = trafos;
  g_nodes = nodes;
}

const Models& models() {
  static const Models m{};
  return m;
}

void prepare(std::int32_t trafos) {
  if (g_trafos != trafos) build(trafos);
  start_run();
  step(models(), kSteps);
}

// DSMDYN of subsystem 1 alone, in microseconds per call: the least mean of
// five batches of at least 20 ms.
double dsmdyn_alone_us() {
  double best = 1e300;
  const std::int32_t ss = 1;
  for (int batch = 0; batch < 5; ++batch) {
    std::int64_t calls = 0, ns = 0;
    while (ns < 20'000'000) {
      const auto t0 = Clock::now();
      for (int k = 0; k < 16; ++k) DSMDYN(ss);
      ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      calls += 16;
    }
    best = std::min(best, 1e-3 * static_cast<double>(ns) / static_cast<double>(calls));
  }
  return best;
}

void BM_Steps(benchmark::State& state, std::int32_t trafos) {
  prepare(trafos);
  for (auto _ : state) step(models(), kSteps);
  state.counters["nodes"] = g_nodes;
  state.counters["transformers"] = g_trafos;
  state.counters["dsmdyn_us"] = dsmdyn_alone_us();
  benchmark::DoNotOptimize(VNODE(g_nodes, 1));
}

void BM_Dsmdyn(benchmark::State& state, std::int32_t trafos) {
  prepare(trafos);
  const std::int32_t ss = 1;
  for (auto _ : state) DSMDYN(ss);
  state.counters["nodes"] = g_nodes;
  state.counters["transformers"] = g_trafos;
  benchmark::DoNotOptimize(CHIST(1, 1));
}

BENCHMARK_CAPTURE(BM_Steps, 1000, 1000)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK_CAPTURE(BM_Dsmdyn, 1000, 1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
