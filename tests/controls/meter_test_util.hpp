#pragma once
// Fixture of the meter tests: the block storage of block_test_util.hpp with
// room for the larger slices, and one electrical subsystem of six nodes and
// six branches whose solution the tests write directly.

#include <gtest/gtest.h>

#include <string>

#include "include/branches.hpp"
#include "include/s1.hpp"
#include "tests/controls/block_test_util.hpp"

namespace kalvo::test {

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override { Allocate(); }
  void TearDown() override { storage::reset_storage_state(); }

  // Storage allocated and zeroed (again: a fatal stop releases it).
  void Allocate() {
    storage::reset_storage_state();
    ND.fill(0);
    ND(nd::NODES) = 6;
    ND(nd::SUBSYS) = 1;
    ND(nd::BRANCHES) = 6;
    ND(nd::STOR) = 20000;
    ND(nd::STORL) = 20;
    ND(nd::STORI) = 200;
    ND(nd::STORF) = 3000;
    ND(nd::RTCL) = 20;
    ND(nd::RTCI) = 50;
    ND(nd::RTCF) = 100;
    std::int32_t status = -1;
    storage::allocate_storage(status, false);
    ASSERT_EQ(status, 0);
    NSUBSYS = 1;
    NBRANCH(1) = 6;
    DELT = 50e-6;
    TIME = 0.0;
    ISINITSTEP = true;
    CONNECTED = false;
    MSGID1 = MSGID2 = 0;
  }
};

// The banner line of a fatal stop naming ROUTINE.
inline std::string Banner(const std::string& routine) {
  std::string b = " ERROR: Abnormal termination of KALVO by ";
  b += routine;
  b.resize(53, ' ');
  return b;
}

}  // namespace kalvo::test
