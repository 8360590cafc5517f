// The time-step loop allocates nothing per step: a counting operator new
// around the steps of a case with many output channels written to text
// output files at every step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "run/case_routines.hpp"
#include "runloop_test_util.hpp"

#include "tests/common/counting_new.hpp"

namespace kalvo {
namespace {

constexpr int kChannels = 35;  // four data files
constexpr int kSteps = 500;

// The allocation count at the start of every step's dynamics routine.
std::array<long, kSteps + 2> g_at_step{};

const ModuleLayout kMany{"Many", 1, 2, kChannels, 0, kChannels, 2};

void Many_DSDYN() {
  g_at_step[static_cast<std::size_t>(CURSTEP)] = test::g_allocations;
  const ModuleSlices s = DYN_ENTER(kMany);
  // A counter, a state word and one sine per channel.
  STOI(s.stoi + 1) += 1;
  std::int32_t* word = stor_take<StorFamily::STORI>(1);
  *word += 2;
  for (int k = 1; k <= kChannels; ++k) {
    STOF(s.stof + k) = std::sin(k * TIME);
    OGB(s.ogb + k) = STOF(s.stof + k) * 1e3;
  }
  STOL(s.stol + 1) = ISLASTSTEP;
  DYN_LEAVE(kMany);
}

void Many_DSOUT() {
  OUT_ENTER(kMany);
  OUT_LEAVE(kMany);
}

class AllocationTest : public test::RunTest {};

TEST_F(AllocationTest, StepsAllocateNothing) {
  test::ScratchFolder folder;
  folder.Write("Many.dta", "DATADSD:\nDATADSO:\nENDPAGE:\n");
  test::SetUpStorage({{nd::STOL, 1}, {nd::STOI, 2}, {nd::STOF, kChannels}, {nd::OGBS, kChannels},
                      {nd::STORI, 1}, {nd::NPAGES, 1}, {nd::NNODES, 2}});
  DELT = 1e-3;
  PRINT = 1e-3;
  FINTIM = kSteps * 1e-3;
  WRITEOUT = true;
  OUTFNAME = "many";
  static const CaseModule module{"Many", &Many_DSDYN, &Many_DSOUT, nullptr, nullptr};
  SELECT_CASE_TOP(&module);

  const test::Captured got = test::RunOneRun();
  ASSERT_FALSE(got.stopped) << testing::PrintToString(got.lines);
  ASSERT_EQ(NSTEPS, kSteps);
  EXPECT_EQ(test::ReadLines("many_04.out").size(), kSteps + 2u);

  // From the second step on, a step allocates only when it prints its
  // progress line (every tenth of the run, on the console).
  std::vector<int> allocating;
  for (int k = 1; k < kSteps; ++k)
    if (g_at_step[static_cast<std::size_t>(k + 1)] != g_at_step[static_cast<std::size_t>(k)])
      allocating.push_back(k);
  std::vector<int> progress;
  for (int k = kSteps / 10; k < kSteps; k += kSteps / 10) progress.push_back(k);
  for (int k : allocating)
    EXPECT_NE(std::find(progress.begin(), progress.end(), k), progress.end())
        << "step " << k << " allocated " << g_at_step[static_cast<std::size_t>(k + 1)] - g_at_step[static_cast<std::size_t>(k)];
  EXPECT_LE(allocating.size(), progress.size());
}

}  // namespace
}  // namespace kalvo
