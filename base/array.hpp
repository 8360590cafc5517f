#pragma once
// Program-wide arrays: lower bound 1 (or any given lower bound) in every
// dimension, first index varying fastest, explicit allocate and release.
// Index checks are compiled in when KALVO_INDEX_CHECKS is defined (test
// build); indices that come from outside are checked where they enter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace kalvo {

[[noreturn]] void array_index_fault(const char* what, long long index, long long lo,
                                    long long hi, int dim);

// Zeroed memory for N elements of SIZE bytes from the system (calloc);
// throws std::bad_alloc when it is short. The bytes asked for so far are
// counted, for measurements of what the engine holds.
void* zeroed_block(std::size_t n, std::size_t size);
std::size_t zeroed_bytes_requested() noexcept;

template <class T, int Rank>
class Array {
  static_assert(Rank >= 1 && Rank <= 7, "rank 1 to 7");

 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&&) noexcept = default;
  Array& operator=(Array&&) noexcept = default;

  // Allocates with lower bound 1 and the given extents (an extent below 0
  // counts as 0). Elements are value-initialised (zero). Throws
  // std::bad_alloc when memory is short. Re-allocating an allocated array
  // releases it first.
  template <class... E>
    requires(sizeof...(E) == Rank)
  void allocate(E... extents) {
    std::array<long long, Rank> lo;
    std::array<long long, Rank> hi{static_cast<long long>(extents)...};
    lo.fill(1);
    allocate_bounds(lo, hi);
  }

  // Allocates with explicit bounds lo(d):hi(d) in every dimension.
  void allocate_bounds(const std::array<long long, Rank>& lo,
                       const std::array<long long, Rank>& hi) {
    release();
    std::size_t total = 1;
    for (int d = 0; d < Rank; ++d) {
      long long n = hi[d] - lo[d] + 1;
      if (n < 0) n = 0;
      lo_[d] = lo[d];
      ext_[d] = n;
      total *= static_cast<std::size_t>(n);
    }
    stride_[0] = 1;
    for (int d = 1; d < Rank; ++d) stride_[d] = stride_[d - 1] * ext_[d - 1];
    offset_ = 0;
    for (int d = 0; d < Rank; ++d) offset_ += lo_[d] * stride_[d];
    data_ = make_zeroed(total == 0 ? 1 : total);
    size_ = total;
    allocated_ = true;
  }

  // Harmless when not allocated.
  void release() noexcept {
    data_.reset();
    size_ = 0;
    allocated_ = false;
    ext_.fill(0);
    lo_.fill(1);
  }

  bool allocated() const noexcept { return allocated_; }
  std::size_t size() const noexcept { return size_; }
  // Extent and bounds of dimension d (1-based, as in the documented tables).
  long long extent(int d) const noexcept { return ext_[d - 1]; }
  long long lbound(int d) const noexcept { return lo_[d - 1]; }
  long long ubound(int d) const noexcept { return lo_[d - 1] + ext_[d - 1] - 1; }

  T* data() noexcept { return data_.get(); }
  const T* data() const noexcept { return data_.get(); }
  T* begin() noexcept { return data_.get(); }
  T* end() noexcept { return data_.get() + size_; }
  const T* begin() const noexcept { return data_.get(); }
  const T* end() const noexcept { return data_.get() + size_; }

  void fill(const T& v) {
    for (std::size_t k = 0; k < size_; ++k) data_[k] = v;
  }

  template <class... I>
    requires(sizeof...(I) == Rank)
  T& operator()(I... idx) noexcept {
    return data_[linear(static_cast<long long>(idx)...)];
  }
  template <class... I>
    requires(sizeof...(I) == Rank)
  const T& operator()(I... idx) const noexcept {
    return data_[linear(static_cast<long long>(idx)...)];
  }

  // Zero-based position of an element in storage order.
  template <class... I>
    requires(sizeof...(I) == Rank)
  std::size_t offset_of(I... idx) const noexcept {
    return linear(static_cast<long long>(idx)...);
  }

 private:
  template <class... I>
  std::size_t linear(I... idx) const noexcept {
    const long long ix[Rank] = {idx...};
    long long p = -offset_;
    for (int d = 0; d < Rank; ++d) {
#ifdef KALVO_INDEX_CHECKS
      if (!allocated_) array_index_fault("unallocated array", ix[d], 1, 0, d + 1);
      if (ix[d] < lo_[d] || ix[d] >= lo_[d] + ext_[d])
        array_index_fault("index out of range", ix[d], lo_[d], lo_[d] + ext_[d] - 1, d + 1);
#endif
      p += ix[d] * stride_[d];
    }
    return static_cast<std::size_t>(p);
  }
  // Elements of plain types come from calloc: the system hands out zeroed
  // pages and touches them only when they are written, so a large array
  // that a case barely uses costs no time and little memory.
  struct Free {
    bool from_calloc = false;
    void operator()(T* p) const noexcept {
      if (from_calloc) {
        std::free(p);
      } else {
        delete[] p;
      }
    }
  };
  using Storage = std::unique_ptr<T[], Free>;
  static Storage make_zeroed(std::size_t n) {
    if constexpr (std::is_trivial_v<T>) {
      return Storage(static_cast<T*>(zeroed_block(n, sizeof(T))), Free{true});
    } else {
      return Storage(new T[n](), Free{false});
    }
  }

  Storage data_;
  std::size_t size_ = 0;
  bool allocated_ = false;
  std::array<long long, Rank> lo_{};
  std::array<long long, Rank> ext_{};
  std::array<long long, Rank> stride_{};
  long long offset_ = 0;
};

}  // namespace kalvo
