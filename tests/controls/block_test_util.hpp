#pragma once
// Helpers of the control-block tests: model storage of every family
// allocated and zeroed, a time step of 1 ms, and steps taken the way the
// time-step loop takes them (TIME, ISINITSTEP and the storage pointers set
// before the block calls of a step).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "storage/storage.hpp"
#include "tests/common/console_capture.hpp"

namespace kalvo::test {

inline constexpr double kDelt = 1e-3;

// Sizes of the storage the tests allocate: every family of the blocks with
// room to spare, and no network unless a fixture asks for one.
struct BlockStorageSizes {
  std::int32_t nodes = 0;
  std::int32_t subsystems = 0;
  std::int32_t branches = 0;
  std::int32_t stor = 400;
  std::int32_t storl = 20;
  std::int32_t stori = 100;
  std::int32_t storf = 400;
  double delt = kDelt;
};

// Every storage family of the blocks allocated (zeroed) with room to spare.
inline void AllocateBlockStorage(const BlockStorageSizes& sizes = {}) {
  storage::reset_storage_state();
  ND.fill(0);
  ND(nd::NODES) = sizes.nodes;
  ND(nd::SUBSYS) = sizes.subsystems;
  ND(nd::BRANCHES) = sizes.branches;
  ND(nd::STOR) = sizes.stor;
  ND(nd::STORL) = sizes.storl;
  ND(nd::STORI) = sizes.stori;
  ND(nd::STORF) = sizes.storf;
  ND(nd::RTCL) = 20;
  ND(nd::RTCI) = 50;
  ND(nd::RTCF) = 100;
  std::int32_t status = -1;
  storage::allocate_storage(status, false);
  ASSERT_EQ(status, 0);
  DELT = sizes.delt;
  TIME = 0.0;
  ISINITSTEP = true;
  CONNECTED = false;
  MSGID1 = MSGID2 = 0;
}

inline void ResetModelPointers() {
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
}

// Step k of a run from the data files: TIME = k DELT, the first step's
// flag, every model pointer at its start.
inline void StartStep(int k) {
  TIME = k * DELT;
  ISINITSTEP = k == 0;
  ResetModelPointers();
}

// The check routine in the begin pass, then the run routine's pointers
// back at their starts, as the time-step loop leaves them.
template <class F>
void BeginPass(F&& check) {
  StartStep(0);
  check();
  ResetModelPointers();
}

class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override { AllocateBlockStorage(); }
  void TearDown() override { storage::reset_storage_state(); }
};

// Runs f with standard output captured; a fatal stop is caught and noted.
template <class F>
Captured CaptureBlock(F&& f) {
  return CaptureConsole(std::forward<F>(f));
}

}  // namespace kalvo::test
