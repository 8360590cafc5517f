// Hash table slots, growth, insertion order and removal; pointer array growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "host/hash_table.hpp"

namespace kalvo {
namespace {

// First-attempt slot of a key, worked from the documented mixing steps.
std::int32_t FirstSlot(std::int64_t key, std::uint64_t slots) {
  // Adds 1 to the key, then applies three shift-xor steps and two unsigned 64-bit multiplies,
  // which wrap; the remainder by slots gives an index in [0, slots).
  std::uint64_t d = static_cast<std::uint64_t>(key) + 1;
  d ^= d >> 16;
  d *= 73244475u;
  d ^= d >> 16;
  d *= 73244475u;
  d ^= d >> 16;
  return static_cast<std::int32_t>(d % slots);
}

// Gives distinct non-null addresses to store as values; Obj(i) is only valid for i below 64, and
// these tests use at most 40.
int gObjects[64];
void* Obj(int i) { return &gObjects[i]; }

TEST(HashTable, SlotsOfANewTable) {
  HashTable t;
  EXPECT_EQ(t.capacity(), 16);
  EXPECT_EQ(t.slot_count(), 32);
  ASSERT_TRUE(t.Insert(Obj(1), 1));
  ASSERT_TRUE(t.Insert(Obj(2), 2));
  EXPECT_EQ(t.SlotOf(1), 24);
  EXPECT_EQ(t.SlotOf(2), 5);
  // A duplicate key is refused and keeps its first value, as the Find calls below confirm.
  EXPECT_FALSE(t.Insert(Obj(3), 1));  // present
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.Find(1), Obj(1));
  EXPECT_EQ(t.Find(2), Obj(2));
}

// Keys of zero or below and null values are refused, so an empty table also answers position
// lookups with nullptr or -1.
TEST(HashTable, RefusedKeysAndValues) {
  HashTable t;
  EXPECT_EQ(t.Find(0), nullptr);
  EXPECT_EQ(t.Find(-5), nullptr);
  EXPECT_FALSE(t.Insert(Obj(1), 0));
  EXPECT_FALSE(t.Insert(Obj(1), -3));
  EXPECT_FALSE(t.Insert(nullptr, 3));
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.ValueAt(0), nullptr);
  // An out-of-range position gives key -1, while ValueAt gives nullptr.
  EXPECT_EQ(t.KeyAt(-1), -1);
  EXPECT_FALSE(t.Remove(4));
}

TEST(HashTable, GrowthKeepsInsertionOrder) {
  HashTable t;
  for (int k = 1; k <= 15; ++k) ASSERT_TRUE(t.Insert(Obj(k), k));
  EXPECT_EQ(t.capacity(), 16);
  // Growth is checked before storing: with 15 entries, count 15 + 1 = 16 equals capacity 16, so
  // the table becomes 32 with 42 slots and then takes key 16.
  ASSERT_TRUE(t.Insert(Obj(16), 16));  // count + 1 reaches the capacity
  EXPECT_EQ(t.capacity(), 32);
  EXPECT_EQ(t.slot_count(), 42);
  // After the rehash, positions 0 to 15 still hold keys 1 to 16 in the order they were inserted.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t.ValueAt(i), Obj(i + 1));
    EXPECT_EQ(t.KeyAt(i), i + 1);
  }
  // Key 32 brings count + 1 to 32, which doubles the capacity again, to 64 with 85 slots.
  for (int k = 17; k <= 40; ++k) ASSERT_TRUE(t.Insert(Obj(k), k));
  EXPECT_EQ(t.capacity(), 64);
  EXPECT_EQ(t.slot_count(), 85);
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(t.Find(k), Obj(k)) << k;
  EXPECT_EQ(t.ValueAt(40), nullptr);
}

TEST(HashTable, RemovalsRebuildWhenTheyPileUp) {
  HashTable t;
  for (int k = 1; k <= 12; ++k) ASSERT_TRUE(t.Insert(Obj(k), k * 100));
  for (int k = 1; k <= 10; ++k) ASSERT_TRUE(t.Remove(k * 100));
  EXPECT_EQ(t.deleted(), 10);
  // Removed entries keep their positions, and count includes them, so a removed position reads key
  // 0 and a null value.
  EXPECT_EQ(t.count(), 12);  // removed entries still hold their positions
  EXPECT_EQ(t.ValueAt(0), nullptr);
  EXPECT_EQ(t.KeyAt(0), 0);
  // With 12 positions and 10 already deleted, this removal rebuilds the table to hold only key
  // 1200, which moves to position 0.
  ASSERT_TRUE(t.Remove(1100));  // the 11th removal rebuilds
  EXPECT_EQ(t.deleted(), 0);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.KeyAt(0), 1200);
  EXPECT_EQ(t.ValueAt(0), Obj(12));
  EXPECT_EQ(t.Find(1200), Obj(12));
  EXPECT_EQ(t.Find(100), nullptr);
  EXPECT_FALSE(t.Remove(100));
}

// Inserting b first gives it the shared first slot, so key 1 lands further along the probe path.
// After b is removed, an insert of 1 must probe past the deleted slot, find 1 and refuse it rather
// than store a second copy.
TEST(HashTable, KeyStaysUniqueAfterARemovalInItsProbePath) {
  // A key b whose first slot is the first slot of key 1: key 1 then sits
  // further along its probe sequence, behind b's slot.
  std::int64_t b = 2;
  while (FirstSlot(b, 32) != FirstSlot(1, 32)) ++b;
  HashTable t;
  ASSERT_TRUE(t.Insert(Obj(2), b));
  ASSERT_TRUE(t.Insert(Obj(1), 1));
  EXPECT_NE(t.SlotOf(1), FirstSlot(1, 32));
  ASSERT_TRUE(t.Remove(b));  // b's slot becomes a deleted slot
  EXPECT_FALSE(t.Insert(Obj(3), 1));
  EXPECT_EQ(t.Find(1), Obj(1));
  // The slot b left behind can take b again, and Find follows it.
  ASSERT_TRUE(t.Insert(Obj(2), b));
  EXPECT_EQ(t.Find(b), Obj(2));
}

// The fixed seed makes the run repeatable. About two steps in three insert a key from 1 to 300,
// and the others remove one. At the end, every lookup must match the map, and walking the
// positions must give the live keys in order.
TEST(HashTable, AgreesWithAModelUnderMixedOperations) {
  HashTable t;
  std::map<std::int64_t, void*> model;
  std::vector<std::int64_t> order;  // live keys in insertion order
  std::mt19937 rng(12345);
  // Static so the addresses stay valid and distinct; it is indexed by the key, which is at most
  // 300.
  static int objects[400];
  for (int step = 0; step < 20000; ++step) {
    const std::int64_t key = 1 + static_cast<std::int64_t>(rng() % 300);
    if (rng() % 3 != 0) {
      const bool fresh = model.count(key) == 0;
      EXPECT_EQ(t.Insert(&objects[key], key), fresh);
      if (fresh) {
        model[key] = &objects[key];
        order.push_back(key);
      }
    } else {
      const bool present = model.erase(key) > 0;
      EXPECT_EQ(t.Remove(key), present);
      if (present) order.erase(std::find(order.begin(), order.end(), key));
    }
  }
  for (std::int64_t k = 1; k <= 300; ++k) {
    auto it = model.find(k);
    EXPECT_EQ(t.Find(k), it == model.end() ? nullptr : it->second) << k;
  }
  std::vector<std::int64_t> walked;
  // Because count includes removed positions, their null values are skipped so that only live keys
  // are compared.
  for (std::int32_t i = 0; i < t.count(); ++i) {
    if (t.ValueAt(i) != nullptr) walked.push_back(t.KeyAt(i));
  }
  EXPECT_EQ(walked, order);
}

// Starting from capacity -1, At(5000) grows the array to exactly 5001. At(5001) then adds 1024,
// for 6025. Existing entries are kept and new ones read null. Array b gets 1024 on its first
// At(0), and At(1024) grows it to 2048.
TEST(PointerArray, GrowsInStepsOf1024) {
  PointerArray a;
  EXPECT_EQ(a.capacity(), -1);
  EXPECT_EQ(a.highest(), -1);
  // At returns the address of the entry, and callers store through it.
  void** p = a.At(5000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a.capacity(), 5001);
  EXPECT_EQ(a.highest(), 5000);
  for (std::int64_t i = 0; i <= 5000; ++i) ASSERT_EQ(a.Get(i), nullptr);
  *a.At(7) = Obj(7);
  a.At(5001);
  EXPECT_EQ(a.capacity(), 6025);
  EXPECT_EQ(a.Get(7), Obj(7));
  EXPECT_EQ(a.Get(6024), nullptr);
  EXPECT_EQ(a.At(-1), nullptr);

  PointerArray b;
  *b.At(b.highest() + 1) = Obj(1);
  *b.At(b.highest() + 1) = Obj(2);
  EXPECT_EQ(b.capacity(), 1024);
  EXPECT_EQ(b.highest(), 1);
  EXPECT_EQ(b.Get(1), Obj(2));
  b.At(1024);
  EXPECT_EQ(b.capacity(), 2048);
}

}  // namespace
}  // namespace kalvo
