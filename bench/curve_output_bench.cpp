// Cost of one output step of 100 output channels: written to the text output
// files (ten files of ten channels) against the output-curve file through
// the project's record-file plug-in, in one run of this program.
//
//   output/text    one output step into the text output files
//   output/curve   one output step into the output-curve file
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
//   cmake --build build-bench -j4 --target kalvo_bench_curve kalvo_recfile
//   build-bench/bench/kalvo_bench_curve

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/curve_file.hpp"
#include "host/output_files.hpp"
#include "host/outputs.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/rtconfig.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "storage/storage.hpp"

namespace kalvo {
namespace {

constexpr int kChannels = 100;

void allocate(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  storage::reset_storage_state();
  ND.fill(0);
  ND(nd::OGBS) = kChannels;
  std::int32_t status = 0;
  storage::allocate_storage(status, false);
  NOGBS = kChannels;
  NRUNS = CURRUN = 1;
  ISLASTRUN = true;
  DELT = 50e-6;
  OUTFNAME = "bench";
  for (int i = 1; i <= kChannels; ++i) {
    OGB(i) = 0.0;
    OGBNAME(i) = "channel " + std::to_string(i);
    IOGBS(i) = i;
  }
}

void step_values(std::int64_t step) {
  CURSTEP = static_cast<std::int32_t>(step);
  TIME = step * DELT;
  for (int i = 1; i <= kChannels; ++i) OGB(i) = std::sin(1e-3 * step + i);
}

void BM_Text(benchmark::State& state) {
  allocate("curve_bench_text");
  OUTTYPE = 0;
  OUTPUTFILE(kOutputOpen);
  std::int64_t step = 0;
  for (auto _ : state) {
    step_values(step++);
    OUTPUTFILE(kOutputWrite);
  }
  OUTPUTFILE(kOutputClose);
  std::filesystem::current_path("..");
}

void BM_Curve(benchmark::State& state) {
  allocate("curve_bench_curve");
  OUTTYPE = 1;
  gLaunchOptions.recordLibrary = KALVO_RECFILE_PLUGIN;
  CURVE_MAP("1 1 -1 1");
  for (int i = 1; i <= kChannels; ++i) {
    const std::string n = std::to_string(i);
    CURVE_MAP("3 " + n + " " + std::to_string(1000 + i) + " 1 " + n + " ch" + n + " G u 1 -1");
  }
  if (!gOutputFile) state.SkipWithError("no output-curve file");
  std::int64_t step = 0;
  for (auto _ : state) {
    step_values(step++);
    OUTPUT_CURVE(kOutputWrite);
  }
  DestroyOutputFile();
  OUTTYPE = 0;
  std::filesystem::current_path("..");
}

BENCHMARK(BM_Text)->Name("output/text")->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_Curve)->Name("output/curve")->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
}  // namespace kalvo

BENCHMARK_MAIN();
