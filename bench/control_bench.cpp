// Time per step of a control system of many blocks, beside the network
// benchmark's ladder: 1000 block calls per step in the mix a controller
// case calls them (real poles, lead-lags, PI blocks, second-order filters,
// limiters, transfer functions with a call interval, rate limiters and
// delay lines), each on its own storage slice, the run routines of the
// check/run pairs reading their run-time constants.
//
//   blocks/1000     time per step of the 1000 calls, the storage pointers
//                   reset as the time-step loop resets them
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_controls
//   build-bench/bench/kalvo_bench_controls

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "controls/blocks.hpp"
#include "controls/delays.hpp"
#include "controls/function_blocks.hpp"
#include "controls/transfer_functions.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "storage/storage.hpp"

namespace kalvo {
namespace {

constexpr double kDelt = 50e-6;
// Ten kinds of block, a hundred of each, in one group of ten per round.
constexpr int kRounds = 100;
constexpr int kBlocksPerRound = 10;

void reset_pointers() {
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
}

void allocate() {
  storage::reset_storage_state();
  ND.fill(0);
  ND(nd::STOR) = kRounds * 40;
  ND(nd::STORF) = kRounds * 40;
  ND(nd::STORI) = kRounds * 10;
  ND(nd::RTCL) = kRounds * 2;
  ND(nd::RTCI) = kRounds * 4;
  ND(nd::RTCF) = kRounds * 4;
  std::int32_t status = 0;
  storage::allocate_storage(status, false);
  DELT = kDelt;
}

void begin_pass() {
  for (int r = 0; r < kRounds; ++r) DELAY2_CHK(1, 20, 0, 10 * kDelt + r * 1e-7, 0.0);
}

// One step: x is the signal the whole chain starts from.
double one_step(double x) {
  const std::int32_t enable = CURSTEP % 4 == 0 ? 1 : 0;
  double acc = 0.0;
  for (int r = 0; r < kRounds; ++r) {
    const double u = x + 1e-3 * r;
    double y = REAL_POLE(1.0, 0.02, u);
    y = LEAD_LAG(0.01, 0.05, 1.0, y);
    y = PI_CTRL(2.0, 0.1, -5.0, 5.0, 0.0, u - y);
    y = FILTER2(1, 1.0, 0.7, 2000.0, y);
    y = LIMITER(-1.0, 1.0, y);
    y = TF_POLE(1.0, 0.005, y, 0.0, 0, enable);
    y = TFF_LEADLAG(0, enable, 1, 0.01, 0.02, 1.0, y, 0.0, -2.0, 2.0);
    y = RATE_LIMIT(100.0, 100.0, y);
    y = WASHOUT(0.05, y);
    DELAY2_RUN(y, y);
    acc += y;
  }
  return acc;
}

void BM_ControlBlocks(benchmark::State& state) {
  allocate();
  reset_pointers();
  ISINITSTEP = true;
  begin_pass();
  CURSTEP = 0;
  TIME = 0.0;
  reset_pointers();
  benchmark::DoNotOptimize(one_step(0.0));
  ISINITSTEP = false;
  for (auto _ : state) {
    CURSTEP += 1;
    TIME = CURSTEP * kDelt;
    reset_pointers();
    benchmark::DoNotOptimize(one_step(std::sin(314.159 * TIME)));
  }
  state.counters["blocks"] = kRounds * kBlocksPerRound;
  storage::reset_storage_state();
}

BENCHMARK(BM_ControlBlocks)->Name("blocks/1000")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvo

BENCHMARK_MAIN();
