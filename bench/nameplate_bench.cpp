// Transformer models called by the case at every step with unchanged data:
// 200 two-winding transformers set by their nameplate model (TF_2WDG), in
// one subsystem of 401 nodes on the sparse path. A source behind its
// resistance feeds a resistive chain along the primary nodes p(k) = 2k - 1;
// at each of the first 200 a transformer (4 kV : 1 kV, 0.1 pu leakage,
// 0.5 % copper losses) steps down to its secondary node s(k) = 2k, loaded by
// a resistance to ground.
//
//   every_step     the whole step, every model called at every step
//   first_step     the same case, the models called on the first step only
//
//   ratio          both on one run, in alternating batches of 2000 steps
//                  (the models called at every step of one batch, on no
//                  step of the next): counters every_us and first_us, the
//                  least time per step of each kind of batch, and ratio =
//                  every_us / first_us. On a loaded machine this is the
//                  figure to read.
//
// Counter factorisations: the subsystem's factorisation count after the
// run (the same in both: an unchanged call refactorises nothing).
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j3 --target kalvo_bench_nameplate
//   build-bench/bench/kalvo_bench_nameplate

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "net_case.hpp"
#include "transformer_case.hpp"
#include "transformers/nameplate.hpp"
#include "transformers/transformers.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr std::int32_t kSteps = 1000000;
constexpr std::int32_t kTrafos = 200;
constexpr double kSourceR = 0.1;
constexpr double kChainR = 0.01;
constexpr double kLoadR = 1.0;


// A transformer of the "TRANSFORMERS:" section with placeholder inverse
// inductances (-1 off the diagonal, 2 on it), from node from1 and node
// from2 to ground, as the section input builds it.
void add_placeholder(std::int32_t from1, std::int32_t from2) {
  const std::int32_t n = ++NTRAFOS;
  NTRAFO(1) += 1;
  TFNWDG(n) = 2;
  TFSAT(n) = 0;
  TFSUBSYS(n) = -1;
  TFNODEF(1, n) = from1;
  TFNODET(1, n) = 0;
  TFNODEF(2, n) = from2;
  TFNODET(2, n) = 0;
  transformers::start_record();
  TFWMAT4(1, 1) = 2.0;
  transformers::fill_row(transformers::Kind::Inverse, n, 1, 2);
  TFWMAT4(1, 2) = -1.0;
  TFWMAT4(2, 2) = 2.0;
  transformers::fill_row(transformers::Kind::Inverse, n, 2, 2);
  transformers::finish_record(false, n, 1);
}

void build() {
  const std::int32_t nodes = 2 * kTrafos + 1;
  const std::int32_t branches = 1 + kTrafos + kTrafos + 1;
  begin_transformer_case(nodes, branches, kTrafos, kDelt);
  transformers::forget_model_inputs(kTrafos);  // as the section input does
  add_branch(1, {.from = 0, .to = 1, .r = kSourceR, .source = true, .e = 4.0});
  for (std::int32_t k = 1; k <= kTrafos; ++k) {
    add_branch(1, {.from = 2 * k - 1, .to = 2 * k + 1, .r = kChainR});
    add_branch(1, {.from = 2 * k, .to = 0, .r = kLoadR});
    add_placeholder(2 * k - 1, 2 * k);
  }
  add_branch(1, {.from = nodes, .to = 0, .r = kLoadR});
  end_case();
}

void call_models() {
  const std::int32_t ideal = 1;
  for (std::int32_t itf = 1; itf <= kTrafos; ++itf) TF_2WDG(itf, ideal, 100.0, 60.0, 0.1, 0.005, 4.0, 1.0, 1.0);
}

void run_steps(benchmark::State& state, bool every_step) {
  build();
  start_run();
  Models models;
  models.dynamics = [every_step] {
    if (every_step || CURSTEP == 0) call_models();
  };
  step(models, kSteps);
  for (auto _ : state) step(models, kSteps);
  state.counters["factorisations"] = NFACTOR(1);
  state.counters["transformers"] = kTrafos;
  benchmark::DoNotOptimize(VNODE(2, 1));
}

void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  build();
  start_run();
  bool calling = true;
  Models models;
  models.dynamics = [&calling] {
    if (calling || CURSTEP == 0) call_models();
  };
  step(models, kSteps);
  double best[2] = {1e300, 1e300};  // [0] no calls, [1] calls at every step
  constexpr int kBatch = 2000;
  for (auto _ : state) {
    for (int mode = 0; mode < 2; ++mode) {
      calling = mode == 1;
      const auto t0 = Clock::now();
      for (int k = 0; k < kBatch; ++k) step(models, kSteps);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kBatch;
      best[mode] = std::min(best[mode], us);
    }
  }
  state.counters["first_us"] = best[0];
  state.counters["every_us"] = best[1];
  state.counters["ratio"] = best[1] / best[0];
  state.counters["factorisations"] = NFACTOR(1);
  benchmark::DoNotOptimize(VNODE(2, 1));
}

void BM_EveryStep(benchmark::State& state) { run_steps(state, true); }
void BM_FirstStep(benchmark::State& state) { run_steps(state, false); }

BENCHMARK(BM_FirstStep)->Name("first_step")->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_EveryStep)->Name("every_step")->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Ratio)->Name("ratio")->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace kalvo::nettest

BENCHMARK_MAIN();
