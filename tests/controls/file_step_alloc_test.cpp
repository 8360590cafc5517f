// The filter blocks and the models that read files allocate nothing in the
// step once their files are open: the test program's counting operator new
// around steps that read on through the files, go back to their starts and
// play them again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "controls/file_playback.hpp"
#include "controls/nth_order.hpp"
#include "controls/xy_tables.hpp"
#include "model_file_util.hpp"

// The counter of tests/common/counting_new.hpp, whose operators another
// source file of this program defines.
namespace kalvo::test {
inline long g_allocations = 0;
}  // namespace kalvo::test

namespace kalvo {
namespace {

using test::ModelFileTest;

TEST_F(ModelFileTest, StepsAllocateNothing) {
  folder_.Write("wave.txt", "t v\n0 0\n0.0004 1\n0.0007, -1\n0.001\n0.5\n");
  folder_.Write("xy.txt", "! table\n-1 -10\n0 0\n1 10\n");
  DELT = 50e-6;
  const int steps = 400;
  long before = 0;
  for (int k = 0; k < steps; ++k) {
    if (k == 3) before = test::g_allocations;
    test::RunStep(k, steps);
    double played[2], y[10], f = 0.0, g = 0.0;
    FILEREAD("wave.txt", 1, 2, 0, 1, 0.0, played);
    XYTABLE("xy.txt", 1, 1, 0, std::sin(0.05 * k), y);
    BCFILTER(4, 300.0, 0.0, 0.5, 2, 1, 1, played[0], f);
    const double num[11] = {1.0}, den[11] = {1.0, 2.0, 1.0}, x0[10] = {};
    TFN_SCALED(2, num, den, x0, 1, 500.0, y[0], g);
  }
  EXPECT_GT(before, 0);  // opening the files is counted
  EXPECT_EQ(test::g_allocations, before);
}

}  // namespace
}  // namespace kalvo
