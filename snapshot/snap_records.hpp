#pragma once
// The record formats of snapshot files and the three number forms they use,
// written on one unit. Every format writes whole records (lines); every
// write of an array or a group of values starts a new record, and a write
// of no values is one blank record (the reader takes one record for it).
//
//   free-form record  " " and the items separated by one blank: texts as
//                     they are, integers in decimal, logicals T or F
//   blank record      a line with nothing on it
//   value-tag line    " ", an integer or logical, then a text " / ..."
//   real rows         eight reals per record, " " + general form each
//   integer rows      fifteen integers per record, " " + 11 columns each
//   logical rows      eighty per record, " T" or " F" each
//   complex lines     " (" re "," im ")" in the general form, one per record
//   pair lines        re and im in the exponent form, no separator
//   wide real rows    twenty reals per record, " " + exponent form each
//   name lines        " " and a name blank-padded to 200 characters
//   digit rows        single digits, 255 per record, no separator
//
// Number forms (24 columns each):
//   general   16 significant digits: fixed notation in 19 columns and five
//             blanks when 0.1 <= |x| < 1E16 (or x is 0), else the
//             exponent form below;
//   exponent  sign or blank, "0.", 16 digits, "E", sign, three digits;
//   header    the general form with a two-digit exponent: fixed notation
//             in 20 columns and four blanks, else " 0.1234567890123456E+05"
//             (three exponent digits in place of the "E" from 100 on).
//
// A failed record write is remembered (ok() false from then on); the caller
// tests it where its failure message applies.

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.hpp"
#include "base/logical.hpp"

namespace kalvo::snap {

void put_general(std::string& out, double x);
void put_exponent(std::string& out, double x);
void put_header(std::string& out, double x);

inline constexpr int kRealsPerRecord = 8;
inline constexpr int kIntsPerRecord = 15;
inline constexpr int kLogicalsPerRecord = 80;
inline constexpr int kWideRealsPerRecord = 20;
inline constexpr int kDigitsPerRecord = 255;
inline constexpr int kNameLength = 200;

class RecordWriter {
 public:
  static constexpr bool kReading = false;
  explicit RecordWriter(int unit) : unit_(unit) {}

  int unit() const { return unit_; }
  // Every record so far reached the unit.
  bool ok() const { return ok_; }

  // One line exactly as given (fixed text from column 1).
  void line(std::string_view text);
  void blank() { line(""); }

  // Free-form record of the items given.
  template <class... P>
  void record(const P&... items) {
    buf_.assign(1, ' ');
    bool first = true;
    ((add_item(items, first)), ...);
    line(buf_);
  }
  // Value-tag line: the value then the tag text (" / Busses").
  void tag(std::int32_t value, std::string_view text);
  void tag(Logical value, std::string_view text);

  // The array formats: count values, value k (k = 1..count) given by get(k).
  template <class Get>
  void reals(std::int64_t count, Get&& get) {
    rows(count, kRealsPerRecord, [&](std::int64_t k) {
      buf_.push_back(' ');
      put_general(buf_, static_cast<double>(get(k)));
    });
  }
  template <class Get>
  void wide_reals(std::int64_t count, Get&& get) {
    rows(count, kWideRealsPerRecord, [&](std::int64_t k) {
      buf_.push_back(' ');
      put_exponent(buf_, static_cast<double>(get(k)));
    });
  }
  template <class Get>
  void ints(std::int64_t count, Get&& get) {
    rows(count, kIntsPerRecord, [&](std::int64_t k) {
      buf_.push_back(' ');
      put_int11(static_cast<std::int32_t>(get(k)));
    });
  }
  template <class Get>
  void logicals(std::int64_t count, Get&& get) {
    rows(count, kLogicalsPerRecord, [&](std::int64_t k) {
      buf_.push_back(' ');
      buf_.push_back(Logical(get(k)) ? 'T' : 'F');
    });
  }
  template <class Get>
  void digits(std::int64_t count, Get&& get) {
    rows(count, kDigitsPerRecord, [&](std::int64_t k) {
      buf_.push_back(static_cast<char>('0' + static_cast<int>(get(k)) % 10));
    });
  }
  // One record per value.
  template <class Get>
  void complexes(std::int64_t count, Get&& get) {
    rows(count, 1, [&](std::int64_t k) { put_complex(std::complex<double>(get(k))); });
  }
  template <class Get>
  void pairs(std::int64_t count, Get&& get) {
    rows(count, 1, [&](std::int64_t k) {
      const std::complex<double> z = get(k);
      put_exponent(buf_, z.real());
      put_exponent(buf_, z.imag());
    });
  }
  void name(std::string_view text);
  template <std::size_t N>
  void name(const FixedText<N>& text) {
    name(text.view());
  }
  // Logicals on one free-form record.
  template <class Get>
  void flags(std::int64_t count, Get&& get) {
    buf_.assign(1, ' ');
    for (std::int64_t k = 1; k <= count; ++k) {
      if (k > 1) buf_.push_back(' ');
      buf_.push_back(Logical(get(k)) ? 'T' : 'F');
    }
    line(buf_);
  }
  // A free-form record of one integer.
  void item(std::int32_t v) { record(v); }

 private:
  template <class Put>
  void rows(std::int64_t count, int per_record, Put&& put) {
    if (count <= 0) {
      blank();
      return;
    }
    std::int64_t k = 1;
    while (k <= count) {
      buf_.clear();
      for (int n = 0; n < per_record && k <= count; ++n, ++k) put(k);
      line(buf_);
    }
  }
  void put_int11(std::int32_t v);
  void put_complex(std::complex<double> z);

  void sep(bool& first) {
    if (!first) buf_.push_back(' ');
    first = false;
  }
  void add_item(std::string_view s, bool& first) {
    sep(first);
    buf_.append(s);
  }
  void add_item(const char* s, bool& first) { add_item(std::string_view(s), first); }
  void add_item(const std::string& s, bool& first) { add_item(std::string_view(s), first); }
  template <std::size_t N>
  void add_item(const FixedText<N>& t, bool& first) {
    add_item(t.view(), first);
  }
  void add_item(Logical l, bool& first) {
    sep(first);
    buf_.push_back(l ? 'T' : 'F');
  }
  void add_item(bool b, bool& first) { add_item(Logical(b), first); }
  void add_item(std::int32_t v, bool& first) {
    sep(first);
    buf_.append(std::to_string(v));
  }
  void add_item(std::int64_t v, bool& first) {
    sep(first);
    buf_.append(std::to_string(v));
  }

  int unit_;
  bool ok_ = true;
  std::string buf_;
};

}  // namespace kalvo::snap
