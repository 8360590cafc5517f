// The offset of one term of an N x N table laid out term after term, the
// sizes of the terms held in TLTRI (row outer, column inner), against a
// table laid out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "include/nd.hpp"
#include "include/s2.hpp"
#include "lines/fredep.hpp"
#include "tests/run/runloop_test_util.hpp"

namespace kalvo {
namespace {

// A 3 x 3 table after START = 3, between sizes that belong to no term of
// it (100), so that a sum reaching outside the table shows:
//
//   term   (1,1) (1,2) (1,3) (2,1) (2,2) (2,3) (3,1) (3,2) (3,3)
//   TLTRI    4     5     6     7     8     9    10    11    12
//   size     2     0     1     4     3     0     1     2     5
//   offset   3     5     5     6    10    13    13    14    16    end 21
//
// The first 2 x 2 terms of the same sizes: (1,1) 3, (1,2) 5, (2,1) 5,
// (2,2) 6, end 10.
TEST(TermOffset, OffsetsOfAHandLaidTable) {
  test::SetUpStorage({{nd::TRANSFORMS, 15}});
  ASSERT_GE(TLTRI.extent(1), 15);
  const std::int32_t sizes[] = {100, 100, 100, 2, 0, 1, 4, 3, 0, 1, 2, 5, 100, 100, 100};
  for (std::int32_t k = 1; k <= 15; ++k) TLTRI(k) = sizes[k - 1];

  struct Row {
    std::int32_t n, i, j, offset;
  };
  const Row rows[] = {
      // Every term of the 3 x 3 table: row I outer, column J inner.
      {3, 1, 1, 3},
      {3, 1, 2, 5},
      {3, 1, 3, 5},
      {3, 2, 1, 6},
      {3, 2, 2, 10},
      {3, 2, 3, 13},
      {3, 3, 1, 13},
      {3, 3, 2, 14},
      {3, 3, 3, 16},
      // Outside the table: START plus all nine sizes.
      {3, 0, 1, 21},
      {3, 4, 1, 21},
      {3, 1, 0, 21},
      {3, 1, 4, 21},
      {3, -2, -2, 21},
      // A smaller table over the same sizes.
      {2, 1, 2, 5},
      {2, 2, 1, 5},
      {2, 2, 2, 6},
      {2, 3, 1, 10},
      {1, 1, 1, 3},
      {1, 1, 2, 5},
      // No table: START whatever the term.
      {0, 1, 1, 3},
      {0, 2, 2, 3},
      {-1, 1, 1, 3},
  };
  const std::int32_t start = 3;
  for (const Row& r : rows) {
    SCOPED_TRACE("N = " + std::to_string(r.n) + ", term (" + std::to_string(r.i) + "," + std::to_string(r.j) + ")");
    EXPECT_EQ(TLTRI_POS(r.n, start, r.j, r.i), r.offset);
  }
  // The sizes are only read.
  for (std::int32_t k = 1; k <= 15; ++k) EXPECT_EQ(TLTRI(k), sizes[k - 1]) << k;
}

// A table at the start of TLTRI: the first term's data begin right after
// the offset, at TLTRI position 1 for a START of 0.
TEST(TermOffset, TableAtTheStart) {
  test::SetUpStorage({{nd::TRANSFORMS, 4}});
  ASSERT_GE(TLTRI.extent(1), 4);
  for (std::int32_t k = 1; k <= 4; ++k) TLTRI(k) = k;  // sizes 1, 2, 3, 4
  const std::int32_t start = 0;
  EXPECT_EQ(TLTRI_POS(2, start, 1, 1), 0);
  EXPECT_EQ(TLTRI_POS(2, start, 2, 1), 1);
  EXPECT_EQ(TLTRI_POS(2, start, 1, 2), 3);
  EXPECT_EQ(TLTRI_POS(2, start, 2, 2), 6);
  EXPECT_EQ(TLTRI_POS(2, start, 3, 2), 10);
}

}  // namespace
}  // namespace kalvo
