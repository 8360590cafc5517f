/*
 * Checks Array's column-major layout with lower bound 1, value initialisation, a release repeated
 * twice, and explicit bounds. In builds with KALVO_INDEX_CHECKS, it also checks that a subscript
 * out of range ends the process.
 */
#include "base/array.hpp"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

TEST(Array, ColumnMajorWithLowerBoundOne) {
  Array<int, 2> a;
  EXPECT_FALSE(a.allocated());
  a.allocate(3, 4);
  ASSERT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 12u);
  EXPECT_EQ(a.offset_of(1, 1), 0u);
  EXPECT_EQ(a.offset_of(2, 1), 1u);
  // The offset is (i-1) + 3*(j-1) for a 3 by 4 array, so (3, 4) gives 2 + 9 = 11.
  EXPECT_EQ(a.offset_of(1, 2), 3u);
  EXPECT_EQ(a.offset_of(3, 4), 11u);
  a(3, 4) = 7;
  EXPECT_EQ(a.data()[11], 7);
  EXPECT_EQ(a(1, 1), 0);  // value-initialised
  a.release();
  a.release();  // harmless
  EXPECT_FALSE(a.allocated());
}

TEST(Array, ExplicitBounds) {
  Array<double, 1> a;
  // Bounds 0..5 hold six values, and subscript 0 is the first element.
  a.allocate_bounds({0}, {5});
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a.lbound(1), 0);
  EXPECT_EQ(a.ubound(1), 5);
  a(0) = 1.5;
  EXPECT_EQ(a.data()[0], 1.5);
}

#ifdef KALVO_INDEX_CHECKS
TEST(ArrayDeathTest, IndexChecksInTestBuild) {
  Array<int, 2> a;
  a.allocate(2, 2);
  EXPECT_DEATH(a(3, 1), "index out of range");
  EXPECT_DEATH(a(1, 0), "index out of range");
}
#endif

}  // namespace
}  // namespace kalvo
