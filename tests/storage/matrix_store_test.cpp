// The pattern-held network matrices of a large subsystem against a dense
// copy written alongside: positions found or added, merged in column order,
// walked by row and by column, cleared per matrix.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "storage/matrix_store.hpp"

namespace kalvo {
namespace {

TEST(MatrixStore, AgreesWithADenseCopyThroughInsertsAndCompactions) {
  constexpr int n = 40;
  MatrixStore m(n);
  std::vector<double> gm(n * n, 0.0), gmx(n * n, 0.0);
  std::vector<MapByte> gmmap(n * n, 0), gmxmap(n * n, 0);
  const auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) + (j - 1) * n); };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> node(1, n);
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 150; ++k) {
      const int i = node(rng), j = node(rng);
      switch (k % 4) {
        case 0: m.value(false, i, j) += 1.5, gm[at(i, j)] += 1.5; break;
        case 1: m.value(true, i, j) -= 2.0, gmx[at(i, j)] -= 2.0; break;
        case 2: m.mark(false, i, j) = MAP_PRESENT, gmmap[at(i, j)] = MAP_PRESENT; break;
        default: m.mark(true, i, j) = MAP_PRESENT, gmxmap[at(i, j)] = MAP_PRESENT; break;
      }
    }
    // Every index read back, held or not; reading adds nothing that
    // changes a value.
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        ASSERT_EQ(m.value(false, i, j), gm[at(i, j)]);
        ASSERT_EQ(m.value(true, i, j), gmx[at(i, j)]);
        ASSERT_EQ(m.mark(false, i, j), gmmap[at(i, j)]);
        ASSERT_EQ(m.mark(true, i, j), gmxmap[at(i, j)]);
      }
    m.compact();
    // Columns hold ascending rows; the row index lists each row's
    // positions in ascending columns; the walks visit exactly them.
    const std::int32_t* cp = m.colptr();
    const std::int32_t* ri = m.rowind();
    for (int c = 0; c < n; ++c)
      for (int p = cp[c] + 1; p < cp[c + 1]; ++p) ASSERT_LT(ri[p - 1], ri[p]);
    for (int i = 1; i <= n; ++i) {
      int last = 0;
      int count = 0;
      for_each_in_row(m, i, [&](std::int32_t p, std::int32_t j) {
        EXPECT_GT(j, last);
        EXPECT_EQ(ri[p] + 1, i);
        EXPECT_EQ(m.find(i, j), p);
        last = j;
        ++count;
      });
      int in_columns = 0;
      for (int c = 0; c < n; ++c)
        for (int p = cp[c]; p < cp[c + 1]; ++p) in_columns += ri[p] + 1 == i ? 1 : 0;
      EXPECT_EQ(count, in_columns);
    }
  }
  // Held positions of column 5, in ascending rows.
  int last = 0;
  for_each_in_column(m, 5, [&](std::int32_t p, std::int32_t i) {
    EXPECT_GT(i, last);
    EXPECT_EQ(m.find(i, 5), p);
    last = i;
  });
  // Clearing one matrix leaves the other.
  m.clear(true);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(m.value(true, i, j), 0.0);
      EXPECT_EQ(m.mark(true, i, j), 0);
      EXPECT_EQ(m.value(false, i, j), gm[at(i, j)]);
    }
}

TEST(MatrixStore, GrowsOnlyWhenAPositionIsAdded) {
  MatrixStore m(3);
  m.value(false, 1, 1) = 1.0;
  EXPECT_TRUE(m.compact());
  const auto generation = m.generation();
  m.value(false, 1, 1) += 1.0;  // held already
  EXPECT_FALSE(m.compact());
  EXPECT_EQ(m.generation(), generation);
  // A reference to a pending position stays valid while others are added.
  double& x = m.value(true, 3, 2);
  for (int i = 1; i <= 3; ++i) m.value(true, i, 3) = i;
  x = 4.0;
  EXPECT_TRUE(m.compact());
  EXPECT_NE(m.generation(), generation);
  EXPECT_EQ(m.value(true, 3, 2), 4.0);
  EXPECT_EQ(m.value(false, 1, 1), 2.0);
  EXPECT_EQ(m.entries(), 5);
  // A higher order keeps the positions.
  m.raise_order(5);
  EXPECT_EQ(m.order(), 5);
  EXPECT_EQ(m.value(true, 3, 2), 4.0);
  m.value(false, 5, 5) = 1.0;
  m.compact();
  EXPECT_EQ(m.entries(), 6);
}

TEST(MatrixStore, PositionOutsideTheOrderIsRefused) {
  MatrixStore m(3);
  EXPECT_DEATH(m.value(false, 4, 1), "out of range");
  EXPECT_DEATH(m.mark(true, 1, 0), "out of range");
}

}  // namespace
}  // namespace kalvo
