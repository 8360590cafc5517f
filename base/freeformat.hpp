#pragma once
// Free-format reading of value lists, from one text record or from the
// successive lines of a unit.
//
// A read asks for an ordered list of items (32-bit integers, reals,
// logicals, complex values, texts, or whole arrays of them, which stand for
// their elements in order). The rules of the case files:
// - values are separated by one or more blanks, or by one comma with any
//   blanks around it; the end of a line separates values too;
// - "/" ends the list: every item not read yet keeps its value;
// - an empty value (nothing between two commas, or a comma first) leaves
//   its item unchanged;
// - "r*v" stands for r copies of v, and "r*" for r empty values;
// - integers: optional sign and digits only (1.5 or 1.0 or 1E3 is a bad
//   value for an integer);
// - reals: integer, fixed-point or exponent form with E, D or Q (1.5D-3),
//   or an exponent sign right after the digits (0.1234-105, as written by
//   the field formatter);
// - logicals: T or F, optionally after a point and with letters after it
//   (T, .TRUE., t, .F. ...);
// - texts: in single or double quotes (a doubled quote stands for one), or
//   unquoted up to a blank, comma or slash; cut or blank-padded to the
//   item's length;
// - complex: "(re, im)".
// Reading from a unit takes further lines while values are missing (a blank
// line is passed over) and skips the rest of the last line read, so the next
// read starts on a new line. A text record alone that runs out of values
// gives the end-of-file outcome, like a file that ends too early.
//
// Items are assigned as their values are read: after a bad value the items
// before it hold their new values. Numbers never depend on the locale.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/array.hpp"
#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo {

enum class ReadStatus {
  Ok,         // every item read, or the list ended with "/"
  EndOfFile,  // the file or the record ended before the list was complete
  BadValue,   // a value that does not fit its item, or a malformed one
  ReadError,  // the unit could not be read (I/O error, or not open)
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  // Position of the failing value in the list, counting array elements one
  // by one from 1; 0 when the read succeeded.
  int item = 0;
  bool ok() const { return status == ReadStatus::Ok; }
};

// "Unexpected End_Of_File" / "Error while reading data" are the callers'
// words; this gives a short description for logs and tests.
const char* read_status_text(ReadStatus s);

// One item of a value list: a reference to a variable or to a run of
// elements. Built implicitly from the variable.
class ListItem {
 public:
  enum class Kind { Int, Real, Logical, Complex, Text, String };

  ListItem(std::int32_t& v) : kind_(Kind::Int), ptr_(&v), count_(1) {}  // NOLINT
  ListItem(double& v) : kind_(Kind::Real), ptr_(&v), count_(1) {}       // NOLINT
  ListItem(Logical& v) : kind_(Kind::Logical), ptr_(&v), count_(1) {}   // NOLINT
  ListItem(std::complex<double>& v) : kind_(Kind::Complex), ptr_(&v), count_(1) {}  // NOLINT
  // The text as read, of any length.
  ListItem(std::string& v) : kind_(Kind::String), ptr_(&v), count_(1) {}  // NOLINT
  template <std::size_t N>
  ListItem(FixedText<N>& t)  // NOLINT
      : kind_(Kind::Text), ptr_(t.data()), count_(1), len_(N), stride_(N) {}

  ListItem(std::span<std::int32_t> s) : kind_(Kind::Int), ptr_(s.data()), count_(s.size()) {}  // NOLINT
  ListItem(std::span<double> s) : kind_(Kind::Real), ptr_(s.data()), count_(s.size()) {}  // NOLINT
  ListItem(std::span<Logical> s) : kind_(Kind::Logical), ptr_(s.data()), count_(s.size()) {}  // NOLINT
  ListItem(std::span<std::complex<double>> s)  // NOLINT
      : kind_(Kind::Complex), ptr_(s.data()), count_(s.size()) {}
  template <std::size_t N>
  ListItem(std::span<FixedText<N>> s)  // NOLINT
      : kind_(Kind::Text), ptr_(s.data()), count_(s.size()), len_(N), stride_(sizeof(FixedText<N>)) {}
  // A whole engine array, in storage order.
  template <class T, int R>
  ListItem(Array<T, R>& a) : ListItem(std::span<T>(a.data(), a.size())) {}  // NOLINT

  // A blank-padded character buffer of len characters.
  static ListItem text(char* buffer, std::size_t len) {
    ListItem it;
    it.kind_ = Kind::Text;
    it.ptr_ = buffer;
    it.count_ = 1;
    it.len_ = len;
    it.stride_ = len;
    return it;
  }

  Kind kind() const { return kind_; }
  std::size_t count() const { return count_; }
  std::size_t text_length() const { return len_; }
  // Address of element i (zero-based).
  void* element(std::size_t i) const;

 private:
  ListItem() = default;
  Kind kind_ = Kind::Int;
  void* ptr_ = nullptr;
  std::size_t count_ = 0;
  std::size_t len_ = 0;     // text items: characters per element
  std::size_t stride_ = 0;  // text items: bytes from one element to the next
};

// Reads the items from one record (a data line, or the text after "=").
ReadResult read_list(std::string_view record, std::span<const ListItem> items);
ReadResult read_list(std::string_view record, std::initializer_list<ListItem> items);
// Reads the items from the next lines of a unit. With no items it skips
// one line.
ReadResult read_list_unit(int unit, std::span<const ListItem> items);
ReadResult read_list_unit(int unit, std::initializer_list<ListItem> items);

// The same with the items as arguments: read_values(line, n, x, name).
template <class... T>
ReadResult read_values(std::string_view record, T&&... items) {
  if constexpr (sizeof...(T) == 0) {
    return read_list(record, std::span<const ListItem>());
  } else {
    const ListItem list[] = {ListItem(items)...};
    return read_list(record, std::span<const ListItem>(list, sizeof...(T)));
  }
}
template <class... T>
ReadResult read_values_unit(int unit, T&&... items) {
  if constexpr (sizeof...(T) == 0) {
    return read_list_unit(unit, std::span<const ListItem>());
  } else {
    const ListItem list[] = {ListItem(items)...};
    return read_list_unit(unit, std::span<const ListItem>(list, sizeof...(T)));
  }
}

}  // namespace kalvo
