#pragma once
// Helpers of the tests of models that read files: a scratch working folder
// with the block storage, steps of a run as the time-step loop makes them
// (first, last and data-start flags), and the input units left as found.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "block_test_util.hpp"
#include "controls/model_files.hpp"
#include "include/s0.hpp"
#include "input/data_lines.hpp"
#include "tests/common/case_run.hpp"

namespace kalvo::test {

class ModelFileTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    CURUNIT = 49;
    STARTMODE = "DATA";
    ISFIRSTSTEP = ISLASTSTEP = false;
  }
  void TearDown() override {
    CLOSE_MODEL_FILES();
    input::close_input_units();
    STARTMODE = "DATA";
    BlockTest::TearDown();
  }
  ScratchFolder folder_;
};

// Step k of a run of `steps` steps of DELT from the case files: the model
// pointers at their starts, the flags as the time-step loop sets them.
inline void RunStep(int k, int steps) {
  TIME = k * DELT;
  ISINITSTEP = k == 0;
  ISFIRSTSTEP = k == 0;
  ISLASTSTEP = k == steps - 1;
  ResetModelPointers();
}

}  // namespace kalvo::test
