#pragma once
// Containers of the connection layer and the output-curve writer.
//
// HashTable maps positive 64-bit keys to object pointers (not owned) and
// keeps its entries in insertion order: look keys up with Find, walk all
// entries with ValueAt/KeyAt from 0 to count() - 1 (removed entries read as
// null and 0). Open addressing in a slot table kept at most three-quarters
// full; the capacity doubles as needed. Raises LinkError "Hashing error"
// when an entry cannot be placed.
//
// PointerArray is a growable array of pointers (not owned) addressed by
// index; append with At(highest() + 1), walk 0..highest() skipping nulls.

#include <cstdint>
#include <memory>
#include <vector>

namespace kalvo {

class PointerArray {
 public:
  PointerArray() = default;
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  // Address of slot i (i >= 0; null for a negative i), growing the array in
  // steps of 1024 slots (or to i + 1) with new slots zeroed; raises highest()
  // to i.
  void** At(std::int64_t i);
  // Value of slot i, or null beyond the array (does not grow it).
  void* Get(std::int64_t i) const;
  std::int64_t capacity() const { return capacity_; }
  std::int64_t highest() const { return highest_; }

 private:
  std::unique_ptr<void*[]> items_;
  std::int64_t capacity_ = -1;
  std::int64_t highest_ = -1;
};

class HashTable {
 public:
  // load_factor: largest fill of the slot table; every table of the engine
  // uses 0.75 (values outside (0.1, 0.95] are taken as 0.75).
  explicit HashTable(double load_factor = 0.75);
  virtual ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // False when key <= 0, value is null, or the key is present.
  bool Insert(void* value, std::int64_t key);
  // The value of key, or null (also for key <= 0).
  void* Find(std::int64_t key) const;
  // Entry i in insertion order: null and -1 outside 0..count()-1.
  void* ValueAt(std::int32_t i) const;
  std::int64_t KeyAt(std::int32_t i) const;
  // False when the key is absent.
  bool Remove(std::int64_t key);

  template <class T>
  T* FindAs(std::int64_t key) const {
    return static_cast<T*>(Find(key));
  }
  template <class T>
  T* ValueAtAs(std::int32_t i) const {
    return static_cast<T*>(ValueAt(i));
  }

  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t slot_count() const { return slot_count_; }
  std::int32_t deleted() const { return deleted_; }
  // Slot that holds key, or -1.
  std::int32_t SlotOf(std::int64_t key) const;

 private:
  struct Slot {
    std::int64_t key = 0;  // 0 empty, -1 deleted
    std::int32_t index = 0;
  };
  static std::int32_t ProbeIn(const std::vector<Slot>& slots, std::int64_t key, bool insert);
  void Reserve(std::int32_t n);
  void Rehash(std::int32_t n);

  std::vector<std::int64_t> keys_;
  std::vector<void*> values_;
  std::int32_t capacity_ = 16;
  std::int32_t count_ = 0;
  std::vector<Slot> slots_;
  std::int32_t slot_count_ = 32;
  double load_factor_ = 0.75;
  std::int32_t deleted_ = 0;
};

}  // namespace kalvo
