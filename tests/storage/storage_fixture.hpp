#pragma once
// Common set-up of the storage tests: the storage state as at program start
// before and after every test, and a way to declare dimensions.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "include/nd.hpp"
#include "storage/storage.hpp"

namespace kalvo::testing_storage {

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { storage::reset_storage_state(); }
  void TearDown() override { storage::reset_storage_state(); }

  // ND(k) = value for each pair, every other entry 0.
  static void declare(std::initializer_list<std::pair<int, int>> counts) {
    ND.fill(0);
    for (auto [k, v] : counts) ND(k) = v;
  }

  static void allocate_all(bool snap = false) {
    std::int32_t status = -1;
    storage::allocate_storage(status, snap);
    ASSERT_EQ(status, 0);
  }
};

}  // namespace kalvo::testing_storage
