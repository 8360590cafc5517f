// The network matrices in both layouts and their per-subsystem views.
#include <string>

#include "base/fatal.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "storage/matrices.hpp"
#include "storage_fixture.hpp"

namespace kalvo::testing_storage {
namespace {

class Matrices : public StorageTest {
 protected:
  // Dimensions, storage and SUBSYSDIM as the dimension reader leaves them.
  void start(int nodes, std::initializer_list<int> node_counts, bool per_subsystem) {
    declare({{nd::NODES, nodes}, {nd::SUBSYS, static_cast<int>(node_counts.size())}});
    allocate_all();
    std::int32_t status = -1;
    ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
    ASSERT_EQ(status, 0);
    int i = 1;
    for (int n : node_counts) SUBSYSDIM(i++) = n;
    USE_SUBSYSDIM = per_subsystem ? LTRUE : LFALSE;
  }
  static void allocation() {
    std::int32_t status = -1;
    ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
    EXPECT_EQ(status, 0);
  }
  // Number of marked entries of a map, and whether exactly the first n
  // diagonal entries are the marked ones.
  static bool only_diagonal_marked(const MapView& m, int n) {
    for (int j = 1; j <= m.cols(); ++j)
      for (int i = 1; i <= m.rows(); ++i) {
        const bool want = i == j && i <= n;
        if ((m(i, j) == MAP_PRESENT) != want) return false;
        if (!want && m(i, j) != 0) return false;
      }
    return true;
  }
  static void fill(const GmView& g, double v) {
    for (int j = 1; j <= g.cols(); ++j)
      for (int i = 1; i <= g.rows(); ++i) g(i, j) = v;
  }
  static void fill(const MapView& g, MapByte v) {
    for (int j = 1; j <= g.cols(); ++j)
      for (int i = 1; i <= g.rows(); ++i) g(i, j) = v;
  }
  static bool all_zero(const GmView& g) {
    for (int j = 1; j <= g.cols(); ++j)
      for (int i = 1; i <= g.rows(); ++i)
        if (g(i, j) != 0.0) return false;
    return true;
  }
  static bool all_zero(const MapView& g) {
    for (int j = 1; j <= g.cols(); ++j)
      for (int i = 1; i <= g.rows(); ++i)
        if (g(i, j) != 0) return false;
    return true;
  }
};

TEST_F(Matrices, PerSubsystemLayoutHasEachSubsystemsOwnOrder) {
  start(5, {3, 5}, true);
  allocation();
  const GmView g1 = GETGM(1), g2 = GETGM(2);
  EXPECT_EQ(g1.rows(), 3);
  EXPECT_EQ(g1.cols(), 3);
  EXPECT_EQ(g2.rows(), 5);
  EXPECT_EQ(g2.cols(), 5);
  EXPECT_EQ(g1.ld(), 3);
  EXPECT_TRUE(only_diagonal_marked(GETGMMAP(1), 3));
  EXPECT_TRUE(only_diagonal_marked(GETGMMAP(2), 5));
  EXPECT_TRUE(all_zero(g1));
  EXPECT_TRUE(all_zero(g2));
  ASSERT_NE(GETSSMATRIX(2), nullptr);
  EXPECT_EQ(GETSSMATRIX(2)->GM.extent(1), 5);
  // The extended matrices come later.
  EXPECT_TRUE(GETGMX(1).null());
  EXPECT_TRUE(GETGMXMAP(2).null());

  // Views read and write the matrix in place, column-major.
  g2(4, 2) = 1.25;
  EXPECT_EQ(GETGM(2)(4, 2), 1.25);
  EXPECT_EQ(GETSSMATRIX(2)->GM.data()[(4 - 1) + (2 - 1) * 5], 1.25);
}

TEST_F(Matrices, PerSubsystemNodeCountZeroGivesEmptyMatrices) {
  start(4, {0, 4}, true);
  allocation();
  EXPECT_FALSE(GETGM(1).null());
  EXPECT_EQ(GETGM(1).rows(), 0);
  EXPECT_EQ(GETGMMAP(1).cols(), 0);
  EXPECT_TRUE(only_diagonal_marked(GETGMMAP(2), 4));
}

TEST_F(Matrices, SharedLayoutGivesNodesByNodesViews) {
  start(6, {2, 6, 4}, false);
  allocation();
  for (std::int32_t s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    const GmView g = GETGM(s);
    const MapView m = GETGMMAP(s);
    EXPECT_EQ(g.rows(), 6);
    EXPECT_EQ(g.cols(), 6);
    EXPECT_EQ(g.ld(), 6);
    // Every diagonal entry of the slice, whatever the subsystem's own count.
    EXPECT_TRUE(only_diagonal_marked(m, 6));
    EXPECT_TRUE(all_zero(g));
  }
  // Slices follow each other: subsystem 2 starts 36 entries after 1.
  EXPECT_EQ(GETGM(2).data(), GETGM(1).data() + 36);
  EXPECT_EQ(GETSSMATRIX(1), nullptr);
  EXPECT_FALSE(storage::per_subsystem_layout());
}

TEST_F(Matrices, SecondAllocationClearsAndMarksAgain) {
  for (bool per : {true, false}) {
    SCOPED_TRACE(per ? "per-subsystem" : "shared");
    storage::reset_storage_state();
    start(5, {3, 5}, per);
    allocation();
    const double* before = GETGM(2).data();
    fill(GETGM(1), 4.0);
    fill(GETGM(2), -1.0);
    fill(GETGMMAP(2), MAP_PRESENT);
    GETGMMAP(1)(1, 1) = 0;
    allocation();  // a later run
    EXPECT_EQ(GETGM(2).data(), before);  // nothing allocated again
    EXPECT_TRUE(all_zero(GETGM(1)));
    EXPECT_TRUE(all_zero(GETGM(2)));
    EXPECT_TRUE(only_diagonal_marked(GETGMMAP(1), per ? 3 : 5));
    EXPECT_TRUE(only_diagonal_marked(GETGMMAP(2), 5));
  }
}

TEST_F(Matrices, ExtendedMatricesAndClearMatrices) {
  for (bool per : {true, false}) {
    SCOPED_TRACE(per ? "per-subsystem" : "shared");
    storage::reset_storage_state();
    start(4, {2, 4}, per);
    allocation();
    Array<std::int32_t, 1> orders;
    orders.allocate(2);
    orders(1) = 3;  // nodes plus extra unknowns of ideal elements
    orders(2) = 6;
    MATORDER = 6;
    std::int32_t status = -1;
    ALLOCATIONX(2, orders, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(GETGMX(1).rows(), per ? 3 : 6);
    EXPECT_EQ(GETGMX(2).cols(), 6);
    EXPECT_TRUE(all_zero(GETGMXMAP(1)));  // no diagonal is marked
    EXPECT_TRUE(all_zero(GETGMXMAP(2)));

    fill(GETGMX(1), 2.0);
    fill(GETGMX(2), 3.0);
    fill(GETGMXMAP(2), MAP_PRESENT);
    fill(GETGM(2), 5.0);
    CLEARMATRICES(2);
    EXPECT_TRUE(all_zero(GETGMX(1)));
    EXPECT_TRUE(all_zero(GETGMX(2)));
    EXPECT_TRUE(all_zero(GETGMXMAP(2)));
    EXPECT_EQ(GETGM(2)(1, 1), 5.0);  // the conductance matrix is not touched
  }
}

TEST_F(Matrices, ClearMatricesTouchesOnlyTheFirstNRecords) {
  start(4, {2, 4}, true);
  allocation();
  std::int32_t status = -1;
  ALLOCATIONX(2, SUBSYSDIM, status);
  fill(GETGMX(1), 1.0);
  fill(GETGMX(2), 2.0);
  CLEARMATRICES(1);
  EXPECT_TRUE(all_zero(GETGMX(1)));
  EXPECT_EQ(GETGMX(2)(4, 4), 2.0);
  CLEARMATRICES(5);  // more than there are: the records there are
  EXPECT_TRUE(all_zero(GETGMX(2)));
}

TEST_F(Matrices, LayoutFixedAtFirstAllocation) {
  start(4, {2, 3}, true);
  allocation();
  USE_SUBSYSDIM = LFALSE;  // a later parameter section says otherwise
  EXPECT_EQ(GETGM(1).rows(), 2);
  EXPECT_TRUE(storage::per_subsystem_layout());
  allocation();
  EXPECT_EQ(GETGM(2).rows(), 3);
  std::int32_t status = -1;
  FREEMATRICES(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(SUBSYSDIM.allocated());
  EXPECT_TRUE(GETGM(1).null());
  EXPECT_EQ(storage::matrix_bytes(), 0u);
  FREEMATRICES(status);  // nothing left: releases nothing, does not fail
  EXPECT_EQ(status, 0);
}

TEST_F(Matrices, SubsystemOutsideTheAllocatedOnesStops) {
  for (bool per : {true, false}) {
    storage::reset_storage_state();
    start(3, {3, 2}, per);
    allocation();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(GETGM(3), FatalStop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GETGM: subsystem number 3 outside 1 to 2"), std::string::npos) << out;
    // The fatal stop without a front end released the storage: set it up again.
    storage::reset_storage_state();
    start(3, {3, 2}, per);
    allocation();
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(GETGMMAP(0), FatalStop);
    ::testing::internal::GetCapturedStdout();
  }
}

TEST_F(Matrices, GrownSubsystemOnLaterRunStops) {
  start(5, {3, 5}, true);
  allocation();
  SUBSYSDIM(1) = 4;  // more nodes than the matrix was made for
  std::int32_t status = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(ALLOCATION(2, SUBSYSDIM, status), FatalStop);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("subsystem 1 has order 3, fewer than its 4 nodes"), std::string::npos) << out;
}

TEST_F(Matrices, AllocationFailurePrintsTwoLinesAndStops) {
  for (bool per : {true, false}) {
    storage::reset_storage_state();
    start(2000, {2000, 10}, per);
    storage::set_memory_limit(storage::storage_bytes() + 1'000'000);
    std::int32_t status = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(ALLOCATION(2, SUBSYSDIM, status), FatalStop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const auto first = out.find("Memory requirement too high, Errors in allocation. ");
    const auto second = out.find("Try optimize memory allocation in Project Settings or use 64-bit build of library.");
    const auto stop = out.find("ALLOCATION");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_NE(out.find("ALLOCATION", second), std::string::npos) << out;
    EXPECT_NE(stop, std::string::npos);
    EXPECT_EQ(storage::matrix_bytes(), 0u);  // nothing kept
    EXPECT_TRUE(GETGM(1).null());
  }
}

TEST_F(Matrices, ExtendedBeforeConductanceMatricesStops) {
  start(3, {3}, true);
  std::int32_t status = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(ALLOCATIONX(1, SUBSYSDIM, status), FatalStop);
  ::testing::internal::GetCapturedStdout();
}

// A subsystem solved by the sparse solver holds its matrices on their
// pattern: memory in proportion to the entries written, not to the square
// of its order; the others keep their dense matrices, in a shared layout
// sized by the largest of them.
TEST_F(Matrices, SparseSubsystemHoldsItsMatricesOnTheirPattern) {
  for (bool per_subsystem : {false, true}) {
    SCOPED_TRACE(per_subsystem);
    start(20000, {3, 20000}, per_subsystem);
    USE_SPARSE = LTRUE;
    SPARSE_LIMIT = 10;
    allocation();
    const GmView small = GETGM(1);
    ASSERT_NE(small.data(), nullptr);
    EXPECT_EQ(small.rows(), 3);
    const GmView gm = GETGM(2);
    const MapView map = GETGMMAP(2);
    ASSERT_FALSE(gm.null());
    EXPECT_EQ(gm.data(), nullptr);
    EXPECT_EQ(gm.rows(), 20000);
    EXPECT_TRUE(GETGMX(2).null());  // not before ALLOCATIONX
    // A chain of branches written as the branch reader writes them.
    for (int k = 1; k < 20000; ++k) {
      map(k, k + 1) = MAP_PRESENT;
      map(k + 1, k) = MAP_PRESENT;
      gm(k, k) += 1.0;
      gm(k + 1, k) += 1.0;
      gm(k, k + 1) = gm(k + 1, k);
    }
    EXPECT_EQ(gm(20000, 19999), 1.0);
    EXPECT_EQ(map(1, 3), 0);  // never written: reads 0
    EXPECT_EQ(map(5, 5), MAP_PRESENT);
    // Dense, the two matrices of this subsystem alone would take 3.6 GB.
    EXPECT_LT(storage::matrix_bytes(), std::size_t{200} * 20000);

    std::int32_t status = -1;
    Array<std::int32_t, 1> orders;
    orders.allocate(2);
    orders(1) = 3;
    orders(2) = 20002;
    ALLOCATIONX(2, orders, status);
    const GmView gmx = GETGMX(2);
    ASSERT_FALSE(gmx.null());
    EXPECT_EQ(gmx.rows(), 20002);
    gmx(20001, 3) = 7.0;
    EXPECT_EQ(GETGM(2)(3, 3), 1.0);
    EXPECT_EQ(GETGMX(2)(3, 3), 0.0);

    // A later run: values and marks cleared, the diagonal marked again.
    allocation();
    EXPECT_EQ(gm(20000, 19999), 0.0);
    EXPECT_EQ(map(20000, 19999), 0);
    EXPECT_EQ(map(20000, 20000), MAP_PRESENT);
    CLEARMATRICES(2);
    EXPECT_EQ(gmx(20001, 3), 0.0);
    storage::reset_storage_state();
  }
  USE_SPARSE = LFALSE;
  SPARSE_LIMIT = 2147483647;
}

}  // namespace
}  // namespace kalvo::testing_storage
