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
    ASSERT_NO_FATAL_FAILURE(AllocateBlockStorage(
        {.nodes = 6, .subsystems = 1, .branches = 6, .stor = 20000, .stori = 200, .storf = 3000, .delt = 50e-6}));
    NSUBSYS = 1;
    NBRANCH(1) = 6;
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
