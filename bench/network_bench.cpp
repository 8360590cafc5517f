// Time per step of the network solution on the sparse path, for a generated
// three-phase ladder in one electrical subsystem: a three-phase source
// behind its resistance, sections of series R-L per phase, at every node
// triple a shunt capacitor per phase to ground and a coupling capacitor
// between each pair of phases, a resistive load at the far end. Every
// inner node meets five branches (three per node in the branch list); a
// row of the network matrix holds five entries. Sizes of 300, 729, 3000
// and 9000 nodes, as in the case benchmark (bench/case_bench.sh).
//
// For each size:
//   steps/...        time per step over 3000 steps (the iteration time),
//                    with the solves made inside the step loop (on the row
//                    copies of the factors, network/lu_solve.hpp) timed one
//                    by one: their time per step (solve_us), per call
//                    (call_us) and their count per step (solves); then, in
//                    the same process on the same matrix, the time of one
//                    klu_solve alone (alone_us) and the ratio of the step to
//                    it (step/alone);
//   klu_solve/...    one klu_solve on the slot's factors, alone;
//   row_solve/...    one solve on row copies of the same factors, alone
//                    (the same results to the bit);
//   klu_refactor/... one refactorisation with the stored pivot order;
//   steps_breaker_every_100/...
//                    time per step with a fault breaker (phase a to ground
//                    in the middle of the ladder) that closes or opens every
//                    100 steps.
//
// The solves of the engine (LuRows::solve, or klu_solve for a slot without
// row copies) reach this program's wrappers (the program is linked with
// --wrap for both), which time them while a step benchmark runs: two clock
// readings per call, some tens of nanoseconds, are part of the step time.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_network
//   build-bench/bench/kalvo_bench_network

#include <benchmark/benchmark.h>
#include <klu.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ladder.hpp"
#include "net_case.hpp"
#include "network/lu_solve.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

using Clock = std::chrono::steady_clock;

// The klu_solve calls made while a step benchmark runs.
struct SolveProbe {
  bool on = false;
  std::int64_t calls = 0;
  std::int64_t ns = 0;
};
SolveProbe g_probe;

// F() timed into the probe while it is on.
template <class F>
auto timed(F&& f) {
  if (!g_probe.on) return f();
  const auto t0 = Clock::now();
  const auto r = f();
  g_probe.ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  g_probe.calls += 1;
  return r;
}

}  // namespace
}  // namespace kalvo::nettest

extern "C" {
int __real_klu_solve(klu_symbolic* symbolic, klu_numeric* numeric, int ldim, int nrhs, double* b,
                     klu_common* common);

int __wrap_klu_solve(klu_symbolic* symbolic, klu_numeric* numeric, int ldim, int nrhs, double* b,
                     klu_common* common) {
  return kalvo::nettest::timed([&] { return __real_klu_solve(symbolic, numeric, ldim, nrhs, b, common); });
}

// kalvo::LuRows::solve(const double*, double*), a member function: the
// object comes first.
void __real__ZN5kalvo6LuRows5solveEPKdPd(kalvo::LuRows* rows, const double* in, double* out);
void __wrap__ZN5kalvo6LuRows5solveEPKdPd(kalvo::LuRows* rows, const double* in, double* out) {
  kalvo::nettest::timed([&] {
    __real__ZN5kalvo6LuRows5solveEPKdPd(rows, in, out);
    return 0;
  });
}
}

namespace kalvo::nettest {
namespace {

constexpr int kSteps = 3000;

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

struct Factors {
  sparse::SlotHandles h;
  klu_symbolic* sym = nullptr;
  klu_numeric* num = nullptr;
};

Factors factors() {
  Factors f;
  f.h = sparse::slot_handles(1);
  f.sym = static_cast<klu_symbolic*>(f.h.symbolic);
  f.num = static_cast<klu_numeric*>(f.h.numeric);
  return f;
}

// One klu_solve on the slot's factors, in microseconds: the least mean of
// five batches of at least 20 ms each.
double klu_solve_alone_us() {
  const Factors f = factors();
  const std::vector<double> b(static_cast<std::size_t>(f.h.n), 1.0);
  std::vector<double> x(b.size());
  double best = std::numeric_limits<double>::infinity();
  for (int batch = 0; batch < 5; ++batch) {
    std::int64_t calls = 0;
    std::int64_t ns = 0;
    while (ns < 20'000'000) {
      const auto t0 = Clock::now();
      for (int k = 0; k < 16; ++k) {
        x = b;
        __real_klu_solve(f.sym, f.num, f.h.n, 1, x.data(), f.h.common);
        benchmark::DoNotOptimize(x.data());
      }
      ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      calls += 16;
    }
    best = std::min(best, 1e-3 * static_cast<double>(ns) / static_cast<double>(calls));
  }
  return best;
}

void BM_Steps(benchmark::State& state, int sections, bool toggle) {
  prepare(sections, toggle);
  const auto before = sparse::stats();
  g_probe = SolveProbe{};
  g_probe.on = true;
  const auto t0 = Clock::now();
  for (auto _ : state) step(models(), kSteps + 2);
  const double loop_ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  g_probe.on = false;
  const auto& after = sparse::stats();
  const double steps = static_cast<double>(state.iterations());
  const double step_us = 1e-3 * loop_ns / steps;
  const double calls = static_cast<double>(g_probe.calls);
  const double alone_us = klu_solve_alone_us();
  // The time per iteration is the time per step.
  state.counters["nodes"] = g_ladder.nodes;
  state.counters["branches"] = g_ladder.branches;
  state.counters["solves"] = calls / steps;
  state.counters["solve_us"] = 1e-3 * static_cast<double>(g_probe.ns) / steps;
  state.counters["call_us"] = calls > 0 ? 1e-3 * static_cast<double>(g_probe.ns) / calls : 0.0;
  state.counters["alone_us"] = alone_us;
  state.counters["step/alone"] = step_us / alone_us;
  state.counters["refactors"] = static_cast<double>(after.refactors - before.refactors);
  state.counters["fallbacks"] = static_cast<double>(after.fallbacks - before.fallbacks);
  benchmark::DoNotOptimize(VNODE(g_ladder.nodes, 1));
}

void BM_KluSolve(benchmark::State& state, int sections) {
  prepare(sections, false);
  const Factors f = factors();
  std::vector<double> b(static_cast<std::size_t>(f.h.n), 1.0);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    x = b;
    __real_klu_solve(f.sym, f.num, f.h.n, 1, x.data(), f.h.common);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["nodes"] = f.h.n;
  state.counters["nnz_A"] = f.h.colptr[f.h.n];
  state.counters["nnz_LU"] = static_cast<double>(f.num->lnz + f.num->unz);
}

void BM_RowSolve(benchmark::State& state, int sections) {
  prepare(sections, false);
  const Factors f = factors();
  LuRows rows;
  if (!rows.build(f.sym, f.num, f.h.common)) {
    state.SkipWithError("row copies of the factors not made");
    return;
  }
  std::vector<double> b(static_cast<std::size_t>(f.h.n), 1.0);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    x = b;
    __real__ZN5kalvo6LuRows5solveEPKdPd(&rows, x.data(), x.data());
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["nodes"] = f.h.n;
}

void BM_KluRefactor(benchmark::State& state, int sections) {
  prepare(sections, false);
  const Factors f = factors();
  for (auto _ : state) {
    const int ok = klu_refactor(const_cast<int*>(f.h.colptr), const_cast<int*>(f.h.rowind), f.h.values, f.sym,
                                f.num, f.h.common);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["nodes"] = f.h.n;
}

}  // namespace
}  // namespace kalvo::nettest

int main(int argc, char** argv) {
  using namespace kalvo::nettest;
  // 300, 729, 3000 and 9000 nodes.
  for (int sections : {99, 242, 999, 2999}) {
    const std::string n = std::to_string(3 * (sections + 1));
    benchmark::RegisterBenchmark(("steps/nodes:" + n).c_str(), BM_Steps, sections, false)
        ->Iterations(kSteps)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("klu_solve/nodes:" + n).c_str(), BM_KluSolve, sections)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("row_solve/nodes:" + n).c_str(), BM_RowSolve, sections)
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
