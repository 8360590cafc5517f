// Hash table with insertion order, and the growable pointer array.
#include "host/hash_table.hpp"

#include <algorithm>
#include <cstring>

#include "host/link_error.hpp"

namespace kalvo {

// ---------------------------------------------------------------- pointer array

void** PointerArray::At(std::int64_t i) {
  // Returns an address inside the array, and a later call that grows the array replaces it, so the
  // address holds only until the next growth. Growth adds 1024 slots, or goes to i + 1 when that
  // is more: with 1024 slots, At(5000) makes 5001.
  if (i < 0) return nullptr;
  if (capacity_ < 0 || i >= capacity_) {
    std::int64_t cap = capacity_ < 0 ? 1024 : capacity_ + 1024;
    if (i + 1 > cap) cap = i + 1;
    // The trailing () zeroes every new slot, so slots never written read as null.
    std::unique_ptr<void*[]> items(new void*[static_cast<std::size_t>(cap)]());
    if (capacity_ > 0) {
      std::memcpy(items.get(), items_.get(), static_cast<std::size_t>(capacity_) * sizeof(void*));
    }
    items_ = std::move(items);
    capacity_ = cap;
  }
  if (i > highest_) highest_ = i;
  return &items_[static_cast<std::size_t>(i)];
}

void* PointerArray::Get(std::int64_t i) const {
  if (i < 0 || i >= capacity_) return nullptr;
  return items_[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------- hash table

HashTable::HashTable(double load_factor)
    : keys_(16, 0), values_(16, nullptr), slots_(32), load_factor_(load_factor) {
  // The negated test also sends NaN to 0.75. The slot table starts at 32 slots whatever the
  // factor; the factor sizes it only from the first rehash.
  if (!(load_factor_ > 0.1 && load_factor_ <= 0.95)) load_factor_ = 0.75;
}

HashTable::~HashTable() = default;

// Each attempt mixes key + a afresh and takes it modulo the slot count, so probes jump around the
// table instead of stepping. Keys below 1 are refused so they never meet the 0 and -1 markers. A
// lookup passes deleted slots; an insert may take the first one it meets.
std::int32_t HashTable::ProbeIn(const std::vector<Slot>& slots, std::int64_t key, bool insert) {
  if (key < 1 || slots.empty()) return -1;
  const auto n = static_cast<std::uint64_t>(slots.size());
  // The table is never more than three-quarters full, so an empty slot is
  // met after a few attempts; the bound only guards against a broken table.
  const std::uint64_t attempts = 64 * n + 64;
  for (std::uint64_t a = 1; a <= attempts; ++a) {
    std::uint64_t d = static_cast<std::uint64_t>(key) + a;
    d ^= d >> 16;
    d *= 73244475u;
    d ^= d >> 16;
    d *= 73244475u;
    d ^= d >> 16;
    const auto slot = static_cast<std::int32_t>(d % n);
    const std::int64_t k = slots[static_cast<std::size_t>(slot)].key;
    if (k == 0 || k == key || (insert && k == -1)) return slot;
  }
  return -1;
}

std::int32_t HashTable::SlotOf(std::int64_t key) const {
  const std::int32_t s = ProbeIn(slots_, key, false);
  // ProbeIn also stops at an empty slot, which means the key is absent, hence the key check.
  return s >= 0 && slots_[static_cast<std::size_t>(s)].key == key ? s : -1;
}

void* HashTable::Find(std::int64_t key) const {
  const std::int32_t s = SlotOf(key);
  return s < 0 ? nullptr : values_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(s)].index)];
}

bool HashTable::Insert(void* value, std::int64_t key) {
  if (key <= 0 || value == nullptr) return false;
  // Looked up first: a deleted slot met earlier in the probe sequence must
  // not hide a live copy of the key.
  if (SlotOf(key) >= 0) return false;
  // count_ still counts removed entries until the next rehash, so the new entry goes at index
  // count_ behind them. With capacity 16 and 15 positions used, Reserve(16) doubles the capacity
  // to 32 and the slot table to 42 slots.
  Reserve(count_ + 1);
  const std::int32_t s = ProbeIn(slots_, key, true);
  if (s < 0) throw LinkError(link_text::kHashing);
  keys_[static_cast<std::size_t>(count_)] = key;
  values_[static_cast<std::size_t>(count_)] = value;
  slots_[static_cast<std::size_t>(s)] = Slot{key, count_};
  ++count_;
  return true;
}

void* HashTable::ValueAt(std::int32_t i) const {
  if (i < 0 || i >= count_) return nullptr;
  return values_[static_cast<std::size_t>(i)];
}

std::int64_t HashTable::KeyAt(std::int32_t i) const {
  if (i < 0 || i >= count_) return -1;
  return keys_[static_cast<std::size_t>(i)];
}

bool HashTable::Remove(std::int64_t key) {
  const std::int32_t s = SlotOf(key);
  if (s < 0) return false;
  Slot& slot = slots_[static_cast<std::size_t>(s)];
  // The entry is blanked, not taken out, so later positions and count() stay put until a rehash.
  // The slot becomes -1, not 0, so probes of other keys that passed it still go on.
  keys_[static_cast<std::size_t>(slot.index)] = 0;
  values_[static_cast<std::size_t>(slot.index)] = nullptr;
  slot = Slot{-1, -1};
  ++deleted_;
  // Rehashing at the same capacity packs live entries to the front in order and clears deleted
  // marks: at count 100 the 26th removal does it, count becomes 74, and the positions seen by
  // ValueAt change.
  if (deleted_ > std::max(10, count_ / 4)) Rehash(-1);
  return true;
}

void HashTable::Reserve(std::int32_t n) {
  if (n < capacity_) return;
  std::int32_t cap = capacity_;
  while (cap <= n) cap *= 2;
  Rehash(cap);
}

void HashTable::Rehash(std::int32_t n) {
  if (n < 0) n = capacity_;
  // Truncated: 32 entries at 0.75 give 42 slots.
  const auto slot_count = static_cast<std::int32_t>((1.0 / load_factor_) * n);
  std::vector<std::int64_t> keys(static_cast<std::size_t>(n), 0);
  std::vector<void*> values(static_cast<std::size_t>(n), nullptr);
  std::vector<Slot> slots(static_cast<std::size_t>(slot_count));
  std::int32_t placed = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    const std::int64_t key = keys_[static_cast<std::size_t>(i)];
    void* value = values_[static_cast<std::size_t>(i)];
    if (key <= 0 || value == nullptr) continue;
    const std::int32_t s = ProbeIn(slots, key, true);
    if (s < 0 || placed >= n) throw LinkError(link_text::kHashing);
    keys[static_cast<std::size_t>(placed)] = key;
    values[static_cast<std::size_t>(placed)] = value;
    slots[static_cast<std::size_t>(s)] = Slot{key, placed};
    ++placed;
  }
  // The new arrays replace the old only after every entry is placed, so a thrown hashing error
  // leaves the table as it was.
  keys_ = std::move(keys);
  values_ = std::move(values);
  slots_ = std::move(slots);
  capacity_ = n;
  slot_count_ = slot_count;
  count_ = placed;
  deleted_ = 0;
}

}  // namespace kalvo
