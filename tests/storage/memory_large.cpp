// A case with 10,000 nodes in one electrical subsystem: storage holds what
// the array tables give and no more. Every byte asked of operator new is
// counted here, apart from the storage's own bookkeeping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "include/nd.hpp"
#include "include/s1.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"

namespace {
std::size_t g_new_bytes = 0;

void* counted(std::size_t n) {
  g_new_bytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kalvo {
namespace {

// Bytes asked of operator new and, for arrays of plain values, of the
// system's zeroed memory.
std::size_t requested() { return g_new_bytes + zeroed_bytes_requested(); }

constexpr std::int64_t kNodes = 10000;

class LargeCase : public ::testing::Test {
 protected:
  void SetUp() override { storage::reset_storage_state(); }
  void TearDown() override { storage::reset_storage_state(); }

  // The dimensions of a case with two electrical subsystems, the larger
  // with `nodes` nodes, as the dimension reader leaves them in "DATA" mode
  // (storage margins added, SPARSITY from NODES).
  static void declare(int nodes) {
    ND.fill(0);
    ND(nd::NODES) = nodes;
    ND(nd::SUBSYS) = 2;
    ND(nd::SPARSITY) = nodes * (nodes - 1) / 2 + 1;
    ND(nd::STOR) = 10000;
    for (int k : {27, 28, 29, 30, 61, 62, 63, 64}) ND(k) = 1000;
    for (int k : {51, 52, 59, 60}) ND(k) = 100;
  }
  static std::size_t allocate_storage() {
    const std::size_t before = requested();
    std::int32_t status = -1;
    ALLOCSTORAGE(status);
    EXPECT_EQ(status, 0);
    return requested() - before;
  }
};

TEST_F(LargeCase, EngineArraysGrowLinearlyWithTheNodes) {
  declare(1);
  const std::size_t one = allocate_storage();
  const std::size_t held_one = storage::storage_bytes();
  storage::reset_storage_state();
  declare(static_cast<int>(kNodes));
  const std::size_t large = allocate_storage();
  const std::size_t held_large = storage::storage_bytes();
  std::printf(" engine arrays: %zu bytes for 1 node, %zu bytes for %lld nodes\n", one, large,
              static_cast<long long>(kNodes));

  // Per node, from the array tables: ten real (NODES, SUBSYS) arrays and
  // five 4-byte ones, three real and three 4-byte (NODES) work arrays:
  // (10 x 8 + 5 x 4) x SUBSYS + 3 x 8 + 3 x 4 = 236 bytes with two subsystems.
  EXPECT_EQ(large - one, 236u * static_cast<std::size_t>(kNodes - 1));
  EXPECT_EQ(held_large - held_one, large - one);
}

TEST_F(LargeCase, PerSubsystemMatricesHoldOnlyTheirOwnOrders) {
  declare(static_cast<int>(kNodes));
  allocate_storage();
  std::int32_t status = -1;
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  SUBSYSDIM(1) = static_cast<std::int32_t>(kNodes);
  SUBSYSDIM(2) = 3;
  USE_SUBSYSDIM = LTRUE;

  const std::size_t before = requested();
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  const std::size_t asked = requested() - before;
  // One byte of map and eight of value per entry, for 10000 x 10000 and 3 x 3.
  const std::size_t matrices = static_cast<std::size_t>(kNodes * kNodes + 9) * 9;
  const std::size_t shared = static_cast<std::size_t>(kNodes * kNodes) * 2 * 9;
  std::printf(" network matrices, per-subsystem layout: %zu bytes asked (matrices %zu); "
              "the shared layout would take %zu\n",
              asked, matrices, shared);
  EXPECT_GE(asked, matrices);
  EXPECT_LE(asked, matrices + 2 * sizeof(SsMatrix) + 64);  // the two records
  EXPECT_EQ(storage::matrix_bytes(), matrices + 2 * sizeof(SsMatrix));
  EXPECT_EQ(GETGM(1).rows(), kNodes);
  EXPECT_EQ(GETGMMAP(1)(kNodes, kNodes), MAP_PRESENT);
  EXPECT_EQ(GETGMMAP(1)(kNodes - 1, kNodes), 0);
  EXPECT_EQ(GETGM(2).rows(), 3);
  storage::write_storage_report(stdout);
}

TEST_F(LargeCase, SharedMatricesOfOneSubsystem) {
  declare(static_cast<int>(kNodes));
  ND(nd::SUBSYS) = 1;
  allocate_storage();
  std::int32_t status = -1;
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  SUBSYSDIM(1) = static_cast<std::int32_t>(kNodes);
  const std::size_t before = requested();
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  const std::size_t asked = requested() - before;
  const std::size_t matrices = static_cast<std::size_t>(kNodes * kNodes) * 9;
  std::printf(" network matrices, shared layout, one subsystem: %zu bytes asked\n", asked);
  EXPECT_EQ(asked, matrices);
  EXPECT_EQ(storage::matrix_bytes(), matrices);
}

}  // namespace
}  // namespace kalvo
